// Written pages in front of hostile input: live script with all scripts removed, page text that
// looks like a change mark, escaped text, marks in text-only elements, style contents, marker
// elements in comments, and a page compared with itself.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PageParserTestSupport.h"
#include "app/page/PageCharset.h"
#include "app/page/PageComparison.h"
#include "app/page/PageMarkup.h"
#include "app/page/PageParser.h"
#include "app/page/TQNCommon.h"
#include "app/util/TextUtils.h"

namespace {

using pagetest::countOf;

// The directory part matters to the link test, where relative addresses resolve against /docs/.
const std::string kUrl = "http://x.test/docs/page.html";

// Runs a full comparison and returns the written page; a caller that also needs the counters or
// the title passes out. Both revisions are declared as UTF-8.
std::string compared(const std::string& oldPage, const std::string& newPage, PageAnalysisOptions options,
                     PageComparisonResult* out = nullptr)
{
    PageComparisonResult result;
    const PageRevision oldRevision{oldPage, "utf-8"};
    std::string error;
    // An EXPECT and not an ASSERT, because the fatal form works only in functions that return
    // void. After a failure the test goes on with whatever page the result holds.
    EXPECT_TRUE(comparePageRevisions(kUrl, PageRevision{newPage, "utf-8"}, &oldRevision, options, result, &error))
        << error;
    if (out)
        *out = result;
    return result.page;
}

// What a browser would run in the written page: script elements and attributes that run script,
// found by reading the page back with the tokenizer.
std::vector<std::string> liveScripts(const std::string& page)
{
    PageParser reader;
    reader.parseMarkupFragment(page);
    std::vector<std::string> found;
    for (const TQNCommon* node : reader.nodes()) {
        if (!node || node->kind != TQNKind::Tag)
            continue;
        // The cast is valid only because the kind was checked just above.
        const auto& tag = static_cast<const TQNTag&>(*node);
        const std::string name = toLowerAscii(tag.tag);
        if (name == "script")
            found.push_back("<" + name + ">");
        for (const TQNAttribute& attr : tag.attributes) {
            // The decision is left to pagemarkup::isLiveScriptAttribute. What these tests regard
            // as live therefore follows that function, and one tag can add several entries.
            if (pagemarkup::isLiveScriptAttribute(attr))
                found.push_back(attr.name.str() + "=" + attr.value);
        }
    }
    return found;
}

struct HostileCase {
    const char* name;
    std::string page;
};

// Each page needs at least one item that liveScripts() reports, since the run with scripts kept
// expects a non-empty result. In "encoded scheme" the references decode to the javascript scheme
// with a tab inside, which browsers drop from a URL; the second link has a leading space and mixed
// case instead.
const HostileCase kHostileHtml[] = {
    {"javascript link", "<html><body><a href=\"javascript:alert(1)\" onclick=\"alert(2)\">x</a></body></html>"},
    {"image onerror", "<html><body><img src=x onerror=alert(3)></body></html>"},
    {"iframe srcdoc", "<html><body><iframe srcdoc=\"&lt;script&gt;alert(4)&lt;/script&gt;\"></iframe></body></html>"},
    {"encoded scheme", "<html><body><a href=\"&#106;ava&#x09;script&colon;alert(5)\">x</a>"
                       "<a href=\" JaVaScRiPt:alert(6)\">y</a></body></html>"},
    {"vbscript form", "<html><body><form action=\"vbscript:msgbox(7)\"><button formaction=\"javascript:x()\">b</button>"
                      "</form></body></html>"},
    {"data html", "<html><body><iframe src=\"data:text/html,&lt;script&gt;alert(8)&lt;/script&gt;\"></iframe>"
                  "<object data=\"data:image/svg+xml;base64,PHN2Zz4=\"></object></body></html>"},
    {"svg handlers", "<html><body><svg onload=alert(9)><a xlink:href=\"javascript:alert(10)\">z</a></svg></body></html>"},
};

TEST(PageHostileOutputTest, RemoveAllScriptsLeavesNothingThatRuns)
{
    for (const HostileCase& c : kHostileHtml) {
        // The run with the setting off is the control. It proves that the script survives the
        // comparison otherwise, so an empty result in the first run is the work of the setting.
        for (bool removeAll : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (removeAll ? " removed" : " kept"));
            PageAnalysisOptions options;
            options.removeJavascriptAll = removeAll;
            // Old and new page are the same, so no change marks mix with the output under test.
            const std::string page = compared(c.page, c.page, options);
            const std::vector<std::string> live = liveScripts(page);
            if (removeAll)
                EXPECT_TRUE(live.empty()) << live.front() << "\n" << page;
            else
                EXPECT_FALSE(live.empty()) << page; // the filter belongs to the setting alone
        }
    }
}

