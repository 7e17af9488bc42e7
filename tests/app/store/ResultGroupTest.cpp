// The results of finished checks written in one transaction: what another connection sees
// before and after the commit, the other writes that commit the group first, and failures.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "StoreFixture.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/PageTextFlags.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

namespace {

using sitestoretest::StoreTest;

class ResultGroupTest : public StoreTest {
protected:
    // What a check of `site` found, as the intake hands it to the store.
    void found(TrackedSite* site, const std::string& page, int checks)
    {
        site->last_downloaded = page;
        site->last_diff = "diff of " + page;
        site->last_viewed = "viewed";
        site->previous_viewed = "";
        site->last_downloaded_hash = "hash of " + page;
        site->num_checks = checks;
    }
    std::string storedPage(const std::string& id)
    {
        return scalar("SELECT last_downloaded FROM site_pages WHERE id=" + id);
    }
    std::string storedChecks(const std::string& id) { return scalar("SELECT num_checks FROM site WHERE id=" + id); }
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

// Whether a difference page is stored, asked without loading the texts; the pages the question
// read leave the connection's cache.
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
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = addSite("http://127.0.0.1/diff" + std::to_string(n++));
        if (c.diff) {
            site->last_downloaded = big;
            site->last_diff = std::string(c.diff) == "big" ? big : std::string(c.diff);
            ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
        } else {
            config->db->execDML(("DELETE FROM site_pages WHERE id=" + site->id + ";").c_str());
        }
        bool readFailed = true;
        EXPECT_EQ(config->DB_siteHasLastDiff(site->id, &readFailed), c.stored);
        EXPECT_FALSE(readFailed);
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
        OtherWrite{"Close", [](Configuration& c, TrackedSite*) { c.DB_Close(); }, "", ""}),
    [](const testing::TestParamInfo<OtherWrite>& info) { return std::string(info.param.name); });

TEST_F(ResultGroupTest, AResultTheGroupRefusesIsWrittenAloneAndTheOthersStay)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    config->db->execDML(("CREATE TRIGGER no_pages_b BEFORE UPDATE ON site_pages WHEN NEW.id=" + b->id +
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                            .c_str());
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a", 3);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    found(b, "page b", 4);
    // The texts cannot be stored (one box, as for a write of their own); the row still is.
    EXPECT_TRUE(config->DB_storeCheckResult(b, true, false));
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("Error: 19 - "), std::string::npos);
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_EQ(storedPage(a->id), "page a");
    EXPECT_EQ(storedChecks(a->id), "3");
    EXPECT_EQ(storedPage(b->id), "");
    EXPECT_EQ(storedChecks(b->id), "4");

    // The next group works as before.
    ASSERT_TRUE(config->DB_beginResultGroup());
    found(a, "page a2", 8);
    ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
    ASSERT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedPage(a->id), "page a2");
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

} // namespace
