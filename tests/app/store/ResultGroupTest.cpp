// The results of finished checks written in one transaction: what another connection sees
// before and after the commit, the other writes that commit the group first, and failures.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "ResultStoreFixture.h"
#include "common/ChildProcess.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Email.h"
#include "app/store/PageTextFlags.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

namespace {

using sitestoretest::ResultStoreTest;

class ResultGroupTest : public ResultStoreTest {
};

TEST_F(ResultGroupTest, PageTextsLeaveTheConnectionCacheAfterTheReadAndAfterTheCommit)
{
    const std::string big(400 * 1024, 'x'); // about a hundred cache pages a text
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, big, 1);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    // Until the commit the written pages are the group's: the cache keeps them.
    EXPECT_GT(config->db->cacheBytes(), int64_t(big.size()));
    // A read inside the group gives back only what it read itself.
    TrackedSite loaded;
    loaded.id = a->id;
    ASSERT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
    EXPECT_EQ(loaded.last_downloaded.size(), big.size());
    EXPECT_GT(config->db->cacheBytes(), int64_t(big.size()));
    ASSERT_TRUE(config->DB_commitResultGroup());
    EXPECT_LT(config->db->cacheBytes(), 64 * 1024);
    EXPECT_EQ(storedPage(a->id), big);

    // A read outside a group leaves nothing behind either.
    found(b, big, 1);
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(b));
    loaded.id = b->id;
    ASSERT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
    EXPECT_EQ(loaded.last_diff.str(), "diff of " + big);
    EXPECT_LT(config->db->cacheBytes(), 64 * 1024);
}

TEST_F(ResultGroupTest, ResultsReachTheFileWithTheCommitAndTheConnectionSeesThemAtOnce)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    ASSERT_TRUE(config->DB_beginResultGroup());
    EXPECT_TRUE(config->DB_beginResultGroup()); // keeps the open group
    found(a, "page a", 3);
    EXPECT_TRUE(config->DB_storeCheckResult(a, true, false));
    found(b, "page b", 5);
    EXPECT_TRUE(config->DB_storeCheckResult(b, true, true));

    // Not on disk yet: another connection still reads the old rows.
    EXPECT_EQ(storedPage(a->id), "");
    EXPECT_EQ(storedChecks(b->id), "0");
    // The program's own reads (a check loading its texts, the page view) see them already.
    TrackedSite loaded;
    loaded.id = b->id;
    ASSERT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
    EXPECT_EQ(loaded.last_downloaded, "page b");
    EXPECT_EQ(loaded.last_viewed, "page b"); // marked viewed in the same write

    ASSERT_TRUE(config->DB_commitResultGroup());
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_EQ(storedPage(a->id), "page a");
    EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + a->id), "diff of page a");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + a->id), "hash of page a");
    EXPECT_EQ(storedChecks(a->id), "3");
    EXPECT_EQ(storedPage(b->id), "page b");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + b->id), "page b");
    EXPECT_EQ(storedChecks(b->id), "5");
    EXPECT_TRUE(config->DB_commitResultGroup()); // nothing open: nothing to do
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(ResultGroupTest, WithoutPagesOnlyTheRowIsWritten)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    found(a, "page a", 2);
    ASSERT_TRUE(config->DB_beginResultGroup());
    EXPECT_TRUE(config->DB_storeCheckResult(a, false, false));
    ASSERT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedChecks(a->id), "2");
    EXPECT_EQ(storedPage(a->id), "");
}

