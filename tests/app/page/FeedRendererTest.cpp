// Feeds and XML rendered as HTML: entry blocks, dates, footers, titles and escaping.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PageParserTestSupport.h"
#include "app/page/PageParser.h"

using pagetest::joined;

namespace {

// Parses the feed, marks the text nodes at `changed` changed and renders it by type.
std::string renderFeed(PageParser& parser, const std::string& feed, const std::set<size_t>& changed = {})
{
    // The order matters: parseText fills the parser, textPage reads out its texts, updateText
    // hands the marked list back, and only then is the page rendered. Entries are altered but
    // never added or removed, so positions still fit the parsed texts.
    EXPECT_TRUE(parser.parseText(feed, "http://feeds.example.com/x.xml", ""));
    std::vector<std::string> lines = pagetest::textPage(parser);
    // The suffix is how a text is marked as changed. The rendered page shows HRWICK tags and
    // changed classes for it.
    for (size_t i : changed) {
        // EXPECT_LT reports an index past the end but lets the test go on, so the condition below
        // is still needed to avoid writing outside the list.
        EXPECT_LT(i, lines.size());
        if (i < lines.size())
            lines[i] += " (changed)";
    }
    parser.updateText(lines);
    std::vector<std::string> page;
    EXPECT_TRUE(parser.getPageByType(page));
    return joined(page, "\n");
}

// Short form for tests that need only the page and do not ask the parser for its title or change
// count.
std::string renderFeed(const std::string& feed, const std::set<size_t>& changed = {})
{
    PageParser parser;
    return renderFeed(parser, feed, changed);
}

// Looks a text up with a parser of its own; the index fits renderFeed because both take the list
// from the same feed in the same way. The first exact match counts. Without a match the failure is
// recorded and 0 is returned, so the caller goes on with the first text.
size_t indexOfText(const std::string& feed, const std::string& text)
{
    PageParser parser;
    EXPECT_TRUE(parser.parseText(feed, "http://feeds.example.com/x.xml", ""));
    const std::vector<std::string> lines = pagetest::textPage(parser);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == text)
            return i;
    }
    ADD_FAILURE() << "no text " << text;
    return 0;
}

bool contains(const std::string& page, const std::string& part)
{
    return page.find(part) != std::string::npos;
}

} // namespace

TEST(FeedRendererTest, AtomEntries)
{
    // The entries differ in what they lack: the first has no title element, the second has an
    // empty one as well as both summary and content, and the third has only a title and a summary.
    const std::string feed =
        "<?xml version=\"1.0\"?><feed><title>Feed title</title><subtitle>Sub</subtitle>"
        "<entry><link href=\"http://e.org/1\"/><issued>2005-07-31T12:29:29-07:00</issued>"
        "<author><name>Ann</name><email>ann@e.org</email></author><content>Only content</content></entry>"
        "<entry><title></title><issued>2005-08-01T10:00:00Z</issued><summary>Sum</summary><content>Both</content></entry>"
        "<entry><title>Third</title><summary>Summary only</summary></entry></feed>";
    PageParser parser;
    // A changed subtitle marks the next entry changed.
    const std::string page = renderFeed(parser, feed, {indexOfText(feed, "Sub")});
    EXPECT_TRUE(contains(page, "<h1 id=\"blog-title\">Feed title</h1>")) << page;
    EXPECT_EQ(parser.getTitle(), "Feed title");
    // The first entry has no title of its own: the feed title stays.
    EXPECT_TRUE(contains(page, "<h3 class=\"post-title-changed\"><HRWICK>Feed title</HRWICK></h3>\n"
                               "<div class=\"post-body-changed\">\nOnly content\n</div>")) << page;
    // The offset is cut off without converting the time, so 12:29:29-07:00 is shown as 12:29:29.
    // The footer names the author by email, although a name is given too.
    EXPECT_TRUE(contains(page, "<a href=\"http://e.org/1\">Link</a> | Posted by ann@e.org on 2005-07-31 12:29:29"))
        << page;
    EXPECT_TRUE(contains(page, "<h3 class=\"post-title\">&lt;No title&gt;</h3>\n<div class=\"post-body\">\nBoth\n"))
        << page;
    EXPECT_TRUE(contains(page, "Posted on 2005-08-01 10:00:00\n")) << page;
    // With no content the summary becomes the body, and an entry without link, author or date gets
    // a fixed footer line.
    EXPECT_TRUE(contains(page, "<h3 class=\"post-title\">Third</h3>\n<div class=\"post-body\">\nSummary only\n</div>\n"
                               "<p class=\"post-footer\">\nNo additional information\n</p>")) << page;
    // One changed text counts once, even though both the title and the body of the entry are
    // marked.
    EXPECT_EQ(parser.getChangeCount(), 1);
    EXPECT_TRUE(contains(page, "<HRWICK_CSS_PLACEHOLDER>\n<div id=\"main\">")) << page;
    const std::string end = "</div>\n</BODY>\n</HTML>";
    // The size is compared first because the subtraction would wrap around for a page shorter than
    // the expected ending.
    EXPECT_TRUE(page.size() > end.size() && page.compare(page.size() - end.size(), end.size(), end) == 0) << page;
    pagetest::expectWellFormed(page, false);
}

