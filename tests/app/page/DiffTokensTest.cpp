/*
 * Checks the steps that turn page text into comparable pieces: splitting lines into words, giving
 * words dense ids, hashing lines to 64-bit keys, and joining lines into one text and back. The
 * three ways to walk words (splitting, visiting, counting) must agree, because the word table's
 * ids and the word counts rest on the same notion of a word. Joining and splitting back are
 * inverse only for lines free of the separator byte, which needsJoinedForm reports.
 */
#include "app/page/DiffTokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/page/DiffWordTable.h"

namespace {

using diff::SplitMode;

// Copies the tokens into owning strings. The callers pass a const char*, which becomes a temporary
// string here, and views into it would dangle once the call's full expression ends.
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
    // The colon stays with its word, so "Price:" is one token. A text of separators only, " .,",
    // still has one empty word, and in the other mode that empty word is followed by the whole
    // run.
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
        EXPECT_EQ(diff::countWordTokens(c.text), static_cast<int>(c.words.size()));
        const auto tokens = split(c.text, SplitMode::WordsAndSeparators);
        EXPECT_EQ(tokens, c.tokens);
        // With separators kept, the tokens put end to end must give the text back, so no byte is
        // lost or doubled: "", " " and "lead" make " lead".
        std::string joined;
        for (const auto& t : tokens)
            joined += t;
        EXPECT_EQ(joined, c.text);
    }
}

// Random texts of word bytes, every separator and bytes above 0x7F: the count, the visit and the
// split agree.
TEST(DiffSplitWordsTest, CountVisitAndSplitAgreeOnRandomTexts)
{
    // The fixed seed makes a failing index come back with the same text on the next run.
    std::mt19937 rng(99);
    // The zero byte is appended on its own because construction from a literal stops at the first
    // one. Bytes are drawn singly, so the texts also hold broken UTF-8 sequences.
    const std::string bytes = std::string("ab9 \t=,.!?-:\xC3\xA9\xFF") + '\0';
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int k = static_cast<int>(rng() % 40); k > 0; --k)
            text += bytes[rng() % bytes.size()];
        std::vector<std::string> visited;
        diff::forEachWord(text, [&](std::string_view w) { visited.emplace_back(w); });
        ASSERT_EQ(visited, split(text, SplitMode::WordsOnly)) << i;
        ASSERT_EQ(diff::countWordTokens(text), static_cast<int>(visited.size())) << i;
    }
}

