// Pages where the same short labels follow every post ("Reply", "Quote") and every post is
// edited: each copy of the labels must pair with its own copy, and the work of finding those
// pairs must grow with the page, not with the page times the number of copies. The work is a
// counted number of steps, so these tests do not depend on the machine's speed.

#include "app/page/DiffRunAligner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReferenceDiffer.h"

namespace {

constexpr uint32_t kReply = 0;
constexpr uint32_t kQuote = 1;

struct LabelsCase {
    const char* name;
    int posts;
    int minFits;
    int quoteEvery;   // every quoteEvery-th post carries "Quote" after "Reply" (0: never)
    int addedPosts = 0; // posts only the new page has, before the first one
};

struct LabelsPage {
    std::vector<uint32_t> newIds, oldIds;
};

// Post i is item 2 + 2i in the old page and 3 + 2i in the new one, so no post is equal.
LabelsPage makePage(const LabelsCase& c)
{
    LabelsPage page;
    for (int i = 0; i < c.addedPosts; ++i) {
        page.newIds.push_back(1'000'000 + static_cast<uint32_t>(i));
        page.newIds.push_back(kReply);
    }
    for (int i = 0; i < c.posts; ++i) {
        page.oldIds.push_back(2 + 2 * static_cast<uint32_t>(i));
        page.newIds.push_back(3 + 2 * static_cast<uint32_t>(i));
        for (std::vector<uint32_t>* side : {&page.oldIds, &page.newIds}) {
            side->push_back(kReply);
            if (c.quoteEvery > 0 && i % c.quoteEvery == 0)
                side->push_back(kQuote);
        }
    }
    return page;
}

const LabelsCase kCases[] = {
    {"reply and quote under every post, lines", 12'000, 2, 1},
    {"quote under every other post, lines", 12'000, 2, 2},
    {"quote under every fifth post, lines", 12'000, 2, 5},
    {"reply under every post, words", 12'000, 1, 0},
    {"reply and quote under every post, words", 12'000, 1, 1},
};

TEST(DiffRepeatedLabelsTest, EveryLabelPairsWithItsOwnCopyInLinearWork)
{
    for (const LabelsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const LabelsPage page = makePage(c);
        ASSERT_EQ(page.newIds.size(), page.oldIds.size());
        std::vector<int32_t> match(page.newIds.size(), -1);
        diff::DiffWork work;
        diff::DiffRunAligner(diff::DiffLimits{}).pairRuns(page.newIds, page.oldIds, c.minFits, match, work);
        EXPECT_FALSE(work.exhausted);
        const int64_t items = static_cast<int64_t>(page.newIds.size());
        EXPECT_LE(work.used, 64 * items) << "work per item " << work.used / items;
        const std::vector<uint32_t>& ids = page.newIds;
        int misplaced = 0;
        for (size_t n = 0; n < ids.size(); ++n) {
            // A lone "Reply" is shorter than a run of two lines and stays unpaired.
            const bool inPair = (ids[n] == kReply && n + 1 < ids.size() && ids[n + 1] == kQuote) ||
                                (ids[n] == kQuote && n > 0 && ids[n - 1] == kReply);
            const bool pairable = c.minFits == 1 ? ids[n] == kReply || ids[n] == kQuote : inPair;
            const int32_t expected = pairable ? static_cast<int32_t>(n) : -1;
            if (match[n] != expected && misplaced++ < 3)
                ADD_FAILURE() << "item " << n << " paired with " << match[n] << ", expected " << expected;
        }
        EXPECT_EQ(misplaced, 0);
    }
}

std::vector<std::string> asText(const std::vector<uint32_t>& ids)
{
    std::vector<std::string> text;
    for (uint32_t id : ids)
        text.push_back(std::to_string(id));
    return text;
}

// The same shapes, small enough for the literal reference, with posts added on top so that the
// copies lie off the diagonal; the automaton is forced, since it makes the nearest-copy choice.
TEST(DiffRepeatedLabelsTest, SmallPagesPairAsTheReferenceDoes)
{
    const LabelsCase cases[] = {
        {"reply and quote, lines", 120, 2, 1},
        {"reply and quote, lines, three posts added", 120, 2, 1, 3},
        {"quote under every other post, lines, one post added", 120, 2, 2, 1},
        {"reply only, words, two posts added", 120, 1, 0, 2},
        {"quote under every third post, words, five posts added", 120, 1, 3, 5},
    };
    diff::DiffLimits automaton;
    automaton.bruteForceMaxProduct = 0;
    automaton.pairsPerItem = 0;
    for (const LabelsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LabelsPage page = makePage(c);
        const std::vector<int> expected = refdiff::pairItems(asText(page.newIds), asText(page.oldIds), c.minFits);
        std::vector<int32_t> match(page.newIds.size(), -1);
        diff::DiffWork work;
        diff::DiffRunAligner(automaton).pairRuns(page.newIds, page.oldIds, c.minFits, match, work);
        EXPECT_EQ(std::vector<int>(match.begin(), match.end()), expected);
    }
}

} // namespace