TEST(FeedRendererTest, RssItems)
{
    // The media tag has a url but no length, so the expected footer pairs its address b.mp3 with
    // the 99 bytes of the enclosure. The 7 in the comments link comes from slash:comments.
    const std::string feed =
        "<?xml version=\"1.0\"?><rss><channel><title>News &amp; views</title><link>http://e.org/</link>"
        "<description>About</description>"
        "<item><title>One</title><description>First &lt;b&gt;bold&lt;/b&gt;</description>"
        "<comments>http://e.org/1#c</comments><slash:comments>7</slash:comments>"
        "<enclosure url=\"http://e.org/a.mp3\" length=\"99\"/><media url=\"http://e.org/b.mp3\"/></item>"
        "<item><title>Two</title><link>javascript:alert(1)</link><author>Bob &lt;i&gt;x&lt;/i&gt;</author>"
        "<description>Second</description></item></channel></rss>";
    PageParser parser;
    const std::string page = renderFeed(parser, feed, {indexOfText(feed, "Second")});
    EXPECT_TRUE(contains(page, "<h1 id=\"blog-title\">News &amp; views</h1>")) << page;
    // The escaped tags of a description come out as real markup, unlike those in the author
    // further down.
    EXPECT_TRUE(contains(page, "<div class=\"post-body\">\nFirst <b>bold</b>\n</div>")) << page;
    // A later tag with a url attribute in the same item overrides the enclosure.
    EXPECT_TRUE(contains(page, "<a href=\"http://e.org/1#c\">Comments (7)</a> | <a href=\"http://e.org/b.mp3\">"
                               "Enclosure (99 bytes)</a>")) << page;
    // Only the description was changed, yet the title of the item carries the mark.
    EXPECT_TRUE(contains(page, "<h3 class=\"post-title-changed\"><HRWICK>Two</HRWICK></h3>")) << page;
    // The script link is left out; the author stays text.
    EXPECT_FALSE(contains(page, "javascript:")) << page;
    EXPECT_TRUE(contains(page, "Posted by Bob &lt;i&gt;x&lt;/i&gt;")) << page;
    // getTitle gives the decoded text, while the heading in the page has the same title escaped.
    EXPECT_EQ(parser.getTitle(), "News & views");
    pagetest::expectWellFormed(page, true);
}

