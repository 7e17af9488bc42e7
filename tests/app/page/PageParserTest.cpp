// The parse driver: page and server roots, document kind, preparation of plain text, binary
// pages, the title and the settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageParserTestSupport.h"
#include "app/page/PageCharset.h"
#include "app/page/PageParser.h"
#include "common/SmallBinaries.h"

using pagetest::rawPage;
using pagetest::textPage;

// In these cases the document root loses the last path segment and the query and ends without a
// slash, while the server root has a slash only when the page lies in a directory below the host.
// So /a/b/page.html?x=1 gives the host plus /a/b and the host plus a slash, but /page.html gives
// the bare host for both.
TEST(PageParserTest, RootsFromTheUrl)
{
    struct Case {
        const char* url;
        const char* documentRoot;
        const char* serverRoot;
    };
    const Case cases[] = {
        {"http://example.com", "http://example.com", "http://example.com"},
        {"http://example.com/a/b/page.html?x=1", "http://example.com/a/b", "http://example.com/"},
        {"https://example.com/dir/", "https://example.com/dir", "https://example.com/"},
        {"http://example.com/page.html", "http://example.com", "http://example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        PageParser parser;
        ASSERT_TRUE(parser.parseText("<html><body>x</body></html>", c.url, ""));
        EXPECT_EQ(parser.getDocumentRoot(), c.documentRoot);
        EXPECT_EQ(parser.getServerRoot(), c.serverRoot);
    }
}

TEST(PageParserTest, DocumentKindDecidesThePreparation)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> texts; // the text page afterwards
    };
    // Eight blanks put the doctype's opening bracket at the ninth character, where it still marks
    // HTML; nine blanks push it to the tenth, and the whole input, blanks included, comes back
    // escaped as one text. In the ampersand case the repeated "amp;" shrinks to a single one and
    // the apostrophe reference becomes the character, while the less-than sign stays escaped.
    const Case cases[] = {
        {"doctype within the first nine", "        <!DOCTYPE HTML><p>a &lt; b</p>", {"a &lt; b"}},
        // Not a marker at the tenth character: the page is plain text, shown as written.
        {"doctype at the tenth", "         <!DOCTYPE HTML><p>a</p>", {"         &lt;!DOCTYPE HTML&gt;&lt;p&gt;a&lt;/p&gt;"}},
        {"mixed-case html is no marker", "<Html><p>a</p></Html>", {"&lt;Html&gt;&lt;p&gt;a&lt;/p&gt;&lt;/Html&gt;"}},
        {"escaped ampersands collapse", "<html>&amp;amp;amp;lt;x&apos;</html>", {"&amp;lt;x'"}},
        {"body without html", "<body>one&apos;s</body>", {"one's"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageParser parser;
        ASSERT_TRUE(parser.parseText(c.text, "http://example.com/", ""));
        EXPECT_EQ(textPage(parser), c.texts);
    }
}

TEST(PageParserTest, PlainTextIsWrappedEscapedAndBrokenIntoLines)
{
    PageParser parser;
    ASSERT_TRUE(parser.parseText("first <b>line</b>\r\nsecond & third\nlast\r", "http://example.com/notes.txt", "utf-8"));
    const std::string page = rawPage(parser);
    // "\r\n", "\n" and the lone "\r" at the end each give exactly one break; taking "\r\n" as two
    // endings would show an empty line that the text does not have.
    EXPECT_NE(page.find("<BODY>first &lt;b&gt;line&lt;/b&gt;<BR>second &amp; third<BR>last<BR></BODY></HTML>"),
              std::string::npos)
        << page;
    // The base is the directory of the page, without notes.txt, so that relative addresses resolve
    // as they would on the server.
    EXPECT_NE(page.find("<BASE HREF=\"http://example.com/\">"), std::string::npos) << page;
    EXPECT_NE(page.find("charset=utf-8"), std::string::npos) << page;
    pagetest::expectWellFormed(page, true);
}

// The limit lies between ten and eleven: ten undecodable bytes are still text, an eleventh makes
// parseText return false. Replacement characters already in the text count the same way, twenty
// \x01 bytes do not count, and a body tag lets even twenty bad bytes through.
TEST(PageParserTest, BinaryOnlyByNulOrUndecodableBytes)
{
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
    };
    // Nine letters of two bytes each, so the first case holds 36 bytes above 0x7F. They decode, so
    // they must not count towards the limit, which they would far exceed.
    const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80"; // "Привет мир"
    // The zero bytes are built from a count, because a string made from a plain literal would end
    // at the first of them.
    const Case cases[] = {
        {"utf-8 text", cyrillic + " " + cyrillic, true},
        {"ten bad bytes", "text" + std::string(10, '\xFF'), true},
        {"eleven bad bytes", "text" + std::string(11, '\xFF'), false},
        {"nul bytes", std::string("GIF89a") + std::string(12, '\0') + "x", false},
        {"replacement characters", "x" + [] { std::string s; for (int i = 0; i < 11; ++i) s += "\xEF\xBF\xBD"; return s; }(), false},
        {"control bytes are text", std::string(20, '\x01'), true},
        {"binary with a body is parsed", "<body>" + std::string(20, '\xFF'), true},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageParser parser;
        EXPECT_EQ(parser.parseText(c.text, "http://example.com/", ""), c.parsed);
        // A refused text, the empty one included, must leave no nodes behind for a caller to walk.
        if (!c.parsed) {
            EXPECT_TRUE(parser.nodes().empty());
        }
    }
}

