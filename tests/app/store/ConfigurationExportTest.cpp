// The site export file: its content against a golden file and a real XML parser, the backup of
// the previous file, every way the write can fail, and what an export killed half-way leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/store/Configuration.h"
#include "app/store/ExportLeftovers.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "StoreTestSupport.h"
#include "common/ChildProcess.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace {

const char* const XMLLINT = "/usr/bin/xmllint";

// Runs a program without a shell; returns its exit status and puts its standard output in *out.
int run(const std::vector<std::string>& args, std::string* out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out->append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Runs config.exportSites(file) in a child process whose file size limit ends it (SIGXFSZ) while
// it writes, as a kill during the export would. False when the child did not end that way.
bool killedExport(const Configuration& config, const std::string& file)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        struct rlimit small = {1024, 1024};
        signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
        config.exportSites(file);
        _exit(0); // not reached: the write past the limit ends the process
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

class ExportTest : public testing::Test {
protected:
    ExportTest() : file(dir.file("sites.xml")) {}

    Schedule* addSchedule(int id, const std::string& name)
    {
        auto* s = new Schedule;
        s->id = id;
        s->name = name;
        s->next = config.scheduleList;
        config.scheduleList = s;
        return s;
    }
    // Sites are pushed at the head, so the last one added is written first.
    TrackedSite* addSite(const std::string& id, const std::string& url)
    {
        auto* s = new TrackedSite;
        config.setNewSiteDefaults(s);
        s->id = id;
        s->url = url;
        s->next = config.siteList;
        config.siteList = s;
        return s;
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : sink.boxes())
            texts.push_back(box.text);
        return texts;
    }

    // Two schedules and a deleted one; a parent and its child, a child of a deleted site, an
    // orphan; texts with markup characters, quotes, CR LF and UTF-8.
    void buildFixture()
    {
        Schedule* weekly = addSchedule(1, "Weekly \"quoted\" 'single'");
        weekly->type = 3;
        weekly->minutes = 15;
        weekly->hours = 7;
        weekly->day_of_week = 4;
        weekly->day_of_month = 0;
        weekly->enabled = false;
        Schedule* gone = addSchedule(2, "Gone");
        gone->deleted = true;
        Schedule* nightly = addSchedule(3, "Nightly & <late> 100% +1");
        nightly->type = 9; // no type word
        nightly->minutes = 59;
        nightly->hours = 23;

        TrackedSite* orphan = addSite("8", "");
        orphan->name = "0";
        orphan->site_group = "";
        orphan->parent_id = 42; // no such site
        orphan->default_schedule_id = 0;
        orphan->remove_javascript_by_keyword = true;
        orphan->ignore_individual_changes_wordcount = 0;
        orphan->ignore_entire_changes_wordcount = 0;

        TrackedSite* stepchild = addSite("7", "http://stepchild.test/");
        stepchild->name = "Stepchild";
        stepchild->parent_id = 6; // a deleted site still gives its address
        stepchild->default_schedule_id = 99; // no such schedule: no name
        stepchild->schedule_type = 7;
        stepchild->follow_links = 0;
        stepchild->follow_links_blacklist = std::vector<std::string>{"never written"};
        stepchild->time_last_viewed_local = -1; // written as its unsigned 32-bit form
        stepchild->time_last_checked_local = 4102444800; // 2100-01-01, past 32 bits signed

        TrackedSite* deleted = addSite("6", "http://deleted.test/\x01tab\there\xff");
        deleted->name = "Deleted";
        deleted->deleted = true;

        TrackedSite* parent = addSite("4", "http://parent.test/list?page=1&sort=<new>");
        parent->name = "Parent";
        parent->site_group = "\xc3\x9cnic\xc3\xb6" "de\\Sub";
        parent->default_schedule_id = 2; // the deleted schedule still gives its name
        parent->follow_links = 1;
        parent->follow_links_max_depth = 2;
        parent->follow_links_curr_depth = 0;
        parent->time_created = 1600000000;
        parent->num_checks = 12;
        parent->num_views = 3;
        parent->num_updates = 1;

        TrackedSite* child = addSite("5", "http://example.test/a b?x=1&y=<2>");
        child->name = "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x84rger \xe2\x9c\x93";
        child->site_group = "News\\Local";
        child->notes = "line1\r\nline2 \"quoted\" 'single' & <tag> 100% +plus";
        child->unread = true;
        child->default_schedule_id = 3;
        child->schedule_type = 2;
        child->schedule_minutes = 30;
        child->schedule_hours = 6;
        child->schedule_day_of_week = 2;
        child->schedule_day_of_month = 14;
        child->time_last_checked_local = 1700000100;
        child->time_last_updated_local = 1700000200;
        child->time_last_viewed_local = 1700000300;
        child->time_last_checked_schedule = 1700000400;
        child->time_created = 1690000000;
        child->auth_url = "https://example.test/login";
        child->auth_http_username = "user@example.test";
        child->auth_http_password = "p&ss<word>\"";
        child->auth_http_post_data = "a=1&b=2";
        child->forced_encoding = "iso-8859-1";
        child->error_alert = true;
        child->error_message = "HTTP 404 <Not Found>";
        child->extra1 = "x";
        child->url_post_data = "q=caf\xc3\xa9";
        child->enabled = false;
        child->num_checks = 100;
        child->popups_allowed = 2;
        child->removed_text_only_alert = true;
        child->remove_javascript_all = true;
        child->remove_javascript_by_keyword = false;
        child->followup = true;
        child->show_removed_text = true;
        child->text_removed_not_tracked = true;
        child->notify_by_email = true;
        child->email_custom_options = true;
        child->email_to_address = "to@example.test";
        child->email_to_name = "T\xc3\xb6 & Co";
        child->email_from_address = "from@example.test";
        child->email_from_name = "From <Me>";
        child->email_subject = "Changed: %name%";
        child->email_custom_body = "Body\r\nline";
        child->email_content_type = 1;
        child->email_attach_old_version = true;
        child->email_attach_new_version = false;
        child->email_attach_new_version_with_changes = true;
        child->email_mark_site_as_read_after_email_sent = true;
        child->save_to_disk = true;
        child->save_custom_options = true;
        child->save_folder = "/home/u/saved pages";
        child->save_changes_filename = "changes-%date%.html";
        child->save_errors_filename = "";
        child->save_mark_site_as_read_after_save = true;
        child->follow_links = 2;
        child->follow_links_max_depth = 3;
        child->follow_links_curr_depth = 1;
        child->follow_links_blacklist = std::vector<std::string>{"*.pdf", "ads/"};
        child->follow_links_whitelist = std::vector<std::string>{};
        child->parent_id = 4;
        child->ignore_individual_changes_wordcount = 5;
        child->ignore_entire_changes_wordcount = 10;
        child->must_match = {{"price: [0-9]+", "the price"}, {"<b>&amp;</b>", ""}};
        child->must_not_match = {{"\\d{2}:\\d{2}", "clock \"time\""}};
    }

    hwtest::TempDir dir;
    std::string file;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    // The data folder, where an export keeps its note while it runs, apart from the export's.
    hwtest::TempDir data;
    bool dataFolderMade = mkdir((data.path() + "/Harrowick").c_str(), 0700) == 0;
    Configuration config{StoreFolders{data.path() + "/", data.path() + "/"}};
};

