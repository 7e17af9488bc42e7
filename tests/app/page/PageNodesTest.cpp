// Page nodes made from the tokenizer's events: meta refresh and charset, CDATA, the unfinished
// rest of a page, service-page values, and the write-back of the differ's result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageParserTestSupport.h"
#include "app/page/PageParser.h"

using pagetest::rawPage;
using pagetest::textPage;

namespace {

// Parses short pages and inspects the node list the parser builds from them, reading each node's
// kind before casting it to its concrete type. The helpers look up a tag, read an attribute or
// flatten all tags into strings, so that a whole page can be compared at once. Other tests go on
// from the nodes: they read values the parser collected on the way, such as the charset and the
// service numbers, hand edited lines back with updateText, or write the page out again with
// rawPage.
const TQNTag* findTag(const PageParser& parser, const std::string& name)
{
    for (const auto& node : parser.nodes()) {
        if (node->kind == TQNKind::Tag && static_cast<const TQNTag&>(*node).tag == name)
            return static_cast<const TQNTag*>(node);
    }
    return nullptr;
}

std::string attributeValue(const TQNTag* tag, const std::string& name)
{
    // A missing tag or attribute gives a readable marker instead of a null access, so the failed
    // comparison in the test says which of the two was absent.
    if (!tag)
        return "<no tag>";
    for (const TQNAttribute& attr : tag->attributes) {
        if (attr.name == name)
            return attr.value;
    }
    return "<no attribute>";
}

// Every tag node of the page with its attributes, in order: "tag: name=value@start flags; ...".
std::vector<std::string> tagsWithAttributes(const PageParser& parser)
{
    std::vector<std::string> out;
    for (const auto& node : parser.nodes()) {
        if (node->kind != TQNKind::Tag)
            continue;
        const auto& tag = static_cast<const TQNTag&>(*node);
        std::string line = tag.tag.str() + ":";
        for (const TQNAttribute& attr : tag.attributes) {
            // The position is followed by a slash and the length, then b for boolean, e for event
            // handler and q for quoted. So onclick=go@21/10e is an event attribute that starts at
            // byte 21 and is 10 bytes long.
            line += " " + attr.name.str() + "=" + attr.value + "@" + std::to_string(attr.start) + "/"
                + std::to_string(attr.length) + (attr.isBoolean ? "b" : "") + (attr.isEvent ? "e" : "")
                + (attr.isQuoted ? "q" : "") + ";";
        }
        out.push_back(line);
    }
    return out;
}

} // namespace