TEST(PageHostileOutputTest, RemoveAllScriptsFiltersFeedBodies)
{
    // The description holds escaped HTML: its tags become markup only once the feed text has been
    // decoded. A filter that looked at the feed's own tags alone would miss them.
    const std::string feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title><item><title>I</title>"
        "<description>&lt;a href=\"javascript:alert(1)\" onclick=\"alert(2)\"&gt;go&lt;/a&gt; "
        "&lt;img src=x onerror=alert(3)&gt; &lt;script&gt;alert(4)&lt;/script&gt;"
        "&lt;iframe srcdoc=\"x\"&gt;&lt;/iframe&gt;</description></item></channel></rss>";
    for (bool removeAll : {true, false}) {
        SCOPED_TRACE(removeAll);
        PageAnalysisOptions options;
        options.removeJavascriptAll = removeAll;
        const std::string page = compared(feed, feed, options);
        // Without this check the removal run could pass for the wrong reason: a body left as
        // escaped text has no tags, so nothing in it would be live.
        EXPECT_NE(page.find("go</a>"), std::string::npos) << page; // the body is still markup
        const std::vector<std::string> live = liveScripts(page);
        // With scripts kept, the body offers five candidates: the href, the onclick, the onerror,
        // the script element and the srcdoc. At least three have to be read back.
        if (removeAll)
            EXPECT_TRUE(live.empty()) << live.front() << "\n" << page;
        else
            EXPECT_GE(live.size(), 3u) << page;
    }
}

TEST(PageHostileOutputTest, StyleContentsCannotOpenATag)
{
    PageAnalysisOptions options;
    options.removeJavascriptAll = true;
    // Inside svg an HTML parser reads style as an ordinary element, so a script tag in it would
    // open a real script. The second style covers the old habit of wrapping the rules in a
    // comment.
    const std::string source = "<html><body><svg><style><script>alert(7)</script> a::after{content:\"<\"}</style>"
                               "</svg><style><!-- p{color:red} --></style></body></html>";
    const std::string page = compared(source, source, options);
    for (size_t open = page.find("<style>"); open != std::string::npos; open = page.find("<style>", open + 1)) {
        const size_t close = page.find("</style>", open);
        // Has to be fatal: with no closing tag the length computed below would be meaningless.
        ASSERT_NE(close, std::string::npos);
        // The opening tag is 7 characters long, so the piece examined starts right behind it and
        // ends before the closing tag.
        EXPECT_EQ(page.substr(open + 7, close - open - 7).find('<'), std::string::npos) << page;
    }
    // The less-than sign of the CSS string survives as the escape \3c. The space after it ends the
    // hex digits; without it a following digit or a letter from a to f would be read as part of
    // the number.
    EXPECT_NE(page.find("content:\"\\3c \""), std::string::npos) << page;
    EXPECT_EQ(toLowerAscii(page).find("<script"), std::string::npos) << page;
}