TEST_F(ExportTest, FixtureMatchesGoldenFileAndParsesAsXml)
{
    buildFixture();
    ASSERT_TRUE(config.exportSites(file));
    EXPECT_TRUE(sink.boxes().empty());
    const std::string golden = hwtest::readFile(HW_SOURCE_DIR "/tests/app/store/fixtures/site-export.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(hwtest::readFile(file), golden);
    EXPECT_EQ(modeOf(file), 0600);

    std::string out;
    ASSERT_EQ(access(XMLLINT, X_OK), 0) << "xmllint (libxml2-utils) is missing";
    EXPECT_EQ(run({XMLLINT, "--noout", file}, &out), 0);
    // A parser gives the parent's address back as it was, "&" and "<" included.
    struct Query {
        const char* xpath;
        std::string value;
    };
    const Query queries[] = {
        {"string(/config/sites/site[1]/parentURL)", "http://parent.test/list?page=1&sort=<new>"},
        {"string(/config/sites/site[3]/parentURL)", "http://deleted.test/%01tab%09here%FF"},
        {"count(/config/sites/site)", "4"},
        {"count(/config/sharedSchedules/sharedSchedule)", "2"},
        {"string(/config/@version)", "1.0"},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.xpath);
        out.clear();
        EXPECT_EQ(run({XMLLINT, "--xpath", q.xpath, file}, &out), 0);
        if (!out.empty() && out.back() == '\n') // newer xmllint versions end the value with one
            out.pop_back();
        EXPECT_EQ(out, q.value);
    }
}

