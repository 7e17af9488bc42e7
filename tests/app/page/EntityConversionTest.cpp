/*
 * Checks how character references in text become characters and how text is escaped again, mostly
 * with tables of inputs and exact expected bytes. The main table runs XHtmlToHtml and then
 * translateEntities on the same string, so the second result builds on the first. Further tests
 * call the smaller steps directly: one code to its text, decoding by a single prefix, and reading
 * one reference at the start of a string. The rest cover very long chains of references and the
 * decoded and escaped forms of a text.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/page/EntityConversion.h"

namespace {

// One input with its expected value after each of two steps. Where the last two columns differ,
// translateEntities made the change: &amp;amp;amp; is &amp; after the first step and & after the
// second.
struct ConversionCase {
    const char* name;
    const char* input;
    const char* afterXHtml; // after XHtmlToHtml
    const char* afterBoth;  // after XHtmlToHtml and then translateEntities
};

// Numeric references become their UTF-8 characters; unterminated, empty or invalid ones stay as
// written; nothing else is ever removed.
const ConversionCase kCases[] = {
    {"DecimalToCharacter", "caf&#233;", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"HexToCharacter", "caf&#xE9;", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"HexWithCapitalX", "&#X41;&#XE9;", "A\xC3\xA9", "A\xC3\xA9"},
    {"EscapedDecimal", "caf&amp;#233;", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"EscapedHex", "&amp;#x20AC;", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"LetterIsKept", "x&#65;y", "xAy", "xAy"},
    {"CharacterWithoutHtml4Name", "&#1046;&#x1F600;", "\xD0\x96\xF0\x9F\x98\x80", "\xD0\x96\xF0\x9F\x98\x80"},
    {"NamedCodePointBecomesCharacter", "&#8364; &#8217;", "\xE2\x82\xAC \xE2\x80\x99", "\xE2\x82\xAC \xE2\x80\x99"},
    {"NumberSign", "&#35;1", "#1", "#1"},
    {"Windows1252Range", "&#150;&#146;", "\xE2\x80\x93\xE2\x80\x99", "\xE2\x80\x93\xE2\x80\x99"},
    {"EmptyNumberStays", "a&#;b", "a&#;b", "a&#;b"},
    {"EmptyHexStays", "a&#x;b", "a&#x;b", "a&#x;b"},
    {"UnterminatedAtEndStays", "tail &#65", "tail &#65", "tail &#65"},
    {"UnterminatedKeepsFollowingText", "&#12 words &nbsp; more;", "&#12 words &nbsp; more;", "&#12 words &nbsp; more;"},
    {"LettersInNumberStay", "&#12ab;", "&#12ab;", "&#12ab;"},
    {"ZeroStays", "&#0;", "&#0;", "&#0;"},
    {"SurrogateStays", "&#xD800;", "&#xD800;", "&#xD800;"},
    {"BeyondUnicodeStays", "&#1114112;&#99999999999999999999;", "&#1114112;&#99999999999999999999;",
        "&#1114112;&#99999999999999999999;"},
    {"ControlStays", "&#1;&#127;&#x81;", "&#1;&#127;&#x81;", "&#1;&#127;&#x81;"},
    {"LineBreakAndTab", "a&#10;b&#9;c", "a\nb\tc", "a\nb\tc"},
    {"AmpersandJoinsFollowingText", "&#38;lt;", "&lt;", "<"},
    {"AmpersandFormsNewReference", "&#38;#233;", "\xC3\xA9", "\xC3\xA9"},
    {"MarkupReferencesAsCharacters", "&#60;b&#62; &#34;q&#34;", "<b> \"q\"", "<b> \"q\""},
    {"TripleEscapedNbsp", "&amp;amp;amp;nbsp;", "&amp;nbsp;", "&nbsp;"},
    {"EscapedNbsp", "a&amp;nbsp;b", "a&nbsp;b", "a&nbsp;b"},
    {"EscapedLessThan", "&amp;lt;", "&amp;lt;", "&lt;"},
    {"AmpRunCollapses", "&amp;amp;amp;", "&amp;", "&"},
    {"MarkupReferences", "&lt;p&gt; &quot;x&quot; &amp; &nbsp; &eacute;", "&lt;p&gt; &quot;x&quot; &amp; &nbsp; &eacute;",
        "<p> \"x\" & &nbsp; &eacute;"},
    {"NoAmpersand", "plain text \xC3\xA9", "plain text \xC3\xA9", "plain text \xC3\xA9"},
    {"LoneAmpersands", "a & b && c &", "a & b && c &", "a & b && c &"},
    {"Empty", "", "", ""},
};

// Both functions change the string in place, so text carries the first result into the second
// call. Both must return true even for rows they leave alone, such as the empty string.
TEST(EntityConversionTest, Table)
{
    for (const ConversionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string text = c.input;
        EXPECT_TRUE(XHtmlToHtml(text));
        EXPECT_EQ(text, c.afterXHtml);
        EXPECT_TRUE(translateEntities(text));
        EXPECT_EQ(text, c.afterBoth);
    }
}

TEST(EntityConversionTest, CharToEntity)
{
    struct Row { long code; const char* text; };
    // 0x80 is read as windows-1252 and gives the euro sign, while 0x81 and 0x9D have no character
    // there and give an empty string. So do zero, negative codes, surrogates and 0x110000, which
    // is one past the last Unicode code point.
    const Row rows[] = {
        {35, "#"}, {36, "$"}, {38, "&"}, {60, "<"}, {65, "A"}, {160, "\xC2\xA0"}, {233, "\xC3\xA9"},
        {0x80, "\xE2\x82\xAC"}, {0x81, ""}, {0x9D, ""}, {0, ""}, {-5, ""}, {0xD800, ""}, {0x110000, ""},
        {8, ""}, {13, "\r"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(charToEntity(r.code), r.text);
    }
}

TEST(EntityConversionTest, DecodeCharRefsWithOnePrefix)
{
    // The three calls work on one string and each resolves one reference: &#x42; becomes B, then
    // &#65; becomes A, then &amp;#67; becomes C. The middle call shows that the prefix &# leaves
    // the escaped form alone.
    std::string text = "&#65;&#x42;&amp;#67;";
    decodeCharRefs(text, "&#x", true);
    EXPECT_EQ(text, "&#65;B&amp;#67;");
    decodeCharRefs(text, "&#", false);
    EXPECT_EQ(text, "AB&amp;#67;");
    decodeCharRefs(text, "&amp;#", false);
    EXPECT_EQ(text, "ABC");
}

TEST(EntityConversionTest, ReadCharacterReference)
{
    // used is the number of bytes taken from the start of the input, so &amp;x gives 5 and leaves
    // the x. Zero means that no reference was read, and out must then stay empty.
    struct Row { const char* input; size_t used; const char* out; };
    // &nbsp; gives a plain space here, while charToEntity turns code 160 into a no-break space.
    // &euro; is not read by name, although &#8364; gives that character.
    const Row rows[] = {
        {"&amp;x", 5, "&"}, {"&eacute;", 8, "\xC3\xA9"}, {"&nbsp;", 6, " "}, {"&Auml;", 6, "\xC3\x84"},
        {"&#233;", 6, "\xC3\xA9"}, {"&#xe9;", 6, "\xC3\xA9"}, {"&#8364;", 7, "\xE2\x82\xAC"},
        {"&euro;", 0, ""}, {"&amp", 0, ""}, {"&#;", 0, ""}, {"& x", 0, ""}, {"&#0;", 0, ""}, {"&", 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.input);
        std::string out;
        EXPECT_EQ(readCharacterReference(r.input, std::string(r.input).size(), out), r.used);
        EXPECT_EQ(out, r.out);
    }
}

TEST(EntityConversionTest, LongChainsStayLinear)
{
    // A nested chain of references to "&" collapses step by step within one pass.
    std::string text = "&#38;";
    // Each decoded & completes the next #38; to a new reference, down to the final #233;. Starting
    // over from the front for each link would make the work grow with the square of the length.
    for (int k = 0; k < 20000; ++k)
        text += "#38;";
    text += "#233;";
    XHtmlToHtml(text);
    // Comparing inside EXPECT_TRUE and printing only the size keeps a failure from dumping a huge
    // string.
    EXPECT_TRUE(text == "\xC3\xA9") << text.size();
    // The first & is followed by another & and so forms no reference; the second joins #233; and
    // becomes the letter.
    std::string side = "&#38;&#38;#233;"; // side by side, not nested
    XHtmlToHtml(side);
    EXPECT_EQ(side, "&\xC3\xA9");
    std::string amps = "&";
    for (int k = 0; k < 100000; ++k)
        amps += "amp;";
    translateEntities(amps);
    EXPECT_TRUE(amps == "&") << amps.size();
}

} // namespace

// The text the change filter reads: the markup escapes and numeric references decoded once, other
// named references and anything that is no valid, terminated reference left as written.
TEST(DecodeMarkupEscapesTest, Table)
{
    // Decoded text is not read again, so &amp;lt; stops at &lt;, whereas XHtmlToHtml follows such
    // chains. Names must match in case and end in a semicolon: &AMP; and &amp without one stay.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"Fish &amp; Chips", "Fish & Chips"},
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos; &#39;b&#39;", "<b> \"q\" 'a' 'b'"},
        {"caf&#233; &#x20AC;&#X41;", "caf\xC3\xA9 \xE2\x82\xAC" "A"},
        {"&amp;lt; &#38;#60;", "&lt; &#60;"},
        {"&nbsp;&eacute;&copy;", "&nbsp;&eacute;&copy;"},
        {"&AMP; &Lt; &amp &lt &#; &#xD800; &#12", "&AMP; &Lt; &amp &lt &#; &#xD800; &#12"},
        {"a & b &", "a & b &"},
        {"plain words, no escape at all", "plain words, no escape at all"},
        {"x&amp;", "x&"},
        {"&amp;y", "&y"},
        {"&&amp;&&lt;&", "&&&<&"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeMarkupEscapes(c.input), c.expected) << c.input;
}

// The form a page text is kept in: markup characters escaped, valid references kept as written,
// any other "&" escaped.
TEST(EscapeNodeTextTest, Table)
{
    // A known name with its semicolon is not escaped a second time. &amp without a semicolon
    // becomes &amp;amp, and the unknown &nosuch; becomes &amp;nosuch;.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"plain words, no markup", "plain words, no markup"},
        {"a<b>c", "a&lt;b&gt;c"},
        {"<>", "&lt;&gt;"},
        {"Fish & Chips", "Fish &amp; Chips"},
        {"&amp; &lt; &nbsp; &#233; &#x20AC;", "&amp; &lt; &nbsp; &#233; &#x20AC;"},
        {"&amp &nosuch; &#; &", "&amp;amp &amp;nosuch; &amp;#; &amp;"},
        {"x&amp;<y", "x&amp;&lt;y"},
        {"caf\xC3\xA9 <\xE2\x82\xAC>", "caf\xC3\xA9 &lt;\xE2\x82\xAC&gt;"},
    };
    for (const auto& c : cases) {
        std::string text = c.input;
        escapeNodeText(text);
        EXPECT_EQ(text, c.expected) << c.input;
    }
}