// A result writes only the page texts its check changed: a text already stored is not written
// again, in a result group or alone. Triggers note every write of each text column.
TEST_F(ResultGroupTest, OnlyThePageTextsACheckChangedAreWritten)
{
    struct Case {
        const char* name;
        unsigned texts;
        bool grouped;
        std::string written; // the columns written, in name order
    };
    const Case cases[] = {
        {"none, grouped", 0, true, ""},
        {"none, alone", 0, false, ""},
        {"the read revision filled in", PageTextFlags::LastViewed, true, "last_viewed"},
        {"a counted change, alone",
         PageTextFlags::LastDownloaded | PageTextFlags::LastDiff | PageTextFlags::PreviousViewed, false,
         "last_diff,last_downloaded,previous_viewed"},
        {"the difference page only", PageTextFlags::LastDiff, true, "last_diff"},
        {"all four", PageTextFlags::All, false, "last_diff,last_downloaded,last_viewed,previous_viewed"},
    };
    config->db->execDML("CREATE TABLE text_writes(site INTEGER, col TEXT);");
    for (const char* column : {"last_downloaded", "last_diff", "last_viewed", "previous_viewed"}) {
        const std::string sql = std::string("CREATE TRIGGER count_") + column + " AFTER UPDATE OF " + column
            + " ON site_pages BEGIN INSERT INTO text_writes VALUES(new.id, '" + column + "'); END;";
        config->db->execDML(sql.c_str());
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = addSite("http://127.0.0.1/texts" + std::to_string(n++));
        found(site, "page", 2);
        site->previous_viewed = "previous";
        if (c.grouped) {
            ASSERT_TRUE(config->DB_beginResultGroup());
        }
        EXPECT_TRUE(config->DB_storeCheckResult(site, true, false, c.texts));
        if (c.grouped) {
            ASSERT_TRUE(config->DB_commitResultGroup());
        }
        EXPECT_EQ(scalar("SELECT group_concat(col) FROM (SELECT col FROM text_writes WHERE site=" + site->id
                         + " ORDER BY col)"),
                  c.written);
        EXPECT_EQ(storedChecks(site->id), "2");
        EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "hash of page");
        // A column not named keeps what was stored.
        EXPECT_EQ(storedPage(site->id), (c.texts & PageTextFlags::LastDownloaded) ? "page" : "");
        EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id),
                  (c.texts & PageTextFlags::LastViewed) ? "viewed" : "");
    }
}

