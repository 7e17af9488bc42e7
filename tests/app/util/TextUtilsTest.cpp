#include "app/util/TextUtils.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct ReplaceCase {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
};

TEST(ReplaceAllTest, Table)
{
    const ReplaceCase cases[] = {
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"aabb", "ab", "", ""},
        {"a/././b", "/./", "/", "a/b"},
        {"&amp;amp;amp;", "&amp;amp;", "&amp;", "&amp;"},
        {"a    b  c", "  ", " ", "a b c"},
        {"x%name%y", "%name%", "%name%%name%", "x%name%%name%y"},
        {"a&b&c", "&", "&&", "a&&b&&c"},
        {"abab", "ab", "ba", "baba"},
        {"hello world", "o", "0", "hell0 w0rld"},
        {"aaa", "aa", "b", "ba"},
        {"http://x/http://y", "http://", "HTTP___", "HTTP___x/HTTP___y"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " [" + c.from + "] -> [" + c.to + "]");
        EXPECT_EQ(replaceAll(c.text, c.from, c.to), c.expected);
    }
}

TEST(ReplaceAllTest, EndsWhenReplacementContainsSearch)
{
    EXPECT_EQ(replaceAll("%name%", "%name%", "<%name%>"), "<%name%>");
    EXPECT_EQ(replaceAll("aa", "a", "aa"), "aaaa");
}

// Each collapse must be found wherever a replacement forms a new occurrence with text on its left.
TEST(ReplaceAllTest, CollapsesOccurrencesFormedOnBothSides)
{
    EXPECT_EQ(replaceAll("aaabbb", "ab", ""), "");
    EXPECT_EQ(replaceAll("xaabbby", "ab", ""), "xby");
    EXPECT_EQ(replaceAll("a  .  .  b", "  ", " "), "a . . b");
}

TEST(ReplaceAllTest, LargeTextWithManyMatchesIsNotQuadratic)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::string(45, 'x') + "%name%";
    ASSERT_GT(text.size(), 1000000u);
    std::string longer = replaceAll(text, "%name%", "a much longer site name");
    std::string shorter = replaceAll(text, "%name%", "n");
    std::string collapse = replaceAll(std::string(1000000, ' '), "  ", " ");
    EXPECT_EQ(longer.size(), text.size() + 20000 * (23 - 6));
    EXPECT_EQ(shorter.size(), text.size() - 20000 * 5);
    EXPECT_EQ(collapse, " ");
}

struct WildcardCase {
    const char* pattern;
    const char* text;
    bool expected;
};

TEST(WildcardMatchTest, Table)
{
    const WildcardCase cases[] = {
        {"*", "", true},
        {"*", "anything", true},
        {"*.*", "", true},
        {"*.*", "nodot", true},
        {"a*", "a", true},
        {"a**", "a", false},
        {"a**", "ab", true},
        {"**", "", false},
        {"**", "x", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"\\*x", "*x", true},
        {"\\*x", "ax", false},
        {"\\?", "?", true},
        {"\\\\", "\\", true},
        {"Abc", "abc", false},
        {"", "", true},
        {"", "a", false},
        {"*.html", "index.html", true},
        {"*.html", "index.htm", false},
        {"*foo*", "a foo b", true},
        {"*foo*", "a fo b", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*x", "x", true},
        {"dir\\", "dir\\", true},  // a trailing backslash is literal
        {"dir\\", "dir", false},
        {"\\", "\\", true},
        {"*\\", "abc\\", true},
        {"x**.*", "xy", true},
    };
    for (const WildcardCase& c : cases) {
        SCOPED_TRACE(std::string("pattern [") + c.pattern + "] text [" + c.text + "]");
        EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.expected);
        EXPECT_EQ(wildcardMatch(std::string(c.pattern), std::string(c.text)), c.expected);
    }
}

TEST(WildcardMatchTest, NullArgumentsCountAsEmpty)
{
    EXPECT_TRUE(wildcardMatch(nullptr, nullptr));
    EXPECT_TRUE(wildcardMatch("*", nullptr));
    EXPECT_FALSE(wildcardMatch("a", nullptr));
}

// Backtracking over many stars against a long text that never matches must stay polynomial.
TEST(WildcardMatchTest, ManyStarsAgainstLongTextEnd)
{
    const std::string text(20000, 'a');
    EXPECT_FALSE(wildcardMatch("*a*a*a*a*a*a*a*a*a*a*b", text.c_str()));
    EXPECT_TRUE(wildcardMatch("*a*a*a*a*a*a*a*a*a*a*", text.c_str()));
    EXPECT_TRUE(wildcardMatch("*a*a*a*a*a*a*a*a*a*a*a", text.c_str()));
}

struct CountCase {
    const char* text;
    int expected;
};