// The replacement characters that the caller says stand for zero bytes of a text are no sign of a
// binary file; the others still count, as do the raw NUL bytes of a text.
TEST(PageParserTest, ReplacementsOfZeroBytesOfATextAreNoSignOfABinary)
{
    struct Case {
        const char* name;
        std::string text;
        // How many of the replacement characters in the text stand for zero bytes; the parser
        // leaves that many out of its count.
        size_t zeroCharacters;
        bool parsed;
    };
    // Gives n characters of three bytes each. The parser counts characters here, so 16 of them
    // weigh 16 and not 48.
    auto fffd = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "\xEF\xBF\xBD";
        return s;
    };
    const std::string status = "Unit 4 status\r\nTemperature: 21 C\r\n";
    // The limit of ten applies to what is left after the discount: 16 + 10 - 16 = 10 is text,
    // while 16 + 11 - 16 = 11 and 27 - 16 = 11 are binary. With a discount of 0 all 16 count, and
    // raw NUL bytes are not covered by the discount.
    const Case cases[] = {
        {"padded with zero bytes", status + fffd(16), 16, true},
        {"zero bytes and ten bad bytes", status + fffd(16) + std::string(10, '\xFF'), 16, true},
        {"zero bytes and eleven bad bytes", status + fffd(16) + std::string(11, '\xFF'), 16, false},
        {"zero bytes and eleven undecodable characters", status + fffd(27), 16, false},
        {"replacements that are no zero bytes", status + fffd(16), 0, false},
        {"raw NUL bytes still count", status + std::string(16, '\0'), 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageParser parser;
        // Has to be set before parseText, which judges the text as it parses.
        parser.setZeroCharacters(c.zeroCharacters);
        EXPECT_EQ(parser.parseText(c.text, "http://example.com/status.txt", "utf-8"), c.parsed);
        if (c.parsed) {
            EXPECT_NE(pagetest::joined(textPage(parser)).find("Temperature: 21 C"), std::string::npos);
        }
    }
}

// A body read as the check reads it: converted, the zero bytes the conversion counts as a text's
// passed over. Small binaries whose other bytes are nearly all characters in Windows-1252 are still
// binaries; texts padded with zero bytes or holding a stray one are still texts.
TEST(PageParserTest, ZeroBytesOfABinaryKeepItABinary)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        // Not a C string like the other fields, since the bodies hold zero bytes that would cut it
        // short; the s suffix below keeps them for the same reason.
        std::string body;
        const char* declared;
        bool parsed;
    };
    const std::string status = "Unit 4 status\r\nTemperature: 21 C\r\n";
    const Case cases[] = {
        {"png of one pixel", hwtest::onePixelPng(), "", false},
        {"png of 10 x 10 pixels", hwtest::smallPng(), "", false},
        {"gif of one pixel under latin-1", hwtest::onePixelGif(), "iso-8859-1", false},
        {"zeros scattered among characters", hwtest::scatteredZeros(), "", false},
        {"text padded with zero bytes", status + std::string(32, '\0'), "", true},
        {"fields padded with zero bytes", "Pump 1\0\0\0\0\0\0running\0\0\0\r\nPump 2\0\0\0\0\0\0stopped\0\0\0"s, "",
         true},
        {"a stray zero in a json value", "{\"unit\": \"a\0b\"}"s, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion supplies both the text and the number of zero bytes to discount, so the
        // binaries must be refused even after that discount. The parser is told utf-8 whatever the
        // body declared, because the text is converted by then.
        const PageCharsetConversion converted = convertPageToUtf8(c.body, c.declared);
        PageParser parser;
        parser.setZeroCharacters(converted.zeroCharacters);
        EXPECT_EQ(parser.parseText(converted.text, "http://example.com/status.txt", "utf-8"), c.parsed);
        EXPECT_EQ(parser.nodes().empty(), !c.parsed);
    }
}