TEST_F(ExportTest, LinkDepthIsKeptWhileLinksAreNotFollowed)
{
    // The depth the editor allows (1 to 99) is written whether or not the site follows links; a
    // site that follows links writes its depth whatever it is, as before.
    const struct {
        int followLinks;
        int depth;
        const char* written; // null: no depth element
    } rows[] = {
        {0, 7, "    <followLinksMaxDepth>7</followLinksMaxDepth>\r\n"},
        {0, 1, "    <followLinksMaxDepth>1</followLinksMaxDepth>\r\n"},
        {0, 99, "    <followLinksMaxDepth>99</followLinksMaxDepth>\r\n"},
        {0, 0, nullptr},
        {0, 100, nullptr},
        {0, -3, nullptr},
        {2, 0, "    <followLinksMaxDepth>0</followLinksMaxDepth>\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("follow_links " + std::to_string(row.followLinks) + ", depth " + std::to_string(row.depth));
        TrackedSite* site = addSite("1", "http://a.test/");
        site->follow_links = row.followLinks;
        site->follow_links_max_depth = row.depth;
        site->follow_links_curr_depth = 5;
        ASSERT_TRUE(config.exportSites(file));
        const std::string text = hwtest::readFile(file);
        const size_t at = text.find("<followLinksMaxDepth>");
        if (row.written) {
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(text.substr(text.rfind("\r\n", at) + 2, std::string(row.written).size()), row.written);
            // After the follow-links mode, where a site that follows links has it.
            EXPECT_LT(text.find("<followLinksMode>"), at);
        } else {
            EXPECT_EQ(at, std::string::npos);
        }
        EXPECT_EQ(text.find("<followLinksCurrDepth>") != std::string::npos, row.followLinks != 0);
        config.siteList = site->next;
        delete site;
    }
}

TEST_F(ExportTest, EmptyListsGiveTheSkeleton)
{
    ASSERT_TRUE(config.exportSites(file));
    EXPECT_EQ(hwtest::readFile(file), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                      "<config version=\"1.0\">\r\n"
                                      "<sharedSchedules>\r\n"
                                      "</sharedSchedules>\r\n"
                                      "<sites>\r\n"
                                      "  </sites>\r\n"
                                      "</config>\r\n"
                                      "\r\n");
}

TEST_F(ExportTest, PreviousFileBecomesTheBackup)
{
    struct Case {
        const char* what;
        const char* previous; // nullptr: no file
        const char* oldBackup;
    };
    const Case cases[] = {
        {"no file yet", nullptr, nullptr},
        {"a file", "previous export", nullptr},
        {"a file and an old backup", "previous export", "old backup"},
        {"only an old backup", nullptr, "old backup"},
    };
    addSchedule(1, "One");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(file.c_str());
        unlink((file + ".bak").c_str());
        if (c.previous) {
            ASSERT_TRUE(hwtest::writeFile(file, c.previous));
            chmod(file.c_str(), 0644);
        }
        if (c.oldBackup) {
            ASSERT_TRUE(hwtest::writeFile(file + ".bak", c.oldBackup));
        }
        ASSERT_TRUE(config.exportSites(file));
        const std::string written = hwtest::readFile(file);
        EXPECT_NE(written.find("<sharedScheduleName>One</sharedScheduleName>"), std::string::npos);
        EXPECT_EQ(modeOf(file), 0600);
        if (c.previous) {
            EXPECT_EQ(hwtest::readFile(file + ".bak"), c.previous);
            EXPECT_EQ(modeOf(file + ".bak"), 0600);
        } else {
            // an old backup without a file is left alone
            EXPECT_EQ(hwtest::readFile(file + ".bak"), c.oldBackup ? c.oldBackup : "");
        }
        std::vector<std::string> expected = {"sites.xml"};
        if (c.previous || c.oldBackup)
            expected.push_back("sites.xml.bak");
        EXPECT_EQ(folderEntries(dir.path()), expected); // no temporary file left
    }
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(ExportTest, FailuresLeaveThePreviousFileInPlace)
{
    addSite("1", "http://a.test/")->name = std::string(4000, 'n'); // bigger than the size limit below
    ASSERT_TRUE(hwtest::writeFile(file, "previous export"));

    // A backup name that cannot be freed: a folder with something in it.
    ASSERT_EQ(mkdir((file + ".bak").c_str(), 0700), 0);
    ASSERT_TRUE(hwtest::writeFile(file + ".bak/keep", "x"));
    EXPECT_FALSE(config.exportSites(file));
    EXPECT_EQ(hwtest::readFile(file), "previous export");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"sites.xml", "sites.xml.bak"}));
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "Error backing up site export file [" + file + "] to [" + file +
                                 ".bak] - could not export sites.");
    unlink((file + ".bak/keep").c_str());
    rmdir((file + ".bak").c_str());

    // A write that fails part-way: the file size limit of the process.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = config.exportSites(file);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(hwtest::readFile(file), "previous export");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"sites.xml"});
    ASSERT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(boxTexts()[1].rfind("Could not write file [" + file + "] - sites not exported\n\n", 0), 0u)
        << boxTexts()[1];

    // A folder that does not exist.
    const std::string nowhere = dir.file("missing/sites.xml");
    EXPECT_FALSE(config.exportSites(nowhere));
    ASSERT_EQ(boxTexts().size(), 3u);
    EXPECT_EQ(boxTexts()[2], "Could not open file [" + nowhere + "] for writing - sites not exported");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"sites.xml"});
}

