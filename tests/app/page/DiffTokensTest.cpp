#include "app/page/DiffTokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>


namespace {

using diff::SplitMode;

std::vector<std::string> split(const std::string& text, SplitMode mode)
{
    std::vector<std::string> out;
    for (auto w : diff::splitWords(text, mode))
        out.emplace_back(w);
    return out;
}

TEST(DiffSplitWordsTest, SplitsInBothModes)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"Price: 10, apples!", {"Price:", "10", "apples"}, {"Price:", " ", "10", ", ", "apples", "!"}},
        {" lead", {"", "lead"}, {"", " ", "lead"}},
        {"", {""}, {""}},
        {" .,", {""}, {"", " .,"}},
        {"a=b\tc?", {"a", "b", "c"}, {"a", "=", "b", "\t", "c", "?"}},
        {"one", {"one"}, {"one"}},
        {"\xC3\xA9t\xC3\xA9 d\xC3\xA9j\xC3\xA0", {"\xC3\xA9t\xC3\xA9", "d\xC3\xA9j\xC3\xA0"},
         {"\xC3\xA9t\xC3\xA9", " ", "d\xC3\xA9j\xC3\xA0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.text, SplitMode::WordsOnly), c.words);
        std::vector<std::string> visited;
        diff::forEachWord(c.text, [&](std::string_view w) { visited.emplace_back(w); });
        EXPECT_EQ(visited, c.words);
        const auto tokens = split(c.text, SplitMode::WordsAndSeparators);
        EXPECT_EQ(tokens, c.tokens);
        std::string joined;
        for (const auto& t : tokens)
            joined += t;
        EXPECT_EQ(joined, c.text);
    }
}

std::string hex2(uint32_t c, uint32_t b)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.8x %.8x", c, b);
    return text;
}

TEST(DiffLineHashTest, GivesThePublishedLookup3Values)
{
    struct Case { uint32_t c, b; const char* expected; };
    const Case cases[] = {
        {0, 0, "deadbeef deadbeef"},
        {0, 0xdeadbeef, "bd5b7dde deadbeef"},
        {0xdeadbeef, 0xdeadbeef, "9c093ccd bd5b7dde"},
    };
    for (const Case& k : cases) {
        uint32_t c = k.c, b = k.b;
        diff::hashLittle2("", 0, &c, &b);
        EXPECT_EQ(hex2(c, b), k.expected);
    }
    const char* text = "Four score and seven years ago";
    uint32_t c = 0, b = 0;
    diff::hashLittle2(text, std::strlen(text), &c, &b);
    EXPECT_EQ(c, 0x17770551u);
    c = 1;
    b = 0;
    diff::hashLittle2(text, std::strlen(text), &c, &b);
    EXPECT_EQ(c, 0xcd628161u);
}

TEST(DiffLineHashTest, KeyIsPbOverPcWithSeed47)
{
    for (const std::string& line : {std::string(), std::string("Reply"), std::string(40, 'x')}) {
        uint32_t pc = 47, pb = 0;
        diff::hashLittle2(line.data(), line.size(), &pc, &pb);
        EXPECT_EQ(diff::lineHash64(line), (uint64_t(pb) << 32) | pc);
        EXPECT_EQ(diff::lineHash64(line), diff::lineHash64(std::string(line)));
    }
    EXPECT_NE(diff::lineHash64("Reply"), diff::lineHash64("reply"));
}

TEST(DiffJoinedTextTest, JoinsAndSplitsBack)
{
    const std::vector<std::string> lines{"a", "", "b"};
    const std::string joined = diff::stringListToJoinedText(lines);
    EXPECT_EQ(joined, std::string("a\x01\x01\x01\x01" "b\x01\x01", 8));
    EXPECT_EQ(diff::tokenizeLines(joined), lines);
    EXPECT_EQ(diff::tokenizeLines("no separator"), std::vector<std::string>{"no separator"});
    EXPECT_TRUE(diff::tokenizeLines("").empty());
    EXPECT_TRUE(diff::stringListToJoinedText({}).empty());
}

TEST(DiffJoinedTextTest, LineHoldingSeparatorSplitsDifferently)
{
    const std::vector<std::string> lines{std::string("x\x01\x01y", 4)};
    EXPECT_TRUE(diff::needsJoinedForm(lines));
    EXPECT_EQ(diff::tokenizeLines(diff::stringListToJoinedText(lines)).size(), 2u);
    EXPECT_FALSE(diff::needsJoinedForm({"plain", ""}));
}

} // namespace
