// Followed links: making links absolute and the tests a link must pass to be followed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page/PageParser.h"

namespace {

// Parses small pages and checks two things done with links: making them absolute and deciding
// whether they are followed. The earlier tests call those two methods directly with hand-written
// links, while the last one sends a whole page through both and reads the outcome with getLinks.
// Settings go in before the parse, and the server and document roots are read after it, since they
// come from the page's URL.
const std::string kPage = "http://example.com/news/index.html";

// ASSERT_TRUE needs a function that returns void, and its failure leaves only this helper, so the
// calling test runs on. The page text is irrelevant here; the URL matters, as links are resolved
// against it.
void parseSomething(PageParser& parser, const std::string& url = kPage)
{
    ASSERT_TRUE(parser.parseText("<html><body>x</body></html>", url, ""));
}

} // namespace

TEST(PageLinksTest, RelativeLinksBecomeAbsolute)
{
    struct Case {
        const char* link;
        const char* expected;
    };
    // The folder of kPage is /news/. A leading slash starts at the host instead, and
    // news/item.html does not become /news/news/item.html because the repeated folder is dropped.
    // Links with a scheme of their own and the empty link come back as they are.
    const Case cases[] = {
        {"item.html", "http://example.com/news/item.html"},
        {"news/item.html", "http://example.com/news/item.html"},
        {"newsletter.html", "http://example.com/newsletter.html"},
        {"/about.html", "http://example.com/about.html"},
        {"\"quoted.html\"", "http://example.com/news/quoted.html"},
        {"a\\b.html", "http://example.com/news/a/b.html"},
        {"./x/./y.html", "http://example.com/news/x/y.html"},
        {"http://other.org/a.html", "http://other.org/a.html"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"javascript:go()", "javascript:go()"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        PageParser parser;
        parseSomething(parser);
        EXPECT_EQ(parser.addServerIfRelativeLink(c.link), c.expected);
    }
}

// The host begins with the same word as the link, which must not be cut as a repeated folder would
// be: news-archive.html stays whole behind the host.
TEST(PageLinksTest, HostIsNeverTakenForARepeatedFolder)
{
    PageParser parser;
    parseSomething(parser, "http://news.example.com/index.html");
    EXPECT_EQ(parser.addServerIfRelativeLink("news-archive.html"), "http://news.example.com/news-archive.html");
}

TEST(PageLinksTest, WhichLinksAreFollowed)
{
    struct Case {
        const char* name;
        int mode;
        int currDepth;
        const char* link;
        bool follow;
        std::vector<std::string> whitelist;
        std::vector<std::string> blacklist;
    };
    const Case cases[] = {
        {"same folder", 1, 0, "http://example.com/news/item.html", true, {}, {}},
        {"sub-folder in mode 1", 1, 0, "http://example.com/news/2024/item.html", false, {}, {}},
        {"sub-folder in mode 2", 2, 0, "http://example.com/news/2024/item.html", true, {}, {}},
        {"other folder in mode 2", 2, 0, "http://example.com/about/item.html", false, {}, {}},
        {"same domain", 3, 0, "http://www.example.com/x.php?id=3", true, {}, {}},
        {"other domain in mode 3", 3, 0, "http://example.org/x.html", false, {}, {}},
        {"any link in mode 4", 4, 0, "http://example.org/x.html", true, {}, {}},
        {"folder link", 4, 0, "http://example.org/dir/", true, {}, {}},
        {"php with query", 4, 0, "http://example.org/a.php?x=1&y=2", true, {}, {}},
        {"image", 4, 0, "http://example.org/a.png", false, {}, {}},
        {"mail link", 4, 0, "mailto:a@example.org", false, {}, {}},
        {"script link", 4, 0, "javascript:open('a.html')", false, {}, {}},
        {"ftp link", 4, 0, "ftp://example.org/a.html", false, {}, {}},
        {"depth reached", 4, 2, "http://example.org/a.html", false, {}, {}},
        {"off", 0, 0, "http://example.com/news/item.html", false, {}, {}},
        {"whitelist hit", 4, 0, "http://example.org/Sport/a.html", true, {"*sport*"}, {}},
        {"whitelist miss", 4, 0, "http://example.org/news/a.html", false, {"*sport*"}, {}},
        {"blacklist wins", 4, 0, "http://example.org/sport/a.html", false, {"*sport*"}, {"*SPORT*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageParser parser;
        parser.setFollowLinks(c.mode);
        parser.setFollowLinksMaxDepth(2);
        parser.setFollowLinksCurrDepth(c.currDepth);
        // A case without a list passes null. Otherwise the pointer goes to a vector inside cases,
        // which outlives this round's parser.
        parser.setFollowLinksWhitelist(c.whitelist.empty() ? nullptr : &c.whitelist);
        parser.setFollowLinksBlacklist(c.blacklist.empty() ? nullptr : &c.blacklist);
        parseSomething(parser);
        EXPECT_EQ(parser.checkIfShouldMonitorLink(parser.getServerRoot(), parser.getDocumentRoot(), c.link), c.follow);
    }
}

TEST(PageLinksTest, PageTypesComeFromTheSettings)
{
    PageParser parser;
    parser.setFollowLinks(4);
    parser.setFollowLinksMaxDepth(1);
    // This replaces the default list: .php, accepted in the test above, is refused below.
    parser.setFollowLinksPageTypes("/ .html.en .htm");
    parseSomething(parser);
    const std::string root = parser.getServerRoot();
    const std::string folder = parser.getDocumentRoot();
    EXPECT_TRUE(parser.checkIfShouldMonitorLink(root, folder, "http://e.org/a.htm"));
    EXPECT_FALSE(parser.checkIfShouldMonitorLink(root, folder, "http://e.org/a.php"));
    // An extension that is the tail of a listed one passes, as the list is searched by text.
    EXPECT_TRUE(parser.checkIfShouldMonitorLink(root, folder, "http://e.org/a.en"));
    // The text .html occurs in .html.en but not at its end, and .htm is shorter, so neither entry
    // lets it through.
    EXPECT_FALSE(parser.checkIfShouldMonitorLink(root, folder, "http://e.org/a.html"));
}

TEST(PageLinksTest, LinksOfAPage)
{
    PageParser parser;
    parser.setFollowLinks(4);
    parser.setFollowLinksMaxDepth(1);
    ASSERT_TRUE(parser.parseText("<html><body>"
                                 "<a href=\"item.html#top\">relative</a>"
                                 "<a href='/about.html'>rooted</a>"
                                 "<a href=\"http://other.org/page.php?x=1&amp;y=2#part\">absolute</a>"
                                 "<a href=\"mailto:me@example.com\">mail</a>"
                                 "<a href=\"javascript:void(0)\">script</a>"
                                 "<a name=\"anchor\">no href</a>"
                                 "<a href=\"item.html\">again</a>"
                                 "<A HREF=\"upper.html\">attribute names are compared exactly</A>"
                                 "</body></html>",
                                 kPage, ""));
    std::vector<std::string> links;
    parser.getLinks(&links);
    // Fragments are cut off, the reference in the href is decoded to a plain ampersand, and a link
    // met twice is listed twice, in page order.
    const std::vector<std::string> expected{
        "http://example.com/news/item.html",
        "http://example.com/about.html",
        "http://other.org/page.php?x=1&y=2",
        "http://example.com/news/item.html",
    };
    EXPECT_EQ(links, expected);
    parser.getLinks(nullptr); // no destination: nothing happens
}
