// The site table through Configuration: load, repair, batches, update, insert, delete, parents.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "StoreFixture.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/DebugLogTesting.h"

using sitestoretest::StoreTest;

namespace {

std::vector<std::string> listIds(const Configuration& c)
{
    std::vector<std::string> ids;
    for (TrackedSite* s = c.siteList; s; s = s->next)
        ids.push_back(s->id);
    return ids;
}

// Makes every later COMMIT after a site write fail (a deferred foreign key that the write
// violates) while each statement itself succeeds.
void breakCommitOfSiteWrites(CppSQLite3DB& db)
{
    db.execDML("PRAGMA foreign_keys=ON;"
               "CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
               "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
               "CREATE TRIGGER site_guard AFTER INSERT ON site BEGIN INSERT INTO guard VALUES (999); END;"
               "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (999); END;"
               "CREATE TRIGGER site_delete_guard AFTER DELETE ON site BEGIN INSERT INTO guard VALUES (999); END;");
}

void repairCommitOfSiteWrites(CppSQLite3DB& db)
{
    db.execDML("DROP TRIGGER site_guard; DROP TRIGGER site_update_guard; DROP TRIGGER site_delete_guard;");
}

} // namespace

class ConfigurationSitesTest : public StoreTest {};

TEST_F(ConfigurationSitesTest, InsertGivesNextIdsAndEmptyPageRow)
{
    TrackedSite* a = addSite("http://a/");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, "1");
    EXPECT_EQ(config->siteById.at("1"), a);
    EXPECT_EQ(config->urlToSiteId.at("http://a/"), "1");
    EXPECT_EQ(scalar("SELECT last_diff || last_downloaded || last_viewed || previous_viewed FROM site_pages WHERE id=1;"), "");
    EXPECT_EQ(scalar("SELECT typeof(last_viewed) FROM site_pages WHERE id=1;"), "text");
    config->db->execDML("UPDATE site SET id=7 WHERE id=1; UPDATE site_pages SET id=7 WHERE id=1;");
    auto b = newSite("http://b/");
    b->id = "55"; // a carried id is ignored
    ASSERT_TRUE(config->DB_insertSite(b.get()));
    EXPECT_EQ(b->id, "8");
    ASSERT_TRUE(config->DB_deleteSite(b.get()));
    auto c = newSite("http://c/");
    ASSERT_TRUE(config->DB_insertSite(c.get()));
    EXPECT_EQ(c->id, "8");
}

