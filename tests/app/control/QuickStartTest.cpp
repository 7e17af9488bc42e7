/*
 * Checks the addresses of the quick start guide, the welcome page that links to it, and the choice
 * of help page for a dialog. Both address functions take the bundled page's address as their last
 * argument and fall back to it when there is no home site. The welcome page is searched for
 * phrases rather than compared whole, so its other wording may change freely. The help topics are
 * a plain table from context number to page and section.
 */
#include <gtest/gtest.h>

#include "app/control/HelpTopics.h"
#include "app/control/QuickStart.h"

// The installation number and site count are sent even when they are 0, and the affiliate text, if
// there is one, comes last as a further parameter.
TEST(QuickStartTest, AddressWithItsQuery)
{
    struct Row {
        std::string prefix;
        int installation, sites;
        std::string affiliate;
        std::string url;
    } rows[] = {
        {"http://home.test", 0, 0, "", "http://home.test/quick-start.html?i=0&n=0&v=320"},
        {"http://home.test", 4711, 12, "", "http://home.test/quick-start.html?i=4711&n=12&v=320"},
        {"http://home.test", 1, 2, "aid=77", "http://home.test/quick-start.html?i=1&n=2&v=320&aid=77"},
        // Without a home site nothing leaves the machine: the bundled page, no query.
        {"", 4711, 12, "aid=77", "hrwick://help/quick-start.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(quickStartURL(row.prefix, row.installation, row.sites, row.affiliate,
                                helpPageAddress("quick-start.html")),
                  row.url);
    }
}

TEST(QuickStartTest, WelcomePageLinksToTheGuide)
{
    std::string page = welcomePage("http://home.test/quick-start.html?i=0&n=3&v=320", true, 5);
    EXPECT_EQ(page.find("@UU@"), std::string::npos);
    EXPECT_NE(page.find("<title>Harrowick Quick Start Guide</title>"), std::string::npos);
    EXPECT_NE(page.find("Welcome to Harrowick"), std::string::npos);
    // Inside the href each ampersand of the address must be written as an entity, so "i=0&n=3" has
    // to appear as "i=0&amp;n=3".
    EXPECT_NE(page.find("href=\"http://home.test/quick-start.html?i=0&amp;n=3&amp;v=320\">Click here to view "
                        "the Harrowick Quick Start Guide</a>"),
              std::string::npos);
    // An address cannot break out of the attribute.
    EXPECT_EQ(welcomePage("file:///a\"><script>", true, 5).find("<script>"), std::string::npos);
}

// A new user learns when checks run as the settings in force have it: while the window is
// minimised or in the tray or whether or not it is shown, after the start-up delay or from the
// start; where to change that, and that F9 checks every site at once.
TEST(QuickStartTest, WelcomePageSaysWhenChecksRunWithTheSettingsInForce)
{
    const std::string minimised = "Scheduled checks run while the Harrowick window is minimised or hidden in the tray";
    const std::string always = "Scheduled checks run whether or not the Harrowick window is shown";
    // The delay picks the wording: 0 means from the start, 1 takes the singular "minute", and 5
    // and 12 take the plural.
    struct Row {
        bool onlyWhenMinimized;
        int delayMinutes;
        std::string when, start;
    } rows[] = {
        {true, 5, minimised, "the first ones come 5 minutes after Harrowick starts"},
        {true, 0, minimised, "from the moment Harrowick starts"},
        {false, 1, always, "the first ones come 1 minute after Harrowick starts"},
        {false, 0, always, "from the moment Harrowick starts"},
        {false, 12, always, "the first ones come 12 minutes after Harrowick starts"},
    };
    for (const Row& row : rows) {
        // The rows have no name, so the trace is built from the two settings that define them.
        SCOPED_TRACE(testing::Message() << "only when minimised " << row.onlyWhenMinimized << ", delay "
                                        << row.delayMinutes);
        const std::string page = welcomePage("file:///opt/hw/help/quick-start.html", row.onlyWhenMinimized,
                                             row.delayMinutes);
        for (const std::string& line :
             {row.when, row.start, std::string("see Setup &rsaquo; Scheduling"),
              std::string("Press <b>F9</b> to check all sites now.")}) {
            SCOPED_TRACE(line);
            EXPECT_NE(page.find(line), std::string::npos) << page;
        }
        // Nothing the settings in force do not do.
        EXPECT_EQ(page.find(row.onlyWhenMinimized ? always : minimised), std::string::npos);
        EXPECT_EQ(page.find("start-up delay"), std::string::npos);
        // The two start phrases exclude each other: with a delay of 5 "from the moment" must be
        // absent, with 0 "the first ones come" must be.
        EXPECT_EQ(page.find(row.delayMinutes > 0 ? "from the moment" : "the first ones come"), std::string::npos);
    }
}

// This address carries no installation number, site count or version, so the affiliate text opens
// the query with a question mark instead of joining it with an ampersand.
TEST(QuickStartTest, OnlineGuideAddress)
{
    struct Row {
        std::string prefix, affiliate, url;
    } rows[] = {
        {"http://home.test", "", "http://home.test/quick-start.html"},
        {"http://home.test", "aid=77", "http://home.test/quick-start.html?aid=77"},
        {"", "aid=77", "hrwick://help/quick-start.html"},
        {"", "", "hrwick://help/quick-start.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(quickStartOnlineURL(row.prefix, row.affiliate, helpPageAddress("quick-start.html")), row.url);
    }
}

// Numbers without an entry, here 0 and -1, lead to the index page with no section. Neighbouring
// numbers can have separate sections, as 10000 and 10001 do, and some contexts open another page
// altogether.
TEST(HelpTopicsTest, EachDialogHasItsSection)
{
    struct Row {
        int context;
        std::string page;
    } rows[] = {
        {13000, "index.html#site-editor"}, {12000, "index.html#match-strings"}, {10000, "index.html#preferences"},
        {10001, "index.html#proxy"},       {11000, "index.html#schedules"},     {79000, "index.html#about"},
        {99200, "index.html#error-report"}, {61000, "faq.html"},               {71000, "license.html"},
        {0, "index.html"},                 {-1, "index.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.context);
        EXPECT_EQ(helpTopicPage(row.context), row.page);
    }
}
