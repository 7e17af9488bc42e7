// The highlighted page: change runs, base marker and styles, script removal, tag text, escaping.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PageParserTestSupport.h"
#include "app/page/PageMarkup.h"
#include "app/page/PageParser.h"
#include "platform/MessageSink.h"

using pagetest::countOf;
using pagetest::expectWellFormed;
using pagetest::rawPage;
using pagetest::textPage;

namespace {

// Parses a page, marks some of its texts as changed, writes it out again and compares the result
// with the expected markup. Most tests go through render, which runs parse, updateText and rawPage
// in that order; those that need settings or hand-made lines drive a parser themselves, with the
// settings made before the parse. The constants below spell the pieces that the writer adds, so
// the expected pages are put together from the same parts. The last two tests check the page type
// and the fallback for an unknown save type.
const std::string kUrl = "http://example.com/docs/page.html";
// The base is the folder of kUrl, without the file name.
const std::string kBase = "<BASE HREF=\"http://example.com/docs/\">";
const std::string kStyles = std::string(pagemarkup::kChangedStyle) + std::string(pagemarkup::kRemovedStyle);
const std::string kOpen = "<div class=\"hrwick_c\"><HRWICK>";
const std::string kClose = "</HRWICK></div>&nbsp;";

// Marks the text nodes at the given indexes changed, as the differ's plain mode would.
void markChanged(PageParser& parser, const std::set<size_t>& indexes)
{
    std::vector<std::string> lines = textPage(parser);
    for (size_t i : indexes) {
        ASSERT_LT(i, lines.size());
        // The prefix only makes the line differ from the node's text. It does not reach the page,
        // because render leaves the showing of removed text off and updateText then just sets the
        // mark.
        lines[i] = "CHANGED:" + lines[i];
    }
    ASSERT_TRUE(parser.updateText(lines));
}

// The parse is checked with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that
// returns a value. With no indexes given, the lines go back unaltered and nothing is marked.
std::string render(const std::string& html, const std::set<size_t>& changed = {}, const std::string& encoding = "")
{
    PageParser parser;
    EXPECT_TRUE(parser.parseText(html, kUrl, encoding));
    markChanged(parser, changed);
    return rawPage(parser);
}

} // namespace

TEST(PageOutputTest, ChangeRunSpansInlineTagsButNotBlocks)
{
    // Texts: 0 "one", 1 "two", 2 "three".
    const std::string inBold = render("<html><body>one<b>two</b>three</body></html>", {0, 1});
    EXPECT_NE(inBold.find("<body>" + kOpen + "one<b>two" + kClose + "</b>three"), std::string::npos) << inBold;
    // Two changed texts share a single run: it opens before one, passes over the b tag and closes
    // right after two, the last changed text.
    EXPECT_EQ(countOf(inBold, kOpen), 1u);
    expectWellFormed(inBold, false);

    // A p is a block, so the run ends before it and a new one opens inside it, giving each text
    // its own pair of marks.
    const std::string inPara = render("<html><body>one<p>two</p>three</body></html>", {0, 1});
    EXPECT_NE(inPara.find(kOpen + "one" + kClose + "<p>" + kOpen + "two" + kClose + "</p>three"), std::string::npos)
        << inPara;
    expectWellFormed(inPara, false);
}

TEST(PageOutputTest, RunClosesBeforeCommentAndAtTheEndOfAFragment)
{
    // The run is closed ahead of the comment, which therefore stays outside the marks.
    const std::string comment = render("<html><body>one<!-- note -->two</body></html>", {0});
    EXPECT_NE(comment.find(kOpen + "one" + kClose + "<!-- note -->two"), std::string::npos) << comment;

    // A fragment ending in changed text: the marker is still closed.
    const std::string fragment = render("<!DOCTYPE HTML><p>one", {0});
    // No node follows the text, so the end of the page has to close the run. Comparing the whole
    // page also shows that a fragment gets neither base nor styles.
    EXPECT_EQ(fragment, "<!DOCTYPE HTML><p>" + kOpen + "one" + kClose) << fragment;
    expectWellFormed(fragment, false);
}

TEST(PageOutputTest, ShowRemovedTextWritesNoRunMarkupButCountsRuns)
{
    PageParser parser;
    parser.setShowRemovedText(true);
    ASSERT_TRUE(parser.parseText("<html><body>alpha beta<p>gamma</p></body></html>", kUrl, ""));
    std::vector<std::string> lines = textPage(parser);
    ASSERT_EQ(lines.size(), 2u);
    // The line arrives with the marks already in it, one for changed and one for removed text.
    // Both kinds end with the same closing mark.
    lines[0] = "alpha " + kOpen + "beta" + kClose + "<div class=\"hrwick_r\"><HRWICK>delta" + kClose;
    lines[1] = "<b>gamma</b>"; // a changed text that holds markup of its own
    ASSERT_TRUE(parser.updateText(lines));
    const std::string page = rawPage(parser);
    // The marks from the line come through as markup, whereas the b tags of the second line are
    // escaped. No marks are put around gamma, although its line changed.
    EXPECT_NE(page.find("<body>alpha " + kOpen + "beta" + kClose + "<div class=\"hrwick_r\"><HRWICK>delta" + kClose
                        + "<p>&lt;b&gt;gamma&lt;/b&gt;</p>"),
              std::string::npos)
        << page;
    EXPECT_EQ(parser.getChangeCount(), 2);
    expectWellFormed(page, false);
}