TEST_F(ConfigurationSitesTest, LoadBuildsListMapsGroupsUnreadAndParents)
{
    TrackedSite* s1 = addSite("http://same/", "News");
    TrackedSite* s2 = addSite("http://two/", "news");
    TrackedSite* s3 = addSite("http://same/", "Other\\Deep");
    ASSERT_TRUE(s1 && s2 && s3);
    s2->unread = true;
    s3->parent_id = 1;
    s3->must_match = {{"first", "1"}, {"second||x", "2"}};
    ASSERT_TRUE(config->DB_updateSite(s2, false));
    ASSERT_TRUE(config->DB_updateSite(s3, false));

    auto loaded = reopen();
    ASSERT_TRUE(loaded->DB_loadAllSites());
    EXPECT_EQ(listIds(*loaded), (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(loaded->siteById.size(), 3u);
    EXPECT_EQ(loaded->urlToSiteId.at("http://same/"), "3");
    EXPECT_EQ(loaded->unreadSiteIds, (std::set<std::string>{"2"}));
    EXPECT_EQ(loaded->childSiteIds.count(1), 1u);
    EXPECT_EQ(loaded->childSiteIds.find(1)->second, 3);
    EXPECT_EQ(std::vector<std::string>(loaded->groupList.begin(), loaded->groupList.end()),
              (std::vector<std::string>{"News\\", "Other\\Deep\\"}));
    EXPECT_EQ(loaded->siteById.at("3")->must_match, s3->must_match);
    EXPECT_FALSE(loaded->hasUpdatesSite);
    EXPECT_FALSE(loaded->hasPartnersSite);
    // the load leaves no transaction open
    EXPECT_TRUE(loaded->db->isAutocommit());
}

TEST_F(ConfigurationSitesTest, LoadOfEmptyTable)
{
    ASSERT_TRUE(config->DB_loadAllSites());
    EXPECT_EQ(config->siteList, nullptr);
    EXPECT_TRUE(config->siteById.empty());
    EXPECT_TRUE(config->urlToSiteId.empty());
    EXPECT_TRUE(config->groupList.empty());
}

TEST_F(ConfigurationSitesTest, LoadKeepsSiteWithEmptyTimeStampAndDropsBrokenRow)
{
    addSite("http://one/", "A");
    addSite("http://two/", "B");
    addSite("http://three/", "C");
    config->db->execDML("UPDATE site SET time_last_checked_local='' WHERE id=1;"
                        "UPDATE site SET num_checks='' WHERE id=2;");
    auto loaded = reopen();
    ASSERT_TRUE(loaded->DB_loadAllSites());
    EXPECT_EQ(listIds(*loaded), (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(loaded->siteById.at("1")->time_last_checked_local, 0);
    EXPECT_EQ(loaded->groupList.count("B\\"), 1u); // the dropped row's group stays
    EXPECT_EQ(loaded->urlToSiteId.count("http://two/"), 0u);
}

TEST_F(ConfigurationSitesTest, LoadWithoutSiteTableThrowsAndLeavesNoTransaction)
{
    config->db->execDML("DROP TABLE site;");
    EXPECT_THROW(config->DB_loadAllSites(), CppSQLite3Exception);
    EXPECT_TRUE(config->db->isAutocommit());
}

TEST_F(ConfigurationSitesTest, RepairCases)
{
    struct Case {
        const char* name;
        void (*set)(TrackedSite&);
        bool (*check)(const TrackedSite&);
    } cases[] = {
        {"stamp equal to now stays", [](TrackedSite& s) { s.time_last_viewed_local = 1700000000; },
         [](const TrackedSite& s) { return s.time_last_viewed_local == 1700000000; }},
        {"stamp after now becomes now", [](TrackedSite& s) { s.time_last_checked_local = 1700000001; },
         [](const TrackedSite& s) { return s.time_last_checked_local == 1700000000; }},
        {"queued time after now becomes now", [](TrackedSite& s) { s.scheduled_time = 1800000000; },
         [](const TrackedSite& s) { return s.scheduled_time == 1700000000; }},
        {"negative stamp stays", [](TrackedSite& s) { s.time_last_updated_local = -5; },
         [](const TrackedSite& s) { return s.time_last_updated_local == -5; }},
        {"created 0 becomes now", [](TrackedSite& s) { s.time_created = 0; },
         [](const TrackedSite& s) { return s.time_created == 1700000000; }},
        {"created in future becomes now", [](TrackedSite& s) { s.time_created = 1700000005; },
         [](const TrackedSite& s) { return s.time_created == 1700000000; }},
        {"scheduled check 0 stays", [](TrackedSite& s) { s.time_last_checked_schedule = 0; },
         [](const TrackedSite& s) { return s.time_last_checked_schedule == 0; }},
        {"views at limit stay", [](TrackedSite& s) { s.num_views = 10000000; },
         [](const TrackedSite& s) { return s.num_views == 10000000; }},
        {"views over limit reset", [](TrackedSite& s) { s.num_views = 10000001; },
         [](const TrackedSite& s) { return s.num_views == 0; }},
        {"negative checks stay", [](TrackedSite& s) { s.num_checks = -5; },
         [](const TrackedSite& s) { return s.num_checks == -5; }},
        {"blanks become %20", [](TrackedSite& s) { s.url = "http://x/a  b\tc%20"; },
         [](const TrackedSite& s) { return s.url == "http://x/a%20%20b\tc%20"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite site;
        site.default_schedule_id = 100; // a key of its own
        site.time_created = 1;
        c.set(site);
        EXPECT_TRUE(config->fixSite(&site));
        EXPECT_TRUE(c.check(site));
    }
}

TEST_F(ConfigurationSitesTest, RepairSharesScheduledTimePerKey)
{
    struct Case {
        const char* name;
        int scheduleId, type, hours, minutes, dayOfWeek, dayOfMonth;
        int64_t lastScheduled;
        int64_t expected;
        const char* key;
    } cases[] = {
        {"first on shared 3", 3, 2, 0, 0, 0, 0, 0, 0, "DS3"},
        {"second on shared 3 takes 0", 3, 1, 9, 9, 9, 9, 1000, 0, "DS3"},
        {"own every 5 minutes", 0, 0, 0, 5, 0, 0, 2000, 2000, "CSMI5"},
        {"shared 5 is apart", 5, 0, 0, 5, 0, 0, 3000, 3000, "DS5"},
        {"daily 9:05", 0, 2, 9, 5, 0, 0, 4000, 4000, "CSDA9:5"},
        {"daily 9:50 is apart", 0, 2, 9, 50, 0, 0, 5000, 5000, "CSDA9:50"},
        {"weekly", 0, 3, 18, 30, 2, 0, 6000, 6000, "CSWE2-18:30"},
        {"monthly", 0, 4, 1, 2, 0, 30, 7000, 7000, "CSMO30-1:2"},
        {"hourly", 0, 1, 0, 15, 0, 0, 8000, 8000, "CSHO15"},
        {"unknown type", 0, 9, 0, 0, 0, 0, 9000, 9000, ""},
        {"second unknown type shares", 0, 8, 1, 1, 1, 1, 9500, 9000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite site;
        site.time_created = 1;
        site.default_schedule_id = c.scheduleId;
        site.schedule_type = c.type;
        site.schedule_hours = c.hours;
        site.schedule_minutes = c.minutes;
        site.schedule_day_of_week = c.dayOfWeek;
        site.schedule_day_of_month = c.dayOfMonth;
        site.time_last_checked_schedule = c.lastScheduled;
        EXPECT_EQ(Configuration::scheduleKey(site), c.key);
        config->fixSite(&site);
        EXPECT_EQ(site.time_last_checked_schedule, c.expected);
    }
}

TEST_F(ConfigurationSitesTest, UpdateWritesRowAndMovesUrlEntry)
{
    TrackedSite* site = addSite("http://a/");
    TrackedSite* other = addSite("http://shared/");
    site->url = "http://b/";
    site->previous_url = "http://a/";
    site->notes = "";
    site->schedule_type = 7;
    ASSERT_TRUE(config->DB_updateSite(site, false));
    EXPECT_EQ(config->urlToSiteId.count("http://a/"), 0u);
    EXPECT_EQ(config->urlToSiteId.at("http://b/"), "1");
    EXPECT_TRUE(site->previous_url.empty());
    EXPECT_EQ(site->schedule_type, 7);
    EXPECT_EQ(scalar("SELECT url FROM site WHERE id=1;"), "http://b/");
    EXPECT_EQ(scalar("SELECT schedule_type FROM site WHERE id=1;"), "1");
    EXPECT_EQ(scalar("SELECT typeof(notes) FROM site WHERE id=1;"), "text");

    // An old address that another site holds keeps that site's entry.
    site->previous_url = "http://shared/";
    ASSERT_TRUE(config->DB_updateSite(site, false));
    EXPECT_EQ(config->urlToSiteId.at("http://shared/"), other->id);
}

TEST_F(ConfigurationSitesTest, FailedUpdateLeavesRowAndMap)
{
    TrackedSite* site = addSite("http://a/");
    config->db->execDML("CREATE TRIGGER no_update BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    site->url = "http://b/";
    site->previous_url = "http://a/";
    EXPECT_FALSE(config->DB_updateSite(site, false));
    EXPECT_EQ(config->urlToSiteId.at("http://a/"), "1");
    EXPECT_EQ(config->urlToSiteId.count("http://b/"), 0u);
    EXPECT_EQ(site->previous_url, "http://a/");
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_TRUE(config->DB_updateSitesBegin()); // the connection is usable
    EXPECT_TRUE(config->DB_updateSitesEnd(false));
}

TEST_F(ConfigurationSitesTest, FailedCommitRollsBackAndPutsMapsBack)
{
    TrackedSite* kept = addSite("http://kept/");
    breakCommitOfSiteWrites(*config->db);
    auto site = newSite("http://new/");
    EXPECT_FALSE(config->DB_insertSite(site.get()));
    EXPECT_EQ(site->id, "");
    EXPECT_EQ(config->urlToSiteId.count("http://new/"), 0u);
    EXPECT_EQ(config->siteById.count("2"), 0u);
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "1");
    EXPECT_TRUE(config->db->isAutocommit());

    kept->url = "http://moved/";
    kept->previous_url = "http://kept/";
    EXPECT_FALSE(config->DB_updateSite(kept, false));
    EXPECT_EQ(config->urlToSiteId.at("http://kept/"), "1");
    EXPECT_EQ(config->urlToSiteId.count("http://moved/"), 0u);
    EXPECT_TRUE(config->db->isAutocommit());

    // Later writes of the run still work.
    repairCommitOfSiteWrites(*config->db);
    EXPECT_TRUE(config->DB_insertSite(site.get()));
    EXPECT_EQ(site->id, "2");
}

TEST_F(ConfigurationSitesTest, FailedInsertLeavesNoEntries)
{
    config->db->execDML("CREATE TRIGGER no_pages BEFORE INSERT ON site_pages BEGIN SELECT RAISE(ABORT, 'full'); END;");
    auto site = newSite("http://x/");
    site->id = "old";
    EXPECT_FALSE(config->DB_insertSite(site.get()));
    EXPECT_EQ(site->id, "old");
    EXPECT_TRUE(config->urlToSiteId.empty());
    EXPECT_TRUE(config->siteById.empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "0");
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("Error inserting site"), std::string::npos);
}

TEST_F(ConfigurationSitesTest, FailedNextIdIsAFailure)
{
    config->db->execDML("DROP TABLE site;");
    int id = 0;
    EXPECT_FALSE(config->DB_getNextSiteId(id));
    auto site = newSite("http://x/");
    EXPECT_FALSE(config->DB_insertSite(site.get()));
    EXPECT_TRUE(config->urlToSiteId.empty());
}

TEST_F(ConfigurationSitesTest, DeleteRemovesRowsAndOnlyItsOwnUrlEntry)
{
    TrackedSite* first = addSite("http://same/");
    TrackedSite* second = addSite("http://same/");
    ASSERT_EQ(config->urlToSiteId.at("http://same/"), second->id);
    ASSERT_TRUE(config->DB_deleteSite(first));
    EXPECT_EQ(config->urlToSiteId.at("http://same/"), second->id);
    EXPECT_EQ(config->siteById.count(first->id), 0u);
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id=1;"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM site_pages WHERE id=1;"), "0");
    ASSERT_TRUE(config->DB_deleteSite(second));
    EXPECT_EQ(config->urlToSiteId.count("http://same/"), 0u);
    // a row that is already gone: true, entries erased
    EXPECT_TRUE(config->DB_deleteSite(second));
}

TEST_F(ConfigurationSitesTest, BatchEndRules)
{
    EXPECT_FALSE(config->DB_updateSitesEnd(true)); // no batch open
    ASSERT_TRUE(config->DB_updateSitesBegin());
    EXPECT_FALSE(config->DB_updateSitesBegin()); // one at a time
    auto a = newSite("http://a/");
    auto b = newSite("http://b/");
    ASSERT_TRUE(config->DB_insertMultipleSites(a.get()));
    ASSERT_TRUE(config->DB_insertMultipleSites(b.get()));
    EXPECT_FALSE(config->DB_insertSite(newSite("http://c/").get())); // must not end our batch
    ASSERT_TRUE(config->DB_updateSitesEnd(false));
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "0");
    EXPECT_TRUE(config->urlToSiteId.empty());
    EXPECT_TRUE(config->siteById.empty());
}

TEST_F(ConfigurationSitesTest, ParentLinks)
{
    TrackedSite* parent = addSite("http://p/");
    TrackedSite* c1 = addSite("http://c1/");
    TrackedSite* c2 = addSite("http://c2/");
    ASSERT_TRUE(config->DB_updateSitesBegin());
    EXPECT_TRUE(config->DB_setParentId(parent->id, c1->id));
    EXPECT_TRUE(config->DB_setParentId(parent->id, c2->id));
    EXPECT_TRUE(config->DB_setParentId(parent->id, "99")); // no such record: nothing changes
    EXPECT_FALSE(config->DB_setParentId("x1", c1->id));
    ASSERT_TRUE(config->DB_updateSitesEnd(true));
    EXPECT_EQ(c1->parent_id, 1);
    EXPECT_EQ(scalar("SELECT parent_id FROM site WHERE id=3;"), "1");
    c1->follow_links = 2;
    ASSERT_TRUE(config->DB_updateSite(c1, false));
    ASSERT_TRUE(config->DB_updateSitesBegin());
    EXPECT_TRUE(config->DB_clearParentId(1));
    EXPECT_TRUE(config->DB_clearParentId(42));
    ASSERT_TRUE(config->DB_updateSitesEnd(true));
    EXPECT_EQ(c1->parent_id, 0);
    EXPECT_EQ(c1->follow_links, 0);
    EXPECT_EQ(c2->parent_id, 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE parent_id<>0 OR follow_links<>0;"), "0");
}

// Detaching finds the children through the parent-to-child map, or by the whole list when the
// map does not name them all; either way every child is detached, and a rollback gives every
// one its link back.
TEST_F(ConfigurationSitesTest, ParentLinksClearedWhetherOrNotTheMapNamesEveryChild)
{
    for (const bool mapComplete : {true, false}) {
        SCOPED_TRACE(mapComplete ? "map names every child" : "map misses a child");
        const std::string base = mapComplete ? "http://complete/" : "http://partial/";
        TrackedSite* parent = addSite(base + "p");
        std::vector<TrackedSite*> children;
        const int parentId = std::stoi(parent->id);
        config->childSiteIds.clear();
        for (int i = 0; i < 3; ++i)
            children.push_back(addSite(base + std::to_string(i)));
        ASSERT_TRUE(config->DB_updateSitesBegin());
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(config->DB_setParentId(parent->id, children[i]->id));
            children[i]->follow_links = 1;
            if (mapComplete || i != 1)
                config->childSiteIds.emplace(parentId, std::stoi(children[i]->id));
        }
        ASSERT_TRUE(config->DB_updateSitesEnd(true));
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(commit ? "committed" : "rolled back");
            ASSERT_TRUE(config->DB_updateSitesBegin());
            EXPECT_TRUE(config->DB_clearParentId(parentId));
            for (TrackedSite* child : children)
                EXPECT_EQ(child->parent_id, 0);
            ASSERT_TRUE(config->DB_updateSitesEnd(commit));
            for (TrackedSite* child : children)
                EXPECT_EQ(child->parent_id, commit ? 0 : parentId);
            EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE parent_id=" + parent->id), commit ? "0" : "3");
        }
    }
}

TEST_F(ConfigurationSitesTest, NewSiteDefaultsTakePreferences)
{
    config->Pref.default_site_remove_javascript_by_keyword = false;
    config->Pref.default_site_group = "Inbox";
    config->Pref.default_schedule_id = 4;
    config->Pref.default_site_enabled = true;
    TrackedSite site;
    site.links = std::vector<std::string>{"kept"};
    config->setNewSiteDefaults(&site);
    EXPECT_EQ(site.schedule_type, 1);
    EXPECT_EQ(site.schedule_hours, 10);
    EXPECT_FALSE(site.email_mark_site_as_read_after_email_sent);
    EXPECT_EQ(site.ignore_individual_changes_wordcount, 0);
    EXPECT_EQ(site.ignore_entire_changes_wordcount, 0);
    EXPECT_EQ(site.grid_icon, -1);
    EXPECT_EQ(site.check_icon, -1);
    EXPECT_FALSE(site.remove_javascript_by_keyword);
    EXPECT_EQ(site.site_group, "Inbox");
    EXPECT_EQ(site.default_schedule_id, 4);
    EXPECT_TRUE(site.enabled);
    EXPECT_TRUE(site.links.has_value()); // left as it was
}

TEST_F(ConfigurationSitesTest, ReadErrorMidwayKeepsEarlierSites)
{
    for (const char* url : {"http://1/", "http://2/", "http://3/", "http://4/"})
        addSite(url);
    // A view in place of the table whose fourth row fails while it is stepped to.
    std::string columns;
    for (const char* name : siterow::columnNames()) {
        std::string column = name;
        if (column == "name")
            column = "CASE WHEN id=4 THEN abs(-9223372036854775807-1) ELSE name END AS name";
        columns += (columns.empty() ? "" : ",") + column;
    }
    config->db->execDML(("ALTER TABLE site RENAME TO site_data; CREATE VIEW site AS SELECT " + columns +
                         " FROM site_data;").c_str());
    auto loaded = reopen();
    EXPECT_FALSE(loaded->DB_loadAllSites());
    EXPECT_EQ(listIds(*loaded), (std::vector<std::string>{"3", "2", "1"}));
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text.rfind("Error loading sites from database.", 0), 0u);
    EXPECT_NE(sink.boxes()[0].text.find("\n\nError: "), std::string::npos);
    EXPECT_TRUE(loaded->db->isAutocommit());
}

TEST_F(ConfigurationSitesTest, FailedCommitOfDeleteKeepsRowsAndEntries)
{
    TrackedSite* site = addSite("http://a/");
    config->db->execDML("PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
                        "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
                        "CREATE TRIGGER delete_guard AFTER DELETE ON site BEGIN INSERT INTO guard VALUES (1); END;");
    EXPECT_FALSE(config->DB_deleteSite(site));
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM site_pages;"), "1");
    EXPECT_EQ(config->urlToSiteId.at("http://a/"), site->id);
    EXPECT_EQ(config->siteById.at(site->id), site);
    EXPECT_TRUE(config->db->isAutocommit());
}

TEST_F(ConfigurationSitesTest, FailedWritesInsideABatchLeaveNoHalfSite)
{
    TrackedSite* kept = addSite("http://kept/");
    config->db->execDML("CREATE TRIGGER no_pages BEFORE INSERT ON site_pages BEGIN SELECT RAISE(ABORT, 'full'); END;"
                        "CREATE TRIGGER no_page_delete BEFORE DELETE ON site_pages BEGIN SELECT RAISE(ABORT, 'no'); END;");
    ASSERT_TRUE(config->DB_updateSitesBegin());
    auto site = newSite("http://new/");
    EXPECT_FALSE(config->DB_insertMultipleSites(site.get()));
    EXPECT_FALSE(config->DB_deleteMultipleSites(kept));
    kept->notes = "still written";
    EXPECT_TRUE(config->DB_updateMultipleSites(kept));
    ASSERT_TRUE(config->DB_updateSitesEnd(true)); // the caller keeps the rest of its batch
    EXPECT_EQ(scalar("SELECT group_concat(id) FROM site;"), "1");
    EXPECT_EQ(scalar("SELECT notes FROM site WHERE id=1;"), "still written");
    EXPECT_EQ(scalar("SELECT count(*) FROM site_pages;"), "1");
    EXPECT_EQ(config->siteById.size(), 1u);
}

// ---- Rolled-back batches ----

namespace {

enum class BatchOp { Insert, UpdateUrl, Delete, SetParent, ClearParent };
enum class BatchEnd { CommitFails, EndedWithFalse };

const char* opName(BatchOp op)
{
    switch (op) {
    case BatchOp::Insert:
        return "Insert";
    case BatchOp::UpdateUrl:
        return "UpdateWithUrlChange";
    case BatchOp::Delete:
        return "Delete";
    case BatchOp::SetParent:
        return "SetParent";
    case BatchOp::ClearParent:
        return "ClearParent";
    }
    return "";
}

} // namespace

// Every site write of a batch, rolled back by a failing commit or by the caller: afterwards the
// maps and records must agree with the rows in the file, and the same write tried again must
// land as if the first attempt had never been.
class SiteBatchRollbackTest : public StoreTest, public testing::WithParamInterface<std::tuple<BatchOp, BatchEnd>> {
protected:
    void SetUp() override
    {
        parent = addSite("http://p/");
        child = addSite("http://c/");
        other = addSite("http://o/");
        ASSERT_TRUE(parent && child && other);
        child->follow_links = 2;
        ASSERT_TRUE(config->DB_updateSite(child, false));
        ASSERT_TRUE(config->DB_updateSitesBegin());
        ASSERT_TRUE(config->DB_setParentId(parent->id, child->id));
        ASSERT_TRUE(config->DB_updateSitesEnd(true));
        fresh = newSite("http://n/");
    }

    // What the caller changes in its record before the write (the site editor's edit).
    void prepare(BatchOp op)
    {
        if (op == BatchOp::UpdateUrl) {
            other->url = "http://o2/";
            other->previous_url = "http://o/";
        }
    }

    bool write(BatchOp op)
    {
        switch (op) {
        case BatchOp::Insert:
            return config->DB_insertMultipleSites(fresh.get());
        case BatchOp::UpdateUrl:
            return config->DB_updateMultipleSites(other);
        case BatchOp::Delete:
            return config->DB_deleteMultipleSites(other);
        case BatchOp::SetParent:
            return config->DB_setParentId(parent->id, other->id);
        case BatchOp::ClearParent:
            return config->DB_clearParentId(std::stoi(parent->id));
        }
        return false;
    }

    // The records hold what they held before the batch, where the store had changed them.
    void expectRecordsPutBack(BatchOp op)
    {
        EXPECT_EQ(fresh->id, "");
        EXPECT_EQ(other->parent_id, 0);
        EXPECT_EQ(child->parent_id, std::stoi(parent->id));
        EXPECT_EQ(child->follow_links, 2);
        if (op == BatchOp::UpdateUrl) {
            EXPECT_EQ(other->previous_url, "http://o/");
        }
    }

    // siteById, urlToSiteId and the parent links of the records against the rows of the file.
    void expectMapsMatchFile()
    {
        auto db = openSecond();
        CppSQLite3Query rows = db->execQuery("SELECT id, url, parent_id, follow_links FROM site ORDER BY id;");
        std::map<std::string, std::string> urls;
        size_t count = 0;
        for (; !rows.eof(); rows.nextRow(), ++count) {
            const std::string id = rows.fieldValue(0);
            urls[rows.fieldValue(1)] = id;
            auto it = config->siteById.find(id);
            if (it == config->siteById.end()) {
                ADD_FAILURE() << "row " << id << " has no record in siteById";
                continue;
            }
            EXPECT_EQ(it->second->id, id);
            EXPECT_EQ(it->second->parent_id, std::stoi(rows.fieldValue(2))) << "record " << id;
            EXPECT_EQ(it->second->follow_links, std::stoi(rows.fieldValue(3))) << "record " << id;
        }
        EXPECT_EQ(config->siteById.size(), count);
        EXPECT_EQ(config->urlToSiteId, urls);
        EXPECT_EQ(scalar("SELECT count(*) FROM site_pages WHERE id NOT IN (SELECT id FROM site);"), "0");
        EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id NOT IN (SELECT id FROM site_pages);"), "0");
        EXPECT_TRUE(config->db->isAutocommit());
    }

    TrackedSite* parent = nullptr;
    TrackedSite* child = nullptr;
    TrackedSite* other = nullptr;
    std::unique_ptr<TrackedSite> fresh;
};

TEST_P(SiteBatchRollbackTest, MapsAndRecordsFollowTheFile)
{
    const auto [op, end] = GetParam();
    if (end == BatchEnd::CommitFails)
        breakCommitOfSiteWrites(*config->db);
    prepare(op);
    ASSERT_TRUE(config->DB_updateSitesBegin());
    ASSERT_TRUE(write(op));
    if (end == BatchEnd::CommitFails)
        EXPECT_FALSE(config->DB_updateSitesEnd(true));
    else
        EXPECT_TRUE(config->DB_updateSitesEnd(false));
    {
        SCOPED_TRACE("after the rollback");
        expectMapsMatchFile();
        expectRecordsPutBack(op);
    }

    if (end == BatchEnd::CommitFails)
        repairCommitOfSiteWrites(*config->db);
    ASSERT_TRUE(config->DB_updateSitesBegin());
    ASSERT_TRUE(write(op));
    ASSERT_TRUE(config->DB_updateSitesEnd(true));
    SCOPED_TRACE("after the write was tried again");
    expectMapsMatchFile();
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, SiteBatchRollbackTest,
                         testing::Combine(testing::Values(BatchOp::Insert, BatchOp::UpdateUrl, BatchOp::Delete,
                                                          BatchOp::SetParent, BatchOp::ClearParent),
                                          testing::Values(BatchEnd::CommitFails, BatchEnd::EndedWithFalse)),
                         [](const testing::TestParamInfo<std::tuple<BatchOp, BatchEnd>>& info) {
                             return std::string(opName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) == BatchEnd::CommitFails ? "_CommitFails"
                                                                                      : "_EndedWithFalse");
                         });

