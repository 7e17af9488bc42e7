// The similar-line search alone against the reference's line-by-line scan: the same old line (or
// none) for every new line, range and filter, whether the range is scanned or searched through
// the word index, and whichever searches came before (a new line's words are kept between them).

#include "app/page/DiffSimilarLines.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "ReferenceDiffer.h"
#include "app/page/DiffTokens.h"

namespace {

using Lines = std::vector<std::string>;

// Line keys interned the way the differ does it.
struct Interned {
    std::vector<std::string_view> oldViews, newViews;
    std::vector<uint32_t> oldIds, newIds;
    uint32_t count = 0;

    Interned(const Lines& oldLines, const Lines& newLines)
    {
        std::unordered_map<uint64_t, uint32_t> ids;
        auto add = [&](const Lines& lines, std::vector<std::string_view>& views, std::vector<uint32_t>& out) {
            for (const std::string& line : lines) {
                views.emplace_back(line);
                out.push_back(ids.try_emplace(diff::lineHash64(line), static_cast<uint32_t>(ids.size())).first->second);
            }
        };
        add(oldLines, oldViews, oldIds);
        add(newLines, newViews, newIds);
        count = static_cast<uint32_t>(ids.size());
    }
};

struct Query {
    int n;
    bool needThreeWords;
    int from, to;
};

// Runs the queries in order on one finder and compares each answer with the reference's.
void expectReferenceAnswers(const Lines& oldLines, const Lines& newLines, const std::vector<Query>& queries,
                            const diff::DiffLimits& limits, const std::string& label)
{
    const Interned keys(oldLines, newLines);
    diff::DiffWork work;
    diff::DiffSimilarLines finder(keys.oldViews, keys.oldIds, keys.newViews, keys.newIds, keys.count, limits, work);
    for (size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        const int expected = refdiff::findSimilarLine(newLines[q.n], q.needThreeWords, oldLines, q.from, q.to);
        const int actual = finder.findSimilarLine(q.n, q.needThreeWords, q.from, q.to);
        ASSERT_EQ(actual, expected) << label << " query " << i << ": new line [" << newLines[q.n] << "] three "
                                    << q.needThreeWords << " range [" << q.from << ", " << q.to << ") scan up to "
                                    << limits.similarScanMaxLines;
    }
    EXPECT_FALSE(work.exhausted) << label;
}

std::vector<diff::DiffLimits> everySearch()
{
    diff::DiffLimits indexed, mixed;
    indexed.similarScanMaxLines = 0;
    mixed.similarScanMaxLines = 4;
    return {diff::DiffLimits{}, indexed, mixed};
}

TEST(DiffSimilarLinesTest, ThresholdAndTiesMatchTheReference)
{
    struct Case {
        const char* what;
        Lines oldLines, newLines;
    };
    // Each new line is searched over the whole old page, with and without the three-word rule.
    const Case cases[] = {
        {"4 of 8 words in common reach the threshold (3 x 4 >= 8 + 1 + 1), after a line of 3",
         {"a b c x y z w v", "a b c d x y z w"},
         {"a b c d e f g h"}},
        {"3 of 8 words in common stay below it",
         {"a b c x y z w v"},
         {"a b c d e f g h"}},
        {"a long last line raises the threshold above every common count",
         {"a b c d e", "p q r s t u v w x y z k l m n o"},
         {"a b c d f"}},
        {"a short last line does not count under the three-word rule",
         {"a b c d e", "p q"},
         {"a b c d f"}},
        {"an identical line later in the range wins over an earlier similar one",
         {"a b c d e", "a b c d f", "x"},
         {"a b c d f"}},
        {"equal common counts: the earlier line",
         {"a b c x y", "a b c z w", "a b c q r"},
         {"a b c m n"}},
        {"a better line after a worse one that passes the threshold",
         {"a b c d x y", "a b c d e y", "tail words here"},
         {"a b c d e f"}},
        {"words only the new page has, and a line of one word",
         {"a b c d", "b c d e", "only"},
         {"new1 a b c d new2", "only", "new3"}},
        {"words repeated in another order",
         {"a a b b c c", "c b a c b a", "a b c a b c"},
         {"a b c a b c a", "c c c b b b"}},
        {"empty lines and lines of separators",
         {"", " , ", "a", ". a b c"},
         {"", " ", "a b c", ", a b c"}},
    };
    for (const Case& c : cases) {
        std::vector<Query> queries;
        for (bool three : {true, false})
            for (int n = 0; n < static_cast<int>(c.newLines.size()); ++n)
                queries.push_back({n, three, 0, static_cast<int>(c.oldLines.size())});
        for (const diff::DiffLimits& limits : everySearch())
            expectReferenceAnswers(c.oldLines, c.newLines, queries, limits, c.what);
    }
}

class LineMaker {
public:
    explicit LineMaker(uint32_t seed) : m_rng(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Few distinct words, so that many lines share many of them; now and then a word the other
    // page never holds.
    std::string line(const char* rareWord)
    {
        static const char* const words[] = {"a", "b", "c", "dog", "cat", "the", "Reply", "x1", "caf\xC3\xA9"};
        static const char* const separators[] = {" ", " ", " ", ", ", ".", "!", " = ", "\t", "? "};
        if (pick(12) == 0)
            return pick(2) ? "" : " ";
        std::string out = pick(10) == 0 ? separators[pick(9)] : "";
        const int count = 1 + pick(pick(4) == 0 ? 24 : 9);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += separators[pick(9)];
            out += pick(15) == 0 ? rareWord : words[pick(9)];
        }
        return out;
    }

private:
    std::mt19937 m_rng;
};

TEST(DiffSimilarLinesTest, RandomRangesMatchTheReference)
{
    LineMaker make(3141);
    for (int round = 0; round < 120; ++round) {
        Lines oldLines, newLines;
        const int oldCount = 1 + make.pick(80);
        for (int i = 0; i < oldCount; ++i)
            oldLines.push_back(make.line("oldonly"));
        for (int i = 1 + make.pick(30); i > 0; --i)
            newLines.push_back(make.pick(5) == 0 ? oldLines[make.pick(oldCount)] : make.line("newonly"));
        // Arbitrary queries, then the two passes the differ makes: each new line with three
        // words needed, then again without, mostly over the same range as before.
        std::vector<Query> queries;
        for (int i = 0; i < 60; ++i) {
            const int from = make.pick(oldCount);
            const int to = from + make.pick(oldCount - from + 1);
            queries.push_back({make.pick(static_cast<int>(newLines.size())), make.pick(2) == 0, from, to});
        }
        std::vector<std::pair<int, int>> ranges;
        for (size_t n = 0; n < newLines.size(); ++n) {
            const int from = make.pick(oldCount);
            ranges.emplace_back(from, from + 1 + make.pick(oldCount - from));
            queries.push_back({static_cast<int>(n), true, ranges[n].first, ranges[n].second});
        }
        for (size_t n = 0; n < newLines.size(); ++n) {
            if (make.pick(4) == 0)
                ranges[n].first = make.pick(ranges[n].second);
            queries.push_back({static_cast<int>(n), false, ranges[n].first, ranges[n].second});
        }
        for (const diff::DiffLimits& limits : everySearch())
            expectReferenceAnswers(oldLines, newLines, queries, limits, "round " + std::to_string(round));
    }
}

} // namespace
