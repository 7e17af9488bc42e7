// Golden event streams of the tag tokenizer: every event with its kind, position, length, row,
// column and payload, for well-formed and malformed input.
#include <gtest/gtest.h>

#include <string>

#include "TokenizerRecorder.h"
#include "app/page/StringHash.h"
#include "app/page/TagTokenizer.h"

namespace {

// How a case sets up its parser. Default leaves it as constructed, Page applies the shared page
// settings but silences error events, and PageWithErrors keeps those events and switches on the
// error kinds one by one. The choice decides whether a malformed input shows its errors in the
// expected stream, so changing it on a case usually means changing the stream too.
enum class Settings { Default, Page, PageWithErrors };

struct GoldenCase {
    // Shown by the trace when the case fails, which is the quickest way to find the row in the
    // table.
    const char* name;
    Settings settings;
    // Built from a pointer and an explicit byte count, because an input may hold a zero byte that
    // would otherwise cut it short, as in ByteZeroEndsParse. The count must equal the literal's
    // length after escapes are resolved: "<p>word</p>" is 3 + 4 + 4 = 11. A larger count could
    // read past the literal, and a smaller one would quietly test a shorter input.
    std::string input;
    // One line per event: kind, byte offset from 0 "+" length, row ":" column, then the payload.
    // CR, LF and CR LF each count as one row break. A line feed is column 0 of the row it opens,
    // so in RowsAndColumns the "d" at offset 10 is 4:1, the end tag after it 4:2, and the line
    // feed at offset 15 is 5:0. The last line is "end" with the number of bytes held in an
    // unfinished construct, followed by its kind and text: ScriptCutOffByEnd leaves the 14 bytes
    // of script after the 8 of its tag.
    const char* expected;
};

// Page settings with every error reported except the end-of-parse erNoDocType.
void applySettings(TCustomTagParser& p, Settings s)
{
    if (s == Settings::Default)
        return;
    tokrec::usePageSettings(p);
    if (s == Settings::Page) {
        // Without this element no error lines reach the stream, so Page cases pin only tags,
        // attributes, text and the like, even for broken input such as InputEndsInsideStartTag.
        p.Elements.remove(etError);
        return;
    }
    // Starts from an empty set, so the kinds reported depend on the loop below alone and not on
    // what the page settings chose.
    p.Errors = TErrorTypes();
    // Walks the enumeration by number, with erUnterminatedUnknown as the last value. A kind placed
    // after it would stay off until this bound is moved. erNoDocType is left out because inputs
    // such as "<<p>" have no document type, and each would gain one more error line before its
    // "end".
    for (int k = 0; k <= erUnterminatedUnknown; ++k)
        if (k != erNoDocType)
            p.Errors.add(TErrorType(k));
}

// The order of lines is part of what is pinned. Attribute lines come before the line of their tag
// and follow the source, while the braces on the tag line list the same attributes sorted by name:
// "<a href=#top class=.x>" reports href first but ends with {class=.x} {href=#top}. Errors may
// come before or after the event they concern: the stray ">" at offset 14 in
// CommentEndsAtFirstArrow precedes the text that starts at 9, whereas DocTypeCutByOpen reports the
// declaration first and its two errors next.
const GoldenCase kGoldenCases[] = {
    {"ParagraphWithOneWord", Settings::Default, std::string("<p>word</p>", 11),
        "etSimpleTag 0+3 1:1 p\n"
        "text 3+4 1:4 [word]\n"
        "etEndTag 7+4 1:8 /p\n"
        "end 0\n"},
    {"ScriptHoldingLessThan", Settings::Page, std::string("<script>if (a<b) x();</script>after", 35),
        "etSimpleTag 0+8 1:1 script\n"
        "etScript 8+13 1:9 [if (a<b) x();]\n"
        "etEndTag 21+9 1:22 /script\n"
        "text 30+5 1:31 [after]\n"
        "end 0\n"},
    {"ScriptEndTagInAnyCase", Settings::Page, std::string("<SCRIPT>a='</scripts>'</Script >b", 33),
        "etSimpleTag 0+8 1:1 SCRIPT\n"
        "etScript 8+14 1:9 [a='</scripts>']\n"
        "etEndTag 22+10 1:23 /Script\n"
        "text 32+1 1:33 [b]\n"
        "end 0\n"},
    {"StyleWithChildSelector", Settings::Page, std::string("<style>ul > li { x: 1 } p>a{}</style><p>t", 41),
        "etSimpleTag 0+7 1:1 style\n"
        "etStyle 7+22 1:8 [ul > li { x: 1 } p>a{}]\n"
        "etEndTag 29+8 1:30 /style\n"
        "etSimpleTag 37+3 1:38 p\n"
        "text 40+1 1:41 [t]\n"
        "end 0\n"},
    {"StyleHoldingComment", Settings::Page, std::string("<style><!-- a>b{} --></style>x", 30),
        "etSimpleTag 0+7 1:1 style\n"
        "etStyle 7+14 1:8 [<!-- a>b{} -->]\n"
        "etEndTag 21+8 1:22 /style\n"
        "text 29+1 1:30 [x]\n"
        "end 0\n"},
    {"ScriptCutOffByEnd", Settings::Page, std::string("<script>var a = 1 > 0;", 22),
        "etSimpleTag 0+8 1:1 script\n"
        "end 14 etScript [var a = 1 > 0;]\n"},
    {"CommentEndsAtFirstArrow", Settings::PageWithErrors, std::string("<!-- a -> b -->x", 16),
        "etComment 0+9 1:1 [<!-- a ->]\n"
        "error erTextConversion 14+1 1:15\n"
        "text 9+7 1:10 [ b -->x]\n"
        "end 0\n"},
    {"ByteZeroEndsParse", Settings::Page, std::string("<b>one\x00two</b>", 14),
        "etSimpleTag 0+3 1:1 b\n"
        "text 3+3 1:4 [one]\n"
        "end 0\n"},
    {"InputEndsInsideStartTag", Settings::Page, std::string("<a href=\"x\" title=\"unfinished", 29),
        "attr 3+8 1:4 href=[x] quoted\n"
        "etComplexTag 0+29 1:1 a {href=x}\n"
        "end 29 etComplexTag [<a href=\"x\" title=\"unfinished]\n"},
    {"QuotedAndEmptyValuesSorted", Settings::Page, std::string("<a title='' href=\"http://x/\">", 29),
        "attr 3+8 1:4 title=[''] quoted\n"
        "attr 12+16 1:13 href=[http://x/] quoted\n"
        "etComplexTag 0+29 1:1 a {href=http://x/} {title=''}\n"
        "end 0\n"},
    {"UnquotedValueKeepsHash", Settings::Page, std::string("<a href=#top class=.x>", 22),
        "attr 3+9 1:4 href=[#top]\n"
        "attr 13+8 1:14 class=[.x]\n"
        "etComplexTag 0+22 1:1 a {class=.x} {href=#top}\n"
        "end 0\n"},
    {"BareAttributeBeforeWhiteAndClose", Settings::Page, std::string("<td nowrap >x<td nowrap class=a><option selected=>", 50),
        "attr 4+6 1:5 nowrap (bool)\n"
        "etComplexTag 0+12 1:1 td {nowrap}\n"
        "text 12+1 1:13 [x]\n"
        "attr 17+6 1:18 nowrap (bool)\n"
        "attr 24+7 1:25 class=[a]\n"
        "etComplexTag 13+19 1:14 td {class=a} {nowrap}\n"
        "attr 40+8 1:41 selected (bool)\n"
        "etComplexTag 32+18 1:33 option {selected}\n"
        "end 0\n"},
    {"TabIsWhiteOutsideQuotes", Settings::Page, std::string("<a title=\"a\tb\"\thref=x\tid=y>", 27),
        "attr 3+11 1:4 title=[a\\tb] quoted\n"
        "attr 15+6 1:16 href=[x]\n"
        "attr 22+4 1:23 id=[y]\n"
        "etComplexTag 0+27 1:1 a {href=x} {id=y} {title=a\\tb}\n"
        "end 0\n"},
    {"NamesInAnyCase", Settings::Page, std::string("<DIV ID=1 Class=c onClick=\"f()\">", 32),
        "attr 5+4 1:6 ID=[1]\n"
        "attr 10+7 1:11 Class=[c]\n"
        "attr 18+13 1:19 onClick=[f()] quoted event\n"
        "etComplexTag 0+32 1:1 DIV {Class=c} {ID=1} {onClick=f()}\n"
        "end 0\n"},
    {"SlashBeforeCloseInQuotesEndsTag", Settings::Page, std::string("<img src=\"a.png/>text", 21),
        "attr 5+12 1:6 src=[a.png/] quoted\n"
        "etComplexTag 0+17 1:1 img {src=a.png/}\n"
        "text 17+4 1:18 [text]\n"
        "end 0\n"},
    {"ServerBlockInQuotedValue", Settings::Page, std::string("<p x=\"<%= 1 %>\" y=2>t", 21),
        "attr 3+12 1:4 x=[<%= 1 %>] quoted\n"
        "attr 16+3 1:17 y=[2]\n"
        "etComplexTag 0+20 1:1 p {x=<%= 1 %>} {y=2}\n"
        "text 20+1 1:21 [t]\n"
        "end 0\n"},
    {"DoubledOpen", Settings::PageWithErrors, std::string("<<p>", 4),
        "error erDupOpen 0+1 1:1\n"
        "etSimpleTag 1+3 1:2 p\n"
        "end 0\n"},
    {"EmptyTagAndStrayClose", Settings::PageWithErrors, std::string("<>a>>b", 6),
        "error erTagEmpty 0+2 1:1\n"
        "error erTextConversion 3+1 1:4\n"
        "error erTextConversion 4+1 1:5\n"
        "text 2+4 1:3 [a>>b]\n"
        "end 0\n"},
    {"EndTagCutByOpen", Settings::PageWithErrors, std::string("</a<b>", 6),
        "error erUnterminatedEndTag 0+3 1:1\n"
        "etEndTag 0+3 1:1 /a\n"
        "etSimpleTag 3+3 1:4 b\n"
        "end 0\n"},
    {"OneByteTagCutByOpen", Settings::PageWithErrors, std::string("<p<i>", 5),
        "error erUnterminatedTag 0+2 1:1\n"
        "etSimpleTag 0+2 1:1 p\n"
        "etSimpleTag 2+3 1:3 i\n"
        "end 0\n"},
    {"EmptyDeclaration", Settings::PageWithErrors, std::string("<!>x", 4),
        "error erCommentEmpty 0+1 1:1\n"
        "text 3+1 1:4 [x]\n"
        "end 0\n"},
    {"DocTypeCutByOpen", Settings::PageWithErrors, std::string("<p><!DOCTYPE html<p>", 20),
        "etSimpleTag 0+3 1:1 p\n"
        "etDocType 3+14 1:4 [<!DOCTYPE html]\n"
        "error erDocTypeNotFirst 3+14 1:4\n"
        "error erUnterminatedDocType 3+13 1:4\n"
        "etSimpleTag 17+3 1:18 p\n"
        "end 0\n"},
    {"ProcessingInstructionSkipped", Settings::PageWithErrors, std::string("<?php echo 1 ?>x", 16),
        "text 15+1 1:16 [x]\n"
        "end 0\n"},
    {"ServerBlock", Settings::PageWithErrors, std::string("<%= x %>y", 9),
        "etASPBlock 0+8 1:1 [<%= x %>]\n"
        "text 8+1 1:9 [y]\n"
        "end 0\n"},
    {"CData", Settings::PageWithErrors, std::string("<![CDATA[ a<b ]]>", 17),
        "etCDATA 0+17 1:1 [<![CDATA[ a<b ]]>]\n"
        "end 0\n"},
    {"UnknownConstruct", Settings::PageWithErrors, std::string("<@foo>bar<=x<p>", 15),
        "etUnknown 0+6 1:1 [<@foo>]\n"
        "text 6+3 1:7 [bar]\n"
        "error erUnterminatedUnknown 9+2 1:10\n"
        "etUnknown 9+3 1:10 [<=x]\n"
        "etSimpleTag 12+3 1:13 p\n"
        "end 0\n"},
    {"EndTagWithWhiteAndJunk", Settings::PageWithErrors, std::string("</ p ></a b></my-tag\n>", 22),
        "error erEndTagCharBefore 2+1 1:3\n"
        "error erEndTagCharAfter 4+1 1:5\n"
        "etEndTag 0+6 1:1 /p\n"
        "error erEndTagCharAfter 9+1 1:10\n"
        "error erEndTagCharAfter 10+1 1:11\n"
        "etEndTag 6+6 1:7 /a\n"
        "error erEndTagCharAfter 16+1 1:17\n"
        "error erEndTagCharAfter 17+1 1:18\n"
        "error erEndTagCharAfter 18+1 1:19\n"
        "error erEndTagCharAfter 19+1 1:20\n"
        "error erEndTagCharAfter 20+1 2:0\n"
        "etEndTag 12+10 1:13 /my-tag\n"
        "end 0\n"},
    {"EmptyElementTags", Settings::PageWithErrors, std::string("<br/><img src=x /><?xml version=\"1.0\"?>", 39),
        "etXHTMLTag 0+5 1:1 br\n"
        "attr 10+5 1:11 src=[x]\n"
        "etXHTMLTag 5+13 1:6 img {src=x}\n"
        "attr 24+13 1:25 version=[1.0] quoted\n"
        "etComplexTag 18+21 1:19 ?xml {version=1.0}\n"
        "end 0\n"},
    {"CustomTag", Settings::PageWithErrors, std::string("<#custom x>", 11),
        "attr 9+1 1:10 x (bool)\n"
        "etComplexTag 0+11 1:1 #custom {x}\n"
        "end 0\n"},
    {"ControlAndConversionBytesInTag", Settings::PageWithErrors, std::string("<x a=\"1\"\x01\x81""b=2>", 14),
        "attr 3+5 1:4 a=[1] quoted\n"
        "error erTagIllegalCharacter 8+1 1:9\n"
        "error erTagConversion 9+1 1:10\n"
        "attr 10+3 1:11 b=[2]\n"
        "etComplexTag 0+14 1:1 x {a=1} {b=2}\n"
        "end 0\n"},
    {"WhiteAfterEqual", Settings::PageWithErrors, std::string("<a b= c>", 8),
        "error erAttributeCharAfterEqual 5+1 1:6\n"
        "attr 3+4 1:4 b=[c]\n"
        "etComplexTag 0+8 1:1 a {b=c}\n"
        "end 0\n"},
    {"CommentCutOffByEnd", Settings::PageWithErrors, std::string("<!-- unterminated", 17),
        "end 17 etComment [<!-- unterminated]\n"},
    {"LessThanBeforeWhiteAndName", Settings::PageWithErrors, std::string("a < b", 5),
        "text 0+2 1:1 [a ]\n"
        "etSimpleTag 2+3 1:3  b\n"
        "end 3 etSimpleTag [< b]\n"},
    {"RowsAndColumns", Settings::Page, std::string("<p>a\r\nb\rc\nd</p>\n  <i\n>x</i>", 27),
        "etSimpleTag 0+3 1:1 p\n"
        "text 3+8 1:4 [a\\r\\nb\\rc\\nd]\n"
        "etEndTag 11+4 4:2 /p\n"
        "text 15+3 5:0 [\\n  ] white\n"
        "etSimpleTag 18+4 5:3 i\n"
        "text 22+1 6:2 [x]\n"
        "etEndTag 23+4 6:3 /i\n"
        "end 0\n"},
    {"BangDeclaration", Settings::PageWithErrors, std::string("<!foo bar>x", 11),
        "etComment 0+10 1:1 [<!foo bar>]\n"
        "error erComment 0+9 1:1\n"
        "text 10+1 1:11 [x]\n"
        "end 0\n"},
    {"DocTypeFirst", Settings::PageWithErrors, std::string("<!DOCTYPE html>\n<html>", 22),
        "etDocType 0+15 1:1 [<!DOCTYPE html>]\n"
        "text 15+1 2:0 [\\n] white\n"
        "etSimpleTag 16+6 2:1 html\n"
        "end 0\n"},
    {"Utf8TextAndEntitiesUntouched", Settings::Page, std::string("<p>caf\xC3\xA9 &amp; &#233;</p>", 25),
        "etSimpleTag 0+3 1:1 p\n"
        "text 3+18 1:4 [caf\xC3\xA9 &amp; &#233;]\n"
        "etEndTag 21+4 1:22 /p\n"
        "end 0\n"},
    {"SlashBetweenNamesKeepsBoth", Settings::Page, std::string("<a b/c d=1>", 11),
        "attr 3+1 1:4 b (bool)\n"
        "attr 5+1 1:6 c (bool)\n"
        "attr 7+3 1:8 d=[1]\n"
        "etComplexTag 0+11 1:1 a {b} {c} {d=1}\n"
        "end 0\n"},
};

TEST(TagTokenizerGoldenTest, EventStreams)
{
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own parser and recorder, so neither settings nor row and column
        // counts carry over from the case before. The recorder is attached before parsing starts,
        // and being declared second it is destroyed before the parser it was given.
        TATagParser parser;
        tokrec::Recorder recorder(parser);
        applySettings(parser, c.settings);
        parser.ParseString(c.input);
        // Compares the whole stream as one string, so an event that is missing, extra or out of
        // order fails the case as surely as a wrong offset.
        EXPECT_EQ(recorder.joined(), c.expected);
    }
}