TEST(CountWordsTest, Table)
{
    const CountCase cases[] = {
        {"", 0},
        {"one two-three", 2},
        {"foo_bar", 2},
        {"one\\two three", 2},
        {"\\nHello", 0},
        {"it's `quoted` 42", 3},
        {"  lead and trail  ", 3},
        {"a@b.c", 3},
        {"\xE9t\xE9", 1},                       // Windows-1252 bytes, not valid UTF-8
        {"\xC3\xA9t\xC3\xA9", 1},               // "été"
        {"2\xC3\x97" "3", 2},                   // "2×3": multiplication sign separates
        {"6\xC3\xB7" "2", 2},                   // "6÷2"
        {"\xC5\x93uvre \xC5\xA0ta", 2},         // "œuvre Šta"
        {"\xD0\xBC\xD0\xB8\xD1\x80 \xE4\xB8\xAD\xE6\x96\x87", 2}, // "мир 中文"
        {"e\xCC\x81t\xC3\xA9", 1},              // combining acute accent stays in the word
        {"a\xE2\x80\x94" "b", 2},               // an em dash separates
        {"caf\xC3\xA9\xC2\xA0noir", 2},         // no-break space separates
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(countWords(c.text), c.expected);
    }
}

TEST(NormalizeLineBreaksTest, Table)
{
    const struct { const char* in; const char* out; } cases[] = {
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\nb"},
        {"\nx", "\r\nx"},
        {"a\rb", "a\rb"},
        {"\n\r", "\r\n\r"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        normalizeLineBreaks(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(TrailingSeparatorTest, StripAndAdd)
{
    const struct { const char* in; const char* stripSlash; const char* addBackslash; } cases[] = {
        {"a///", "a", "a///\\"},
        {"///", "", "///\\"},
        {"", "", "\\"},
        {"C:\\dir", "C:\\dir", "C:\\dir\\"},
        {"C:\\dir\\", "C:\\dir\\", "C:\\dir\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string s = c.in;
        stripTrailingSlash(s);
        EXPECT_EQ(s, c.stripSlash);
        s = c.in;
        addTrailingBackslash(s);
        EXPECT_EQ(s, c.addBackslash);
    }
    std::string s = "a\\\\";
    stripTrailingBackslash(s);
    EXPECT_EQ(s, "a");
    s = "";
    addTrailingSlash(s);
    EXPECT_EQ(s, "/");
    s = "dir/";
    addTrailingSlash(s);
    EXPECT_EQ(s, "dir/");
}

TEST(ReplaceCharTest, ReplacesUpToTheNul)
{
    char text[] = "a+b+c\0+";
    replaceChar(text, '+', ' ');
    EXPECT_STREQ(text, "a b c");
    EXPECT_EQ(text[6], '+');
    replaceChar(nullptr, 'a', 'b');
}

TEST(AnsiToUtf8Test, IsIdentity)
{
    EXPECT_EQ(ansiToUtf8("/home/\xC3\xA9t\xC3\xA9/hrwick.dat"), "/home/\xC3\xA9t\xC3\xA9/hrwick.dat");
    EXPECT_EQ(ansiToUtf8(""), "");
}

} // namespace

namespace {

TEST(CutUtf8Test, NeverSplitsACharacter)
{
    const struct { std::string text; size_t limit; std::string expected; } cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"ab\xC3\xA9", 3, "ab"},                 // é would lose its second byte
        {"ab\xC3\xA9x", 4, "ab\xC3\xA9"},
        {"a\xE2\x82\xAC" "b", 3, "a"},           // € cut after two of three bytes
        {"a\xE2\x82\xAC" "b", 2, "a"},
        {"\xF0\x9F\x98\x80z", 3, ""},            // a four-byte emoji
        {"\xF0\x9F\x98\x80z", 4, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        cutUtf8(text, c.limit);
        EXPECT_EQ(text, c.expected) << c.limit;
    }
}

} // namespace

namespace {

// The restart-from-the-beginning rule, written the slow obvious way.
std::string naiveCollapse(std::string text, const std::string& from, const std::string& to)
{
    for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from))
        text.replace(hit, from.size(), to);
    return text;
}

// For every shortening replacement the fast form must give what restarting at the first
// character gives; small alphabets make the replacements form new occurrences often.
TEST(ReplaceAllTest, CollapsingAgreesWithRestartFromTheBeginning)
{
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (x >> 16) & 0x7FFF;
    };
    auto randomText = [&next](size_t maxLength) {
        std::string s(next() % (maxLength + 1), 'a');
        for (char& c : s)
            c = static_cast<char>('a' + next() % 3);
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string from = randomText(4);
        if (from.empty())
            continue;
        const std::string to = randomText(from.size() - 1);
        const std::string text = randomText(30);
        SCOPED_TRACE(text + " [" + from + "] -> [" + to + "]");
        ASSERT_EQ(replaceAll(text, from, to), naiveCollapse(text, from, to));
    }
}

} // namespace