// The data file and the files SQLite keeps beside it are never an export's: named as they are, by
// another spelling of their folder, through a link to them or to their folder, or by a hard link,
// the export refuses with a warning, writes nothing (no temporary file, no backup) and leaves them
// as they were, byte for byte. A file of another name beside them, in a folder of its own, and one
// that merely shares a name with them elsewhere are exported to as ever.
TEST_F(ExportTest, TheDataFileAndItsCompanionsAreNeverExportedOver)
{
    addSchedule(1, "One");
    const std::string folder = data.path() + "/Harrowick";
    ASSERT_TRUE(dataFolderMade);
    config.dataFilePath = folder + "/hrwick.dat";
    const std::vector<std::pair<std::string, std::string>> held = {
        {"hrwick.dat", std::string("SQLite format 3\0the sites", 26)},
        {"hrwick.dat-journal", "a hot journal"},
    };
    for (const auto& [name, bytes] : held)
        ASSERT_TRUE(hwtest::writeFile(folder + "/" + name, bytes));
    ASSERT_EQ(symlink(folder.c_str(), dir.file("linked-folder").c_str()), 0);
    ASSERT_EQ(symlink(config.dataFilePath.c_str(), dir.file("linked-file.xml").c_str()), 0);
    ASSERT_EQ(link(config.dataFilePath.c_str(), dir.file("hard-link.xml").c_str()), 0);

    const std::string refused[] = {
        folder + "/hrwick.dat",
        folder + "/./hrwick.dat",
        data.path() + "//Harrowick/hrwick.dat",
        folder + "/../Harrowick/hrwick.dat",
        dir.file("linked-folder/hrwick.dat"),
        dir.file("linked-file.xml"),
        dir.file("hard-link.xml"),
        folder + "/hrwick.dat-journal",
        dir.file("linked-folder/hrwick.dat-journal"),
        // Not there now, but SQLite's files once a connection makes them.
        folder + "/hrwick.dat-wal",
        dir.file("linked-folder/hrwick.dat-shm"),
    };
    const std::vector<std::string> dataFolderBefore = folderEntries(folder);
    const std::vector<std::string> exportFolderBefore = folderEntries(dir.path());
    size_t boxes = 0;
    for (const std::string& target : refused) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(config.exportWouldReplaceDataFile(target));
        EXPECT_FALSE(config.exportSites(target));
        ASSERT_EQ(boxTexts().size(), ++boxes);
        EXPECT_EQ(boxTexts().back(), "Sites cannot be exported to '" + target +
                                         "': that file belongs to Harrowick's data file, which holds your "
                                         "sites. Please choose another file name.");
        for (const auto& [name, bytes] : held)
            EXPECT_EQ(hwtest::readFile(folder + "/" + name), bytes) << name;
        EXPECT_EQ(folderEntries(folder), dataFolderBefore);
        EXPECT_EQ(folderEntries(dir.path()), exportFolderBefore);
    }

    hwtest::TempDir elsewhere;
    const std::string exported[] = {
        folder + "/sites.xml",
        folder + "/hrwick.dat.xml",
        dir.file("linked-folder/hrwick.dat-old"),
        elsewhere.file("hrwick.dat"),
        elsewhere.file("hrwick.dat-journal"),
    };
    for (const std::string& target : exported) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(config.exportWouldReplaceDataFile(target));
        EXPECT_TRUE(config.exportSites(target));
        EXPECT_NE(hwtest::readFile(target).find("<sharedScheduleName>One</sharedScheduleName>"), std::string::npos);
    }
    EXPECT_EQ(boxTexts().size(), boxes);
    for (const auto& [name, bytes] : held)
        EXPECT_EQ(hwtest::readFile(folder + "/" + name), bytes) << name;

    // Without a data file (a store that never opened one) every target is the export's.
    config.dataFilePath.clear();
    EXPECT_FALSE(config.exportWouldReplaceDataFile(folder + "/hrwick.dat"));
}

