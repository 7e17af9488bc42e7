// The first start after an update, interrupted: killed at every point where it changes the data
// file, or meeting a full disk at every such point. Whatever happened, the next start must
// succeed with every site and every page text, and a start whose upgrade was committed goes on.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "FaultVfs.h"
#include "StoreTestSupport.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/SiteSchema.h"
#include "app/store/StoreFiles.h"
#include "app/store/TemplateDataFile.h"
#include "app/store/TrackedSite.h"
#include "common/ChildProcess.h"

namespace {

// A data file of an older release: the preferences lack their last two column groups, the
// sites their follow-links and word-count groups, and the page texts still live in `site`.
std::string olderReleaseSql()
{
    std::string prefs = "CREATE TABLE preferences (id INTEGER PRIMARY KEY NOT NULL";
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS)
        if (c.upgradeGroup == 0)
            prefs += std::string(", ") + c.name +
                     (c.kind == PrefKind::Integer || c.kind == PrefKind::Flag ? " INTEGER" : " TEXT");
    for (int group = 1; group <= PREFERENCE_UPGRADE_GROUPS - 2; ++group)
        for (const PreferenceUpgradeColumn& c : preferenceUpgradeGroup(group))
            prefs += ", " + c.name + " " + c.type;
    prefs += ");";

    static const std::set<std::string> texts = {"name", "url", "site_group", "notes", "must_match",
                                                "must_not_match", "auth_url", "auth_http_username",
                                                "auth_http_password", "auth_http_post_data", "forced_encoding",
                                                "error_message", "extra1", "url_post_data", "last_downloaded_hash",
                                                "email_to_address", "email_to_name", "email_from_address",
                                                "email_from_name", "email_subject", "email_custom_body",
                                                "save_folder", "save_changes_filename", "save_errors_filename"};
    std::set<std::string> later;
    for (const SiteUpgradeColumn& c : SITE_UPGRADE_COLUMNS)
        if (c.group >= 14)
            later.insert(c.name);
    std::string site = "CREATE TABLE site (id INTEGER PRIMARY KEY NOT NULL";
    std::string values;
    for (int i = 1; i < SITE_COLUMN_COUNT; ++i) {
        const std::string name = SITE_COLUMN_NAMES[i];
        if (later.count(name))
            continue;
        const bool text = texts.count(name) > 0;
        site += ", " + name + (text ? " TEXT" : " INTEGER");
        values += text ? ", 'x'" : ", 1";
    }
    site += ", last_diff BLOB, last_downloaded BLOB, last_viewed BLOB, previous_viewed BLOB);";

    auto row = [&](int id, const std::string& diff, const std::string& downloaded, const std::string& viewed) {
        return "INSERT INTO site VALUES (" + std::to_string(id) + values + ", " + diff + ", " + downloaded + ", " +
               viewed + ", NULL);UPDATE site SET url='http://" + std::to_string(id) + ".test/' WHERE id=" +
               std::to_string(id) + ";";
    };
    // Texts of several pages each, so that the move leaves free pages behind and the compaction
    // has work to do.
    auto repeated = [](char c, int n) {
        return "substr(replace(hex(zeroblob(" + std::to_string(n) + ")), '0', '" + c + "'), 1, " +
               std::to_string(n) + ")";
    };
    return prefs + site + scheduleCreateSql() + ";" + "INSERT INTO preferences (id) VALUES (1);" +
           row(3, "'diff3'", "'down3'", "'view3'") + row(8, "'diff8'", "X'00FF41'", "NULL") +
           row(11, repeated('d', 5000), repeated('e', 6000), "'v11'") +
           row(12, "'diff12'", repeated('f', 8000), repeated('g', 4000));
}

// Every site's page texts, in hexadecimal, from the given table.
std::string pageTextsSql(const char* table)
{
    return std::string("SELECT group_concat(id || ':' || ifnull(hex(last_diff), '') || ':' || "
                       "ifnull(hex(last_downloaded), '') || ':' || ifnull(hex(last_viewed), ''), ';') "
                       "FROM (SELECT * FROM ") +
           table + " ORDER BY id);";
}

class UpgradeFaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createPrivateFolder(env.appData() + "Harrowick"));
        const std::string pristine = env.appData() + "pristine.dat";
        storetest::execSql(pristine, olderReleaseSql());
        olderFile = hwtest::readFile(pristine);
        ASSERT_FALSE(olderFile.empty());
        expectedTexts = storetest::queryText(pristine, pageTextsSql("site"));
        ASSERT_NE(expectedTexts.find("11:"), std::string::npos);
    }

    std::string file() const { return env.personalFile(); }

    void putOlderFile()
    {
        unlink(file().c_str());
        unlink((file() + "-journal").c_str());
        ASSERT_TRUE(hwtest::writeFile(file(), olderFile));
    }

    // The first start as the program makes it: find and open the data file, check its schema
    // and load the preferences, then the sites.
    bool firstStart()
    {
        auto config = env.start();
        return config && config->loadPreferences() && config->loadSites();
    }

    // A start on a sound machine after the interrupted one.
    void expectNextStartHasEverything(long operation)
    {
        SCOPED_TRACE("interrupted at file operation " + std::to_string(operation));
        env.clearBoxes();
        {
            faultvfs::Scope quick(faultvfs::Mode::Count); // no fault, no waiting for the disk
            auto config = env.start();
            ASSERT_TRUE(config);
            ASSERT_TRUE(config->loadPreferences()) << (env.boxTexts().empty() ? "" : env.boxTexts()[0]);
            ASSERT_TRUE(config->loadSites());
            EXPECT_TRUE(env.boxTexts().empty()) << env.boxTexts()[0];
            EXPECT_EQ(config->siteById.size(), 4u);
            TrackedSite* site = config->siteById.at("12");
            DbLockGuard lock(*config, __FILE__, __LINE__);
            ASSERT_TRUE(config->DB_loadSiteLastDownloaded(site));
            EXPECT_EQ(site->last_downloaded, std::string(8000, 'f'));
            EXPECT_EQ(site->last_viewed, std::string(4000, 'g'));
        }
        EXPECT_EQ(storetest::queryText(file(), pageTextsSql("site_pages")), expectedTexts);
        EXPECT_EQ(storetest::queryText(file(), "SELECT count(*) FROM pragma_table_info('preferences');"),
                  std::to_string(1 + PREFERENCE_COLUMN_COUNT + 6));
        EXPECT_EQ(storetest::queryText(file(), "SELECT count(*) FROM pragma_table_info('site');"),
                  std::to_string(SITE_COLUMN_COUNT + 4));
        EXPECT_EQ(storetest::queryText(file(), "PRAGMA integrity_check;"), "ok");
    }

    storetest::StoreEnv env;
    std::string olderFile;
    std::string expectedTexts;
};

// The points of a first start at which a kill leaves a different file behind: before every
// sync, truncation and deletion, and before the first, the middle and the last write of each
// run of writes (the writes in between only lengthen a part-written journal or data file).
std::vector<long> killPoints(const std::string& kinds)
{
    std::vector<long> points;
    const long n = long(kinds.size());
    for (long i = 0; i < n;) {
        if (kinds[size_t(i)] != 'W') {
            points.push_back(i + 1);
            ++i;
            continue;
        }
        long end = i;
        while (end < n && kinds[size_t(end)] == 'W')
            ++end;
        for (long at : {i, i + (end - i) / 2, end - 1})
            if (points.empty() || points.back() < at + 1)
                points.push_back(at + 1);
        i = end;
    }
    points.push_back(n + 1); // past the last operation: the start runs to its end
    return points;
}

TEST_F(UpgradeFaultTest, KilledAtAnyPointTheNextStartHasEverything)
{
    // One undisturbed first start tells which file operations the start makes; it makes the same
    // ones on the same file every time.
    putOlderFile();
    std::string kinds;
    {
        faultvfs::Scope counting(faultvfs::Mode::Count);
        ASSERT_TRUE(firstStart());
        kinds = faultvfs::operationKinds();
    }
    ASSERT_NE(kinds.find('D'), std::string::npos) << "the upgrade never committed: " << kinds;
    // The compaction after the upgrade gives the file the page size of a new one.
    EXPECT_EQ(storetest::queryText(file(), "PRAGMA page_size;"), std::to_string(kDataFilePageSize));
    EXPECT_EQ(storetest::queryText(file(), "PRAGMA freelist_count;"), "0");

    int kills = 0;
    for (long at : killPoints(kinds)) {
        putOlderFile();
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            faultvfs::install(faultvfs::Mode::KillAt, at);
            _exit(firstStart() ? 0 : 3);
        }
        int status = 0;
        if (!hwtest::waitForExit(pid, std::chrono::seconds(120), &status)) {
            hwtest::stopProcess(pid, std::chrono::seconds(1));
            FAIL() << "the first start hung at file operation " << at;
        }
        const bool last = at == long(kinds.size()) + 1;
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (last)
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        else
            ASSERT_TRUE(killed) << "first start to be killed at " << at << " ended with status " << status;
        expectNextStartHasEverything(at);
        if (HasFailure())
            break; // the first failure is enough
        kills += killed ? 1 : 0;
    }
    // The upgrade's commit and the compaction each change the file in many steps.
    EXPECT_GT(kills, 10);
}

TEST_F(UpgradeFaultTest, FullDiskAtAnyPointLosesNothingAndACommittedUpgradeGoesOn)
{
    int compactionsFailed = 0;
    for (long at = 1;; ++at) {
        ASSERT_LT(at, 5000) << "the first start never ran to its end";
        putOlderFile();
        env.clearBoxes();
        bool started = false;
        long operations = 0;
        {
            faultvfs::Scope fault(faultvfs::Mode::FailWritesFrom, at);
            started = firstStart();
            operations = faultvfs::operations();
        }
        const std::vector<std::string> boxes = env.boxTexts();
        const bool upgraded = storetest::queryText(file(), "SELECT count(*) FROM sqlite_master WHERE "
                                                           "name='site_pages';") == "1";
        SCOPED_TRACE("writes fail from file operation " + std::to_string(at));
        if (upgraded) {
            // Only housekeeping can have failed: the start goes on.
            EXPECT_TRUE(started) << (boxes.empty() ? "" : boxes[0]);
            if (storetest::queryText(file(), "PRAGMA freelist_count;") != "0")
                ++compactionsFailed;
        } else {
            // Nothing was committed: the start ends with its box and the file is as it was.
            EXPECT_FALSE(started);
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().rfind("Error accessing database", 0), 0u) << boxes.back();
        }
        expectNextStartHasEverything(at);
        if (HasFailure() || operations < at)
            break; // no write failed: the start has no later point
    }
    EXPECT_GT(compactionsFailed, 0) << "no run met the full disk during the compaction";
}

} // namespace
