// The start-up load of sites and schedules: the built-in updates site and the clean-up of the
// older product's built-in sites.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "HomeSiteTestSupport.h"
#include "StoreFixture.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/Schedule.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"

using homesitetest::ScopedHomeSitePrefix;
using homesitetest::TEST_PREFIX;
using sitestoretest::StoreTest;

namespace {

// Runs loadSites() on a data file and compares what it builds in memory with what it leaves in the
// tables. A test writes rows through the fixture's `config`, opens a second Configuration with
// start() and loads that one, so store() has to come before start(). The checks then walk
// siteList, the id and URL maps and the groups, and count rows with SQL. A replaced home-site
// prefix fixes the URL of the site that a load adds. The last tests make the load fail part way or
// at its start and check that nothing is added, removed or left locked.
const std::string HOME = TEST_PREFIX;
const std::string OLD_UPDATES = std::string(OLDER_PRODUCT_HOME_SITE) + "/updates.html";
const std::string OLD_PARTNERS = std::string(OLDER_PRODUCT_HOME_SITE) + "/partners.html";

// Walks from the head of the list. A later stored site stands nearer the head, so expected vectors
// are written in reverse order of storing.
std::vector<std::string> listUrls(const Configuration& c)
{
    std::vector<std::string> urls;
    for (TrackedSite* s = c.siteList; s; s = s->next)
        urls.push_back(s->url);
    return urls;
}

class LoadSitesTest : public StoreTest {
protected:
    // Stores sites the way an earlier run left them; the in-memory list of `config` is not used.
    void store(const std::vector<std::pair<std::string, std::string>>& urlsAndGroups)
    {
        for (const auto& [url, group] : urlsAndGroups) {
            auto site = newSite(url, group);
            // A fatal assertion in a helper leaves only store(), not the calling test; the test
            // goes on with the rows stored so far, and is marked as failed.
            ASSERT_TRUE(config->DB_insertSite(site.get()));
        }
        // Each record is owned by the loop's unique_ptr and dies at the end of its pass, so no
        // entry naming it may stay in the maps of `config`.
        config->siteById.clear();
        config->urlToSiteId.clear();
    }
    // A fresh Configuration on the data file, as at the next start.
    std::unique_ptr<Configuration> start()
    {
        auto started = reopen();
        // With no waiting time, a statement that meets a locked file fails at once instead of
        // delaying the test.
        started->db->setBusyTimeout(0);
        return started;
    }
    // Every pointer of the id map is dereferenced, so a freed record shows under ASan.
    static void expectMapsMatchList(const Configuration& c)
    {
        // The list and the id map must hold the same records: each listed record is found under
        // its id by the same pointer, and equal sizes rule out extra map entries.
        size_t count = 0;
        for (TrackedSite* s = c.siteList; s; s = s->next) {
            ++count;
            EXPECT_EQ(c.siteById.at(s->id), s);
        }
        EXPECT_EQ(c.siteById.size(), count);
        for (const auto& [id, site] : c.siteById)
            EXPECT_EQ(site->id, id);
        // The URL map is checked in one direction only: an id it names must exist, but a listed
        // site without a URL entry would not be noticed here.
        for (const auto& [url, id] : c.urlToSiteId)
            EXPECT_EQ(c.siteById.count(id), 1u) << url;
    }

