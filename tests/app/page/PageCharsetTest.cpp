// Conversion of downloads to UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "app/page/PageCharset.h"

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
        // A UTF-16 label counts only where the zero bytes fall in step through the body.
        {"utf-16 label, one stray zero", std::string("<p>caf\0\xE9</p>", 12), "utf-16",
         "<p>caf" + fffd + eAcute + "</p>", "WINDOWS-1252", 1},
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