// Ids are dense, in the order words were first added, and the same for equal bytes only: words
// of every length up to 40 that differ in one byte (first, middle, last), the empty word, and
// enough words to make the table grow.
TEST(DiffWordTableTest, GivesOneDenseIdPerDistinctWord)
{
    std::vector<std::string> words{""};
    for (size_t length = 1; length <= 40; ++length) {
        const std::string base(length, 'w');
        words.push_back(base);
        // For lengths 1 and 2 some of these positions coincide, which produces duplicate words;
        // the pass into distinct removes them.
        for (size_t at : {size_t{0}, length / 2, length - 1}) {
            std::string changed = base;
            changed[at] = 'x';
            words.push_back(changed);
            // Overwrites the 'x', so this word too differs from base in one byte. The zero byte
            // catches a table that treats words as C strings.
            changed[at] = '\0';
            words.push_back(changed);
        }
    }
    for (int i = 0; i < 5000; ++i)
        words.push_back("word" + std::to_string(i));
    std::vector<std::string> distinct;
    // The linear search keeps the order of first appearance, which the id checks need: a word's
    // index in distinct is its expected id. Here that makes 5275 words, 275 from the lengths 0 to
    // 40 and 5000 numbered ones.
    for (const std::string& w : words)
        if (std::find(distinct.begin(), distinct.end(), w) == distinct.end())
            distinct.push_back(w);

    diff::DiffWordTable table;
    // Runs over all words before the first add, so a find that inserted what it looked for would
    // also upset the ids below.
    for (size_t i = 0; i < distinct.size(); ++i)
        ASSERT_EQ(table.find(distinct[i]), diff::DiffWordTable::kNone) << i;
    // The second round adds words already present and must get the same ids, also after the table
    // has grown.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < distinct.size(); ++i)
            ASSERT_EQ(table.add(distinct[i]), i) << distinct[i];
    ASSERT_EQ(table.size(), distinct.size());
    for (size_t i = 0; i < distinct.size(); ++i)
        ASSERT_EQ(table.find(distinct[i]), i);
    EXPECT_EQ(table.find("not added"), diff::DiffWordTable::kNone);

    std::vector<uint32_t> ids;
    // The leading space yields the empty word, id 0; word7 and word8 are known as 282 and 283;
    // "new" is added with the next free id, 5275. The final "!" adds no word.
    table.addWords(" word7, word8.new!", ids);
    const uint32_t empty = table.find(""), next = static_cast<uint32_t>(distinct.size());
    EXPECT_EQ(ids, (std::vector<uint32_t>{empty, table.find("word7"), table.find("word8"), next}));
    EXPECT_EQ(table.find("new"), next);
    EXPECT_EQ(table.size(), distinct.size() + 1);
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
        // hashLittle2 takes its seeds from these variables and writes the results over them, hence
        // the copies of the const case. The sums wrap at 32 bits: deadbeef added to itself gives
        // bd5b7dde, and once more 9c093ccd.
        uint32_t c = k.c, b = k.b;
        diff::hashLittle2("", 0, &c, &b);
        EXPECT_EQ(hex2(c, b), k.expected);
    }
    const char* text = "Four score and seven years ago";
    uint32_t c = 0, b = 0;
    diff::hashLittle2(text, std::strlen(text), &c, &b);
    EXPECT_EQ(c, 0x17770551u);
    // Both seeds are set again because the call above left its results in them.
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
        // pb becomes the high half and pc the low half. It is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(diff::lineHash64(line), (uint64_t(pb) << 32) | pc);
        // A copy has its bytes at another address, so the key must depend on the content alone.
        EXPECT_EQ(diff::lineHash64(line), diff::lineHash64(std::string(line)));
    }
    EXPECT_NE(diff::lineHash64("Reply"), diff::lineHash64("reply"));
}

TEST(DiffJoinedTextTest, JoinsAndSplitsBack)
{
    const std::vector<std::string> lines{"a", "", "b"};
    const std::string joined = diff::stringListToJoinedText(lines);
    // Two 0x01 bytes follow each line, the last one included: 1+2, 0+2 and 1+2 make 8 bytes. The
    // literal is broken before "b" because b is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(joined, std::string("a\x01\x01\x01\x01" "b\x01\x01", 8));
    EXPECT_EQ(diff::tokenizeLines(joined), lines);
    EXPECT_EQ(diff::tokenizeLines("no separator"), std::vector<std::string>{"no separator"});
    // An empty text means no lines, not one empty line, which matches what an empty list joins to.
    EXPECT_TRUE(diff::tokenizeLines("").empty());
    EXPECT_TRUE(diff::stringListToJoinedText(std::vector<std::string>{}).empty());
    // Views of the lines give the same text.
    EXPECT_EQ(diff::stringListToJoinedText(std::vector<std::string_view>(lines.begin(), lines.end())), joined);
}

TEST(DiffJoinedTextTest, LineHoldingSeparatorSplitsDifferently)
{
    // Joined, this line reads x, separator, y, separator, so one line comes back as two.
    const std::vector<std::string> lines{std::string("x\x01\x01y", 4)};
    EXPECT_TRUE(diff::needsJoinedForm(lines));
    EXPECT_EQ(diff::tokenizeLines(diff::stringListToJoinedText(lines)).size(), 2u);
    EXPECT_FALSE(diff::needsJoinedForm(std::vector<std::string>{"plain", ""}));
    // A single 0x01 or a zero byte is enough to need the joined form. The explicit length 3 keeps
    // the view from ending at the zero byte.
    for (std::string_view held : {std::string_view("x\x01y", 3), std::string_view("x\0y", 3)})
        EXPECT_TRUE(diff::needsJoinedForm(std::vector<std::string_view>{"plain", held}));
    EXPECT_FALSE(diff::needsJoinedForm(std::vector<std::string_view>{"plain", ""}));
}

} // namespace