    // Lives as long as the fixture object, so each start() in a test body sees the test prefix.
    ScopedHomeSitePrefix prefix{HOME};
};

// Two starts on one file: the first must add exactly one site, and the second must recognise it
// and the partners site instead of adding them again.
TEST_F(LoadSitesTest, EmptyDataFileGetsTheUpdatesSiteOnce)
{
    auto first = start();
    ASSERT_TRUE(first->loadSites());
    EXPECT_TRUE(first->sitesLoaded);
    EXPECT_TRUE(first->hasUpdatesSite);
    EXPECT_FALSE(first->hasPartnersSite); // the main window adds that one
    ASSERT_NE(first->siteList, nullptr);
    EXPECT_EQ(first->siteList->name, "Harrowick - Check for updates");
    EXPECT_EQ(first->siteList->url, HOME + "/updates.html");
    EXPECT_EQ(first->siteList->next, nullptr);
    // Group names are kept with a trailing backslash, so lookups in groupList have to include it.
    EXPECT_EQ(first->groupList, GroupList{"Harrowick\\"});
    EXPECT_EQ(first->dbUpdateLockOwner(), "No-one");
    expectMapsMatchList(*first);
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "1");

    // The next start finds it and adds nothing; the partners site the main window added
    // is kept as well.
    ASSERT_TRUE(first->addPartnersSite());
    // The first Configuration is destroyed before the file is opened again, so the second can
    // learn about the sites only from the stored rows.
    first.reset();
    auto second = start();
    ASSERT_TRUE(second->loadSites());
    EXPECT_TRUE(second->hasUpdatesSite);
    EXPECT_TRUE(second->hasPartnersSite);
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "2");
    // The partners site was stored after the updates site and therefore comes first.
    EXPECT_EQ(listUrls(*second), (std::vector<std::string>{HOME + "/partners.html", HOME + "/updates.html"}));
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(LoadSitesTest, AnyFormOfTheUpdatesPageCountsAsPresent)
{
    // A query after the page name and different letter case both count as the updates page, so the
    // load must keep the stored form and add no second site.
    const std::string forms[] = {HOME + "/updates.html?aid=7", "HTTP://127.0.0.1:1/Updates.HTML"};
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        // Both tables are emptied because each site has a row in each; the next form then starts
        // without leftovers.
        config->db->execDML("DELETE FROM site; DELETE FROM site_pages;");
        store({{form, "Mine"}});
        auto started = start();
        ASSERT_TRUE(started->loadSites());
        EXPECT_EQ(listUrls(*started), std::vector<std::string>{form});
        EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "1");
    }
}

TEST_F(LoadSitesTest, WithoutAHomeSiteNothingIsAdded)
{
    // This override lies on top of the fixture's. As a local object it is destroyed before the
    // member, so the two are undone in reverse order.
    ScopedHomeSitePrefix none{std::string()};
    auto started = start();
    ASSERT_TRUE(started->loadSites());
    EXPECT_TRUE(started->sitesLoaded);
    EXPECT_EQ(started->siteList, nullptr);
    EXPECT_TRUE(started->groupList.empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "0");
}