// The nodes keep each tag's attributes as the page wrote them: in document order, repeats
// included, never carried over to the next tag; an XHTML tag keeps its own.
TEST(PageNodesTest, AttributesStayWithTheirTagInDocumentOrder)
{
    struct Case {
        const char* page;
        std::vector<std::string> expected;
    };
    // Positions count from 0 at the start of the page: the html tag fills bytes 0 to 5 and the
    // opening of the a tag bytes 6 to 8, so z starts at 9. Lengths include the quotes, which makes
    // a='1' 5 bytes long. End tags are nodes of their own with the slash in the name, but br with
    // a closing slash is a single node. In the last page the text ends inside y=2, and only the
    // finished x=1 is listed.
    const Case cases[] = {
        {"<html><a z=1 b=2 Z=1 onclick=go hidden>x</a></html>",
         {"html:", "a: z=1@9/3; b=2@13/3; Z=1@17/3; onclick=go@21/10e; hidden=@32/6b;", "/a:", "/html:"}},
        {"<html><p a='1'><p><br/><img src=\"y\"/><p b=2></html>",
         {"html:", "p: a=1@9/5q;", "p:", "br:", "img: src=y@28/7q;", "p: b=2@40/3;", "/html:"}},
        {"<html><p x=1 y=2", {"html:", "p: x=1@9/3;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        PageParser parser;
        ASSERT_TRUE(parser.parseText(c.page, "http://x.test/", "utf-8"));
        EXPECT_EQ(tagsWithAttributes(parser), c.expected);
    }
}

TEST(PageNodesTest, TagWithThousandsOfAttributesKeepsThemAll)
{
    // Names in a shuffled order, every tenth one repeated with another value.
    std::string page = "<html><div";
    std::string expected = "div:";
    std::vector<std::string> attributes;
    for (int i = 0; i < 20000; ++i) {
        // 7919 shares no factor with 20000, so the products visit each number from 0 to 19999
        // exactly once, out of order. Multiples of ten are written divided by ten, so that 5 and
        // 50 both give the name a5, with different values.
        const int name = (i * 7919) % 20000;
        const std::string written = " a" + std::to_string(name % 10 == 0 ? name / 10 : name) + "=" + std::to_string(i);
        // This must run before the page grows, as the position is taken from its current size. The
        // written piece begins with a space, hence one more for the start and one less for the
        // length: the page is 10 bytes long at first, so a0=0 is expected at 11 with length 4.
        expected += written + "@" + std::to_string(page.size() + 1) + "/" + std::to_string(written.size() - 1) + ";";
        page += written;
        attributes.push_back(written);
    }
    page += ">text</div></html>";
    PageParser parser;
    ASSERT_TRUE(parser.parseText(page, "http://x.test/", "utf-8"));
    const std::vector<std::string> tags = tagsWithAttributes(parser);
    // The four tags are html, div and their two end tags, so index 1 is the div.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[1], expected);
    // The written page holds every one of them, in the same order.
    const std::string written = rawPage(parser);
    size_t from = 0;
    for (int i = 0; i < 20000; i += 997) {
        // Samples every 997th attribute. The added space keeps a5=7 from matching the beginning of
        // a5=70, and searching from the previous hit proves the order. The last index tried is
        // 19940, so an attribute always follows and the space is there.
        const size_t at = written.find(attributes[i] + " ", from);
        ASSERT_NE(at, std::string::npos) << attributes[i];
        from = at;
    }
}

// Tag and attribute names are kept in the node (up to 7 bytes) or in the parser's name store:
// repeated, differing only in case, of 7 and 8 bytes, long enough for a block of their own, and
// more than one block's worth of distinct names, each node keeps its own names as written, also
// after a second parse by the same parser.
TEST(PageNodesTest, TagAndAttributeNamesStayAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> names; // the start tags of the page, in order
    };
    std::vector<std::string> distinct;
    std::vector<std::string> distinctLong;
    // The factor 7919 has no common divisor with 30000 either, so all 30000 names in each list are
    // distinct.
    for (int i = 0; i < 30000; ++i) {
        distinct.push_back("t" + std::to_string(i * 7919 % 30000));
        distinctLong.push_back("element-" + std::to_string(i * 7919 % 30000));
    }
    std::vector<std::string> longNames{"p", std::string(100000, 'q'), "p", std::string(20000, 'r'), "P", "p"};
    std::vector<std::string> mixed;
    // Mixes many repeats of a few short and longer names, two spellings of div, and five names of
    // 17000 to 21000 bytes that come in between.
    for (int i = 0; i < 5000; ++i) {
        mixed.push_back(i % 3 == 0 ? "Div" : "div");
        mixed.push_back("x" + std::to_string(i % 97));
        mixed.push_back("section-" + std::to_string(i % 89));
        if (i % 1000 == 0)
            mixed.push_back(std::string(17000 + i, 'n'));
    }
    const Case cases[] = {
        {"repeated and case", {"p", "P", "p", "span", "SPAN", "p"}},
        {"seven and eight bytes", {"abcdefg", "abcdefgh", "abcdefg", "abcdefgh", "abcdef", "abcdefghi"}},
        {"long names", longNames},
        {"many distinct short names", distinct},
        {"many distinct longer names", distinctLong},
        {"mixed", mixed},
    };
    // One parser serves all cases in both rounds, so each parse but the first follows another
    // page's names, and leftovers of those would show up as wrong names.
    PageParser parser;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string page = "<html>";
            std::vector<std::string> expected{"html"};
            for (size_t k = 0; k < c.names.size(); ++k) {
                const std::string& name = c.names[k];
                // An attribute named after the tag, and every third tag a short one.
                page += "<" + name + " d" + name + "=1" + (k % 3 == 0 ? " id=2" : "") + ">w";
                // For the names p and P this gives "p dp id" and "P dP": the extra id goes to
                // indexes 0, 3, 6 and so on. The page has no end tags, so the list holds start
                // tags only.
                expected.push_back(name + " d" + name + (k % 3 == 0 ? " id" : ""));
            }
            ASSERT_TRUE(parser.parseText(page, "http://x.test/", "utf-8"));
            std::vector<std::string> found;
            for (const TQNCommon* node : parser.nodes()) {
                if (node->kind != TQNKind::Tag)
                    continue;
                const auto& tag = static_cast<const TQNTag&>(*node);
                std::string line = tag.tag.str();
                for (const TQNAttribute& attr : tag.attributes)
                    line += " " + attr.name.str();
                found.push_back(line);
            }
            EXPECT_EQ(found, expected);
        }
    }
}

