// Conversion of downloads to UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/check/Utf16Body.h"
#include "app/page/PageCharset.h"
#include "common/SmallBinaries.h"

TEST(PageCharsetTest, ConvertsFromTheCharsetInForce)
{
    struct Case {
        const char* name;
        std::string page;
        std::string declared;
        std::string text;
        std::string charset;
        size_t replaced;
    };
    const std::string eAcute = "\xC3\xA9";
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string grin = "\xF0\x9F\x98\x80"; // U+1F600
    const Case cases[] = {
        {"declared latin-1 reads as windows-1252", "caf\xE9 \x80", "ISO-8859-1", "caf" + eAcute + " \xE2\x82\xAC",
         "WINDOWS-1252", 0},
        {"meta charset", "<meta charset=\"windows-1251\"><p>\xCF\xF0\xE8", "",
         "<meta charset=\"windows-1251\"><p>\xD0\x9F\xD1\x80\xD0\xB8", "WINDOWS-1251", 0},
        {"meta content type", "<meta http-equiv=Content-Type content='text/html; charset=koi8-r'>\xF0", "",
         "<meta http-equiv=Content-Type content='text/html; charset=koi8-r'>\xD0\x9F", "KOI8-R", 0},
        {"xml declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>\xA4</a>", "",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>\xE2\x82\xAC</a>", "ISO-8859-15", 0},
        {"declared wins over meta", "<meta charset=\"koi8-r\">\xE9", "latin1", "<meta charset=\"koi8-r\">" + eAcute,
         "WINDOWS-1252", 0},
        {"well-formed utf-8 without declaration", "caf" + eAcute, "", "caf" + eAcute, "UTF-8", 0},
        {"bytes that are no utf-8", "caf\xE9", "", "caf" + eAcute, "WINDOWS-1252", 0},
        {"byte-order mark", "\xEF\xBB\xBF" "caf" + eAcute, "ISO-8859-1", "caf" + eAcute, "UTF-8", 0},
        {"utf-16le with mark", std::string("\xFF\xFE" "a\0\xE9\0", 6), "", "a" + eAcute, "UTF-16LE", 0},
        {"broken utf-8 under its label", "a\xC3(b\xFF", "utf-8", "a\xEF\xBF\xBD(b\xEF\xBF\xBD", "UTF-8", 2},
        {"nul bytes", std::string("a\0b", 3), "", "a\xEF\xBF\xBD" "b", "UTF-8", 1},
        {"holes of windows-1252", "x\x81y", "windows-1252", "x\xEF\xBF\xBDy", "WINDOWS-1252", 1},
        {"unknown label", "caf" + eAcute, "no-such-charset", "caf" + eAcute, "UTF-8", 0},
        // A bad code unit of UTF-16 or UTF-32 is one U+FFFD; what follows is read from the right bytes.
        {"utf-16le lone high surrogate", std::string("a\0\x00\xD8" "b\0c\0", 8), "utf-16le", "a" + fffd + "bc",
         "UTF-16LE", 1},
        {"utf-16be lone low surrogate", std::string("\0a\xDC\x00\0b\0c", 8), "UTF-16BE", "a" + fffd + "bc",
         "UTF-16BE", 1},
        {"utf-16le high surrogate at the end", std::string("a\0b\0c\0\x00\xD8", 8), "utf-16le", "abc" + fffd, "UTF-16LE",
         1},
        {"utf-32le mark", std::string("\xFF\xFE\0\0" "a\0\0\0" "\0\xF6\x01\0", 12), "", "a" + grin, "UTF-32LE", 0},
        {"utf-32be mark", std::string("\0\0\xFE\xFF" "\0\0\0a" "\0\x01\xF6\0", 12), "utf-8", "a" + grin,
         "UTF-32BE", 0},
        {"utf-32le value past U+10FFFF", std::string("\xFF\xFE\0\0" "\0\0\x11\0" "b\0\0\0", 12), "", fffd + "b",
         "UTF-32LE", 1},
        // Labels that name UTF-16 as Windows programs do.
        {"label unicode", std::string("a\0b\0", 4), "unicode", "ab", "UTF-16LE", 0},
        {"label ucs-2, zeros first", std::string("\0a\0b", 4), "UCS-2", "ab", "UTF-16BE", 0},
        {"label csunicode", std::string("a\0b\0", 4), "csUnicode", "ab", "UTF-16LE", 0},
        {"label unicodefffe", std::string("\0a\0b", 4), "unicodeFFFE", "ab", "UTF-16BE", 0},
        // Both sides of one code unit take one value: the side with the zero byte is the high one.
        {"one big-endian character under utf-16", std::string("\0a", 2), "utf-16", "a", "UTF-16BE", 0},
        // UTF-16 markup has zero bytes: a page without any is read as if the label were not there.
        {"utf-16 label over utf-8", "<p>caf" + eAcute, "utf-16", "<p>caf" + eAcute, "UTF-8", 0},
        {"utf-16le label over latin-1", "<p>caf\xE9", "UTF-16LE", "<p>caf" + eAcute, "WINDOWS-1252", 0},
        // Without a mark or a label, markup in UTF-16 tells the byte order.
        {"markup in utf-16le", std::string("<\0p\0>\0\xE9\0", 8), "", "<p>" + eAcute, "UTF-16LE", 0},
        {"markup in utf-16be after blanks", std::string("\0\r\0\n\0<\0p\0>\0\xE9", 12), "", "\r\n<p>" + eAcute,
         "UTF-16BE", 0},
        {"one zero after a < is no markup", std::string("<\0p>", 4), "", "<" + fffd + "p>", "UTF-8", 1},
        // A label the converter does not know counts as none: the page's own declaration, then the bytes.
        {"unknown label, meta", "<meta charset=\"koi8-r\"><p>\xF0\xD2", "x-no-such-charset",
         "<meta charset=\"koi8-r\"><p>\xD0\x9F\xD1\x80", "KOI8-R", 0},
        {"unknown label, xml declaration", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xCF</a>", "x-nope",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xD0\x9F</a>", "WINDOWS-1251", 0},
        {"unknown label, bytes", "caf\xE9", "x-no-such-charset", "caf" + eAcute, "WINDOWS-1252", 0},
        {"unknown label, markup in utf-16le", std::string("<\0p\0>\0\xE9\0", 8), "x-no-such-charset",
         "<p>" + eAcute, "UTF-16LE", 0},
        // A UTF-16 label counts for nothing over a page of one byte a character with stray zero bytes.
        {"utf-16 label, one stray zero", std::string("<p>caf\0\xC3\xA9</p>", 13), "utf-16",
         "<p>caf" + fffd + eAcute + "</p>", "UTF-8", 1},
        {"utf-16be label, zeros in one place", std::string("<p>ab</p>\0\0\0\0\0\0", 15), "utf-16be",
         "<p>ab</p>" + fffd + fffd + fffd + fffd + fffd + fffd, "UTF-8", 6},
        // FF FE 00 00 is UTF-32 only when what follows reads as UTF-32.
        {"utf-16le beginning with U+0000", std::string("\xFF\xFE\0\0<\0p\0>\0\xE9\0", 12), "",
         fffd + "<p>" + eAcute, "UTF-16LE", 1},
        // A utf-32 label without a mark: the byte order from the zero bytes; one the bytes deny counts as none.
        {"utf-32 label, LE", std::string("a\0\0\0\xE9\0\0\0\0\xF6\x01\0", 12), "utf-32", "a" + eAcute + grin,
         "UTF-32LE", 0},
        {"utf-32 label, BE", std::string("\0\0\0a\0\0\0\xE9\0\x01\xF6\0", 12), "utf-32", "a" + eAcute + grin,
         "UTF-32BE", 0},
        {"utf-32 label over latin-1", "<p>caf\xE9</p>", "utf-32", "<p>caf" + eAcute + "</p>", "WINDOWS-1252", 0},
        // Fewer bytes than one UTF-32 unit are no UTF-32 character, whatever the label says.
        {"utf-32 label over one byte", "a", "utf-32", "a", "UTF-8", 0},
        {"utf-32le label over two bytes", "ab", "UTF-32LE", "ab", "UTF-8", 0},
        {"utf-32be label over three bytes", "ab\xE9", "utf-32be", "ab" + eAcute, "WINDOWS-1252", 0},
        // A zero byte under a charset of one or two bytes a character: one U+FFFD, the rest decoded.
        {"windows-1251 with a zero byte", std::string("\xCF\xF0\xE8\0\xEC\xE8\xF0", 7), "windows-1251",
         "\xD0\x9F\xD1\x80\xD0\xB8" + fffd + "\xD0\xBC\xD0\xB8\xD1\x80", "WINDOWS-1251", 1},
        {"shift_jis with a zero byte", std::string("\x93\xFA\x96\x7B\0\x83\x65\x83\x4C", 9), "Shift_JIS",
         "\xE6\x97\xA5\xE6\x9C\xAC" + fffd + "\xE3\x83\x86\xE3\x82\xAD", "SHIFT_JIS", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCharsetConversion result = convertPageToUtf8(c.page, c.declared);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.charset, c.charset);
        EXPECT_EQ(result.replacedBytes, c.replaced);
        EXPECT_TRUE(isWellFormedUtf8(result.text));
        EXPECT_EQ(countUndecodableBytes(result.text), c.replaced);

        // Taken over instead of read: the same result, and the page is left empty.
        std::string page = c.page;
        const PageCharsetConversion taken = convertPageToUtf8(std::move(page), c.declared);
        EXPECT_EQ(taken.text, c.text);
        EXPECT_EQ(taken.charset, c.charset);
        EXPECT_EQ(taken.replacedBytes, c.replaced);
        EXPECT_TRUE(page.empty());
    }
}

// A page taken over that is already clean UTF-8 becomes the result without a copy; one that
// needs any change is converted into a buffer of its own.
TEST(PageCharsetTest, CleanUtf8TakenOverIsNotCopied)
{
    struct Case {
        const char* name;
        std::string page;
        const char* declared;
        bool sameBuffer;
    };
    const std::string body(4096, 'x');
    const Case cases[] = {
        {"utf-8 by its bytes", body + "caf\xC3\xA9", "", true},
        {"utf-8 by its label", body, "utf-8", true},
        {"byte-order mark", "\xEF\xBB\xBF" + body, "", true},
        {"broken utf-8", body + "\xC3(", "utf-8", false},
        {"windows-1252", body + "\xE9", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = c.page;
        const char* buffer = page.data();
        const PageCharsetConversion taken = convertPageToUtf8(std::move(page), c.declared);
        EXPECT_EQ(taken.text.data() == buffer, c.sameBuffer);
        EXPECT_EQ(taken.text, convertPageToUtf8(std::string_view(c.page), c.declared).text);
    }
}

TEST(PageCharsetTest, WellFormedUtf8)
{
    EXPECT_TRUE(isWellFormedUtf8("plain \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isWellFormedUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(isWellFormedUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(isWellFormedUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(isWellFormedUtf8("\xE2\x82"));         // cut off
}

// Among the replaced bytes, those that were zero bytes or NUL characters are counted apart: in a
// page of a text type they are no sign of a binary file.
TEST(PageCharsetTest, ZeroCharactersAreCountedAmongTheReplaced)
{
    struct Case {
        const char* name;
        std::string page;
        const char* declared;
        size_t replaced;
        size_t zeros;
    };
    const Case cases[] = {
        {"zero bytes of utf-8", std::string("a\0b\0\0", 5), "", 3, 3},
        {"an undecodable byte beside a zero", std::string("a\xFF\0b", 4), "utf-8", 2, 1},
        {"a zero byte of windows-1251", std::string("\xCF\0\xF0", 3), "windows-1251", 1, 1},
        {"a NUL character of utf-16", std::string("\xFF\xFE" "a\0\0\0", 6), "", 1, 1},
        {"a lone surrogate is no zero", std::string("\xFF\xFE" "a\0\x00\xD8", 6), "", 1, 0},
        {"none", "caf\xE9", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCharsetConversion result = convertPageToUtf8(c.page, c.declared);
        EXPECT_EQ(result.replacedBytes, c.replaced);
        EXPECT_EQ(result.zeroCharacters, c.zeros);
    }
}

namespace {

// A page under a declared charset, and what its conversion gives: the text and the charset in force.
struct LabelCase {
    const char* name;
    std::string page;
    const char* declared;
    std::string text;
    const char* charset;
};

template <size_t N>
void expectConversions(const LabelCase (&cases)[N])
{
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCharsetConversion result = convertPageToUtf8(c.page, c.declared);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.charset, c.charset);
    }
}

} // namespace

// A UTF-16 label holds over text in UTF-16 however few zero bytes it has (Chinese or Japanese, with
// one per markup or line-break character, or a zero on the other side of U+3000), and over Russian,
// whose bytes are all below 0x80. It counts for nothing over a page that reads as a text of one
// byte a character, ASCII or UTF-8, with stray zero bytes or none; ASCII in UTF-16 has its zero
// bytes in step and is UTF-16, with a label or without.
TEST(PageCharsetTest, Utf16LabelHoldsUnlessThePageReadsAsOneByteText)
{
    using hwtest::utf16Bytes;
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
    const LabelCase cases[] = {
        {"japanese in utf-16le", utf16Bytes(u"<p>" HW_JAPANESE_SENTENCE "</p>\r\n", false, false), "utf-16le",
         "<p>" HW_JAPANESE_SENTENCE "</p>\r\n", "UTF-16LE"},
        {"paragraphs after an ideographic space",
         utf16Bytes(u"\u3000" HW_JAPANESE_PARAGRAPH "\r\n\u3000" HW_JAPANESE_SENTENCE "\r\n", false, false),
         "utf-16le", "\u3000" HW_JAPANESE_PARAGRAPH "\r\n\u3000" HW_JAPANESE_SENTENCE "\r\n", "UTF-16LE"},
        {"a line of chinese in utf-16be", utf16Bytes(u"" HW_CHINESE_LINE "\n", true, false), "utf-16be",
         HW_CHINESE_LINE "\n", "UTF-16BE"},
        {"a line of chinese under utf-16, big-endian", utf16Bytes(u"" HW_CHINESE_LINE "\n", true, false), "utf-16",
         HW_CHINESE_LINE "\n", "UTF-16BE"},
        {"a line of chinese under utf-16, little-endian", utf16Bytes(u"" HW_CHINESE_LINE "\n", false, false),
         "utf-16", HW_CHINESE_LINE "\n", "UTF-16LE"},
        {"russian in utf-16le", utf16Bytes(u"<p>" HW_RUSSIAN_PARAGRAPH "</p>\r\n", false, false), "utf-16le",
         "<p>" HW_RUSSIAN_PARAGRAPH "</p>\r\n", "UTF-16LE"},
        {"ascii in utf-16 with a label", utf16Bytes(u"Unit 4 status\r\n", false, false), "utf-16",
         "Unit 4 status\r\n", "UTF-16LE"},
        {"ascii in utf-16le without a label", utf16Bytes(u"Unit 4 status\r\nState: running\r\n", false, false), "",
         "Unit 4 status\r\nState: running\r\n", "UTF-16LE"},
        {"ascii in utf-16be without a label", utf16Bytes(u"Unit 4 status\r\n", true, false), "",
         "Unit 4 status\r\n", "UTF-16BE"},
        // Zero bytes in exactly half the code units are in step: an ideograph whose bytes read as ASCII
        // ("-N") beside an ASCII character.
        {"an ideograph and a letter in utf-16le", "\x2D\x4E\x61\0"s, "utf-16le", "\u4e2d" "a", "UTF-16LE"},
        // Pages of one byte a character: the label counts for nothing.
        {"ascii with a stray zero under utf-16", "<p>Unit 4\0 status</p>\r\n"s, "utf-16",
         "<p>Unit 4" + fffd + " status</p>\r\n", "UTF-8"},
        {"utf-8 russian with a stray zero under utf-16le",
         "<p>" + std::string(1, '\0') + HW_RUSSIAN_PARAGRAPH "</p>\r\n", "utf-16le",
         "<p>" + fffd + HW_RUSSIAN_PARAGRAPH "</p>\r\n", "UTF-8"},
        {"utf-8 japanese with stray zeros under utf-16be",
         "<p>\0"s + HW_JAPANESE_SENTENCE + "\0</p>\r\n"s, "utf-16be",
         "<p>" + fffd + HW_JAPANESE_SENTENCE + fffd + "</p>\r\n", "UTF-8"},
        {"ascii without a zero under utf-16le", "<p>Unit 4 status</p>", "utf-16le", "<p>Unit 4 status</p>", "UTF-8"},
        // Without a label, zero bytes that are not in step through the page are not UTF-16.
        {"json with three stray zeros", "{\"a\": \"\0\", \"b\": \"x\0y\", \"c\": \"\0\"}"s, "",
         "{\"a\": \"" + fffd + "\", \"b\": \"x" + fffd + "y\", \"c\": \"" + fffd + "\"}", "UTF-8"},
    };
    expectConversions(cases);
}

// Text in an Indic script (U+0900-U+0DFF) reads as ASCII when none of its letters has a control
// byte for its low byte: each code unit is a byte of ASCII beside the block's high byte, 0x09 to
// 0x0D (a tab, line breaks, a form feed), and only its blanks, line breaks and markup give a zero
// byte. A UTF-16 label holds over it, as over any text whose units take few values on the side of
// the zeros, the high byte of one Indic block the commonest among them. ASCII and UTF-8 with stray
// zero bytes under the same labels are still read as one byte a character.
TEST(PageCharsetTest, Utf16LabelHoldsOverIndicTextThatReadsAsAscii)
{
    using hwtest::utf16Bytes;
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
#define HW_GURMUKHI "\u0a2e\u0a47\u0a30\u0a3e \u0a28\u0a3e\u0a2e"
#define HW_ORIYA "\u0b2e\u0b4b\u0b30 \u0b28\u0b3e\u0b2e"
#define HW_TELUGU "\u0c28\u0c3e \u0c2a\u0c47\u0c30\u0c41"
#define HW_MALAYALAM "\u0d2e\u0d32\u0d2f\u0d3e\u0d33 \u0d2d\u0d3e\u0d37"
#define HW_BENGALI "\u0986\u09ae\u09be\u09b0 \u09a8\u09be\u09ae"
#define HW_TAMIL "\u0bb5\u0ba3\u0b95\u0bcd\u0b95\u0bae\u0bcd \u0b89\u0bb2\u0b95\u0bae\u0bcd"
#define HW_SINHALA "\u0d86\u0dba\u0dd4\u0db6\u0ddd\u0dc0\u0db1\u0dca \u0dbd\u0ddd\u0d9a\u0dba"
    const LabelCase cases[] = {
        {"devanagari line in utf-16le", utf16Bytes(u"" HW_DEVANAGARI_GREETING "\r\n", false, false), "utf-16le",
         HW_DEVANAGARI_GREETING "\r\n", "UTF-16LE"},
        {"devanagari paragraph in utf-16be", utf16Bytes(u"<p>" HW_DEVANAGARI_GREETING "</p>", true, false),
         "utf-16be", "<p>" HW_DEVANAGARI_GREETING "</p>", "UTF-16BE"},
        {"devanagari line under utf-16, little-endian", utf16Bytes(u"" HW_DEVANAGARI_NAME "\r\n", false, false),
         "utf-16", HW_DEVANAGARI_NAME "\r\n", "UTF-16LE"},
        {"devanagari line under utf-16, big-endian", utf16Bytes(u"" HW_DEVANAGARI_NAME "\r\n", true, false),
         "utf-16", HW_DEVANAGARI_NAME "\r\n", "UTF-16BE"},
        {"devanagari line under unicode", utf16Bytes(u"" HW_DEVANAGARI_NAME "\n", false, false), "unicode",
         HW_DEVANAGARI_NAME "\n", "UTF-16LE"},
        {"gurmukhi (0x0A) in utf-16le", utf16Bytes(u"" HW_GURMUKHI "\r\n", false, false), "utf-16le",
         HW_GURMUKHI "\r\n", "UTF-16LE"},
        {"oriya (0x0B) in utf-16be", utf16Bytes(u"" HW_ORIYA "\r\n", true, false), "utf-16be", HW_ORIYA "\r\n",
         "UTF-16BE"},
        {"telugu (0x0C) under utf-16", utf16Bytes(u"" HW_TELUGU "\r\n", false, false), "utf-16", HW_TELUGU "\r\n",
         "UTF-16LE"},
        {"malayalam (0x0D) under utf-16", utf16Bytes(u"" HW_MALAYALAM "\r\n", true, false), "utf-16",
         HW_MALAYALAM "\r\n", "UTF-16BE"},
        // The halves of the blocks whose low bytes are no ASCII.
        {"bengali in utf-16le", utf16Bytes(u"" HW_BENGALI "\r\n", false, false), "utf-16le", HW_BENGALI "\r\n",
         "UTF-16LE"},
        {"tamil in utf-16be", utf16Bytes(u"" HW_TAMIL "\r\n", true, false), "utf-16be", HW_TAMIL "\r\n",
         "UTF-16BE"},
        {"sinhala under utf-16", utf16Bytes(u"" HW_SINHALA "\r\n", false, false), "utf-16", HW_SINHALA "\r\n",
         "UTF-16LE"},
        // Pages of one byte a character with stray zero bytes: the label counts for nothing.
        {"ascii with a stray zero under utf-16le", "<p>Unit 4 status\0</p>\r\n"s, "utf-16le",
         "<p>Unit 4 status" + fffd + "</p>\r\n", "UTF-8"},
        {"json with a stray zero under utf-16le", "{\"unit\": \"a\0b\"}"s, "utf-16le",
         "{\"unit\": \"a" + fffd + "b\"}", "UTF-8"},
        {"utf-8 devanagari with a stray zero under utf-16be", "<p>\0"s + HW_DEVANAGARI_GREETING "</p>\r\n",
         "utf-16be", "<p>" + fffd + HW_DEVANAGARI_GREETING "</p>\r\n", "UTF-8"},
        {"utf-8 devanagari with a stray zero under utf-16", HW_DEVANAGARI_NAME "\0\r\n"s, "utf-16",
         HW_DEVANAGARI_NAME + fffd + "\r\n", "UTF-8"},
        {"utf-8 letters between tabs with a stray zero under utf-16le", "a\tb\tc\td\te\tf\tg\t\xC3\xA9h\0"s,
         "utf-16le", "a\tb\tc\td\te\tf\tg\t\xC3\xA9h" + fffd, "UTF-8"},
        // One side of the units takes few values, none of them the high byte of an Indic block, or
        // such a byte only beside more common others: blanks, a line break.
        {"utf-8 russian word with a stray zero under utf-16",
         "\u041f\u0440\u0438\u0432\u0435\u0442\0 "s, "utf-16", "\u041f\u0440\u0438\u0432\u0435\u0442" + fffd + " ",
         "UTF-8"},
        {"letters between blanks with a stray zero under utf-16be", "ab c d e f g h\0 "s, "utf-16be",
         "ab c d e f g h" + fffd + " ", "UTF-8"},
        {"digits between blanks with a stray zero under utf-16", "1 2 3 4 5 6 7 8 9\0\r\n"s, "utf-16",
         "1 2 3 4 5 6 7 8 9" + fffd + "\r\n", "UTF-8"},
        // Letters between tabs: too few of them to tell, or punctuation among the tabs.
        {"three letters between tabs with a stray zero under utf-16le", "a\tb\tc\ta\0"s, "utf-16le",
         "a\tb\tc\ta" + fffd, "UTF-8"},
        {"letters between tabs, an odd count of bytes, under utf-16le", "a\tb\tc\td\te\tf\tg\th\ti\0\t"s,
         "utf-16le", "a\tb\tc\td\te\tf\tg\th\ti" + fffd + "\t", "UTF-8"},
        {"letters between tabs padded with zeros under utf-16le", "a\tb\tc\td\te\tf\tg\th\0\0\0\0\0"s,
         "utf-16le", "a\tb\tc\td\te\tf\tg\th" + fffd + fffd + fffd + fffd + fffd, "UTF-8"},
        {"letters between tabs and marks with a stray zero under utf-16le", "a\tb\tc\td\te\tf\tg\th!i?j.k\0"s,
         "utf-16le", "a\tb\tc\td\te\tf\tg\th!i?j.k" + fffd, "UTF-8"},
    };
#undef HW_GURMUKHI
#undef HW_ORIYA
#undef HW_TELUGU
#undef HW_MALAYALAM
#undef HW_BENGALI
#undef HW_TAMIL
#undef HW_SINHALA
    expectConversions(cases);
}

// The Indic rule at each of its limits, on either side. Every page is ASCII in code units of two
// bytes, little-endian (the low byte first), and reaches the rule: it has a zero byte, on the high
// side of fewer than half its units, and reads as a text of one byte a character. A page the rule
// takes is UTF-16 under the label; one it refuses stays one byte a character, each zero byte a
// replacement character. The counts are of the high side's values (the zero among them) and of the
// low side's.
TEST(PageCharsetTest, TheIndicRuleHoldsAtItsLimits)
{
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
    auto asOneByteText = [&fffd](const std::string& page) {
        std::string text;
        for (char c : page)
            text += c == '\0' ? fffd : std::string(1, c);
        return text;
    };
    // Units: U+0928 U+092E U+0938 U+0930 U+093E U+0947 U+0932 (Devanagari letters, high byte 0x09),
    // U+0A3F (Gurmukhi, 0x0A), U+2022 and U+2020 (a bullet and a dagger, 0x20), blanks and marks
    // (0x00).
    const std::string threeHighValues = "\x28\x09" "\x2E\x09" "\x38\x09" "\x30\x09" "\x20\0" "\x3E\x09" "\x47\x09"
                                        "\x22\x20" "\x32\x09"s;
    const std::string fourHighValues = threeHighValues + "\x3F\x0A";
    const std::string zeroCommonest =
        "\x28\x09" "\x20\0" "\x2E\x09" "\x2C\0" "\x38\x09" "\x3A\0" "\x22\x20" "\x21\0" "\x20\x20"s;
    const std::string bulletCommonest =
        "\x28\x20" "\x20\0" "\x2E\x20" "\x2C\0" "\x38\x20" "\x3A\0" "\x22\x09" "\x21\0" "\x20\x09"s;
    const std::string sixLowValues =
        "\x28\x09" "\x2E\x09" "\x38\x09" "\x20\0" "\x28\x09" "\x3E\x09" "\x22\x20" "\x2E\x09" "\x38\x09"s;
    const std::string sevenLowValues =
        "\x28\x09" "\x2E\x09" "\x38\x09" "\x20\0" "\x28\x09" "\x3E\x09" "\x22\x20" "\x2E\x09" "\x30\x09"s;
    const LabelCase cases[] = {
        // High side: 0x09 seven times, 0x00 once, 0x20 once: three values. Low side: nine values.
        {"three high values", threeHighValues, "utf-16le",
         "\u0928\u092e\u0938\u0930 \u093e\u0947\u2022\u0932", "UTF-16LE"},
        // The same and 0x0A once: four values. Low side: ten values, more than twice four.
        {"four high values", fourHighValues, "utf-16le", asOneByteText(fourHighValues), "UTF-8"},
        // High side: 0x00 four times, 0x09 three times, 0x20 twice; the zero aside, 0x09 is the
        // commonest. Low side: eight values. Zeros in four units of nine: not in step.
        {"the zero commoner than the block's byte", zeroCommonest, "utf-16le",
         "\u0928 \u092e,\u0938:\u2022!\u2020", "UTF-16LE"},
        // The same with 0x20 three times and 0x09 twice: the commonest after the zero is no Indic
        // block's.
        {"the zero, then the bullet's byte commonest", bulletCommonest, "utf-16le", asOneByteText(bulletCommonest),
         "UTF-8"},
        // High side: 0x09 seven times, 0x00 once, 0x20 once: three values. Low side: 0x28, 0x2E,
        // 0x38, 0x20, 0x3E, 0x22: six values, exactly twice three.
        {"low values exactly twice the high ones", sixLowValues, "utf-16le", asOneByteText(sixLowValues), "UTF-8"},
        // The same with 0x30 for the last 0x38: seven low values.
        {"low values one more than twice the high ones", sevenLowValues, "utf-16le",
         "\u0928\u092e\u0938 \u0928\u093e\u2022\u092e\u0930", "UTF-16LE"},
    };
    expectConversions(cases);
}

// Zero bytes that pad a text, at its end or after its fields, and a few stray ones are a text's;
// zero bytes beside control bytes, or scattered among the bytes, are a binary's, however small it
// is and however nearly all its other bytes are characters in Windows-1252.
TEST(PageCharsetTest, ZeroBytesOfATextAndOfABinary)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string page;
        const char* declared;
        size_t zeros; // counted as zero bytes of a text
    };
    auto times = [](const std::string& part, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += part;
        return s;
    };
    const std::string status = "Unit 4 status\r\nTemperature: 21 C\r\n";
    const Case cases[] = {
        {"padded at the end", status + std::string(16, '\0'), "", 16},
        {"fields padded", times("Pump 1\0\0\0\0\0\0running\0\0\0"s, 12), "", 108},
        {"padded latin-1 fields", times("Caf\xE9\0\0\0\0"s, 12), "iso-8859-1", 48},
        {"a stray zero in a json value", "{\"unit\": \"a\0b\"}"s, "", 1},
        {"ten zeros close together", times("ab\0"s, 10) + status, "", 10},
        {"eleven zeros close together", times("ab\0"s, 11) + status, "", 0},
        {"a zero beside a control byte", status + "\x01\0"s + status, "", 0},
        {"a control byte after the zeros", status + "\0\0\x1F"s + status, "", 0},
        {"png of one pixel", hwtest::onePixelPng(), "", 0},
        {"png of one pixel under latin-1", hwtest::onePixelPng(), "iso-8859-1", 0},
        {"png of 10 x 10 pixels", hwtest::smallPng(), "", 0},
        {"gif of one pixel under latin-1", hwtest::onePixelGif(), "iso-8859-1", 0},
        {"zeros scattered among characters", hwtest::scatteredZeros(), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCharsetConversion result = convertPageToUtf8(c.page, c.declared);
        EXPECT_EQ(result.zeroCharacters, c.zeros);
        // Every zero byte is one replacement character all the same.
        EXPECT_GE(countReplacementCharacters(result.text),
                  static_cast<size_t>(std::count(c.page.begin(), c.page.end(), '\0')));
    }
}