// An export killed while it writes (here by the file size limit, whose signal ends the process)
// leaves its temporary file beside the export. The next export to that file removes it, and only
// it: files of the user with similar names, and a link or a folder under a name of the same form,
// stay. The new export is whole and the previous one is its backup.
TEST_F(ExportTest, TheNextExportRemovesTheTemporaryFileOfAKilledOne)
{
    addSite("1", "http://a.test/")->name = std::string(4000, 'n'); // bigger than the size limit below
    addSchedule(1, "One");
    ASSERT_TRUE(hwtest::writeFile(file, "previous export"));

    ASSERT_TRUE(killedExport(config, file));

    std::vector<std::string> left = folderEntries(dir.path());
    left.erase(std::remove(left.begin(), left.end(), "sites.xml"), left.end());
    ASSERT_EQ(left.size(), 1u) << "the killed export left its temporary file";
    const std::string leftover = left[0];
    ASSERT_EQ(leftover.rfind("sites.xml.", 0), 0u) << leftover;

    // Names of the same form that the export never made, and the user's own files.
    std::string linkName = leftover, folderName = leftover;
    linkName.back() = linkName.back() == 'Q' ? 'R' : 'Q';
    folderName.back() = folderName.back() == 'W' ? 'V' : 'W';
    ASSERT_TRUE(hwtest::writeFile(dir.file("precious.txt"), "the user's"));
    ASSERT_EQ(symlink(dir.file("precious.txt").c_str(), dir.file(linkName).c_str()), 0);
    ASSERT_EQ(mkdir(dir.file(folderName).c_str(), 0700), 0);
    ASSERT_TRUE(hwtest::writeFile(dir.file("sites.xml.backup"), "the user's"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("sites.xml.old"), "the user's"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("other.xml"), "the user's"));

    ASSERT_TRUE(config.exportSites(file));
    std::vector<std::string> expected = {"other.xml", "precious.txt", "sites.xml", "sites.xml.backup",
                                         "sites.xml.bak", "sites.xml.old", linkName, folderName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(dir.path()), expected);
    EXPECT_EQ(hwtest::readFile(file + ".bak"), "previous export");
    for (const char* name : {"precious.txt", "sites.xml.backup", "sites.xml.old", "other.xml"})
        EXPECT_EQ(hwtest::readFile(dir.file(name)), "the user's") << name;

    // The export is the one a clean folder gets.
    hwtest::TempDir clean;
    ASSERT_TRUE(config.exportSites(clean.file("sites.xml")));
    EXPECT_EQ(hwtest::readFile(file), hwtest::readFile(clean.file("sites.xml")));
    EXPECT_TRUE(sink.boxes().empty());
}