// ---- Debug log ----

TEST_F(ConfigurationSitesTest, SiteUrlsInTheDebugLogHideTheirPassword)
{
    resetDebugLogForTesting();
    setDebugLogMask(DBG_BASIC);
    setDebugLogToMemory(true);
    auto site = newSite("http://watcher:s3cret-word@intranet.test/report?x=1");
    ASSERT_TRUE(config->DB_insertSite(site.get()));
    site->last_downloaded = "page";
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site.get()));
    site->time_last_checked_local = now + 3600; // the repair logs the site it adjusts
    config->fixSite(site.get());
    const std::string log = debugLogMemoryText();
    setDebugLogMask(0);
    setDebugLogToMemory(false);
    resetDebugLogForTesting();

    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    for (const char* line : {"DB_insertMultipleSites: BEGIN - URL: http://watcher:***@intranet.test/report?x=1",
                             "URL=http://watcher:***@intranet.test/report?x=1",
                             "for http://watcher:***@intranet.test/report?x=1 - ADJUSTING"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// A digest stands for the stored page texts. A write of the row alone (an edit, a batch of the
// window's commands) may empty it, which makes the next check analyse the page in full, but
// never gives it another value; the write of the texts does, with them.
TEST_F(ConfigurationSitesTest, ARowWriteEmptiesTheDigestButNeverChangesIt)
{
    struct Case {
        const char* name;
        std::string digest; // in the record when the row is written
        std::string stored; // in the file afterwards
    };
    const Case cases[] = {
        {"the stored one", "STORED", "STORED"},
        {"another one", "OTHER", "STORED"},
        {"none", "", ""},
    };
    const std::function<bool(Configuration&, TrackedSite*)> writes[] = {
        [](Configuration& c, TrackedSite* s) { return c.DB_updateSite(s, false); },
        [](Configuration& c, TrackedSite* s) {
            if (!c.DB_updateSitesBegin())
                return false;
            const bool written = c.DB_updateMultipleSites(s);
            return c.DB_updateSitesEnd(written) && written;
        },
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const auto& write : writes) {
            SCOPED_TRACE(c.name + std::string(n % 2 ? ", in a batch" : ", alone"));
            TrackedSite* site = addSite("http://127.0.0.1/row" + std::to_string(n++));
            site->last_downloaded = "page";
            site->last_downloaded_hash = "STORED";
            ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
            site->last_downloaded_hash = c.digest;
            site->notes = "written";
            ASSERT_TRUE(write(*config, site));
            EXPECT_EQ(scalar("SELECT notes FROM site WHERE id=" + site->id), "written");
            EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), c.stored);
        }
    }
}

