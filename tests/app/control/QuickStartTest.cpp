#include <gtest/gtest.h>

#include "app/control/QuickStart.h"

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
        {"", 4711, 12, "aid=77", "file:///opt/hw/help/quick-start.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(quickStartURL(row.prefix, row.installation, row.sites, row.affiliate,
                                "/opt/hw/help/quick-start.html"),
                  row.url);
    }
}

TEST(QuickStartTest, WelcomePageLinksToTheGuide)
{
    std::string page = welcomePage("http://home.test/quick-start.html?i=0&n=3&v=320");
    EXPECT_EQ(page.find("@UU@"), std::string::npos);
    EXPECT_NE(page.find("<title>Harrowick Quick Start Guide</title>"), std::string::npos);
    EXPECT_NE(page.find("Welcome to Harrowick"), std::string::npos);
    EXPECT_NE(page.find("href=\"http://home.test/quick-start.html?i=0&amp;n=3&amp;v=320\">Click here to view "
                        "the Harrowick Quick Start Guide</a>"),
              std::string::npos);
    // An address cannot break out of the attribute.
    EXPECT_EQ(welcomePage("file:///a\"><script>").find("<script>"), std::string::npos);
}