// A site whose name alone is bigger than the size limit of killedExport, so that the kill comes
// while the export writes.
void addSiteTooBigForAKilledExport(Configuration& config)
{
    auto* site = new TrackedSite;
    config.setNewSiteDefaults(site);
    site->id = "1";
    site->name = std::string(4000, 'n');
    site->next = config.siteList;
    config.siteList = site;
}

// What comes after an export to `exports`/sites.xml was killed: "the next start" of the program,
// "an export to that file" or "an export to another file" (other.xml). The file an export
// writes is added to `expected`.
void followKilledExport(const std::string& way, storetest::StoreEnv& env, std::unique_ptr<Configuration>& config,
                        const hwtest::TempDir& exports, std::vector<std::string>* expected)
{
    if (way == "the next start") {
        config.reset();
        config = env.start();
        ASSERT_NE(config, nullptr);
    } else if (way == "an export to that file") {
        ASSERT_TRUE(config->exportSites(exports.file("sites.xml")));
        expected->push_back("sites.xml");
    } else {
        ASSERT_EQ(way, "an export to another file");
        ASSERT_TRUE(config->exportSites(exports.file("other.xml")));
        expected->push_back("other.xml");
    }
}

// An export killed half-way leaves its temporary file in a folder the next export may never see
// again: an export to any other file, or the next start, removes it all the same, and removes no
// other file of the export's folder or the data folder.
TEST(ExportLeftoverTest, AnExportToAnotherFileOrTheNextStartRemovesIt)
{
    for (const char* way : {"an export to another file", "the next start"}) {
        SCOPED_TRACE(way);
        platform::RecordingMessageSink sink;
        platform::ScopedMessageSink scopedSink{&sink};
        storetest::StoreEnv env;
        std::unique_ptr<Configuration> config = env.start();
        ASSERT_NE(config, nullptr);
        addSiteTooBigForAKilledExport(*config);

        hwtest::TempDir exports;
        ASSERT_TRUE(hwtest::writeFile(exports.file("notes.txt"), "the user's"));
        const std::string dataFolder = env.appData() + "Harrowick";
        const std::vector<std::string> dataBefore = folderEntries(dataFolder);
        ASSERT_TRUE(killedExport(*config, exports.file("sites.xml")));
        ASSERT_EQ(folderEntries(exports.path()).size(), 2u) << "the killed export left its temporary file";

        std::vector<std::string> expected = {"notes.txt"};
        ASSERT_NO_FATAL_FAILURE(followKilledExport(way, env, config, exports, &expected));
        EXPECT_EQ(folderEntries(exports.path()), expected);
        EXPECT_EQ(folderEntries(dataFolder), dataBefore);
        EXPECT_EQ(hwtest::readFile(exports.file("notes.txt")), "the user's");
        EXPECT_TRUE(sink.boxes().empty());
    }
}

// Files of the user whose names look like an export's temporary file were never made by an
// export: an export removes none of them, whatever follows the marker, empty or not.
TEST_F(ExportTest, TheUsersLookalikeFilesStay)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"sites.xml.hrwick-export-notes1", "the user's notes"},
        {"sites.xml.hrwick-export-ABC123", "the user's"},
        {"sites.xml.hrwick-export-000000", ""},
    };
    addSchedule(1, "One");
    std::vector<std::string> expected = {"sites.xml", "sites.xml.bak"};
    for (const Case& c : cases) {
        ASSERT_TRUE(hwtest::writeFile(dir.file(c.name), c.text));
        expected.push_back(c.name);
    }
    ASSERT_TRUE(config.exportSites(file));
    ASSERT_TRUE(config.exportSites(file)); // once more, over the first one
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(dir.path()), expected);
    for (const Case& c : cases)
        EXPECT_EQ(hwtest::readFile(dir.file(c.name)), c.text) << c.name;
    EXPECT_TRUE(sink.boxes().empty());
}