// Whether a difference page is stored, asked without reading the texts.
TEST_F(ResultGroupTest, WhetherADifferencePageIsStored)
{
    const std::string big(400 * 1024, 'x');
    struct Case {
        const char* name;
        const char* diff; // null: no site_pages row
        bool stored;
    };
    const Case cases[] = {
        {"a difference page", "big", true},
        {"an empty one", "", false},
        {"no row", nullptr, false},
        {"none (null)", "null", false},
        // Older versions stored the page texts as text.
        {"a difference page stored as text", "big text", true},
        {"an empty text", "empty text", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = addSite("http://127.0.0.1/diff" + std::to_string(n++));
        if (!c.diff) {
            config->db->execDML(("DELETE FROM site_pages WHERE id=" + site->id + ";").c_str());
        } else if (std::string(c.diff) == "null") {
            config->db->execDML(("UPDATE site_pages SET last_diff=NULL WHERE id=" + site->id + ";").c_str());
        } else if (std::string(c.diff).ends_with(" text")) {
            CppSQLite3Statement text = config->db->compileStatement("UPDATE site_pages SET last_diff=? WHERE id=?;");
            text.bind(1, std::string(c.diff) == "big text" ? big : std::string());
            text.bind(2, site->id);
            text.execDML();
            ASSERT_EQ(scalar("SELECT typeof(last_diff) FROM site_pages WHERE id=" + site->id + ";"), "text");
        } else {
            site->last_downloaded = big;
            site->last_diff = std::string(c.diff) == "big" ? big : std::string(c.diff);
            ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
        }
        config->db->releaseCache();
        config->db->pagesRead(true);
        bool readFailed = true;
        EXPECT_EQ(config->DB_siteHasLastDiff(site->id, &readFailed), c.stored);
        EXPECT_FALSE(readFailed);
        // A 400 KiB text spans about a hundred pages: the answer reads the row's own few.
        EXPECT_LT(config->db->pagesRead(false), 8);
        EXPECT_LT(config->db->cacheBytes(), 64 * 1024);
    }
    config->DB_Close();
    bool readFailed = false;
    EXPECT_FALSE(config->DB_siteHasLastDiff("1", &readFailed));
    EXPECT_TRUE(readFailed);
}

struct OtherWrite {
    const char* name;
    std::function<void(Configuration&, TrackedSite* other)> run;
    std::string check; // SQL whose value shows the write itself was stored
    std::string expected;
};

void PrintTo(const OtherWrite& write, std::ostream* out)
{
    *out << write.name;
}

class OtherWritesTest : public ResultGroupTest, public testing::WithParamInterface<OtherWrite> {};

// Every other way of writing commits the open group first and then makes its own write.
TEST_P(OtherWritesTest, CommitTheGroupFirst)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* other = addSite("http://127.0.0.1/other");
    auto schedule = std::make_unique<Schedule>();
    config->setNewScheduleDefaults(schedule.get());
    ASSERT_TRUE(config->DB_insertScheduleInTransaction(schedule.get()));
    config->scheduleList = schedule.release();
    Email stored; // the mail rows below delete
    ASSERT_TRUE(config->DB_insertEmail(&stored));
    ASSERT_EQ(stored.id, 1);
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a", 7);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    EXPECT_EQ(storedPage(a->id), "");

    GetParam().run(*config, other);

    EXPECT_EQ(storedPage(a->id), "page a");
    EXPECT_EQ(storedChecks(a->id), "7");
    if (!GetParam().check.empty()) {
        EXPECT_EQ(scalar(GetParam().check), GetParam().expected);
    }
    if (config->db) {
        EXPECT_TRUE(config->db->isAutocommit());
    }
    EXPECT_TRUE(sink.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, OtherWritesTest,
    testing::Values(
        OtherWrite{"SiteBatch",
                   [](Configuration& c, TrackedSite* o) {
                       o->name = "renamed";
                       ASSERT_TRUE(c.DB_updateSite(o, false));
                   },
                   "SELECT name FROM site WHERE url='http://127.0.0.1/other'", "renamed"},
        OtherWrite{"PageTexts",
                   [](Configuration& c, TrackedSite* o) {
                       o->last_downloaded = "other page";
                       ASSERT_TRUE(c.DB_updateSiteLastDownloaded(o));
                   },
                   "SELECT last_downloaded FROM site_pages WHERE id=2", "other page"},
        OtherWrite{"Delete",
                   [](Configuration& c, TrackedSite* o) { ASSERT_TRUE(c.DB_deleteSite(o)); },
                   "SELECT count(*) FROM site WHERE id=2", "0"},
        OtherWrite{"Schedule",
                   [](Configuration& c, TrackedSite*) {
                       // stored before the group, so that only the delete's own transaction counts
                       ASSERT_TRUE(c.deleteSchedule(c.scheduleList->id));
                   },
                   "SELECT count(*) FROM schedule", "0"},
        OtherWrite{"MailInsert",
                   [](Configuration& c, TrackedSite*) {
                       Email mail;
                       ASSERT_TRUE(c.DB_insertEmail(&mail));
                       EXPECT_EQ(mail.id, 2);
                   },
                   "SELECT count(*) FROM email_queue", "2"},
        OtherWrite{"MailDelete", [](Configuration& c, TrackedSite*) { ASSERT_TRUE(c.deleteEmail(1)); },
                   "SELECT count(*) FROM email_queue", "0"},
        OtherWrite{"MailDeleteAll", [](Configuration& c, TrackedSite*) { ASSERT_TRUE(c.deleteAllEmails()); },
                   "SELECT count(*) FROM email_queue", "0"},
        OtherWrite{"Close", [](Configuration& c, TrackedSite*) { c.DB_Close(); }, "", ""}),
    [](const testing::TestParamInfo<OtherWrite>& info) { return std::string(info.param.name); });

struct MailWrite {
    const char* name;
    int storedBefore; // mail rows stored before the group opens (ids 1, 2, ...)
    std::function<bool(Configuration&)> write;
    std::string rowsAfter;
};

// The program killed right after a mail write made while a result group was open: the mail
// write is in the file on its own (a mail reported stored is not lost, a sent one is not sent
// again at the next start), and so are the results the group held before it.
TEST_F(ResultGroupTest, AMailWriteSurvivesAKillWhileAGroupIsOpen)
{
    const MailWrite writes[] = {
        {"insert", 0, [](Configuration& c) { Email m; return c.DB_insertEmail(&m) && m.id == 1; }, "1"},
        {"delete", 1, [](Configuration& c) { return c.deleteEmail(1); }, "0"},
        {"delete all", 2, [](Configuration& c) { return c.deleteAllEmails(); }, "0"},
    };
    TrackedSite* a = addSite("http://127.0.0.1/a");
    for (const MailWrite& w : writes) {
        SCOPED_TRACE(w.name);
        config->db->execDML("DELETE FROM email_queue; UPDATE site_pages SET last_downloaded='';");
        for (int i = 0; i < w.storedBefore; ++i) {
            Email m;
            ASSERT_TRUE(config->DB_insertEmail(&m));
        }
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            std::unique_ptr<Configuration> other = reopen();
            TrackedSite copy(*a);
            found(&copy, "page a", 4);
            const bool ok = other->DB_beginResultGroup() && other->DB_storeCheckResult(&copy, true, false) &&
                            w.write(*other);
            if (!ok)
                _exit(4);
            raise(SIGKILL);
            _exit(5);
        }
        int status = 0;
        ASSERT_TRUE(hwtest::waitForExit(pid, std::chrono::seconds(60), &status));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        EXPECT_EQ(scalar("SELECT count(*) FROM email_queue"), w.rowsAfter);
        EXPECT_EQ(storedPage(a->id), "page a");
    }
}