// A revision already taken as text is read as text: a stored page is not judged again.
TEST(PageParserTest, TheBinaryTestCanBeLeftOut)
{
    // Sixteen replacement characters and no discount set, so this is over the limit of ten and
    // only the switch decides the outcome.
    std::string text = "Unit 4 status\r\n";
    for (int i = 0; i < 16; ++i)
        text += "\xEF\xBF\xBD";
    // The control: a parser left at its defaults refuses this very text, which shows that the
    // switch is what lets the second one read it.
    PageParser judged;
    EXPECT_FALSE(judged.parseText(text, "http://example.com/status.txt", "utf-8"));
    PageParser stored;
    stored.setBinaryTest(false);
    ASSERT_TRUE(stored.parseText(text, "http://example.com/status.txt", "utf-8"));
    EXPECT_NE(pagetest::joined(textPage(stored)).find("Unit 4 status"), std::string::npos);
}

// A feed overrides the setting made before its parse, so a caller has to read getShowRemovedText
// after parsing and cannot rely on the value it passed in.
TEST(PageParserTest, FeedsSwitchShowRemovedTextOff)
{
    PageParser parser;
    parser.setShowRemovedText(true);
    ASSERT_TRUE(parser.parseText("<?xml version=\"1.0\"?><rss><channel><title>t</title></channel></rss>",
                                 "http://example.com/feed", ""));
    EXPECT_FALSE(parser.canShowRemovedText());
    EXPECT_FALSE(parser.getShowRemovedText());
    // The switch stays off for a later HTML parse of the same parser.
    ASSERT_TRUE(parser.parseText("<html><body>x</body></html>", "http://example.com/", ""));
    EXPECT_FALSE(parser.getShowRemovedText());
}

TEST(PageParserTest, TitleIsCutAtWholeCharactersAndTrimmed)
{
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    const std::string e = "\xC3\xA9"; // é, two bytes
    std::string longAccented;
    for (int i = 0; i < 300; ++i)
        longAccented += e;
    // These are 160 characters but 320 bytes: the limit counts characters, so a two-byte letter is
    // not split.
    std::string cut;
    for (int i = 0; i < 160; ++i)
        cut += e;
    // The cut comes before the trimming. In the first case the two leading blanks use up 2 of the
    // 160 characters and are then trimmed off, which leaves 158 letters.
    const Case cases[] = {
        {"ascii", "  " + std::string(300, 'a'), std::string(158, 'a')},
        {"two-byte characters", longAccented, cut},
        {"short", "  Hello \t", "Hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageParser parser;
        ASSERT_TRUE(parser.parseText("<html><head><title>" + c.title + "</title></head><body>x</body></html>",
                                     "http://example.com/", ""));
        EXPECT_EQ(parser.getTitle(), c.expected);
    }
}

TEST(PageParserTest, ScriptKeywordsAreLowerCasedLines)
{
    PageParser parser;
    parser.setRemoveJavascriptByKeyword(true);
    // Mixed case, both kinds of line ending and an empty line in one setting. The empty line must
    // not become a keyword, as an empty string is found in every script and x() would go too.
    parser.setJavascriptKeywords("GoogleAds\r\n\r\nTRACK\n");
    ASSERT_TRUE(parser.parseText("<html><body><script>googleads.show()</script><script>x()</script>"
                                 "<script>track()</script></body></html>",
                                 "http://example.com/", ""));
    const std::string page = rawPage(parser);
    EXPECT_EQ(pagetest::countOf(page, "<!-- Script removed by Harrowick -->"), 2u) << page;
    EXPECT_NE(page.find("<script>x()</script>"), std::string::npos) << page;
}