// A longer tail after the marker is never an export's either: neither an export to that file nor
// the export after a killed one removes such a file, only the killed export's own.
TEST_F(ExportTest, ALongerTailAfterTheMarkerStays)
{
    addSite("1", "http://a.test/")->name = std::string(4000, 'n'); // bigger than the size limit of the kill
    const std::vector<std::string> longer = {"sites.xml.hrwick-export-notes12", "sites.xml.hrwick-export-notes1.txt",
                                             "sites.xml.hrwick-export-ABCDEF-old"};
    for (const std::string& name : longer)
        ASSERT_TRUE(hwtest::writeFile(dir.file(name), "the user's"));
    ASSERT_TRUE(config.exportSites(file));

    const std::vector<std::string> before = folderEntries(dir.path());
    ASSERT_TRUE(killedExport(config, file));
    std::vector<std::string> left = folderEntries(dir.path());
    ASSERT_EQ(left.size(), before.size() + 1) << "the killed export left its temporary file";
    std::string leftover;
    for (const std::string& name : left)
        if (std::find(before.begin(), before.end(), name) == before.end())
            leftover = name;
    // The same names grown by a tail, made after the kill.
    for (const char* tail : {"0", ".txt", "-old"}) {
        ASSERT_TRUE(hwtest::writeFile(dir.file(leftover + tail), "the user's"));
    }

    ASSERT_TRUE(config.exportSites(file));
    std::vector<std::string> expected = longer;
    for (const char* tail : {"0", ".txt", "-old"})
        expected.push_back(leftover + tail);
    expected.push_back("sites.xml");
    expected.push_back("sites.xml.bak");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(dir.path()), expected);
    for (const std::string& name : expected) {
        if (name.rfind("sites.xml.hrwick-export-", 0) == 0) {
            EXPECT_EQ(hwtest::readFile(dir.file(name)), "the user's") << name;
        }
    }
    EXPECT_TRUE(sink.boxes().empty());
}

// After an export killed half-way, only its own temporary file goes, by whichever way comes
// first: files of the user that look like it and were made after the kill stay, and so does a
// file of the user that has since taken the temporary file's very name.
TEST(ExportLeftoverTest, LookalikesMadeAfterAKilledExportStay)
{
    for (const char* way : {"an export to that file", "an export to another file", "the next start"}) {
        for (bool userTookTheName : {false, true}) {
            SCOPED_TRACE(std::string(way) + (userTookTheName ? ", the user's file under the leftover's name" : ""));
            platform::RecordingMessageSink sink;
            platform::ScopedMessageSink scopedSink{&sink};
            storetest::StoreEnv env;
            std::unique_ptr<Configuration> config = env.start();
            ASSERT_NE(config, nullptr);
            addSiteTooBigForAKilledExport(*config);

            hwtest::TempDir exports;
            const std::string file = exports.file("sites.xml");
            ASSERT_TRUE(killedExport(*config, file));
            const std::vector<std::string> left = folderEntries(exports.path());
            ASSERT_EQ(left.size(), 1u) << "the killed export left its temporary file";
            const std::string leftover = left[0];
            ASSERT_EQ(leftover.size(), std::string("sites.xml.hrwick-export-").size() + 6) << leftover;

            std::string sameForm = leftover;
            sameForm.back() = sameForm.back() == 'Q' ? 'R' : 'Q';
            std::vector<std::string> expected = {sameForm, "sites.xml.hrwick-export-notes1"};
            for (const std::string& name : expected)
                ASSERT_TRUE(hwtest::writeFile(exports.file(name), "the user's"));
            if (userTookTheName) {
                // Made while the leftover is still there, then moved over it: a file of its own.
                ASSERT_TRUE(hwtest::writeFile(exports.file("mine"), "the user's"));
                ASSERT_EQ(rename(exports.file("mine").c_str(), exports.file(leftover).c_str()), 0);
                expected.push_back(leftover);
            }

            ASSERT_NO_FATAL_FAILURE(followKilledExport(way, env, config, exports, &expected));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(folderEntries(exports.path()), expected);
            for (const std::string& name : expected) {
                if (name.rfind("sites.xml.", 0) == 0) {
                    EXPECT_EQ(hwtest::readFile(exports.file(name)), "the user's") << name;
                }
            }
            EXPECT_TRUE(sink.boxes().empty());
        }
    }
}