// A mail stored while a group is open is not part of it: when the group is lost, the mail stays,
// and the next mail gets an id of its own, so two queued mails never share a row.
TEST_F(ResultGroupTest, AMailStoredWhileAGroupIsOpenOutlivesTheGroup)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    failCommitsThatUpdateASite();
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a", 3);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    Email first;
    ASSERT_TRUE(config->DB_insertEmail(&first));
    config->DB_commitResultGroup();
    Email second;
    ASSERT_TRUE(config->DB_insertEmail(&second));
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(scalar("SELECT count(*) FROM email_queue WHERE id=" + std::to_string(first.id)), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM email_queue"), "2");
    EXPECT_TRUE(config->db->isAutocommit());
}

// A group that another write commits first, and whose commit fails, is reported once, by the
// next commit of the results (never by the write itself, which may be a worker's), and that
// commit writes its results again although the site records have given their page texts up.
TEST_F(ResultGroupTest, AGroupLostWhileAnotherWriteClosesItIsReportedAndWrittenByTheNextCommit)
{
    struct Case {
        const char* name;
        std::function<bool(Configuration&, TrackedSite* other)> write;
    } cases[] = {
        {"mail insert", [](Configuration& c, TrackedSite*) { Email m; return c.DB_insertEmail(&m); }},
        {"mail delete", [](Configuration& c, TrackedSite*) { return c.deleteEmail(1); }},
        {"site delete", [](Configuration& c, TrackedSite* o) { return c.DB_deleteSite(o); }},
        {"schedule insert",
         [](Configuration& c, TrackedSite*) {
             Schedule schedule;
             c.setNewScheduleDefaults(&schedule);
             return c.DB_insertScheduleInTransaction(&schedule);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        sink.clear();
        TrackedSite* a = addSite("http://127.0.0.1/a" + std::to_string(round));
        TrackedSite* other = addSite("http://127.0.0.1/other" + std::to_string(round));
        failCommitsThatUpdateASite();
        ASSERT_TRUE(config->DB_beginResultGroup());
        found(a, "page a", 3);
        ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
        a->clearPageTexts(); // stored: the record gives its texts up

        EXPECT_TRUE(c.write(*config, other));
        EXPECT_TRUE(config->db->isAutocommit());
        EXPECT_TRUE(sink.boxes().empty());
        EXPECT_EQ(storedPage(a->id), "");

        letCommitsSucceed();
        EXPECT_TRUE(config->DB_commitResultGroup());
        ASSERT_EQ(sink.boxes().size(), 1u);
        EXPECT_NE(sink.boxes()[0].text.find("Site could not be updated in the database."), std::string::npos);
        EXPECT_NE(sink.boxes()[0].text.find("Error: 19 - "), std::string::npos) << sink.boxes()[0].text;
        EXPECT_EQ(storedPage(a->id), "page a");
        EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + a->id), "hash of page a");
        EXPECT_EQ(storedChecks(a->id), "3");
        EXPECT_TRUE(config->db->isAutocommit());
        config->db->execDML("DROP TABLE guard; DROP TABLE parent_row; PRAGMA foreign_keys=OFF;");
    }
}

