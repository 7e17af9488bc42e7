// The home-site prefix, the built-in sites of the home site and the affiliate text of its URLs.

#include <gtest/gtest.h>

#include <string>

#include "HomeSiteTestSupport.h"
#include "StoreFixture.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/DebugLogTesting.h"

using homesitetest::ScopedHomeSitePrefix;
using homesitetest::TEST_PREFIX;
using sitestoretest::StoreTest;

namespace {

// A std::string, so that P + "/page" builds a URL; tables with const char* fields use TEST_PREFIX
// itself.
const std::string P = TEST_PREFIX;

TEST(HomeSitePrefix, TestPrefixIsNormalisedAndPagesFollowIt)
{
    struct Case {
        const char* given;
        const char* prefix;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1", "http://127.0.0.1:1"},
        {"HTTP://Home.Example.Test/", "http://home.example.test"},
        {"http://home.example.test//", "http://home.example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ScopedHomeSitePrefix scoped{std::string(c.given)};
        const std::string prefix = c.prefix;
        EXPECT_EQ(homeSitePrefix(), prefix);
        EXPECT_TRUE(Configuration::isUpdatesPageURL(prefix + "/updates.html"));
        std::string upper = prefix + "/UPDATES.html?aid=1";
        // Scheme, host, page and query are all upper-cased, so the page test must ignore case and
        // whatever follows the "?". The cast to unsigned char is needed because toupper is
        // undefined for negative char values.
        for (char& ch : upper)
            ch = char(toupper((unsigned char)ch));
        EXPECT_TRUE(Configuration::isUpdatesPageURL(upper));
        EXPECT_TRUE(Configuration::isPartnersPageURL(prefix + "/Partners.HTML"));
        EXPECT_FALSE(Configuration::isPartnersPageURL(prefix + "/updates.html"));
        // The prefix has to stand at the very start of the URL; finding it further in is not
        // enough.
        EXPECT_FALSE(Configuration::isUpdatesPageURL("x" + prefix + "/updates.html"));
    }
}

TEST(HomeSitePrefix, EmptyPrefixHasNoPagesAndTheBuildSettingComesBack)
{
    {
        // "/updates.html" is just what an empty prefix plus the page name gives, so without a
        // check for the empty prefix these URLs would match.
        ScopedHomeSitePrefix scoped{std::string()};
        EXPECT_EQ(homeSitePrefix(), "");
        EXPECT_FALSE(Configuration::isUpdatesPageURL("/updates.html"));
        EXPECT_FALSE(Configuration::isPartnersPageURL("/partners.html"));
        EXPECT_FALSE(Configuration::isUpdatesPageURL(""));
    }
    {
        ScopedHomeSitePrefix scoped{P};
    }
    // Normalised by hand in the same way as homeSitePrefix does it, so the comparison holds for
    // whatever prefix the build was given, an empty one included. The loop tests for empty before
    // back(), which is undefined on an empty string.
    std::string built = HW_HOME_SITE_PREFIX;
    for (char& c : built)
        c = char(tolower((unsigned char)c));
    while (!built.empty() && built.back() == '/')
        built.pop_back();
    EXPECT_EQ(homeSitePrefix(), built);
}

TEST(HomeSitePrefix, OlderProductHomeSiteCannotBeReal)
{
    const std::string older = OLDER_PRODUCT_HOME_SITE;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // name must end in .invalid, a top-level domain reserved so that it never resolves.
    EXPECT_EQ(older.rfind("http://", 0), 0u);
    EXPECT_EQ(older.substr(older.size() - 8), ".invalid");
}

// The order of the members matters: config takes its folders from dir, so dir has to be built
// before it and outlive it.
class AffiliateTest : public testing::Test {
protected:
    void SetUp() override { config.affiliateID = "aid=42"; }

    hwtest::TempDir dir;
    Configuration config{StoreFolders{dir.path() + "/", dir.path() + "/"}};
    ScopedHomeSitePrefix prefix{P};
};

TEST_F(AffiliateTest, TableOfUrls)
{
    // The result tells whether the URL belongs to the home site, not whether it was changed: the
    // row that already has aid=7 expects true with the URL as it was.
    struct Case {
        std::string url;
        std::string expected;
        bool result;
    };
    const Case cases[] = {
        {P + "/updates.html", P + "/updates.html?aid=42", true},
        {P, P + "/?aid=42", true},
        {P + "/", P + "/?aid=42", true},
        {P + "/dir/page.html", P + "/dir/page.html?aid=42", true},
        {P + "/page.html?lang=en", P + "/page.html?lang=en&aid=42", true},
        {P + "/page.html?lang=en&aid=7", P + "/page.html?lang=en&aid=7", true},
        {P + "/aid=/page.html?lang=en", P + "/aid=/page.html?lang=en", true},
        {P + "/page.html?AID=7", P + "/page.html?AID=7&aid=42", true},
        {"http://other.example/page.html", "http://other.example/page.html", false},
        {"http://other.example/?u=" + P, "http://other.example/?u=" + P, false},
        {"HTTP://127.0.0.1:1/page.html", "HTTP://127.0.0.1:1/page.html", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string url = c.url;
        EXPECT_EQ(config.addAffiliateID(url), c.result);
        EXPECT_EQ(url, c.expected);
    }
}

TEST_F(AffiliateTest, WithoutAffiliateTextOrHomeSiteNothingChanges)
{
    struct Case {
        const char* affiliate;
        const char* prefix;
        bool result;
    };
    // The affiliate text is looked at before the prefix. Without it the answer is true for each
    // URL, even one off the home site; with it but no prefix the answer is false.
    const Case cases[] = {
        {"", TEST_PREFIX, true},
        {"", "", true},
        {"aid=42", "", false}, // no home site: no URL is on it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.affiliate) + " / " + c.prefix);
        ScopedHomeSitePrefix scoped{std::string(c.prefix)};
        config.affiliateID = c.affiliate;
        // "/updates.html" is the telling one, as each string begins with an empty prefix. The
        // explicit std::string is needed because a braced list in a loop must have a single
        // element type.
        for (const std::string& original : {P + "/updates.html", std::string("http://other.example/"),
                                            std::string("/updates.html")}) {
            std::string url = original;
            EXPECT_EQ(config.addAffiliateID(url), c.result);
            EXPECT_EQ(url, original);
        }
    }
}

TEST_F(AffiliateTest, LogsEachDecision)
{
    // The log is reached through free functions and not through the fixture, so the test has to
    // undo its settings itself, and it does so before the first check.
    resetDebugLogForTesting();
    setDebugLogToMemory(true);
    setDebugLogMask(DBG_BASIC);
    std::string url = P + "/page.html?x=1";
    config.addAffiliateID(url);
    const std::string log = debugLogMemoryText();
    setDebugLogMask(0);
    setDebugLogToMemory(false);
    resetDebugLogForTesting();
    // Follows one URL through the steps: the prefix is cut off, the rest has a "?" and no aid=, so
    // the text goes on with "&". Only the presence of each line is checked, not the order.
    const std::string lines[] = {
        "Configuration::addAffiliateID: BEGIN",
        "Configuration::addAffiliateID: url [" + P + "/page.html?x=1]",
        "Configuration::addAffiliateID: url after stripping [/page.html?x=1]",
        "Configuration::addAffiliateID: There are already parameters in the url",
        "Configuration::addAffiliateID: aid not present in parameter list",
        "Configuration::addAffiliateID: END - new url [" + P + "/page.html?x=1&aid=42]",
    };
    for (const std::string& line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// The prefix is a member and so is in force before SetUp runs and until the fixture is destroyed.
class BuiltinSitesTest : public StoreTest {
protected:
    ScopedHomeSitePrefix prefix{P};
};

TEST_F(BuiltinSitesTest, AddsStoredSitesWithTheirSettings)
{
    config->affiliateID = "aid=42";
    // These values tell which preferences count: the 9 must not reach the site's
    // default_schedule_id, while the enabled and e-mail settings must be taken over.
    config->Pref.default_schedule_id = 9;
    config->Pref.default_site_enabled = false;
    config->Pref.default_site_send_email = true;
    struct Case {
        bool (Configuration::*add)();
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {&Configuration::addUpdatesSite, "Harrowick - Check for updates", P + "/updates.html?aid=42"},
        {&Configuration::addPartnersSite, "Harrowick - Recommended Partner Products", P + "/partners.html?aid=42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer parentheses are required, since a call binds tighter than the .* operator.
        EXPECT_TRUE(((*config).*c.add)());
        // A new site goes to the head of siteList, so the second pass finds the partners site here
        // and not the updates site.
        TrackedSite* site = config->siteList;
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->name, c.name);
        EXPECT_EQ(site->url, c.url);
        EXPECT_EQ(site->site_group, "Harrowick");
        EXPECT_EQ(site->default_schedule_id, 0);
        EXPECT_EQ(site->schedule_type, 2);
        // The time of day is not fixed by the test, only its range; the stored time is therefore
        // compared with the one in memory further down.
        EXPECT_GE(site->schedule_hours, 0);
        EXPECT_LT(site->schedule_hours, 24);
        EXPECT_GE(site->schedule_minutes, 0);
        EXPECT_LT(site->schedule_minutes, 60);
        EXPECT_EQ(site->time_created, now);
        EXPECT_FALSE(site->error_alert);
        EXPECT_FALSE(site->removed_text_only_alert);
        EXPECT_FALSE(site->remove_javascript_all);
        EXPECT_FALSE(site->remove_javascript_by_keyword);
        EXPECT_TRUE(site->followup);
        EXPECT_EQ(site->popups_allowed, 1);
        EXPECT_FALSE(site->enabled);        // from the new-site preferences
        EXPECT_TRUE(site->notify_by_email); // likewise
        EXPECT_EQ(config->siteById.at(site->id), site);
        EXPECT_EQ(config->urlToSiteId.at(c.url), site->id);
        EXPECT_EQ(scalar("SELECT url FROM site WHERE id=" + site->id + ";"), c.url);
        // Hours and minutes are folded into one number, so 13:45 gives 1345. With minutes below
        // 60, equal numbers mean that both parts are equal.
        EXPECT_EQ(scalar("SELECT schedule_hours*100+schedule_minutes FROM site WHERE id=" + site->id + ";"),
                  std::to_string(site->schedule_hours * 100 + site->schedule_minutes));
    }
    // The group key ends in a backslash although site_group does not. Both sites share the one
    // entry.
    EXPECT_EQ(config->groupList, GroupList{"Harrowick\\"});
    EXPECT_EQ(scalar("SELECT count(*) FROM site_pages;"), "2");
    // They look at nothing already there: a second call adds a second site.
    EXPECT_TRUE(config->addUpdatesSite());
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "3");
    EXPECT_EQ(config->groupList.size(), 1u);
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(BuiltinSitesTest, FailedInsertStillShowsTheSiteForThisRun)
{
    // The trigger makes SQLite refuse each insert into site, while the table can still be read for
    // the count below.
    config->db->execDML("CREATE TRIGGER no_insert BEFORE INSERT ON site BEGIN SELECT RAISE(ABORT, 'full'); END;");
    // The result is true although nothing was stored: the site is still listed and its group
    // added. It stays out of siteById, and the user is told by one message box.
    EXPECT_TRUE(config->addPartnersSite());
    ASSERT_NE(config->siteList, nullptr);
    EXPECT_EQ(config->siteList->url, P + "/partners.html");
    EXPECT_TRUE(config->siteById.empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "0");
    EXPECT_EQ(config->groupList.count("Harrowick\\"), 1u);
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text.rfind("Error inserting site", 0), 0u);
}

TEST_F(BuiltinSitesTest, NothingIsAddedWithoutAHomeSite)
{
    // Takes the place of the fixture's prefix. Without one there is no URL to build, so both calls
    // must return before they touch the list, the groups or the table.
    ScopedHomeSitePrefix none{std::string()};
    EXPECT_FALSE(config->addUpdatesSite());
    EXPECT_FALSE(config->addPartnersSite());
    EXPECT_EQ(config->siteList, nullptr);
    EXPECT_TRUE(config->groupList.empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site;"), "0");
}

} // namespace