// An end tag must hash like its start tag, without the slash, letter case or trailing white space,
// so that the two can be matched by number. The digit has to count: "h1" gives 104 * 31 + 49 =
// 3273, where "h" alone would give 104.
TEST(TagTokenizerGoldenTest, EndTagHashCoversLettersAndDigitsOnly)
{
    TATagParser parser;
    std::vector<uint32_t> hashes;
    // Start and end tags both arrive here, while the text between them does not, so this input
    // gives five hashes. The lambda holds a reference to the vector, which must therefore outlive
    // the parse.
    parser.OnTag = [&](TCustomTagParser&, TTagElement& t, bool&) { hashes.push_back(t.Hash); };
    parser.ParseString("<p>word</p></P ><H1>x</h1>");
    // Has to be an ASSERT, as the subscripts below would run past a shorter vector.
    ASSERT_EQ(hashes.size(), 5u);
    EXPECT_EQ(hashes[0], HashStringCI("p"));
    EXPECT_EQ(hashes[1], HashStringCI("p"));
    EXPECT_EQ(hashes[2], HashStringCI("p"));
    EXPECT_EQ(hashes[3], HashStringCI("h1"));
    EXPECT_EQ(hashes[4], HashStringCI("h1"));
}

// Covers the one error kind that applySettings leaves out of the golden cases.
TEST(TagTokenizerGoldenTest, NoDocTypeIsReportedAtTheEnd)
{
    TATagParser parser;
    tokrec::Recorder recorder(parser);
    // Both sets matter here: Elements lets error events through at all, and Errors picks the
    // kinds. Naming a single kind keeps other errors out of the expected stream.
    parser.Elements.add(etError);
    parser.Errors = {erNoDocType};
    parser.ParseString("just text");
    // The missing document type is known only once the input is used up, so its line falls between
    // the last text and "end". It covers no bytes, hence the length 0, and its place is offset 1,
    // not the end of the nine-byte input.
    EXPECT_EQ(recorder.joined(), "text 0+9 1:1 [just text]\nerror erNoDocType 1+0 1:2\nend 0\n");
}

} // namespace