// The results of a commit that failed stay unsaved: the next commit writes them, the row as
// memory holds it then, and a site read meanwhile has its lost revision marked viewed.
TEST_F(ResultGroupTest, ResultsOfAFailedCommitAreWrittenByTheNextOne)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    TrackedSite* c = addSite("http://127.0.0.1/c");
    failCommitsThatUpdateASite();
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a", 3);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    found(c, "page c", 6);
    ASSERT_TRUE(config->DB_storeCheckResult(c, true, false));
    a->clearPageTexts();
    c->clearPageTexts();
    EXPECT_FALSE(config->DB_commitResultGroup());
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(storedPage(a->id), "");
    letCommitsSucceed();

    a->num_views = 4; // the user reads a meanwhile
    ASSERT_TRUE(config->DB_markSiteAsRead(a));
    c->last_downloaded = "page c by hand"; // and c's texts are written anew
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(c));

    ASSERT_TRUE(config->DB_beginResultGroup());
    found(b, "page b", 2);
    ASSERT_TRUE(config->DB_storeCheckResult(b, true, false));
    EXPECT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(storedPage(b->id), "page b");
    EXPECT_EQ(storedPage(a->id), "page a");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + a->id), "page a");
    EXPECT_EQ(storedChecks(a->id), "3");
    EXPECT_EQ(scalar("SELECT num_views FROM site WHERE id=" + a->id), "4");
    EXPECT_EQ(storedPage(c->id), "page c by hand");
    EXPECT_EQ(storedChecks(c->id), "6");

    // Nothing is written twice: the next commit has nothing left over.
    config->db->execDML(("UPDATE site_pages SET last_downloaded='later' WHERE id=" + a->id).c_str());
    ASSERT_TRUE(config->DB_beginResultGroup());
    EXPECT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedPage(a->id), "later");
}

// A lost group's result named some of the four texts; what comes next for the same site names
// others. Every text the lost result held reaches the file unless a later write replaced it.
TEST_F(ResultGroupTest, TextsALostResultNamedAreWrittenBesideTheTextsOfTheNextWrite)
{
    const auto texts = [&](const std::string& id) {
        return scalar("SELECT last_downloaded || '|' || last_diff || '|' || last_viewed || '|' || previous_viewed"
                      " FROM site_pages WHERE id=" + id);
    };
    struct Case {
        const char* name;
        bool nextIsCheck;   // the next write is a check result (else the texts written by hand)
        unsigned nextTexts; // the texts it names
        std::string stored; // the four texts in the file at the end
    };
    // The lost result wrote the page and its difference page ("page 1", "diff of page 1").
    const Case cases[] = {
        {"a check naming the read revision only", true, PageTextFlags::LastViewed,
         "page 2|diff of page 2|viewed|"},
        {"a check naming no text", true, 0, "page 1|diff of page 1||"},
        {"a write by hand of the read revision", false, PageTextFlags::LastViewed, "page 1|diff of page 1|by hand|"},
        {"a write by hand of the page", false, PageTextFlags::LastDownloaded, "by hand|diff of page 1||"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = addSite("http://127.0.0.1/lost" + std::to_string(n++));
        failCommitsThatUpdateASite();
        ASSERT_TRUE(config->DB_beginResultGroup());
        found(site, "page 1", 2);
        ASSERT_TRUE(config->DB_storeCheckResult(site, true, false, PageTextFlags::LastDownloaded | PageTextFlags::LastDiff));
        site->clearPageTexts();
        EXPECT_FALSE(config->DB_commitResultGroup());
        letCommitsSucceed();
        EXPECT_EQ(texts(site->id), "|||");

        if (c.nextIsCheck) {
            ASSERT_TRUE(config->DB_beginResultGroup());
            found(site, "page 2", 3);
            ASSERT_TRUE(config->DB_storeCheckResult(site, c.nextTexts != 0, false, c.nextTexts));
        } else {
            site->last_downloaded = "by hand";
            site->last_viewed = "by hand";
            ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site, c.nextTexts));
            ASSERT_TRUE(config->DB_beginResultGroup());
        }
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_EQ(texts(site->id), c.stored);
        config->db->execDML("DROP TABLE guard; DROP TABLE parent_row;");
    }
}

TEST_F(ResultGroupTest, AResultTheGroupRefusesIsWrittenAloneAndTheOthersStay)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    refusePagesOf(b->id);
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a", 3);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    found(b, "page b", 4);
    // The texts cannot be stored (one box, as for a write of their own), and neither is the row
    // with their digest: the result is kept whole for the next commit.
    EXPECT_FALSE(config->DB_storeCheckResult(b, true, false));
    b->clearPageTexts();
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("Error: 19 - "), std::string::npos);
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_EQ(storedPage(a->id), "page a");
    EXPECT_EQ(storedChecks(a->id), "3");
    EXPECT_EQ(storedPage(b->id), "");
    EXPECT_EQ(storedChecks(b->id), "0");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + b->id), "");
    EXPECT_TRUE(config->hasUnsavedResults());

    // The next group works as before, and writes b once its texts can be stored.
    letPagesBeWritten();
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a2", 8);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    ASSERT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedPage(a->id), "page a2");
    EXPECT_EQ(storedPage(b->id), "page b");
    EXPECT_EQ(storedChecks(b->id), "4");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + b->id), "hash of page b");
    EXPECT_FALSE(config->hasUnsavedResults());
}

