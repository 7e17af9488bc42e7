// The stored page texts of a site and the busy-retry rule of their writers.

#include <gtest/gtest.h>

#include <chrono>

#include "StoreFixture.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"

using sitestoretest::StoreTest;

// Checks how page texts are written to and read from site_pages, and how the writers behave when
// the file is locked or a statement fails. A second connection holds the write lock while the
// writer under test tries, pauses, reconnects and tries again. Hooks replace the pause, the
// reconnect and the clock, so most retries take no real time, and `sleeps` counts the pauses.
// Message boxes are collected in `sink`, and autocommit shows whether a transaction was left open.
class ConfigurationPagesTest : public StoreTest {};

TEST_F(ConfigurationPagesTest, TextsRoundTripAndMarkViewed)
{
    TrackedSite* site = addSite("http://a/");
    site->last_downloaded = "new page ü";
    site->last_diff = "";
    site->last_viewed = "old page";
    site->previous_viewed = "older page";
    site->last_downloaded_hash = "abc";
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
    // Page texts are blobs; an empty one is empty, not NULL.
    EXPECT_EQ(scalar("SELECT typeof(last_diff) || typeof(last_downloaded) FROM site_pages WHERE id=1;"), "blobblob");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=1;"), "abc");

    // A new record with only the id set, so its texts can come only from the file.
    TrackedSite copy;
    copy.id = site->id;
    ASSERT_TRUE(config->DB_loadSiteLastDownloaded(&copy));
    EXPECT_EQ(copy.last_downloaded, "new page ü");
    EXPECT_EQ(copy.last_viewed, "old page");
    EXPECT_EQ(copy.previous_viewed, "older page");

    // The stored last_downloaded is copied to last_viewed inside the table; only the id is passed
    // in.
    ASSERT_TRUE(config->DB_updateSiteAsViewed(site->id));
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=1;"), "new page ü");
    EXPECT_EQ(site->last_viewed, "old page"); // the record is not changed

    site->num_views = 4;
    site->time_last_viewed_local = 1700000100;
    // Changes the row behind the record's back, so the checks below can tell which columns
    // DB_markSiteAsRead() writes.
    config->db->execDML("UPDATE site SET unread=1, text_removed_not_tracked=1, time_last_updated_local=77 WHERE id=1;"
                        "UPDATE site_pages SET last_viewed='x' WHERE id=1;");
    ASSERT_TRUE(config->DB_markSiteAsRead(site));
    // The flags become 0 and 0, and the views and viewing time come from the record, 4 and
    // 1700000100. The 77 exists only in the file, so its survival shows that this column is not
    // written.
    EXPECT_EQ(scalar("SELECT unread || text_removed_not_tracked || '/' || num_views || '/' || "
                     "time_last_viewed_local || '/' || time_last_updated_local FROM site WHERE id=1;"),
              "00/4/1700000100/77");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=1;"), "new page ü");
}

TEST_F(ConfigurationPagesTest, MissingRowAndOddIds)
{
    TrackedSite site;
    // A load that finds no row must clear old texts, so the caller cannot take them for the stored
    // ones.
    site.last_diff = "stale";
    for (const char* id : {"42", "", "1 OR 1=1"}) {
        SCOPED_TRACE(id);
        site.id = id;
        EXPECT_FALSE(config->DB_loadSiteLastDownloaded(&site));
        EXPECT_TRUE(site.last_diff.empty());
    }
    // No site at all: nothing can be stored, and the writers say so (without a box).
    site.id = "42";
    site.last_downloaded = "page";
    EXPECT_FALSE(config->DB_updateSiteLastDownloaded(&site));
    EXPECT_FALSE(config->DB_updateSiteAsViewed("42"));
    EXPECT_FALSE(config->DB_markSiteAsRead(&site));
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site_pages;"), "0");
    // The writers gave up without leaving a transaction open.
    EXPECT_TRUE(config->db->isAutocommit());
}