TEST(PageNodesTest, MetaRefreshTargetIsMadeAbsolute)
{
    struct Case {
        const char* url;
        const char* content;
        const char* expected;
    };
    // Only the part after url= is rewritten, and that word is found in either case; the delay, the
    // spacing and the case of the target stay as written. A folder repeated from the page's URL is
    // not doubled, and content without a target, such as 30, is left alone.
    const Case cases[] = {
        {"http://example.com/docs/index.html", "5; url=next.html", "5; url=http://example.com/docs/next.html"},
        {"http://example.com/docs/index.html", "0;URL=/next.html", "0;URL=http://example.com/docs/next.html"},
        {"http://example.com/docs/index.html", "5; url=docs/next.html", "5; url=http://example.com/docs/next.html"},
        {"http://example.com/docs/index.html", "5; url=http://other.org/x", "5; url=http://other.org/x"},
        {"http://example.com/docs/index.html", "1;url=Next.HTML", "1;url=http://example.com/docs/Next.HTML"},
        {"http://example.com/docs/index.html", "30", "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        PageParser parser;
        const std::string html = std::string("<html><head><meta http-equiv=\"refresh\" content=\"") + c.content
            + "\"></head><body>x</body></html>";
        ASSERT_TRUE(parser.parseText(html, c.url, ""));
        EXPECT_EQ(attributeValue(findTag(parser, "meta"), "content"), c.expected);
    }
}

TEST(PageNodesTest, MetaContentTypeCharset)
{
    struct Case {
        const char* meta;
        const char* encoding;
        const char* content;
        const char* charset;
    };
    // A given encoding decides both the content and the reported charset, adding the charset if
    // the tag has none. With an empty encoding the content stays as written, and ISO-8859-1 is
    // reported in lower case, while koi8-r leaves the reported charset empty.
    const Case cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html\">", "utf-8", "text/html; charset=utf-8", "utf-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">", "",
         "text/html; charset=ISO-8859-1", "iso-8859-1"},
        // After conversion the page is UTF-8, and its own declaration says so.
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", "utf-8",
         "text/html; charset=utf-8", "utf-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">", "", "text/html; charset=koi8-r",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta);
        PageParser parser;
        ASSERT_TRUE(parser.parseText(std::string("<html><head>") + c.meta + "</head><body>x</body></html>",
                                     "http://example.com/", c.encoding));
        EXPECT_EQ(attributeValue(findTag(parser, "meta"), "content"), c.content);
        EXPECT_EQ(parser.getCharset(), c.charset);
    }

    // The short form, with the charset in an attribute of its own, is rewritten in the same way.
    PageParser parser;
    ASSERT_TRUE(parser.parseText("<html><head><meta charset=\"iso-8859-1\"></head><body>x</body></html>",
                                 "http://example.com/", "utf-8"));
    EXPECT_EQ(attributeValue(findTag(parser, "meta"), "charset"), "utf-8");
}

TEST(PageNodesTest, CdataBecomesDiffableText)
{
    PageParser parser;
    ASSERT_TRUE(parser.parseText("<?xml version=\"1.0\"?><rss><channel><item><description><![CDATA[Big &amp; <b>bold</b> news]]>"
                                 "</description></item></channel></rss>",
                                 "http://example.com/feed.xml", ""));
    const std::vector<std::string> texts = textPage(parser);
    // The tags inside the block do not split it: bold and its surroundings form one text node, not
    // three.
    ASSERT_EQ(texts.size(), 1u);
    // Texts are kept as HTML text: what the block says, escaped.
    EXPECT_EQ(texts[0], "Big &amp; &lt;b&gt;bold&lt;/b&gt; news");
}