TEST(FeedRendererTest, RdfItems)
{
    // The items stand beside the channel here, not inside it. The first title and the second
    // description hold only blanks and must be treated as missing.
    const std::string feed =
        "<?xml version=\"1.0\"?><rdf:RDF><channel><title>Chan</title></channel>"
        "<item><title>   </title><link>http://e.org/1</link><dc:date>2026-12-12T10:00:00+01:00</dc:date>"
        "<dc:creator>Cy</dc:creator><description>Text</description></item>"
        "<item><title>T2</title><dc:date>2026-12-12T10:00:00Z</dc:date><description> </description></item>"
        "</rdf:RDF>";
    const std::string page = renderFeed(feed);
    EXPECT_TRUE(contains(page, "<h3 class=\"post-title\">&lt;No title&gt;</h3>")) << page;
    EXPECT_TRUE(contains(page, "<a href=\"http://e.org/1\">Link</a> | Posted by Cy on 2026-12-12 10:00:00\n")) << page;
    EXPECT_TRUE(contains(page, "&lt;No description&gt;")) << page;
    // The Z stays in this footer, unlike in the Atom one, while the offset +01:00 of the first
    // item is cut off.
    EXPECT_TRUE(contains(page, "Posted on 2026-12-12 10:00:00Z\n")) << page;
}

TEST(FeedRendererTest, XmlListingIndentsAndMarks)
{
    const std::string xml = "<?xml version=\"1.0\"?><a><b x=\"1\">t1</b><c><d/>t2</c></a>";
    PageParser parser;
    // The texts are t1 and t2 in document order, so index 1 marks t2.
    const std::string page = renderFeed(parser, xml, {1});
    const std::string nb = "&nbsp;";
    auto pad = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += nb;
        return s;
    };
    // The outermost element is indented by 4 and each level adds 2, so b and c stand at 6 and d at
    // 8. An element with only text stays on one line, the empty d is written as a start and an end
    // tag, and the changed text gets a div of its own.
    const std::string expected = "<div id=\"main\"><br>" + pad(4) + "&lt;a&gt;<br>" + pad(6) + "&lt;b x=\"1\"&gt;t1&lt;/b&gt;<br>"
        + pad(6) + "&lt;c&gt;<br>" + pad(8) + "&lt;d&gt;&lt;/d&gt;<br><div class=\"hrwick_c\"><HRWICK>t2</HRWICK></div>&nbsp;"
        + pad(6) + "&lt;/c&gt;<br>" + pad(4) + "&lt;/a&gt;<br></BODY></HTML>";
    EXPECT_TRUE(contains(page, expected)) << page;
    EXPECT_EQ(parser.getChangeCount(), 1);
    pagetest::expectWellFormed(page, false);
}

TEST(FeedRendererTest, XmlListingShowsScriptsAsText)
{
    const std::string xml = "<?xml version=\"1.0\"?><doc><script>if (a < b) alert('<script>x')</script><p>t</p></doc>";
    // The replacement note must appear exactly when removal is on. In both rounds the script text,
    // with its bare < and inner script tag, must leave the page well formed.
    for (bool removeAll : {false, true}) {
        SCOPED_TRACE(removeAll);
        PageParser parser;
        // Set before renderFeed, which both parses and renders with this parser.
        parser.setRemoveJavascriptAll(removeAll);
        const std::string page = renderFeed(parser, xml);
        EXPECT_EQ(contains(page, "<!-- Script removed by Harrowick -->"), removeAll) << page;
        pagetest::expectWellFormed(page, true);
    }
}

TEST(FeedRendererTest, EntryLinksAreEscapedInsideTheirAttribute)
{
    // The single quotes let the address contain double quotes. Copied as they are into the
    // double-quoted href, the first would end the value and turn onmouseover into an attribute of
    // its own. The &amp; must come out once, not escaped again.
    const std::string feed = "<?xml version=\"1.0\"?><feed><entry><title>T</title>"
                             "<link href='http://e.org/?q=\"x\" onmouseover=\"alert(1)\"&amp;y=1'/></entry></feed>";
    const std::string page = renderFeed(feed);
    EXPECT_TRUE(contains(page, "<a href=\"http://e.org/?q=&quot;x&quot; onmouseover=&quot;alert(1)&quot;&amp;y=1\">Link</a>"))
        << page;
}