TEST_F(ConfigurationPagesTest, MissingPagesRowOfAStoredSiteIsWritten)
{
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which lets the three
        // writers share one table.
        bool (*write)(Configuration&, TrackedSite&);
        // \"/\" stands for two empty texts: the two viewing writers copy from the stored row, and
        // with that row gone there is no page to copy. Only the first writer takes the texts from
        // the record.
        const char* expectedRow; // last_downloaded/last_viewed afterwards
    } cases[] = {
        {"last downloaded", [](Configuration& c, TrackedSite& s) { return c.DB_updateSiteLastDownloaded(&s); },
         "kept page/viewed before"},
        {"as viewed", [](Configuration& c, TrackedSite& s) { return c.DB_updateSiteAsViewed(s.id); }, "/"},
        {"read", [](Configuration& c, TrackedSite& s) { return c.DB_markSiteAsRead(&s); }, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = addSite(std::string("http://") + c.name + "/");
        // The site row stays while its pages row goes. This also removes the previous case's
        // pages, so the count of 1 below is this case's row.
        config->db->execDML("DELETE FROM site_pages;");
        site->last_downloaded = "kept page";
        site->last_viewed = "viewed before";
        site->last_downloaded_hash = "hash";
        EXPECT_TRUE(c.write(*config, *site));
        EXPECT_EQ(scalar("SELECT last_downloaded || '/' || last_viewed FROM site_pages WHERE id=" + site->id + ";"),
                  c.expectedRow);
        TrackedSite loaded;
        loaded.id = site->id;
        EXPECT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
        EXPECT_EQ(scalar("SELECT count(*) FROM site_pages;"), "1");
    }
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(ConfigurationPagesTest, BusyWriteSucceedsWhenTheLockGoes)
{
    TrackedSite* site = addSite("http://a/");
    auto holder = openSecond();
    // BEGIN IMMEDIATE takes the write lock at once, so each write on the other connection reports
    // busy until the holder ends its transaction.
    holder->execDML("BEGIN IMMEDIATE;");
    config->setStoreHooks([&](int ms) {
                              EXPECT_EQ(ms, 500);
                              // The lock goes during the third pause: tries 1 to 3 fail, and try 4
                              // succeeds after three pauses.
                              if (++sleeps == 3)
                                  holder->execDML("COMMIT;");
                          },
                          [this] { reconnect(); }, [this] { return now; });
    site->last_downloaded = "after the wait";
    EXPECT_TRUE(config->DB_updateSiteLastDownloaded(site));
    EXPECT_EQ(sleeps, 3);
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=1;"), "after the wait");
}

TEST_F(ConfigurationPagesTest, BusyWriteGivesUpAfterTenTries)
{
    TrackedSite* site = addSite("http://a/");
    auto holder = openSecond();
    holder->execDML("BEGIN IMMEDIATE;");
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        // The counter and the boxes are reset for each writer, so the limits are checked for each
        // one separately.
        sleeps = 0;
        sink.clear();
        bool result = which == 0 ? config->DB_updateSiteLastDownloaded(site)
                    : which == 1 ? config->DB_updateSiteAsViewed(site->id)
                                 : config->DB_markSiteAsRead(site);
        EXPECT_FALSE(result);
        // Ten tries have nine pauses between them; there is none after the last.
        EXPECT_EQ(sleeps, 9);
        ASSERT_EQ(sink.boxes().size(), 1u);
        // 5 is SQLITE_BUSY, the result of the last try.
        EXPECT_NE(sink.boxes()[0].text.find("Error: 5 - "), std::string::npos);
        EXPECT_NE(sink.boxes()[0].text.find("Occurred at: "), std::string::npos);
        EXPECT_EQ(sink.boxes()[0].kind, platform::MessageKind::Error);
    }
    // Once the lock is gone, the same Configuration can write again, so giving up left it usable.
    holder->execDML("ROLLBACK;");
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_TRUE(config->DB_updateSiteAsViewed(site->id));
}

TEST_F(ConfigurationPagesTest, OtherErrorFailsAtOnceAndLeavesNoTransaction)
{
    TrackedSite* site = addSite("http://a/");
    // The trigger refuses the pages update, which fails with 19, SQLITE_CONSTRAINT. Waiting cannot
    // cure this, so there must be no pause and no second try.
    config->db->execDML("CREATE TRIGGER no_pages BEFORE UPDATE ON site_pages BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(config->DB_updateSiteLastDownloaded(site));
    EXPECT_EQ(sleeps, 0);
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("Error: 19 - "), std::string::npos);
    EXPECT_TRUE(config->db->isAutocommit());
    // the site-row statement of the same transaction was rolled back too
    site->last_downloaded_hash = "h";
    // The hash belongs to the site table and the texts to site_pages, both written in one
    // transaction. The hash staying empty shows that the failure undid both.
    EXPECT_FALSE(config->DB_updateSiteLastDownloaded(site));
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=1;"), "");
}