// An export killed after its note said it was making its file, and before the file was there,
// leaves a note that names a file the user may have made since. Whichever comes next, the start
// or an export, removes that file only while it is empty, as the export makes it; a file of the
// user's with something in it under that name stays. A note that was half written when the kill
// came (export.pending.new) is never read as a note and goes.
TEST(ExportLeftoverTest, AMakingNoteLeavesTheUsersFileWithSomethingInIt)
{
    for (const char* way : {"the next start", "an export to another file"}) {
        for (bool usersText : {false, true}) {
            SCOPED_TRACE(std::string(way) + (usersText ? ", the user's file with text" : ", an empty file"));
            platform::RecordingMessageSink sink;
            platform::ScopedMessageSink scopedSink{&sink};
            storetest::StoreEnv env;
            std::unique_ptr<Configuration> config = env.start();
            ASSERT_NE(config, nullptr);
            const std::string dataFolder = env.appData() + "Harrowick";
            const std::vector<std::string> dataBefore = folderEntries(dataFolder);

            hwtest::TempDir exports;
            const std::string named = exports.file("sites.xml.hrwick-export-k1lL3d");
            ASSERT_TRUE(hwtest::writeFile(named, usersText ? "the user's" : ""));
            const std::string note = exportNotePath(env.folders());
            ASSERT_FALSE(note.empty());
            ASSERT_TRUE(hwtest::writeFile(note, "making\n" + named));
            ASSERT_TRUE(hwtest::writeFile(note + ".new", "making\n" + exports.file("sites.xml.hrwick-exp")));

            std::vector<std::string> expected;
            ASSERT_NO_FATAL_FAILURE(followKilledExport(way, env, config, exports, &expected));
            if (usersText)
                expected.push_back("sites.xml.hrwick-export-k1lL3d");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(folderEntries(exports.path()), expected);
            if (usersText) {
                EXPECT_EQ(hwtest::readFile(named), "the user's");
            }
            EXPECT_EQ(folderEntries(dataFolder), dataBefore);
            EXPECT_TRUE(sink.boxes().empty());
        }
    }
}

// Runs `work` in a child process; true when it ended by itself within a minute with status 0.
// A child still running then (blocked on something) is killed.
bool endsByItself(const std::function<bool()>& work)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    if (!hwtest::waitForExit(child, std::chrono::seconds(60), &status)) {
        kill(child, SIGKILL);
        hwtest::waitForExit(child, std::chrono::seconds(10));
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Something other than a file in the note's place (here a FIFO, which a plain open would wait on
// for ever) is not read: the start and an export go on, and leave it where it is.
TEST(ExportLeftoverTest, AFifoInTheNotesPlaceIsIgnored)
{
    for (const char* way : {"the next start", "an export"}) {
        SCOPED_TRACE(way);
        platform::RecordingMessageSink sink;
        platform::ScopedMessageSink scopedSink{&sink};
        storetest::StoreEnv env;
        std::unique_ptr<Configuration> config = env.start();
        ASSERT_NE(config, nullptr);
        const std::string note = exportNotePath(env.folders());
        ASSERT_FALSE(note.empty());
        ASSERT_EQ(mkfifo(note.c_str(), 0600), 0);

        hwtest::TempDir exports;
        ASSERT_TRUE(hwtest::writeFile(exports.file("sites.xml.hrwick-export-notes1"), "the user's"));
        if (std::string(way) == "the next start") {
            config.reset();
            EXPECT_TRUE(endsByItself([&env] { return env.start() != nullptr; })) << "the start hung or failed";
        } else {
            EXPECT_TRUE(endsByItself([&] { return config->exportSites(exports.file("sites.xml")); }))
                << "the export hung or failed";
            EXPECT_NE(hwtest::readFile(exports.file("sites.xml")).find("<config version=\"1.0\">"), std::string::npos);
        }
        struct stat st;
        ASSERT_EQ(lstat(note.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(hwtest::readFile(exports.file("sites.xml.hrwick-export-notes1")), "the user's");
        const std::vector<std::string> left = folderEntries(exports.path());
        EXPECT_EQ(std::count_if(left.begin(), left.end(),
                                [](const std::string& n) { return n.find(".hrwick-export-") != std::string::npos; }),
                  1);
        EXPECT_TRUE(sink.boxes().empty());
    }
}

} // namespace
