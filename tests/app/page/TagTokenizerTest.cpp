// The tag tokenizer's entry points, settings, events and limits.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostileCorpus.h"
#include "TokenizerRecorder.h"
#include "app/page/StringHash.h"
#include "app/page/TagTokenizer.h"
#include "common/TestEnv.h"

namespace {

using hostile::isValidUtf8;

// Installs a new OnText handler on each call, parses, and returns that parse's text runs in event
// order. The parser's other settings stay as the caller left them, so one parser can be passed in
// several times.
std::vector<std::string> texts(TCustomTagParser& p, const std::string& input)
{
    std::vector<std::string> out;
    p.OnText = [&](TCustomTagParser&, TTextElement& t, bool&) { out.push_back(t.Text); };
    p.ParseString(input);
    return out;
}

// ---------------------------------------------------------------- entry points

TEST(TagTokenizerTest, InputErrorsWithoutHandlerThrowTheirMessage)
{
    TATagParser p;
    std::istringstream empty;
    struct Row { const char* message; std::function<void()> call; };
    // Where two checks could apply, a row breaks just one of them, so the message can be tied to
    // its cause: the null pointer comes with a count of 4, and the zero count with a real pointer.
    const Row rows[] = {
        {"The string is empty", [&] { p.ParseString(""); }},
        {"The string is empty", [&] { p.ParseWideString(u""); }},
        {"The file name specified was not found", [&] { p.ParseFile("/nonexistent/page.html"); }},
        {"The stream is nil", [&] { p.ParseStream(nullptr); }},
        {"The stream is empty", [&] { p.ParseStream(&empty); }},
        {"The pointer is nil", [&] { p.ParsePointer(nullptr, 4); }},
        {"ParsePointer count argument is zero or less", [&] { p.ParsePointer("abc", 0); }},
    };
    bool ended = false;
    p.OnParseEnd = [&](TCustomTagParser&, TEndState&) { ended = true; };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        try {
            r.call();
            ADD_FAILURE() << "no exception";
        } catch (const EParseException& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
        EXPECT_FALSE(ended); // the parse never started
    }
}

// Once OnException is set, the message goes there and the caller gets EParseAbort in place of
// EParseException. The first catch must not match it, so deriving EParseAbort from EParseException
// would fail this test.
TEST(TagTokenizerTest, InputErrorWithHandlerGoesToHandlerThenSilentAbort)
{
    TATagParser p;
    std::string message;
    bool ended = false;
    p.OnException = [&](TCustomTagParser&, const std::string& m, bool&) { message = m; };
    p.OnParseEnd = [&](TCustomTagParser&, TEndState&) { ended = true; };
    bool silent = false;
    try {
        p.ParseString("");
    } catch (const EParseException&) {
        ADD_FAILURE() << "the handler should have taken the message";
    } catch (const EParseAbort&) {
        silent = true;
    }
    EXPECT_TRUE(silent);
    EXPECT_EQ(message, "The string is empty");
    EXPECT_FALSE(ended);
}

// An EParseException thrown by a handler comes out with its text replaced, "inner" becoming
// "Stream parsing error", while a std::logic_error passes through with its own type. In both cases
// OnParseEnd runs once, which takes `ended` to 1 and then to 2.
TEST(TagTokenizerTest, ParseErrorFromHandlerBecomesStreamParsingErrorAndEndStillRuns)
{
    TATagParser p;
    int ended = 0;
    p.OnParseEnd = [&](TCustomTagParser&, TEndState&) { ++ended; };
    p.OnTag = [](TCustomTagParser&, TTagElement&, bool&) { throw EParseException("inner"); };
    try {
        p.ParseString("<p>x");
        ADD_FAILURE() << "no exception";
    } catch (const EParseException& e) {
        EXPECT_STREQ(e.what(), "Stream parsing error");
    }
    EXPECT_EQ(ended, 1);
    p.OnTag = [](TCustomTagParser&, TTagElement&, bool&) { throw std::logic_error("other"); };
    EXPECT_THROW(p.ParseString("<p>x"), std::logic_error);
    EXPECT_EQ(ended, 2);
    EXPECT_FALSE(p.Parsing());
}

TEST(TagTokenizerTest, ContentSniffing)
{
    struct Row { std::string bytes; TContentType type; };
    // Rows with zero bytes give an explicit length, since a string built from a plain literal
    // would stop at the first zero. Literals such as "M\x01" "ab" are split because a hex escape
    // takes in every hex digit that follows it.
    const Row rows[] = {
        {"<htm", ctANSI}, {std::string("<\0h\0", 4), ctUTF16LE_NO_BOM}, {std::string("MZ\x90\0", 4), ctExecutable},
        {"Mary", ctANSI}, {"M\x01" "ab", ctUnknown}, {"\xEF\xBB\xBF<", ctUTF8},
        {std::string("\xEF\xBB\0<", 4), ctUnknown},
        {std::string("\xFF\xFE<\0", 4), ctUTF16LE}, {std::string("\xFF\xFF\0\0", 4), ctWideString},
        {"\xFF\x01" "ab", ctUnknown},
        {"ab\xC3\xA9", ctANSI}, {"\x01" "abc", ctUnknown}, {"\xC3\xA9" "ab", ctUnknown}, {"abc", ctUnknown},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(tokrec::escaped(r.bytes));
        EXPECT_EQ(TCustomTagParser::CheckBytes(r.bytes.data(), r.bytes.size()), r.type);
        std::istringstream in(r.bytes);
        EXPECT_EQ(TCustomTagParser::CheckStream(in), r.type);
        // The check reads from the caller's stream and has to put it back at the start, so that a
        // parse can follow. tellg returns -1 on a failed stream, so 0 also shows that no failure
        // is left behind.
        EXPECT_EQ(in.tellg(), 0);
    }
}

TEST(TagTokenizerTest, ParseFileConvertsUtf16AndSkipsExecutables)
{
    hwtest::TempDir dir;
    // "<b>é😀</b>" in UTF-16LE with its byte-order mark; the emoji is a surrogate pair.
    std::u16string page = u"<b>\u00e9\U0001F600</b>";
    std::string bytes = "\xFF\xFE";
    // UTF-16LE puts the low byte first: U+00E9 becomes E9 00, and the emoji, held as the units
    // D83D DE00, becomes 3D D8 00 DE.
    for (char16_t u : page) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    hwtest::writeFile(dir.file("u16.html"), bytes);
    hwtest::writeFile(dir.file("prog.exe"), std::string("MZ\x90\0\3\0<p>text</p>", 16));

    TATagParser p;
    tokrec::Recorder r(p);
    p.ParseFile(dir.file("u16.html"));
    EXPECT_EQ(p.ContentType(), ctUTF16LE);
    EXPECT_EQ(p.FileName(), dir.file("u16.html"));
    // Positions refer to the converted UTF-8 text without its mark, not to the bytes of the file.
    // The text is 2 bytes for U+00E9 plus 4 for the emoji, so 3+6, and the end tag starts at
    // offset 9. Columns count bytes too, from 1, hence 1:10.
    EXPECT_EQ(r.joined(), "etSimpleTag 0+3 1:1 b\ntext 3+6 1:4 [\xC3\xA9\xF0\x9F\x98\x80]\netEndTag 9+4 1:10 /b\nend 0\n");

    r.lines.clear();
    // An executable produces no events, not even the closing "end" line, though ContentType still
    // tells the caller what was found.
    p.ParseFile(dir.file("prog.exe"));
    EXPECT_EQ(p.ContentType(), ctExecutable);
    EXPECT_TRUE(r.lines.empty());
}

TEST(TagTokenizerTest, OtherEntryPoints)
{
    TATagParser p;
    tokrec::Recorder r(p);
    // The same four characters must give identical events in each encoding, because offsets are
    // counted after the mark is dropped and after conversion to UTF-8.
    const std::string expected = "etSimpleTag 0+3 1:1 i\ntext 3+1 1:4 [x]\nend 0\n";
    p.ParsePointer("\xEF\xBB\xBF<i>x", 7); // the UTF-8 mark is skipped
    EXPECT_EQ(p.ContentType(), ctUTF8);
    EXPECT_EQ(r.joined(), expected);
    r.lines.clear();
    p.ParseWideString(u"<i>x");
    EXPECT_EQ(r.joined(), expected);
    r.lines.clear();
    p.ParsePointer("<\0i\0>\0x\0", 8); // UTF-16LE without a mark goes through the conversion
    EXPECT_EQ(p.ContentType(), ctUTF16LE_NO_BOM);
    EXPECT_EQ(r.joined(), expected);
    r.lines.clear();
    // Content lines are joined with a line feed and none is added after the last: "<i>x" and "y"
    // give a text of 3 bytes starting at offset 3.
    p.Content = {"<i>x", "y"};
    p.ParseContent();
    EXPECT_EQ(r.joined(), "etSimpleTag 0+3 1:1 i\ntext 3+3 1:4 [x\\ny]\nend 0\n");
    r.lines.clear();
    bool asked = false;
    // OnLoadParser gets the detected type before any event is recorded, and setting its abort flag
    // ends the call quietly, with no exception and no "end" line.
    p.OnLoadParser = [&](TCustomTagParser&, TContentType type, bool& abort) {
        asked = true;
        EXPECT_EQ(type, ctANSI);
        abort = true;
    };
    p.ParsePointer("<i>x</i>", 8);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(r.lines.empty());
}

TEST(TagTokenizerTest, StreamThatConvertsToNothingIsEmpty)
{
    // A UTF-16 mark followed by a zero code unit leaves no text: the end step still runs, and its
    // no-DOCTYPE error lies at the start of the (empty) text.
    TATagParser p;
    tokrec::Recorder r(p);
    p.Elements.add(etError);
    p.Errors = {erNoDocType};
    try {
        // An empty string is refused before the parse starts, but this input has four bytes and
        // fails only after conversion. That is why the test sees both the end events and the
        // exception.
        p.ParsePointer("\xFF\xFE\0\0", 4);
        ADD_FAILURE() << "no exception";
    } catch (const EParseException& e) {
        EXPECT_STREQ(e.what(), "The stream is empty");
    }
    EXPECT_EQ(p.ContentType(), ctUTF16LE);
    EXPECT_EQ(r.joined(), "error erNoDocType 0+0 1:1\nend 0\n");
}

TEST(TagTokenizerTest, OversizedInputIsRefused)
{
    TATagParser p;
    // The limit is inclusive: 10 bytes pass and 11 are refused.
    p.MaxContentSize = 10;
    EXPECT_THROW(p.ParseString(std::string(11, 'a')), EParseException);
    std::istringstream in(std::string(100000, 'a'));
    EXPECT_THROW(p.ParseStream(&in), EParseException);
    EXPECT_NO_THROW(p.ParseString(std::string(10, 'a')));
}

// ---------------------------------------------------------------- settings and events

TEST(TagTokenizerTest, StopFromHandlerEndsTheParseAndTheNextOneRuns)
{
    TATagParser p;
    int tags = 0;
    // Stopping at the second tag leaves <c> and <d> unreported, so the count stays 2. Setting the
    // counter to 10 before the next parse keeps the condition from firing again, and two more tags
    // make 12, which shows that the stop request does not carry over.
    p.OnTag = [&](TCustomTagParser& sender, TTagElement&, bool&) {
        if (++tags == 2)
            sender.Stop();
    };
    p.ParseString("<a><b><c><d>");
    EXPECT_EQ(tags, 2);
    tags = 10;
    p.ParseString("<a><b>");
    EXPECT_EQ(tags, 12);
}

TEST(TagTokenizerTest, EventOrder)
{
    TATagParser p;
    p.Elements.add(etComment).add(etAttribute);
    std::vector<std::string> order;
    // `what` is captured by value because the handlers run after `note` has returned; the literals
    // it points to live for the whole program.
    auto note = [&](const char* what) { return [&order, what](TCustomTagParser&) { order.push_back(what); }; };
    p.OnParseStart = note("start");
    p.OnTagEnter = note("tagEnter");
    p.OnTextEnter = note("textEnter");
    p.OnTextExit = note("textExit");
    p.OnDataEnter = note("dataEnter");
    p.OnDataExit = note("dataExit");
    p.OnAttributeExit = note("attrExit");
    p.OnTagExit = [&](TCustomTagParser&, TTagElement&) { order.push_back("tagExit"); };
    p.OnTag = [&](TCustomTagParser&, TTagElement& t, bool&) { order.push_back("tag " + t.Tag); };
    p.OnAttribute = [&](TCustomTagParser&, TAttributeElement& a, bool&) { order.push_back("attr " + a.Name); };
    p.OnText = [&](TCustomTagParser&, TTextElement& t, bool&) { order.push_back("text " + t.Text); };
    p.OnData = [&](TCustomTagParser&, TDataElement&, bool&) { order.push_back("data"); };
    p.OnParseEnd = [&](TCustomTagParser&, TEndState&) { order.push_back("end"); };
    p.ParseString("<p id=1>x<!--c-->");
    // An element's own event comes after its enter and exit events, once it is complete.
    // Attributes are reported inside their tag, so an attribute handler runs before OnTag has been
    // called for that tag.
    const std::vector<std::string> expected = {"start", "tagEnter", "attrExit", "attr id", "tagExit", "tag p",
        "textEnter", "textExit", "text x", "dataEnter", "dataExit", "data", "end"};
    EXPECT_EQ(order, expected);
}

TEST(TagTokenizerTest, CountersPreviousFieldsAndParents)
{
    TATagParser p;
    p.Elements.add(etAttribute).add(etComment);
    std::vector<std::string> seen;
    p.OnTag = [&](TCustomTagParser&, TTagElement& t, bool&) {
        seen.push_back("tag " + t.Tag + " #" + std::to_string(t.Index) + "/" + std::to_string(t.DocIndex) + " prev="
            + t.PreviousTag + " prevText=" + t.PreviousText);
    };
    p.OnText = [&](TCustomTagParser&, TTextElement& t, bool&) {
        seen.push_back("text " + t.Text + " #" + std::to_string(t.Index) + "/" + std::to_string(t.DocIndex)
            + " prevText=" + t.PreviousText);
    };
    p.OnData = [&](TCustomTagParser&, TDataElement& d, bool&) {
        seen.push_back("data #" + std::to_string(d.Index) + "/" + std::to_string(d.DocIndex));
    };
    p.OnAttribute = [&](TCustomTagParser&, TAttributeElement& a, bool&) {
        seen.push_back("attr " + a.Name + " #" + std::to_string(a.Index) + " parent=" + a.ParentTag + " parentIndex="
            + std::to_string(a.ParentTagIndex) + (a.ParentTagHash == HashString("A") ? " hashOk" : ""));
    };
    p.ParseString("<A href=x>one<!-- c -->two</A>");
    // Index counts within one kind, DocIndex across tags, texts and data together: the second text
    // is #2/4 since the tag, the first text and the comment took 1 to 3. Attributes take no
    // DocIndex number, yet already carry the index of the parent tag whose own event is still to
    // come.
    const std::vector<std::string> expected = {
        "attr href #1 parent=A parentIndex=1 hashOk",
        "tag A #1/1 prev= prevText=",
        "text one #1/2 prevText=",
        "data #1/3",
        "text two #2/4 prevText=one",
        "tag /A #2/5 prev=A prevText=",
    };
    EXPECT_EQ(seen, expected);
}

// The "Previous" fields follow every text and tag, also when one text is followed by many tags
// or one tag by many texts (each copy is taken once per change).
TEST(TagTokenizerTest, PreviousFieldsFollowRunsOfTagsAndTexts)
{
    TATagParser p;
    p.Elements.add(etAttribute).add(etComment);
    std::vector<std::string> seen;
    p.OnTag = [&](TCustomTagParser&, TTagElement& t, bool&) {
        seen.push_back("tag " + t.Tag + " prev=" + t.PreviousTag + " prevText=" + t.PreviousText);
    };
    p.OnText = [&](TCustomTagParser&, TTextElement& t, bool&) {
        seen.push_back("text " + t.Text + " prevTag=" + t.PreviousTag + " prevText=" + t.PreviousText);
    };
    p.OnAttribute = [&](TCustomTagParser&, TAttributeElement& a, bool&) {
        seen.push_back("attr " + a.Name + " parent=" + a.ParentTag
                       + (a.ParentTagHash == HashString(a.ParentTag) ? " hashOk" : ""));
    };
    p.ParseString("one<b><i><u x=1 y=2>two<!--c-->three<!--c-->four<p z=3></u>five");
    // A tag's PreviousText is the last text known when the tag before it was reported, and a
    // text's PreviousTag lags in the same way. So b has no previous text although "one" came
    // first, i gets "one", p still gets "one" after three more texts, and /u gets "four".
    // PreviousTag on tags and PreviousText on texts name the direct predecessor of the same kind.
    const std::vector<std::string> expected = {
        "text one prevTag= prevText=",
        "tag b prev= prevText=",
        "tag i prev=b prevText=one",
        "attr x parent=u hashOk",
        "attr y parent=u hashOk",
        "tag u prev=i prevText=one",
        "text two prevTag= prevText=one",
        "text three prevTag=u prevText=two",
        "text four prevTag=u prevText=three",
        "attr z parent=p hashOk",
        "tag p prev=u prevText=one",
        "tag /u prev=p prevText=four",
        "text five prevTag=u prevText=four",
    };
    EXPECT_EQ(seen, expected);
    // A second parse starts from nothing.
    seen.clear();
    p.ParseString("<b>six");
    EXPECT_EQ(seen, (std::vector<std::string>{"tag b prev= prevText=", "text six prevTag= prevText="}));
}

// Without the attribute lines a tag still reports every attribute and counts them; the events
// are those of a tag that keeps its lines.
TEST(TagTokenizerTest, AttributeLinesCanBeLeftOut)
{
    const std::string page = "<a z=1 b=2 Z=1 on=x hidden><br/><p q='' r=\"s t\">";
    auto run = [&](bool keep) {
        TATagParser p;
        p.Elements.add(etAttribute);
        p.ComplexFilters.add(cfSortAttributes);
        p.KeepAttributeLines = keep;
        std::vector<std::string> seen;
        p.OnAttribute = [&](TCustomTagParser&, TAttributeElement& a, bool&) {
            seen.push_back(a.Name + "=" + a.Value + (a.IsBoolean ? " bool" : "") + " @" + std::to_string(a.Start));
        };
        p.OnTag = [&](TCustomTagParser& sender, TTagElement& t, bool&) {
            seen.push_back("tag " + t.Tag + " count=" + std::to_string(sender.TagAttributeCount())
                           + " lines=" + TCustomTagParser::FlattenAttributes(t.Attributes));
        };
        p.ParseString(page);
        return seen;
    };
    const std::vector<std::string> kept = run(true);
    // Five attributes are counted and reported, but the sorted lines hold four, because Z=1 is
    // dropped as a duplicate of z=1. The empty value of q keeps its quotes, while those around "s
    // t" are stripped.
    const std::vector<std::string> expectedKept = {
        "z=1 @3", "b=2 @7", "Z=1 @11", "on=x @15", "hidden= bool @20", "tag a count=5 lines=b=2 hidden on=x z=1",
        "tag br count=0 lines=", "q='' @35", "r=s t @40", "tag p count=2 lines=q='' r=s t",
    };
    EXPECT_EQ(kept, expectedKept);
    std::vector<std::string> left = run(false);
    std::vector<std::string> expectedLeft = expectedKept;
    // Cuts each tag line right after " lines=", which is 7 characters, so the two runs must agree
    // on everything else: events, values, offsets and counts.
    for (std::string& line : expectedLeft) {
        const size_t lines = line.find(" lines=");
        if (lines != std::string::npos)
            line.erase(lines + 7);
    }
    EXPECT_EQ(left, expectedLeft);
}

TEST(TagTokenizerTest, TitleEventGetsTheLastTextRun)
{
    TATagParser p;
    std::string title;
    p.OnTitle = [&](TCustomTagParser&, TTextElement& t, bool&) { title = t.Text; };
    p.ParseString("<head><TITLE>Prices &amp; news</Title></head>");
    EXPECT_EQ(title, "Prices &amp; news");
}

TEST(TagTokenizerTest, TagFlagsAndAttributeQueries)
{
    TATagParser p;
    p.ComplexFilters.add(cfSortAttributes);
    // The assertions sit inside a handler, so without this flag the test would pass even if the
    // div were never reported.
    bool checked = false;
    p.OnTag = [&](TCustomTagParser& sender, TTagElement& t, bool&) {
        if (t.Tag != "div")
            return;
        checked = true;
        EXPECT_TRUE(t.HasID);
        EXPECT_TRUE(t.HasClass);
        EXPECT_TRUE(t.HasEvent);
        EXPECT_TRUE(t.HasBoolean);
        EXPECT_TRUE(sender.TagHasAttribute("ID"));
        EXPECT_TRUE(sender.TagHasAttribute("hidden"));
        // "i" is a prefix of "id", so matching the start of a name is not enough. Names are
        // compared without regard to case, as "ID" and "class" show, but values exactly: "big box"
        // is not "Big box".
        EXPECT_FALSE(sender.TagHasAttribute("i"));
        EXPECT_TRUE(sender.TagHasAttributeAndValue("class", "Big box"));
        EXPECT_FALSE(sender.TagHasAttributeAndValue("class", "big box"));
        EXPECT_EQ(TCustomTagParser::FlattenAttributes(t.Attributes), "Class=Big box hidden id=7 onload=go()");
    };
    p.ParseString("<div id=7 Class=\"Big box\" onload='go()' hidden ID=7><p>");
    EXPECT_TRUE(checked);
    // A tag without attributes starts with none (nothing left from the tag before it).
    p.OnTag = [&](TCustomTagParser& sender, TTagElement& t, bool&) {
        if (t.Tag == "p") {
            EXPECT_TRUE(t.Attributes.empty() && !sender.TagHasAttribute("id"));
        }
    };
    p.ParseString("<div id=7><p>");
}

TEST(TagTokenizerTest, UnsortedAttributesKeepDocumentOrderAndDuplicates)
{
    TATagParser p;
    std::vector<std::string> lines;
    p.OnTag = [&](TCustomTagParser&, TTagElement& t, bool&) { lines = t.Attributes; };
    p.ParseString("<a z=1 b=2 z=1>");
    EXPECT_EQ(lines, (std::vector<std::string>{"z=1", "b=2", "z=1"}));
    p.ComplexFilters.add(cfSortAttributes);
    p.ParseString("<a z=1 b=2 Z=1>");
    // Sorting also removes duplicates, ignoring the case of the name, and keeps the first
    // spelling. In the unsorted parse above the repeated z=1 was delivered twice.
    EXPECT_EQ(lines, (std::vector<std::string>{"b=2", "z=1"}));
}

TEST(TagTokenizerTest, QuotesStayWithoutStripQuotes)
{
    TATagParser p;
    tokrec::Recorder r(p);
    p.ComplexFilters.remove(cfStripQuotes);
    p.ParseString("<a href=\"x y\" t='' u=v>");
    EXPECT_EQ(r.joined(), "etComplexTag 0+23 1:1 a {href=\"x y\"} {t=''} {u=v}\nend 0\n");
}

TEST(TagTokenizerTest, RawAttributesWithoutParsingOrWhenTagNameHandlerSaysSo)
{
    TATagParser p;
    tokrec::Recorder r(p);
    p.ComplexFilters.remove(cfParseAttributes);
    p.ParseString("<a href=\"x\"\n class=y>");
    // The line break and the blank between the attributes come out as one blank in the raw text,
    // while the length of 21 still counts both source bytes.
    EXPECT_EQ(r.joined(), "etComplexTag 0+21 1:1 a raw[href=\"x\" class=y]\nend 0\n");

    r.lines.clear();
    p.ComplexFilters.add(cfParseAttributes);
    p.Elements.add(etTagName);
    std::vector<std::string> named;
    // OnTagName runs before the attributes are handled, so it can choose tag by tag: clearing
    // `parse` for img hands its attributes over raw. The hash passed in ignores case, unlike
    // ParentTagHash, which equals HashString of the name as written.
    p.OnTagName = [&](TCustomTagParser&, const std::string& name, uint32_t hash, int id, bool& parse) {
        named.push_back(name + " " + std::to_string(id) + (hash == HashStringCI(name) ? " ok" : ""));
        parse = name != "img";
    };
    p.ParseString("<a b=1><img src=x>");
    EXPECT_EQ(named, (std::vector<std::string>{"a 1 ok", "img 2 ok"}));
    EXPECT_EQ(r.joined(), "etComplexTag 0+7 1:1 a {b=1}\netComplexTag 7+11 1:8 img raw[src=x]\nend 0\n");
}

TEST(TagTokenizerTest, VirtualModeScansWithoutTextsDataOrAttributes)
{
    TATagParser p;
    tokrec::Recorder r(p);
    p.Elements.add(etAttribute).add(etComment).add(etError);
    p.Errors = {erDupClose, erNoDocType};
    p.VirtualMode = true;
    p.ParseString("<p class=x>text<!-- c --></p>>");
    // The kinds switched on above are still left out. The end tag is missing as well, and the
    // attributes of the start tag stay unparsed.
    EXPECT_EQ(r.joined(), "etComplexTag 0+11 1:1 p raw[class=x]\nend 0\n");
}

TEST(TagTokenizerTest, EntityTranslationInTextAndValues)
{
    TATagParser p;
    tokrec::Recorder r(p);
    p.TextFilters = {tfTranslateEntities};
    p.ComplexFilters.add(cfTranslateEntities);
    // An unknown name, &#; without digits, a lone & and &amp without its semicolon stay as
    // written. Start and length still describe the source: 45+41 covers 41 source bytes, which
    // give 23 bytes of text.
    p.ParseString("<a title=\"caf&eacute; &amp; &#x20AC;&bogus;\">&Auml;&auml; &#233;&#; &lt;b&gt; & x &amp</a>");
    EXPECT_EQ(r.joined(),
        "etComplexTag 0+45 1:1 a {title=caf\xC3\xA9 & \xE2\x82\xAC&bogus;}\n"
        "text 45+41 1:46 [\xC3\x84\xC3\xA4 \xC3\xA9&#; <b> & x &amp]\n"
        "etEndTag 86+4 1:87 /a\n"
        "end 0\n");
}

TEST(TagTokenizerTest, NormalizedTextTurnsLineBreaksIntoSpaces)
{
    TATagParser p;
    p.TextFilters = {tfNormalizeText};
    // CR LF counts as one break and becomes one space, a tab is removed outright, and two blanks
    // shrink to one.
    EXPECT_EQ(texts(p, "<p>one\r\ntwo\nthree\tfour  five</p>"), (std::vector<std::string>{"one two threefour five"}));
    // Inside pre, line breaks and blanks stay.
    EXPECT_EQ(texts(p, "<pre>a\n  b</pre>x\ny"), (std::vector<std::string>{"a\n  b", "x y"}));
}

TEST(TagTokenizerTest, UnfilteredTextCountsDeadSpace)
{
    TATagParser p;
    EXPECT_EQ(texts(p, "<p>  a b </p>   <i>\n</i>"), (std::vector<std::string>{"  a b "}));
    // The count takes in white bytes from delivered and dropped runs alike: 2 from the text, 3
    // between the tags and 1 line feed inside the i element. The size covers just the runs that
    // were not delivered, 3 + 1.
    EXPECT_EQ(p.DeadSpaceCount(), 2 + 3 + 1);
    EXPECT_EQ(p.DeadSpaceSize(), 3 + 1);
    // Inside pre a white run is delivered.
    EXPECT_EQ(texts(p, "<pre> </pre>"), (std::vector<std::string>{" "}));
}

TEST(TagTokenizerTest, PercentEventsAndYield)
{
    TATagParser p;
    p.Elements.add(etPercent);
    std::vector<int> percents;
    p.OnPercent = [&](TCustomTagParser&, int percent, int bytes, bool&) {
        percents.push_back(percent);
        EXPECT_GE(bytes, 1);
    };
    int yields = 0;
    p.DoMessages = true;
    p.OnYield = [&] { ++yields; };
    std::string page;
    for (int k = 0; k < 100; ++k)
        page += "<p>word</p>"; // 1,100 bytes
    p.ParseString(page);
    ASSERT_GE(percents.size(), 10u);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LE(percents.back(), 100);
    // 300 is one yield for each start tag, text and end tag of the 100 paragraphs.
    EXPECT_GE(yields, 300);
}

// ---------------------------------------------------------------- limits

TEST(TagTokenizerTest, LongTextRunArrivesInBufferSizedChunks)
{
    TATagParser p;
    p.TextFilters = {tfAllowWhiteSpace};
    const std::string run(300000, 'x');
    std::vector<std::string> got = texts(p, "<p>" + run + "</p>");
    // 300000 bytes split into 131067 + 131067 + 37866.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), TCustomTagParser::TextBufferLimit);
    EXPECT_EQ(TCustomTagParser::TextBufferLimit, 131067u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(got[0] + got[1] + got[2] == run);
}

TEST(TagTokenizerTest, LongTextRunIsNeverCutInsideACharacter)
{
    TATagParser p;
    p.TextFilters = {tfAllowWhiteSpace};
    // After one "a", 2- and 3-byte characters put the buffer limit inside a character.
    std::string run = "a";
    // The loop ends at 400001 bytes, one "a" and 80000 groups of five. After 1 + 26213 * 5 =
    // 131066 bytes a new two-byte character begins, so the limit of 131067 falls inside it and the
    // first chunk can hold 131066 bytes at most.
    while (run.size() < 400000)
        run += "\xC3\xA9\xE2\x82\xAC";
    std::vector<TTextElement> got;
    p.OnText = [&](TCustomTagParser&, TTextElement& t, bool&) { got.push_back(t); };
    p.ParseString("<p>" + run + "</p>");
    ASSERT_GE(got.size(), 4u);
    std::string joined;
    int expectedStart = 3;
    // Each chunk must begin where the one before it ended, from offset 3 just after "<p>", so no
    // byte is lost or reported twice.
    for (const TTextElement& t : got) {
        EXPECT_TRUE(isValidUtf8(t.Text));
        EXPECT_LE(t.Text.size(), TCustomTagParser::TextBufferLimit);
        EXPECT_EQ(t.Start, expectedStart);
        EXPECT_EQ(size_t(t.Length), t.Text.size());
        expectedStart += t.Length;
        joined += t.Text;
    }
    EXPECT_LT(got[0].Text.size(), TCustomTagParser::TextBufferLimit);
    EXPECT_TRUE(joined == run);
}

TEST(TagTokenizerTest, TranslatedReferenceAtTheBufferLimitStaysWhole)
{
    TATagParser p;
    p.TextFilters = {tfTranslateEntities};
    // The emoji needs four bytes and these lengths leave room for two or one, so it has to move
    // whole into the second chunk.
    for (size_t before : {TCustomTagParser::TextBufferLimit - 2, TCustomTagParser::TextBufferLimit - 1}) {
        SCOPED_TRACE(before);
        const std::string head(before, 'a');
        std::vector<std::string> got = texts(p, "<p>" + head + "&#x1F600;&eacute;tail</p>");
        ASSERT_EQ(got.size(), 2u);
        EXPECT_LE(got[0].size(), TCustomTagParser::TextBufferLimit);
        EXPECT_TRUE(isValidUtf8(got[0]) && isValidUtf8(got[1]));
        EXPECT_TRUE(got[0] + got[1] == head + "\xF0\x9F\x98\x80\xC3\xA9tail");
    }
}

TEST(TagTokenizerTest, CommentAfterScriptEndTagIsAComment)
{
    TATagParser p;
    p.Elements.add(etComment).add(etScript);
    std::vector<std::string> kinds;
    // The first "<!--" lies inside the script and belongs to its data. The script state must end
    // at </script>, or the second comment would be reported as script too.
    p.OnData = [&](TCustomTagParser&, TDataElement& d, bool&) { kinds.emplace_back(GetElementName(d.ElementType)); };
    p.ParseString("<script><!-- a --></script><!-- b -->");
    EXPECT_EQ(kinds, (std::vector<std::string>{"etScript", "etComment"}));
}

TEST(TagTokenizerTest, LongItemsAreKeptWhole)
{
    TATagParser p;
    p.Elements.add(etAttribute);
    std::vector<std::string> values;
    std::vector<std::string> tags;
    p.OnAttribute = [&](TCustomTagParser&, TAttributeElement& a, bool&) { values.push_back(a.Name + "=" + a.Value); };
    p.OnTag = [&](TCustomTagParser&, TTagElement& t, bool&) { tags.push_back(t.Tag); };

    // Attribute names, values and tag names are not cut at TextBufferLimit as text runs are:
    // 300000 and 200000 bytes exceed 131067 and still arrive in one event. The unquoted data URI
    // also ends in "==", which must stay part of the value.
    const std::string big(300000, 'v');
    const std::string dataUri = "data:image/png;base64," + std::string(100000, 'A') + "==";
    const std::string longName(200000, 'n');
    p.ParseString("<a title=\"" + big + "\" href=" + dataUri + " " + longName + "=1>x</" + std::string(2000000, 'q') + ">");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0] == "title=" + big);
    EXPECT_TRUE(values[1] == "href=" + dataUri);
    EXPECT_TRUE(values[2] == longName + "=1");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_TRUE(tags[1] == "/" + std::string(2000000, 'q'));
}

