// Hand-written expectations for the parts of the differ that the literal reference in these
// tests shares with production (the change filter and the word splitting), so that a fault in
// them cannot hide behind the seeded comparison; and the repeated-block page.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/DiffMatchFilter.h"
#include "app/page/DiffTokens.h"
#include "app/page/PageDiffer.h"

namespace {

// The minimum only rejects from 2 upwards: with 0 or 1 even an empty change of 0 words counts,
// while "a" fails a minimum of 2. The accented case holds 3 words, so bytes above 0x7F do not
// split a word.
TEST(DiffPinnedTest, MinimumWordsFilter)
{
    struct Case {
        int minimum;
        const char* change;
        bool counts;
        int words;
    } cases[] = {
        {3, "two words", false, 2}, {3, "just three words", true, 3}, {3, "now four words here", true, 4},
        {0, "one", true, 1},        {1, "one", true, 1},               {0, "", true, 0},
        {1, "", true, 0},           {2, "a", false, 1},                {5, "caf\xC3\xA9 ol\xC3\xA9 x", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + " [" + c.change + "]");
        diff::DiffMatchFilter filter(nullptr, nullptr, c.minimum);
        ASSERT_TRUE(filter.compile(nullptr));
        // Starts at 100 to show that the filter adds to the total and does not overwrite it.
        // Rejected changes are added too: "two words" under a minimum of 3 does not count, yet
        // leaves 102.
        int words = 100;
        EXPECT_EQ(filter.includeChangedText(c.change, &words), c.counts);
        EXPECT_EQ(words, 100 + c.words);
    }
}

// A hit in the must-match list decides the outcome: "price ADVERT" counts although the other list
// matches it as well. Without a must-match list a change counts unless the must-not list matches,
// as "an Advert" does through the case-insensitive (?i).
TEST(DiffPinnedTest, MatchListsFilter)
{
    const std::vector<std::string> mustMatch = {"price", "", "never"};
    const std::vector<std::string> mustNotMatch = {"(?i)advert"};
    struct Case {
        const std::vector<std::string>* must;
        const std::vector<std::string>* mustNot;
        const char* change;
        bool counts;
    } cases[] = {
        {&mustMatch, nullptr, "new price today", true},
        {&mustMatch, nullptr, "never mind", false}, // entries after the first empty one are not tried
        {&mustMatch, &mustNotMatch, "price ADVERT", true},
        {nullptr, &mustNotMatch, "an Advert", false},
        {nullptr, &mustNotMatch, "an article", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The minimum of 1 rejects none of these texts, so the outcome rests on the lists alone.
        diff::DiffMatchFilter filter(c.must, c.mustNot, 1);
        ASSERT_TRUE(filter.compile(nullptr));
        int words = 0;
        EXPECT_EQ(filter.includeChangedText(c.change, &words), c.counts);
    }
}

// A separator at the start leaves an empty first word, but one at the end adds no empty word: "
// lead" gives two words, "end. " only one. A run of separators such as ", " is a single token, and
// an empty text still gives one empty word.
TEST(DiffPinnedTest, WordSplitting)
{
    using Tokens = std::vector<std::string_view>;
    struct Case {
        const char* text;
        Tokens wordsOnly;
        Tokens withSeparators;
    } cases[] = {
        {"one two", {"one", "two"}, {"one", " ", "two"}},
        {" lead", {"", "lead"}, {"", " ", "lead"}},
        {"end. ", {"end"}, {"end", ". "}},
        {"", {""}, {""}},
        {"caf\xC3\xA9, ol\xC3\xA9", {"caf\xC3\xA9", "ol\xC3\xA9"}, {"caf\xC3\xA9", ", ", "ol\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(diff::splitWords(c.text, diff::SplitMode::WordsOnly), c.wordsOnly);
        EXPECT_EQ(diff::splitWords(c.text, diff::SplitMode::WordsAndSeparators), c.withSeparators);
    }
}

TEST(DiffPinnedTest, RepeatedBlockWithOneEditIsOneChange)
{
    std::vector<std::string> block;
    for (int i = 0; i < 84; ++i)
        block.push_back("Line " + std::to_string(i) + " of the documentation body, with some words.");
    std::vector<std::string> oldPage = block;
    oldPage.insert(oldPage.end(), block.begin(), block.end());
    std::vector<std::string> newPage = oldPage;
    newPage[83] = "Line 83 of the documentation body, with other words.";
    for (bool showRemoved : {false, true}) {
        SCOPED_TRACE(showRemoved);
        // The list is both input and output: QNDiff gets the new page in it and rewrites the
        // changed line there, so each pass needs a fresh copy.
        std::vector<std::string> list = newPage;
        int changes = 0, removed = 0, words = 0;
        PageDiffer differ;
        ASSERT_TRUE(differ.QNDiff("u", list, oldPage, changes, removed, nullptr, nullptr, 1, words, showRemoved));
        EXPECT_EQ(changes, 1);
        // The edited line counts as one change, not as a removal plus an addition, even when
        // removed text is shown.
        EXPECT_EQ(removed, 0);
        for (size_t i = 0; i < list.size(); ++i) {
            if (i != 83) {
                EXPECT_EQ(list[i], newPage[i]) << i;
            }
        }
        EXPECT_NE(list[83], newPage[83]);
    }
}

TEST(DiffPinnedTest, AnInvalidExpressionFailsOnlyAChangedText)
{
    // The unclosed parenthesis makes the expression invalid. Equal pages have no changed text to
    // filter, so the first call succeeds with an empty error; replacing "two" by "three" makes the
    // second one fail and fill it.
    const std::vector<std::string> invalid = {"a("};
    const std::vector<std::string> page = {"one", "two"};
    PageDiffer differ;
    int changes = 0, removed = 0, words = 0;
    std::vector<std::string> same = page;
    std::string error;
    EXPECT_TRUE(differ.QNDiff("u", same, page, changes, removed, &invalid, nullptr, 1, words, false, &error));
    EXPECT_TRUE(error.empty());
    std::vector<std::string> changed = {"one", "three"};
    EXPECT_FALSE(differ.QNDiff("u", changed, page, changes, removed, &invalid, nullptr, 1, words, false, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