// Every digest goes in one statement: a row that refuses the write keeps every row as it was,
// while the records are emptied all the same (the rows follow with their next write).
TEST_F(ConfigurationSitesTest, ClearAllSiteDigestsEmptiesEveryRecordAndRowInOneWrite)
{
    std::vector<TrackedSite*> sites = {addSite("http://a/"), addSite("http://b/"), addSite("http://c/")};
    for (TrackedSite* s : sites) {
        s->last_downloaded_hash = "DIGEST-" + s->id;
        ASSERT_TRUE(config->DB_updateSiteLastDownloaded(s)); // a digest is stored with its texts
    }
    const std::string allStored = "DIGEST-1,DIGEST-2,DIGEST-3";
    const std::string digests = "SELECT group_concat(last_downloaded_hash) FROM (SELECT last_downloaded_hash FROM site ORDER BY id);";
    ASSERT_EQ(scalar(digests), allStored);

    config->db->execDML("CREATE TRIGGER refuse BEFORE UPDATE OF last_downloaded_hash ON site WHEN old.id=2 "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(config->DB_clearAllSiteDigests());
    EXPECT_EQ(scalar(digests), allStored);
    ASSERT_EQ(sink.boxes().size(), 1u);
    for (TrackedSite* s : sites)
        EXPECT_EQ(s->last_downloaded_hash, "") << s->url;

    config->db->execDML("DROP TRIGGER refuse;");
    EXPECT_TRUE(config->DB_clearAllSiteDigests());
    EXPECT_EQ(scalar(digests), ",,");
    EXPECT_EQ(sink.boxes().size(), 1u);
}