TEST(PageNodesTest, UnfinishedTagAtTheEndIsKeptAsDataAndShownAsText)
{
    PageParser parser;
    ASSERT_TRUE(parser.parseText("<html><body>text<img src=\"x.png", "http://example.com/", ""));
    const auto& nodes = parser.nodes();
    // Both assertions guard what follows: back() is undefined on an empty container, and the cast
    // is valid only for a node of kind Data.
    ASSERT_FALSE(nodes.empty());
    ASSERT_EQ(nodes.back()->kind, TQNKind::Data);
    const auto& rest = static_cast<const TQNData&>(*nodes.back());
    // Here -1 stands in place of a position in the page.
    EXPECT_EQ(rest.start, -1);
    EXPECT_EQ(rest.text, "<img src=\"x.png");
    const std::string page = rawPage(parser);
    // The tag node is written without its unfinished attribute, and the data node follows it as
    // escaped text, so the cut-off tag cannot swallow what comes after it.
    EXPECT_NE(page.find("text<img>&lt;img src=\"x.png"), std::string::npos) << page;
    pagetest::expectWellFormed(page, true);
}

TEST(PageNodesTest, ServicePageValues)
{
    PageParser parser;
    ASSERT_TRUE(parser.parseText("<html><body><lintwellid id=\"42\"></lintwellid><lintwellsched id=\"x7\"></lintwellsched>"
                                 "<p>after</p></body></html>",
                                 "http://example.com/", ""));
    EXPECT_EQ(parser.getLintwellId(), 42);
    // A value that is no number leaves 0 and does not end the parse.
    EXPECT_EQ(parser.getLintwellSched(), 0);
    // The paragraph after the bad number is still read, and the service tags themselves add no
    // text.
    EXPECT_EQ(textPage(parser), std::vector<std::string>{"after"});
}

TEST(PageNodesTest, AnchorsAddNoLinksWhileFollowingIsOff)
{
    PageParser parser;
    // A depth limit alone does not switch following on; the mode is left unset here.
    parser.setFollowLinksMaxDepth(3);
    ASSERT_TRUE(parser.parseText("<html><body><a href=\"a.html\">a</a></body></html>", "http://example.com/x/", ""));
    // The old entry shows that getLinks empties its destination even when it has nothing to put
    // there.
    std::vector<std::string> links{"old"};
    parser.getLinks(&links);
    EXPECT_TRUE(links.empty());
}

TEST(PageNodesTest, UpdateTextWithFewerLinesLeavesTheRestAlone)
{
    for (bool showRemoved : {false, true}) {
        SCOPED_TRACE(showRemoved);
        PageParser parser;
        parser.setShowRemovedText(showRemoved);
        ASSERT_TRUE(parser.parseText("<html><body><p>one</p><p>two</p><p>three</p></body></html>", "http://e.com/", ""));
        std::vector<std::string> lines = textPage(parser);
        lines[0] = "ONE";
        // Lines are matched to text nodes by position, so two and three now have no line to be
        // compared with and must stay unmarked.
        lines.resize(1);
        ASSERT_TRUE(parser.updateText(lines));
        std::vector<const TQNText*> texts;
        for (const auto& node : parser.nodes()) {
            if (node->kind == TQNKind::Text)
                texts.push_back(static_cast<const TQNText*>(node));
        }
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_TRUE(texts[0]->changed);
        // A differing line marks the node as changed in both modes, but replaces its text only
        // when removed text is shown.
        EXPECT_EQ(texts[0]->text, showRemoved ? "ONE" : "one");
        EXPECT_FALSE(texts[1]->changed);
        EXPECT_FALSE(texts[2]->changed);
    }
}

TEST(PageNodesTest, TextsKeepTheirReferencesInAndOutsideCodeAndPre)
{
    PageParser parser;
    ASSERT_TRUE(parser.parseText("<html><body><p>a &lt;b&gt; &#233;</p><pre>x &lt;y&gt;</pre><code>&amp;</code></body></html>",
                                 "http://e.com/", ""));
    const std::vector<std::string> texts = textPage(parser);
    ASSERT_EQ(texts.size(), 3u);
    // The numeric reference becomes the two UTF-8 bytes of the letter, while references to markup
    // characters stay escaped, so that the text can go back into a page as it is.
    EXPECT_EQ(texts[0], "a &lt;b&gt; \xC3\xA9");
    EXPECT_EQ(texts[1], "x &lt;y&gt;");
    EXPECT_EQ(texts[2], "&amp;");
}