TEST(PageOutputTest, DifferMarksInTextAreBalancedWhateverTheTextHolds)
{
    PageParser parser;
    parser.setShowRemovedText(true);
    ASSERT_TRUE(parser.parseText("<html><body>x</body></html>", kUrl, ""));
    std::vector<std::string> lines = textPage(parser);
    // The page text itself spells a closing mark, and the last mark is left open.
    lines[0] = "</HRWICK></div>&nbsp; " + kOpen + "a " + kOpen + "b";
    ASSERT_TRUE(parser.updateText(lines));
    const std::string page = rawPage(parser);
    // The first closing mark has no open one before it and is escaped. The next opening mark is
    // kept, and the one after it is escaped because a mark is already open. The missing closing
    // mark is added after b, which leaves exactly one balanced pair.
    EXPECT_NE(page.find("&lt;/HRWICK&gt;&lt;/div&gt;&nbsp; " + kOpen + "a &lt;div class=\"hrwick_c\"&gt;&lt;HRWICK&gt;b"
                        + kClose),
              std::string::npos)
        << page;
    expectWellFormed(page, false);
}

TEST(PageOutputTest, BaseMarkerPlacement)
{
    struct Case {
        const char* name;
        std::string html;
        std::string expected;
    };
    // This declaration is expected because the cases are rendered with the encoding utf-8; tests
    // that pass no encoding do not get it.
    const std::string charset = "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">";
    // In a page with a head the base and styles go right behind the head tag and the charset
    // before its end. Without one, a HEAD pair is written around base and charset, with the styles
    // after it. A fragment comes out unaltered.
    const Case cases[] = {
        {"head", "<html><head><title>t</title></head><body>x</body></html>",
         "<html><head>" + kBase + kStyles + "<title>t</title>" + charset + "</head><body>x</body></html>"},
        {"no head", "<html><body>x</body></html>",
         "<html><HEAD>" + kBase + charset + "</HEAD>" + kStyles + "<body>x</body></html>"},
        {"title first", "<html><title>t</title><body>x</body></html>",
         "<html><title><HEAD>" + kBase + charset + "</HEAD>" + kStyles + "t</title><body>x</body></html>"},
        // The page's own base stays; only the styles go to the marker (the charset is declared
        // at the end of the head).
        {"own base", "<html><head><base href=\"http://other/\"></head><body>x</body></html>",
         "<html><head>" + kStyles + "<base href=\"http://other/\">" + charset + "</head><body>x</body></html>"},
        {"own base, no head", "<html><base href=\"http://other/\"><body>x</body></html>",
         "<html><base href=\"http://other/\">" + charset + kStyles + "<body>x</body></html>"},
        {"fragment", "<!DOCTYPE HTML><p>x</p>", "<!DOCTYPE HTML><p>x</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the complete page, not a part of it, also catches a piece written twice or in
        // a second place.
        EXPECT_EQ(render(c.html, {}, "utf-8"), c.expected);
    }
}

TEST(PageOutputTest, ScriptRemoval)
{
    struct Case {
        const char* name;
        bool all;
        bool byKeyword;
        std::string html;
        std::string body;
    };
    const std::string removed(pagemarkup::kScriptRemoved);
    // In the second case %54 is decoded to T, so the address contains Tracker and matches the
    // keyword regardless of case. Script addresses are checked even with keyword mode off, but the
    // text of inline scripts only with it on, which is why tracker() stays there and goes in the
    // third case.
    const Case cases[] = {
        {"all", true, false, "<html><body>a<script src=\"x.js\"></script>b<script>var t=1;</script>c</body></html>",
         "<body>a" + removed + "b" + removed + "c</body>"},
        {"src keyword, keyword mode off", false, false,
         "<html><body><script src=\"http://ads.example.com/%54racker.js\"></script><script>tracker()</script></body></html>",
         "<body>" + removed + "<script>tracker()</script></body>"},
        {"inline keyword", false, true, "<html><body><script>Tracker();</script><script>other()</script></body></html>",
         "<body>" + removed + "<script>other()</script></body>"},
        {"event handlers go with all scripts", true, false, "<html><body><p onclick=\"go()\" id=a>x</p></body></html>",
         "<body><p id=a>x</p></body>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageParser parser;
        parser.setRemoveJavascriptAll(c.all);
        parser.setRemoveJavascriptByKeyword(c.byKeyword);
        // Keywords stand one to a line. The empty lines at both ends must not count as keywords:
        // an empty one would be found in every script, yet other() has to stay.
        parser.setJavascriptKeywords("\ntracker\n");
        ASSERT_TRUE(parser.parseText(c.html, kUrl, ""));
        const std::string page = rawPage(parser);
        EXPECT_NE(page.find(c.body), std::string::npos) << page;
        if (c.all)
            expectWellFormed(page, true);
    }
}

TEST(PageOutputTest, HeadScriptThatUsesTheHeadMovesTheBaseMarker)
{
    const std::string page = render(
        "<html><head><script>document.getElementsByTagName('head')[0].appendChild(x);</script><title>t</title></head>"
        "<body>b</body></html>");
    // The marker taken out of the head is put back as a fake head right after the script.
    EXPECT_NE(page.find("<html><head><script>document.getElementsByTagName('head')[0].appendChild(x);</script><HEAD>"
                        + kBase + "</HEAD>" + kStyles + "<title>t</title>"),
              std::string::npos)
        << page;
    // Exactly one base proves that the marker was moved and not copied.
    EXPECT_EQ(countOf(page, "<BASE HREF="), 1u);
}

TEST(PageOutputTest, TagTextOfAttributes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // A closing slash is not written back: img gets an end tag instead, while br gets none. Values
    // keep the quotes they came with, so one that holds a double quote stays in single quotes. An
    // empty value keeps its pair of quotes, and an attribute with no value, such as checked, stays
    // bare.
    const Case cases[] = {
        {"<img src=\"a.png\"/>", "<img src=\"a.png\"></img>"},
        {"<br/>", "<br>"},
        {"<input type=checkbox checked>", "<input type=checkbox checked>"},
        {"<script defer src=\"a.js\"></script>", "<script defer src=\"a.js\"></script>"},
        {"<img alt=\"\" src=\"a.png\">", "<img alt=\"\" src=\"a.png\">"},
        {"<a title='say \"hi\"' href=x>", "<a title='say \"hi\"' href=x>"},
        {"<p title=\"it's\">", "<p title=\"it's\">"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The leading doctype makes this a fragment, so no base or styles are added and the page
        // can be compared exactly. The z shows that the text after the tag is still written.
        const std::string page = render("<!DOCTYPE HTML>" + c.in + "z");
        EXPECT_EQ(page, "<!DOCTYPE HTML>" + c.out + "z");
    }
}

TEST(PageOutputTest, EscapedMarkupInTextStaysText)
{
    // Removing all scripts acts on script tags, and this one is only escaped text, so both
    // settings must give the same page.
    for (bool removeAll : {false, true}) {
        SCOPED_TRACE(removeAll);
        PageParser parser;
        parser.setRemoveJavascriptAll(removeAll);
        ASSERT_TRUE(parser.parseText("<html><body><p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more</p></body></html>",
                                     kUrl, ""));
        EXPECT_EQ(textPage(parser)[0], "&lt;script&gt;alert(1)&lt;/script&gt; &amp; more");
        const std::string page = rawPage(parser);
        EXPECT_NE(page.find("<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more</p>"), std::string::npos) << page;
        expectWellFormed(page, true);
    }
}

TEST(PageOutputTest, DetectPageType)
{
    struct Case {
        std::string text;
        TPageType type;
    };
    // A feed tag wins over an rss tag inside it, but only in an XML page: after an HTML doctype
    // the same tag gives ptUnknown. XML with none of the known feed tags is plain ptXML.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><feed><rss>x</rss></feed>", ptATOM},
        {"<!DOCTYPE HTML><feed>x</feed>", ptUnknown},
        {"<?xml version=\"1.0\"?><rss><channel>x</channel></rss>", ptRSS},
        {"<html><body>x</body></html>", ptHTML},
        {"<?xml version=\"1.0\"?><rdf:RDF><item>x</item></rdf:RDF>", ptRDF},
        {"<?xml version=\"1.0\"?><list><item>x</item></list>", ptXML},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PageParser parser;
        ASSERT_TRUE(parser.parseText(c.text, kUrl, ""));
        EXPECT_EQ(parser.detectPageType(), c.type);
    }
}

TEST(PageOutputTest, UnknownSaveFileTypeWarnsAndWritesTheRawPage)
{
    platform::RecordingMessageSink sink;
    // Messages go to the recording sink while this object lives. It is declared after the sink and
    // so is destroyed first, never leaving a pointer to a dead one.
    platform::ScopedMessageSink scoped(&sink);
    PageParser parser;
    ASSERT_TRUE(parser.parseText("<html><body>x</body></html>", kUrl, ""));
    std::vector<std::string> list;
    // The value 7 is no known save type, yet the call succeeds: it reports one message and puts
    // the whole raw page into the list as a single entry.
    EXPECT_TRUE(parser.getNewPage(list, 7));
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text, "Unknown saveFileType passed to getNewPage");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], rawPage(parser));
}