TEST(PageHostileOutputTest, PageTextNeverPassesForAMark)
{
    // Escaped page text that reads exactly like a change mark once decoded.
    const std::string fake = "&lt;div class=\"hrwick_c\"&gt;&lt;HRWICK&gt;fake&lt;/HRWICK&gt;&lt;/div&gt;";
    // The pages of each case differ in one word, "one" against "two", and the mark lookalikes come
    // in three forms: escaped in HTML, bare in plain text, and as real elements that also appear
    // in a comment and a doctype.
    struct Case {
        const char* name;
        std::string oldPage, newPage;
    } cases[] = {
        {"html", "<html><body><p>" + fake + "</p><p>one</p></body></html>",
         "<html><body><p>" + fake + "</p><p>two</p></body></html>"},
        {"plain text", "<div class=\"hrwick_c\"><HRWICK>fake</HRWICK></div>\none\n",
         "<div class=\"hrwick_c\"><HRWICK>fake</HRWICK></div>\ntwo\n"},
        {"page markers", "<html><body><HRWICK>a</HRWICK><!-- <HRWICK> --><p>one</p></body></html>",
         "<html><body><HRWICK>a</HRWICK><!-- <HRWICK> --><!DOCTYPE x <HRWICK>><p>two</p></body></html>"},
    };
    for (const Case& c : cases) {
        for (bool showRemoved : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (showRemoved ? " show removed" : " plain"));
            PageAnalysisOptions options;
            options.showRemovedText = showRemoved;
            PageComparisonResult result;
            const std::string page = compared(c.oldPage, c.newPage, options, &result);
            // "one" and "two" share no word, so the lines are not paired. Show-removed mode counts
            // the added and the removed line; plain mode counts only the added one here.
            EXPECT_EQ(result.changesFound, showRemoved ? 2 : 1);
            // Only the differ's marks: one run for the added word, one for the removed one.
            EXPECT_EQ(countOf(page, "<HRWICK>"), showRemoved ? 2u : 1u) << page;
            EXPECT_EQ(countOf(page, "</HRWICK>"), countOf(page, "<HRWICK>")) << page;
        }
    }
}

// A kept script is written as the page has it, except the page's own marker elements (and the
// style placeholders, which begin the same way): those could pass for change marks.
TEST(PageHostileOutputTest, KeptScriptsPassNoMark)
{
    // Only the less-than sign that begins a marker is escaped, in any letter case and also with a
    // space before the closing bracket. The last case shows that other comparisons and tags in a
    // script stay untouched.
    struct Case {
        const char* script; // the contents of a script element of the page
        const char* out;    // the contents as written
    } cases[] = {
        {"x='<HRWICK>'", "x='&lt;HRWICK>'"},
        {"x='</HRWICK>'", "x='&lt;/HRWICK>'"},
        {"x='<hrwick>'+'</Hrwick >'", "x='&lt;hrwick>'+'&lt;/Hrwick >'"},
        {"<HRWICK>", "&lt;HRWICK>"},
        {"y='<HRWICK_CSS_PLACEHOLDER>'", "y='&lt;HRWICK_CSS_PLACEHOLDER>'"},
        {"if (a<b && c>d) { x='<b>' }", "if (a<b && c>d) { x='<b>' }"},
    };
    for (const Case& c : cases) {
        for (bool showRemoved : {true, false}) {
            SCOPED_TRACE(std::string(c.script) + (showRemoved ? " show removed" : " plain"));
            PageAnalysisOptions options;
            options.showRemovedText = showRemoved;
            // The keyword filter is switched off so that the script is certain to reach the
            // output, where its contents can be checked.
            options.removeJavascriptByKeyword = false;
            // The script is the same on both sides. The marks counted below can therefore come
            // only from the changed paragraph.
            const std::string head = std::string("<html><body><script>") + c.script + "</script><p>";
            PageComparisonResult result;
            const std::string page = compared(head + "one</p></body></html>", head + "two</p></body></html>",
                                              options, &result);
            EXPECT_NE(page.find(std::string("<script>") + c.out + "</script>"), std::string::npos) << page;
            pagetest::expectWellFormed(page, false);
            EXPECT_EQ(countOf(page, "<HRWICK>"), showRemoved ? 2u : 1u) << page;
        }
    }
}