namespace {

// The matching rules walked literally, with plain backtracking (exponential, fine for tiny inputs).
bool naiveMatch(const char* p, const char* t)
{
    if (std::string(p) == "*" || std::string(p) == "*.*")
        return true;
    for (;;) {
        if (*p == '\0')
            return *t == '\0';
        if (*p == '*') {
            if (p[1] == '\0')
                return true;
            for (; *t != '\0'; ++t) {
                if (naiveMatch(p + 1, t))
                    return true;
            }
            return false;
        }
        if (*t == '\0')
            return false;
        char want = *p;
        if (want == '\\' && p[1] != '\0')
            want = *++p;
        else if (want == '?')
            want = *t;
        if (*t != want)
            return false;
        ++p;
        ++t;
    }
}

TEST(WildcardMatchTest, AgreesWithPlainBacktracking)
{
    uint32_t x = 777;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (x >> 16) & 0x7FFF;
    };
    const char patternBytes[] = "ab*?\\.";
    const char textBytes[] = "ab.*?\\";
    for (int round = 0; round < 20000; ++round) {
        std::string pattern(next() % 7, 'a');
        for (char& c : pattern)
            c = patternBytes[next() % 6];
        std::string text(next() % 8, 'a');
        for (char& c : text)
            c = textBytes[next() % 6];
        SCOPED_TRACE("pattern [" + pattern + "] text [" + text + "]");
        ASSERT_EQ(wildcardMatch(pattern, text), naiveMatch(pattern.c_str(), text.c_str()));
    }
}

} // namespace

namespace {

TEST(ToLowerUtf8Test, Table)
{
    const struct { const char* in; const char* out; } cases[] = {
        {"ABC xyz 09", "abc xyz 09"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                 // ÉTÉ
        {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"},   // МИР
        {"\xC3\x97\xE4\xB8\xAD", "\xC3\x97\xE4\xB8\xAD"},           // × and 中 unchanged
        {"A\xE9Z", "a\xE9z"},                                       // invalid byte kept
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(toLowerUtf8(c.in), c.out);
    }
}

TEST(ToLowerAscii, LowersOnlyAsciiLetters)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"HTTPS://Host/Path?Q=A", "https://host/path?q=a"},
        {"@[`{AZ", "@[`{az"},
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"}, // UTF-8 letters stay as they are
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(toLowerAscii(c.in), c.out);
    }
}

TEST(DecodeUtf8, AcceptsOnlyWellFormedMultiByteSequences)
{
    struct Case {
        std::string text;
        size_t at, length;
        uint32_t cp;
    } cases[] = {
        {"a\xC3\xA9", 1, 2, 0xE9},
        {"\xE2\x82\xAC", 0, 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 0, 4, 0x1F600},
        {"A", 0, 0, 0},                // ASCII is no multi-byte sequence
        {"\xC0\xAF", 0, 0, 0},         // overlong
        {"\xE0\x80\xAF", 0, 0, 0},     // overlong
        {"\xED\xA0\x80", 0, 0, 0},     // surrogate
        {"\xF4\x90\x80\x80", 0, 0, 0}, // past U+10FFFF
        {"\xE2\x82", 0, 0, 0},         // cut
        {"\xC3" "A", 0, 0, 0},           // no continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t cp = 0;
        const size_t length = decodeUtf8(c.text, c.at, cp);
        EXPECT_EQ(length, c.length);
        if (length) {
            EXPECT_EQ(cp, c.cp);
        }
    }
}

TEST(IsValidUtf8, EveryByteBelongsToASequence)
{
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"Mozilla/5.0 (X11)", true},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {std::string("a\0b", 3), true},
        {"My\xFF/1.0", false},        // a byte no sequence starts with
        {"My\xC3/1.0", false},        // a sequence cut by an ASCII byte
        {"end\xE2\x82", false},       // cut at the end
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\x80", false},              // a lone continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
    }
}

TEST(TrimWhite, RemovesBytesUpTo32AtBothEnds)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {std::string("\0 a b \x1F", 7), "a b"},
        {"\x7F" "x" "\xA0", "\x7F" "x" "\xA0"}, // DEL and bytes above 127 stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trimWhite(c.in), c.out);
    }
}

} // namespace

TEST(TextUtils, SplitFolderAndName)
{
    struct Row {
        const char* path;
        const char* folderBefore;
        const char* folder;
        const char* name;
    };
    const Row rows[] = {
        {"/home/a/sites.xml", "/old/", "/home/a/", "sites.xml"},
        {"/sites.xml", "/old/", "/", "sites.xml"},
        {"/home/a/", "/old/", "/home/a/", ""},
        {"sites.xml", "/old/", "/old/", "sites.xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string folder = row.folderBefore;
        std::string name = "before";
        splitFolderAndName(row.path, folder, name);
        EXPECT_EQ(folder, row.folder);
        EXPECT_EQ(name, row.name);
    }
}