TEST_F(ResultGroupTest, AFailedCommitRollsTheGroupBackAndSaysSo)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    // A deferred foreign key that every site-row update violates: statements pass, COMMIT fails.
    config->db->execDML("PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
                        "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
                        "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (9); END;");
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a", 3);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    EXPECT_FALSE(config->DB_commitResultGroup());
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("Site could not be updated in the database."), std::string::npos);
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_EQ(storedPage(a->id), "");
    EXPECT_EQ(storedChecks(a->id), "0");
    EXPECT_EQ(a->num_checks, 3); // memory keeps what the check found

    config->db->execDML("DROP TRIGGER site_update_guard;");
    ASSERT_TRUE(config->DB_beginResultGroup());
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    ASSERT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedPage(a->id), "page a");
}

TEST_F(ResultGroupTest, NoGroupWhileAnotherTransactionIsOpenOrTheFileIsLocked)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    ASSERT_TRUE(config->DB_updateSitesBegin());
    EXPECT_FALSE(config->DB_beginResultGroup());
    ASSERT_TRUE(config->DB_updateSitesEnd(true));

    // Another connection holds the write lock: the result is written alone, with the busy retry.
    auto second = openSecond();
    second->execDML("BEGIN IMMEDIATE;");
    config->db->setBusyTimeout(0);
    EXPECT_FALSE(config->DB_beginResultGroup());
    EXPECT_TRUE(config->db->isAutocommit());
    second->execDML("COMMIT;");
    found(a, "page a", 2);
    EXPECT_TRUE(config->DB_storeCheckResult(a, true, false));
    EXPECT_EQ(storedPage(a->id), "page a");
    EXPECT_EQ(storedChecks(a->id), "2");
}

// A result that moved the site to the address a permanent redirect led to moves its entry in the
// address map, however it reaches the file: the old address no longer names the site (a page
// there can be tracked again) and the new one does (a link to it is not added as a second site).
TEST_F(ResultGroupTest, ARedirectedResultMovesTheAddressMapEntryHoweverItIsWritten)
{
    struct Case {
        const char* name;
        std::function<void(TrackedSite*)> write;
    };
    const Case cases[] = {
        {"in a group",
         [this](TrackedSite* site) {
             ASSERT_TRUE(config->DB_beginResultGroup());
             ASSERT_TRUE(config->DB_storeCheckResult(site, true, false));
             ASSERT_TRUE(config->DB_commitResultGroup());
         }},
        {"alone",
         [this](TrackedSite* site) { ASSERT_TRUE(config->DB_storeCheckResult(site, true, false)); }},
        {"kept, then written by the next commit",
         [this](TrackedSite* site) {
             refusePagesOf(site->id);
             ASSERT_FALSE(config->DB_storeCheckResult(site, true, false));
             site->clearPageTexts();
             EXPECT_EQ(config->urlToSiteId.at(site->previous_url), site->id); // not written yet
             letPagesBeWritten();
             config->DB_beginResultGroup();
             ASSERT_TRUE(config->DB_commitResultGroup());
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = "http://127.0.0.1/old" + std::to_string(n);
        const std::string moved = "http://127.0.0.1/new" + std::to_string(n++);
        TrackedSite* site = addSite(old);
        // As the take-in leaves the site after the check followed the redirect.
        site->previous_url = site->url;
        site->url = moved;
        found(site, "page", 2);

        c.write(site);

        EXPECT_EQ(scalar("SELECT url FROM site WHERE id=" + site->id), moved);
        EXPECT_EQ(storedPage(site->id), "page");
        EXPECT_EQ(config->urlToSiteId.count(old), 0u);
        ASSERT_EQ(config->urlToSiteId.count(moved), 1u);
        EXPECT_EQ(config->urlToSiteId.at(moved), site->id);
        EXPECT_EQ(site->previous_url, "");
    }
}

} // namespace