TEST(PageHostileOutputTest, EscapedTextShowsWhatTheAuthorWrote)
{
    // Text is decoded and escaped again on writing. Numeric references to angle brackets come out
    // in their named form, known names such as copy stay as they are, and an ampersand that starts
    // no valid reference is escaped. Text that was escaped twice stays escaped twice, or it would
    // turn into markup for the reader.
    struct Case {
        const char* written; // in a paragraph of the page
        const char* out;     // in the paragraph of the written page
    } cases[] = {
        {"&amp;lt;b&amp;gt;", "&amp;lt;b&amp;gt;"},
        {"&amp;copy; 2026", "&amp;copy; 2026"},
        {"&copy; &eacute;", "&copy; &eacute;"},
        {"a & b &c; &#;", "a &amp; b &amp;c; &amp;#;"},
        {"&lt;i&gt;", "&lt;i&gt;"},
        {"&#60;i&#62;", "&lt;i&gt;"},
        {"x > y", "x &gt; y"},
        {"&#159; &#x9F;", "\xC5\xB8 \xC5\xB8"}, // the top of the Windows-1252 range
        {"&#xD800;", "&amp;#xD800;"},           // a surrogate names no character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        PageParser parser;
        ASSERT_TRUE(parser.parseText(std::string("<html><body><p>") + c.written + "</p></body></html>", kUrl, ""));
        // Writes the parsed page without any comparison, so only parsing and escaping are tested.
        const std::string page = pagetest::rawPage(parser);
        EXPECT_NE(page.find(std::string("<p>") + c.out + "</p>"), std::string::npos) << page;
    }
}

TEST(PageHostileOutputTest, TextOnlyElementsGetNoMarksAndTheTitleIsDecoded)
{
    // Title, textarea and option hold text only: a browser would show a mark inside them as
    // characters or drop it. The equal paragraph gives the page ordinary text outside them.
    const std::string before = "<html><head><title>Old &#8212; news</title></head><body><textarea>one</textarea>"
                               "<select><option>red</option></select><p>same</p></body></html>";
    const std::string after = "<html><head><title>New &#8212; news &amp; more</title></head><body>"
                              "<textarea>two</textarea><select><option>blue</option></select><p>same</p></body></html>";
    for (bool showRemoved : {true, false}) {
        SCOPED_TRACE(showRemoved);
        PageAnalysisOptions options;
        options.showRemovedText = showRemoved;
        PageComparisonResult result;
        const std::string page = compared(before, after, options, &result);
        // The three texts did change, so the missing marks below are not just the result of an
        // empty comparison.
        EXPECT_GT(result.changesFound, 0);
        // Removed words may follow in the next text outside (show-removed mode), never inside.
        for (const char* name : {"title", "textarea", "option"}) {
            const size_t open = page.find(std::string("<") + name + ">");
            const size_t close = page.find(std::string("</") + name + ">", open);
            // Covers a missing opening tag too: open is then npos, and a search from there finds
            // nothing.
            ASSERT_NE(close, std::string::npos) << name;
            EXPECT_EQ(page.substr(open, close - open).find("HRWICK"), std::string::npos) << page;
        }
        EXPECT_NE(page.find("<textarea>two</textarea>"), std::string::npos) << page;
        EXPECT_NE(page.find("<option>blue</option>"), std::string::npos) << page;
        // The title is handed out as plain text of the new page: the dash reference has become its
        // UTF-8 bytes and the ampersand is bare.
        EXPECT_EQ(result.title, "New \xE2\x80\x94 news & more");
    }
}

