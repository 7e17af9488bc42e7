// Lookups over the site model, the unread set, list columns and the home-site page tests.

#include <gtest/gtest.h>

#include <string>

#include "StoreFixture.h"
#include "app/store/TrackedSite.h"

using sitestoretest::StoreTest;

// Checks lookups that need little or no database work: sites by URL or id, the set of unread
// sites, column captions and widths, the crash file name and the recognition of built-in pages.
// Sites are added through the fixture and then searched for or changed in memory. The page tests
// use static methods and need no fixture.
class ConfigurationLookupsTest : public StoreTest {};

TEST_F(ConfigurationLookupsTest, FindSites)
{
    // The two URLs differ only in case, so both match the search, and the head of the list decides
    // which one is returned.
    TrackedSite* first = addSite("http://Example.org/Page");
    TrackedSite* second = addSite("http://example.org/page");
    // siteList runs newest first
    EXPECT_EQ(config->findSiteInList("HTTP://EXAMPLE.ORG/PAGE"), second);
    // The search by URL skips deleted sites and goes on to the older match.
    second->deleted = true;
    EXPECT_EQ(config->findSiteInList("http://example.org/page"), first);
    EXPECT_EQ(config->findSiteInList("http://example.org/page/"), nullptr);
    EXPECT_EQ(config->findSiteById(second->id), second); // deleted sites stay findable by id
    // Ids are compared as text, so a leading zero makes a different id even though the number is
    // the same.
    EXPECT_EQ(config->findSiteById("0" + first->id), nullptr);
    EXPECT_EQ(config->findSiteById("77"), nullptr);
}

TEST_F(ConfigurationLookupsTest, UnreadSetFollowsTheFlag)
{
    TrackedSite* site = addSite("http://a/");
    // Setting or clearing the flag twice must have the effect of once: the set holds one entry
    // after both calls and is empty after both clears.
    config->setSiteUnread(site, true);
    config->setSiteUnread(site, true);
    EXPECT_TRUE(site->unread);
    EXPECT_EQ(config->unreadSiteIds.size(), 1u);
    config->setSiteUnread(site, false);
    config->setSiteUnread(site, false);
    EXPECT_FALSE(site->unread);
    EXPECT_TRUE(config->unreadSiteIds.empty());
    // A null site is ignored and leaves the set as it was.
    config->setSiteUnread(nullptr, true);
    EXPECT_TRUE(config->unreadSiteIds.empty());
}

TEST_F(ConfigurationLookupsTest, ColumnCaptionsAndWidths)
{
    // Captions exist for ids 0 to 9. Ids outside that range, such as 10, 21 and -1, get an empty
    // caption and a width of 10.
    struct Case {
        int id;
        const char* caption;
        int width;
    } cases[] = {{0, "State", 24},    {1, "Follow-up", 24}, {2, "Level", 24},   {3, "Name", 140},
                 {4, "URL", 140},     {5, "Checked", 140},  {6, "Updated", 110}, {7, "Schedule", 110},
                 {8, "Group", 80},    {9, "Notes", 80},     {10, "", 10},        {21, "", 10},
                 {-1, "", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Configuration::getColumnCaption(c.id), c.caption);
        EXPECT_EQ(Configuration::getDefaultColumnWidth(c.id), c.width);
    }
}

TEST_F(ConfigurationLookupsTest, CrashFileLiesBesideTheDataFile)
{
    const std::string dataFile = config->getDatabaseFile();
    // The size is tested first because the subtraction below is unsigned and would wrap for a name
    // shorter than four characters.
    ASSERT_GT(dataFile.size(), 4u);
    ASSERT_EQ(dataFile.substr(dataFile.size() - 4), ".dat");
    // Only the last four characters are exchanged, so a file \"x.dat\" gives \"x.elf\" in the same
    // folder.
    EXPECT_EQ(config->GetCrashFilename(), dataFile.substr(0, dataFile.size() - 4) + ".elf");
}

// A URL matches when it begins with the page address, in any case, and then either ends or goes on
// with '?'. Thus \"?aid=123\" and a bare \"?\" pass, while '/', '#' or a further letter after the
// page name fails, as does text in front of it.
TEST(HomePageTest, PageUrlCases)
{
    const std::string page = "http://home.example/updates.html";
    struct Case {
        const char* url;
        bool accepted;
    } cases[] = {
        {"http://home.example/updates.html", true},
        {"HTTP://HOME.EXAMPLE/UPDATES.HTML", true},
        {"http://Home.Example/Updates.html", true},
        {"http://home.example/updates.html?aid=123", true},
        {"http://home.example/updates.html?", true},
        {"http://home.example/updates.html/", false},
        {"http://home.example/updates.html#top", false},
        {"http://home.example/updates.htmlx?aid=1", false},
        {"see http://home.example/updates.html", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Configuration::isPageURL(c.url, page), c.accepted);
    }
    // The prefix is a build setting, so each build runs one of the two branches.
    const std::string prefix = HW_HOME_SITE_PREFIX;
    if (prefix.empty()) {
        // a build without a home site has no built-in pages
        EXPECT_FALSE(Configuration::isUpdatesPageURL("/updates.html"));
        EXPECT_FALSE(Configuration::isPartnersPageURL("/partners.html"));
    } else {
        EXPECT_TRUE(Configuration::isUpdatesPageURL(prefix + "/updates.html?aid=1"));
        EXPECT_TRUE(Configuration::isPartnersPageURL(prefix + "/partners.html"));
        EXPECT_FALSE(Configuration::isPartnersPageURL(prefix + "/updates.html"));
    }
}