TEST(TagTokenizerTest, UnfinishedLongEndTagStaysInTheEndState)
{
    TATagParser p;
    tokrec::Recorder r(p);
    const std::string input = "</" + std::string(2000000, 'z');
    int tags = 0;
    p.OnTag = [&](TCustomTagParser&, TTagElement&, bool&) { ++tags; };
    p.ParseString(input);
    EXPECT_EQ(tags, 0);
    // Without a closing '>' the tag is never reported; all 2000002 bytes wait in the end state,
    // with the kind already settled as an end tag.
    EXPECT_EQ(p.LastEndState().DataLength, int(input.size()));
    EXPECT_EQ(p.LastEndState().ElementType, etEndTag);
    EXPECT_TRUE(p.LastEndState().DataRemaining == input);
}

TEST(TagTokenizerTest, ElementNames)
{
    EXPECT_EQ(GetElementName(etASPBlock), "etASPBlock");
    EXPECT_EQ(GetElementName(etXHTMLTag), "etXHTMLTag");
    EXPECT_EQ(GetErrorName(erTagIllegalCharacter), "erTagIllegalCharacter");
    EXPECT_EQ(GetErrorName(erUnterminatedUnknown), "erUnterminatedUnknown");
    EXPECT_TRUE(TCustomTagParser::IsAllWhite(" \t\r\n"));
    EXPECT_TRUE(TCustomTagParser::IsAllWhite(""));
    EXPECT_FALSE(TCustomTagParser::IsAllWhite(" x"));
}

TEST(TagTokenizerTest, SettingsSaveSlots)
{
    TATagParser p;
    const TElementTypes elements = p.Elements;
    // One push saves all four sets and one pop restores them. The values expected below are also
    // the defaults that the other tests lean on: attributes parsed, quotes stripped, no text
    // filters and no errors.
    p.PushAllSettings();
    p.Elements = {etText};
    p.TextFilters = {tfNormalizeText};
    p.ComplexFilters = {};
    p.Errors = {erDupClose};
    p.PopAllSettings();
    EXPECT_EQ(p.Elements, elements);
    EXPECT_TRUE(p.TextFilters.empty());
    EXPECT_EQ(p.ComplexFilters, (TComplexFilters{cfParseAttributes, cfStripQuotes}));
    EXPECT_TRUE(p.Errors.empty());
}

} // namespace