TEST(PageHostileOutputTest, FollowedLinksResolveAgainstThePage)
{
    PageParser parser;
    parser.setFollowLinks(3);
    parser.setFollowLinksMaxDepth(2);
    parser.setFollowLinksPageTypes("/ .html");
    // Six links give four results. "#sec" and "page.html#top" lead back to the page itself and are
    // left out. "?p=2" keeps the path and sets the query, the address with two slashes takes over
    // the scheme, "../up.html" climbs out of /docs/, and the last link loses its fragment.
    ASSERT_TRUE(parser.parseText("<html><body><a href=\"#sec\">a</a><a href=\"?p=2\">b</a>"
                                 "<a href=\"//cdn.x.test/x.html\">c</a><a href=\"../up.html\">d</a>"
                                 "<a href=\"page.html#top\">e</a><a href=\"sub/next.html#n\">f</a></body></html>",
                                 kUrl, ""));
    std::vector<std::string> links;
    parser.getLinks(&links);
    const std::vector<std::string> expected = {"http://x.test/docs/page.html?p=2", "http://cdn.x.test/x.html",
                                               "http://x.test/up.html", "http://x.test/docs/sub/next.html"};
    EXPECT_EQ(links, expected);
}

TEST(PageHostileOutputTest, APageComparedWithItselfHasNoChange)
{
    std::vector<std::string> pages;
    for (const HostileCase& c : kHostileHtml)
        pages.push_back(c.page);
    // Marker lookalikes in text, in a comment and, as a stray closing tag, in a style. The two
    // pages added after it do the same for plain text and try doubly escaped text in a feed.
    pages.push_back("<html><body><p>&lt;div class=\"hrwick_c\"&gt;&lt;HRWICK&gt;x</p><!-- <HRWICK> -->"
                    "<style>a{}</HRWICK></style><title>t</title></body></html>");
    pages.push_back("plain <HRWICK> text & more\n</HRWICK>\n");
    pages.push_back("<?xml version=\"1.0\"?><feed><title>f</title><entry><title>e &amp;lt;</title>"
                    "<content>&lt;b&gt;x&lt;/b&gt;</content></entry></feed>");
    for (const std::string& source : pages) {
        for (bool showRemoved : {true, false}) {
            SCOPED_TRACE(source);
            PageAnalysisOptions options;
            options.showRemovedText = showRemoved;
            PageComparisonResult result;
            const std::string page = compared(source, source, options, &result);
            EXPECT_EQ(result.changesFound, 0);
            EXPECT_EQ(result.removedFound, 0);
            // With no change found the differ has nothing to mark. A marker in the output could
            // only be the page's own, written without escaping.
            EXPECT_EQ(page.find("<HRWICK>"), std::string::npos) << page;
            EXPECT_EQ(page.find("</HRWICK>"), std::string::npos) << page;
            EXPECT_TRUE(isWellFormedUtf8(page));
        }
    }
}

TEST(PageHostileOutputTest, ConvertedTextIsAlwaysValidUtf8)
{
    // UCS-4 big-endian: "a", a value past U+10FFFF, U+00E9.
    const std::string ucs4("\x00\x00\x00\x61\x7F\xFF\xFF\xFF\x00\x00\x00\xE9", 12);
    // The source was built with an explicit length of 12 because it contains zero bytes; a plain C
    // string would end at the first one.
    const PageCharsetConversion converted = convertPageToUtf8(ucs4, "UCS-4");
    EXPECT_TRUE(isWellFormedUtf8(converted.text));
    EXPECT_EQ(converted.text.front(), 'a');
    // These two bytes are U+00E9 in UTF-8. Finding them shows that the conversion went on after
    // the value it could not represent.
    EXPECT_NE(converted.text.find("\xC3\xA9"), std::string::npos);
    // The loss has to be reported as well: the value beyond the Unicode range was replaced, not
    // dropped in silence.
    EXPECT_GT(converted.replacedBytes, 0u);
}

} // namespace