TEST_F(ConfigurationPagesTest, DefaultReconnectOpensTheDataFileAgain)
{
    TrackedSite* site = addSite("http://a/");
    auto holder = openSecond();
    holder->execDML("BEGIN IMMEDIATE;");
    // Only the pause is replaced: the retry closes the connection and opens the file anew.
    config->setStoreHooks([&](int) {
                              ++sleeps;
                              EXPECT_EQ(config->db, nullptr); // closed during the pause
                              // The lock is released during the pause, so the second try can
                              // succeed on the reopened connection.
                              holder->execDML("ROLLBACK;");
                          },
                          {}, [this] { return now; });
    site->last_downloaded = "written after reconnect";
    EXPECT_TRUE(config->DB_updateSiteLastDownloaded(site));
    EXPECT_EQ(sleeps, 1);
    // The retry replaced the connection object, so a pointer to the old one kept across the write
    // would no longer be valid.
    ASSERT_NE(config->db, nullptr);
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=1;"), "written after reconnect");
    // The new connection has the settings of the first one.
    EXPECT_EQ(config->db->execScalar("PRAGMA synchronous;"), 2); // FULL
    EXPECT_EQ(config->db->execScalar("PRAGMA temp_store;"), 2);  // MEMORY
    EXPECT_EQ(config->db->execScalar("PRAGMA cache_size;"), -20000); // KiB
}

TEST_F(ConfigurationPagesTest, DefaultPauseStaysWhenOnlyTheReconnectIsReplaced)
{
    TrackedSite* site = addSite("http://a/");
    auto holder = openSecond();
    holder->execDML("BEGIN IMMEDIATE;");
    int reconnects = 0;
    // An empty function leaves the default in place, here the real pause.
    config->setStoreHooks({},
                          [&] {
                              ++reconnects;
                              // The lock must go before the new connection is made, so that the
                              // second try is the successful one.
                              holder->execDML("ROLLBACK;");
                              reconnect();
                          },
                          [this] { return now; });
    // The steady clock is not affected by changes to the system time, so the measured pause can be
    // compared with 500 ms.
    const auto start = std::chrono::steady_clock::now();
    site->last_downloaded = "after one pause";
    EXPECT_TRUE(config->DB_updateSiteLastDownloaded(site));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reconnects, 1);
    // One try failed, so the default pause of 500 ms lay between the two tries.
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=1;"), "after one pause");
}

TEST_F(ConfigurationPagesTest, LoadTellsAMissingRowFromAFailedRead)
{
    TrackedSite* site = addSite("http://a/");
    site->last_diff = "stored";
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
    reconnect(); // busy time-out 0
    enum class Fault { None, Locked, NoTable };
    struct Row {
        const char* label;
        std::string id;
        Fault fault;
        bool result;
        bool readFailed;
        int readError; // the SQLite result code the load reports
    };
    // The return value alone cannot tell a missing row from a failed read, as both give false;
    // readFailed and the error code make the difference.
    for (const Row& row : {Row{"row", site->id, Fault::None, true, false, 0},
                           Row{"no row", "42", Fault::None, false, false, 0},
                           Row{"locked", site->id, Fault::Locked, false, true, 5},    // SQLITE_BUSY
                           Row{"no table", site->id, Fault::NoTable, false, true, 1}}) { // SQLITE_ERROR
        SCOPED_TRACE(row.label);
        auto holder = openSecond();
        // EXCLUSIVE keeps readers out too; the IMMEDIATE lock used in the write tests would still
        // let this read through.
        if (row.fault == Fault::Locked)
            holder->execDML("BEGIN EXCLUSIVE;");
        // Renaming makes the table missing for this read and keeps its rows, so it can be put back
        // at the end of the pass.
        if (row.fault == Fault::NoTable)
            config->db->execDML("ALTER TABLE site_pages RENAME TO site_pages_away;");
        TrackedSite copy;
        copy.id = row.id;
        // Both outputs start with values the load should not return, so the checks pass only if it
        // sets them in each case.
        bool readFailed = !row.readFailed;
        int readError = -2;
        EXPECT_EQ(config->DB_loadSiteLastDownloaded(&copy, &readFailed, &readError), row.result);
        EXPECT_EQ(readFailed, row.readFailed);
        EXPECT_EQ(readError, row.readError);
        EXPECT_EQ(copy.last_diff, row.result ? "stored" : "");
        if (row.fault == Fault::Locked)
            holder->execDML("ROLLBACK;");
        if (row.fault == Fault::NoTable)
            config->db->execDML("ALTER TABLE site_pages_away RENAME TO site_pages;");
    }
}