// The load compares built-in addresses exactly, unlike its test for the current updates page. The
// group is dropped when its number of sites minus the number of removed built-in sites is zero,
// whichever group those sites were in.
TEST_F(LoadSitesTest, OlderProductSitesAreRemoved)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> stored;
        std::vector<std::string> kept; // besides the updates site that the load adds
        // The last case shows the count: two sites are in the group and two built-in ones are
        // removed, 2 - 2 = 0, so the group entry goes. In the third case nothing is removed, 2 - 0
        // = 2, and it stays.
        bool groupKept;
    };
    const Case cases[] = {
        {"the two built-in sites alone", {{OLD_UPDATES, "Lintwell"}, {OLD_PARTNERS, "Lintwell"}}, {}, false},
        {"one more site in the group: 3 - 2 = 1",
         {{OLD_UPDATES, "Lintwell"}, {"http://mine.example/", "Lintwell"}, {OLD_PARTNERS, "Lintwell"}},
         {"http://mine.example/"},
         true},
        {"other case or a query is not the built-in page",
         {{OLD_UPDATES + "?aid=1", "Lintwell"}, {"HTTP://LINTWELL.INVALID/partners.html", "Lintwell"}},
         {"HTTP://LINTWELL.INVALID/partners.html", OLD_UPDATES + "?aid=1"},
         true},
        {"a built-in site in another group still counts as removed",
         {{OLD_UPDATES, "Elsewhere"}, {"http://mine.example/", "Lintwell"}, {OLD_PARTNERS, "Lintwell"}},
         {"http://mine.example/"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config->db->execDML("DELETE FROM site; DELETE FROM site_pages;");
        store(c.stored);
        auto started = start();
        ASSERT_TRUE(started->loadSites());
        std::vector<std::string> expected = c.kept;
        // The load adds the updates site last, which puts it at the head of the list.
        expected.insert(expected.begin(), HOME + "/updates.html");
        EXPECT_EQ(listUrls(*started), expected);
        EXPECT_EQ(scalar("SELECT count(*) FROM site;"), std::to_string(expected.size()));
        // Removing a site must take its page texts along, and adding one must create them, so both
        // tables have the same number of rows.
        EXPECT_EQ(scalar("SELECT count(*) FROM site_pages;"), std::to_string(expected.size()));
        // The lower-case key also finds \"Lintwell\\\", because group names are compared without
        // regard to case.
        EXPECT_EQ(started->groupList.count("lintwell\\"), c.groupKept ? 1u : 0u);
        EXPECT_EQ(started->groupList.count("Harrowick\\"), 1u);
        expectMapsMatchList(*started);
        EXPECT_EQ(started->dbUpdateLockOwner(), "No-one");
    }
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(LoadSitesTest, FailedDeleteFreesNoRecordTheMapsStillName)
{
    // The ids follow the order of storing: 1 is the user's site, 2 the partners page and 3 the
    // updates page.
    store({{"http://mine.example/", "Lintwell"}, {OLD_PARTNERS, "Lintwell"}, {OLD_UPDATES, "Lintwell"}});
    // Makes site 3 an unread child, so the load has entries for it in unreadSiteIds and
    // childSiteIds that must go together with the record.
    config->db->execDML(("UPDATE site SET unread=1, parent_id=1 WHERE url='" + OLD_UPDATES + "';").c_str());
    // Each DELETE on the table now fails while inserts still work, so the new updates site can be
    // added although the old ones cannot be removed.
    config->db->execDML("CREATE TRIGGER keep BEFORE DELETE ON site BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    auto started = start();
    ASSERT_TRUE(started->loadSites());
    EXPECT_EQ(listUrls(*started), (std::vector<std::string>{HOME + "/updates.html", "http://mine.example/"}));
    expectMapsMatchList(*started);
    EXPECT_EQ(started->findSiteById("2"), nullptr);
    EXPECT_EQ(started->findSiteById("3"), nullptr);
    EXPECT_TRUE(started->unreadSiteIds.empty());
    EXPECT_TRUE(started->childSiteIds.empty());
    EXPECT_EQ(started->urlToSiteId.count(OLD_UPDATES), 0u);
    EXPECT_EQ(started->groupList.count("Lintwell\\"), 1u); // 3 in the group - 2 removed
    // One message for each of the two rows that could not be deleted.
    ASSERT_EQ(sink.boxes().size(), 2u);
    EXPECT_EQ(sink.boxes()[0].text.rfind("Error deleting site", 0), 0u);
    // Three stored rows, none deleted, plus the new updates site: 3 + 1 = 4.
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "4");

    // Their rows stayed, so the next start removes them.
    started.reset();
    config->db->execDML("DROP TRIGGER keep;");
    auto again = start();
    ASSERT_TRUE(again->loadSites());
    EXPECT_EQ(listUrls(*again), (std::vector<std::string>{HOME + "/updates.html", "http://mine.example/"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "2");
}

// A view in place of `table` whose row with id 2 fails while the load steps to it.
void failSecondRow(CppSQLite3DB& db, const std::string& table, const std::vector<std::string>& columns)
{
    std::string list;
    for (const std::string& column : columns) {
        // In SQLite, abs() of the smallest 64-bit integer raises an overflow error. The CASE
        // evaluates it only for id 2, so the statement prepares normally and the error appears
        // while stepping through rows.
        const std::string c =
            column == "name" ? "CASE WHEN id=2 THEN abs(-9223372036854775807-1) ELSE name END AS name" : column;
        list += (list.empty() ? "" : ",") + c;
    }
    // The rows move to the renamed table, and the view takes over the old name, so the load's own
    // SELECT runs unchanged.
    db.execDML(("ALTER TABLE " + table + " RENAME TO " + table + "_data; CREATE VIEW " + table + " AS SELECT " +
                list + " FROM " + table + "_data;")
                   .c_str());
}

// The parameter names the table whose load fails.
class FailedLoadTest : public LoadSitesTest, public testing::WithParamInterface<std::string> {};

// A load that breaks off must not act on a half-read list: the old built-in page keeps its row, no
// updates site is added, and preferences stay unsaved.
TEST_P(FailedLoadTest, AddsAndRemovesNothingAndSavesNothing)
{
    store({{OLD_UPDATES, "Lintwell"}, {"http://mine.example/", "Lintwell"}});
    config->db->execDML("INSERT INTO schedule VALUES (1,'a',2,10,5,1,1,1); INSERT INTO schedule VALUES "
                        "(2,'b',2,10,5,1,1,1);");
    std::vector<std::string> columns = {"id", "name", "type", "hours", "minutes", "day_of_week", "day_of_month",
                                        "enabled"};
    // The view has to offer the columns that the site load asks for, so the names come from
    // siterow instead of a second list here.
    if (GetParam() == "site")
        columns.assign(siterow::columnNames().begin(), siterow::columnNames().end());
    failSecondRow(*config->db, GetParam(), columns);

    auto started = start();
    EXPECT_FALSE(started->loadSites());
    EXPECT_FALSE(started->sitesLoaded);
    ASSERT_EQ(sink.boxes().size(), 1u); // the load's own message
    EXPECT_EQ(started->dbUpdateLockOwner(), "No-one");
    // When the site load is the failing one, `site` is a view by now, so the rows are counted in
    // the renamed table.
    EXPECT_EQ(scalar("SELECT count(*) FROM site" + std::string(GetParam() == "site" ? "_data" : "") + ";"), "2");
    for (TrackedSite* s = started->siteList; s; s = s->next)
        EXPECT_NE(s->url, HOME + "/updates.html");
    // Here the sites were read completely before the schedules failed, so both are listed, the
    // older product's page included.
    if (GetParam() == "schedule") {
        EXPECT_EQ(listUrls(*started), (std::vector<std::string>{"http://mine.example/", OLD_UPDATES}));
    }
    // A save that tried to write would fail with a box: this file has no preferences table.
    EXPECT_FALSE(started->DB_savePreferences());
    // Still only the load's message, so the save returned before it tried to write.
    EXPECT_EQ(sink.boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tables, FailedLoadTest, testing::Values("site", "schedule"));

TEST_F(LoadSitesTest, LoadThatCannotStartThrowsWithTheLockReleased)
{
    // A missing table stops the statement from being prepared. This is reported by an exception,
    // whereas an error at a later row makes loadSites() return false.
    config->db->execDML("DROP TABLE schedule;");
    auto started = start();
    EXPECT_THROW(started->loadSites(), CppSQLite3Exception);
    EXPECT_FALSE(started->sitesLoaded);
    EXPECT_EQ(started->dbUpdateLockOwner(), "No-one");
    bool free = false;
    // The lock is recursive, so a try on this thread would succeed even if the load still held it.
    // Only another thread can show that it is free, and that thread must also release it.
    std::thread other([&] {
        free = started->dbUpdateLock.tryLockFor(std::chrono::milliseconds(0), "t.cpp", 1);
        if (free)
            started->dbUpdateLock.unlock();
    });
    other.join();
    EXPECT_TRUE(free);
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "0");
}

} // namespace
