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
