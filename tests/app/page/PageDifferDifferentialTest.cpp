// The production differ against the literal reference on many random small inputs. Inputs come
// from a fixed seed, so a failure names the case that reproduces it.

#include "app/page/PageDiffer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "ReferenceDiffer.h"
#include "app/page/DiffRunAligner.h"

namespace {

using Lines = std::vector<std::string>;

class Generator {
public:
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string word()
    {
        static const char* const pool[] = {"a", "b", "c", "dog", "cat", "the", "Reply", "x1", "caf\xC3\xA9", "-",
                                           "Sale", "price:"};
        return pool[pick(sizeof pool / sizeof *pool)];
    }

    std::string separator()
    {
        static const char* const pool[] = {" ", " ", " ", ", ", ".", "!", " = ", "\t", "? "};
        return pool[pick(sizeof pool / sizeof *pool)];
    }

    std::string lineFromWords(const Lines& words)
    {
        std::string line = chance(10) ? separator() : "";
        for (size_t i = 0; i < words.size(); ++i) {
            if (i > 0)
                line += separator();
            line += words[i];
        }
        if (chance(10))
            line += ".";
        return line;
    }

    Lines randomWords(int most)
    {
        Lines words;
        const int n = 1 + pick(most);
        for (int i = 0; i < n; ++i)
            words.push_back(word());
        return words;
    }

    std::string line()
    {
        if (chance(6))
            return "";
        if (chance(3))
            return "  ";
        return lineFromWords(randomWords(6));
    }

    std::string edit(const std::string& line)
    {
        Lines words;
        std::string current;
        for (char c : line) {
            if (c == ' ' || c == ',' || c == '.' || c == '!' || c == '?' || c == '=' || c == '\t') {
                if (!current.empty())
                    words.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty())
            words.push_back(current);
        const int edits = 1 + pick(3);
        for (int e = 0; e < edits; ++e) {
            const int at = words.empty() ? 0 : pick(static_cast<int>(words.size()));
            switch (words.empty() ? 1 : pick(3)) {
            case 0: words[at] = word(); break;
            case 1: words.insert(words.begin() + at, word()); break;
            default: words.erase(words.begin() + at); break;
            }
        }
        return lineFromWords(words);
    }

    // An old page with repeated lines and a new page made from it by keeping, deleting,
    // editing, inserting, duplicating and moving lines.
    void pages(int most, Lines& oldPage, Lines& newPage)
    {
        Lines pool;
        for (int i = 0; i < 5; ++i)
            pool.push_back(line());
        oldPage.clear();
        newPage.clear();
        const int n = pick(most + 1);
        for (int i = 0; i < n; ++i)
            oldPage.push_back(chance(40) ? pool[pick(5)] : line());
        for (const std::string& l : oldPage) {
            const int r = pick(100);
            if (r < 55) {
                newPage.push_back(l);
            } else if (r < 65) {
                // deleted
            } else if (r < 82) {
                newPage.push_back(edit(l));
            } else if (r < 92) {
                newPage.push_back(l);
                newPage.push_back(chance(50) ? pool[pick(5)] : line());
            } else {
                newPage.push_back(l);
                newPage.push_back(l);
            }
        }
        if (newPage.size() > 3 && chance(15)) {
            const size_t cut = 1 + pick(static_cast<int>(newPage.size()) - 1);
            Lines moved(newPage.begin() + cut, newPage.end());
            moved.insert(moved.end(), newPage.begin(), newPage.begin() + cut);
            newPage = moved;
        }
        if (chance(5))
            newPage = oldPage;
    }

    const Lines* matchList(Lines& storage)
    {
        static const Lines choices[] = {
            {"dog"}, {"c.t"}, {"", "dog"}, {"^the"}, {"(?i)REPLY", "x1"}, {"caf\xC3\xA9"}, {"\\bb\\b"}, {"a("},
        };
        const int r = pick(100);
        if (r < 55)
            return nullptr;
        if (r < 60) {
            storage.clear();
            return &storage;
        }
        const int k = pick(sizeof choices / sizeof *choices);
        if (k == 7 && !chance(20)) // an invalid expression now and then
            return nullptr;
        storage = choices[k];
        return &storage;
    }

private:
    std::mt19937 m_rng;
};

std::string describe(const Lines& lines)
{
    std::ostringstream out;
    for (const auto& l : lines)
        out << "  [" << l << "]\n";
    return out.str();
}

struct Outcome {
    bool ok;
    Lines list;
    int changes, removed, words;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

void compareOnRandomPages(uint32_t seed, int cases, int mostLines, const diff::DiffLimits& limits)
{
    Generator gen(seed);
    for (int i = 0; i < cases; ++i) {
        Lines oldPage, newPage, mustMatch, mustNotMatch;
        gen.pages(mostLines, oldPage, newPage);
        const Lines* mm = gen.matchList(mustMatch);
        const Lines* mnm = gen.matchList(mustNotMatch);
        static const int minimums[] = {0, 1, 1, 1, 2, 3, 5};
        const int minWords = minimums[gen.pick(7)];
        const bool show = gen.chance(50);

        Outcome expected{false, newPage, 0, 0, 0, {}};
        expected.ok = refdiff::QNDiff("u", expected.list, oldPage, expected.changes, expected.removed, mm, mnm,
                                      minWords, expected.words, show, &expected.error);
        Outcome actual{false, newPage, 0, 0, 0, {}};
        PageDiffer differ(limits);
        actual.ok = differ.QNDiff("u", actual.list, oldPage, actual.changes, actual.removed, mm, mnm, minWords,
                                  actual.words, show, &actual.error);
        ASSERT_FALSE(differ.lastWork().exhausted);

        // The form over views gives the same result as edits, in increasing line order.
        const std::vector<std::string_view> newViews(newPage.begin(), newPage.end());
        const std::vector<std::string_view> oldViews(oldPage.begin(), oldPage.end());
        PageDiffer::LineEdits edits{{0, "stale"}};
        Outcome viewed{false, newPage, 0, 0, 0, {}};
        viewed.ok = differ.QNDiff("u", newViews, oldViews, edits, viewed.changes, viewed.removed, mm, mnm, minWords,
                                  viewed.words, show, &viewed.error);
        for (size_t e = 0; e < edits.size(); ++e) {
            ASSERT_TRUE(e == 0 || edits[e - 1].first < edits[e].first);
            viewed.list[edits[e].first] = edits[e].second;
        }
        if (!viewed.ok) {
            EXPECT_TRUE(edits.empty());
        }
        ASSERT_TRUE(viewed == actual) << "seed " << seed << " case " << i;

        ASSERT_TRUE(actual == expected) << "seed " << seed << " case " << i << " show " << show << " min "
                                        << minWords << "\nold:\n"
                                        << describe(oldPage) << "new:\n"
                                        << describe(newPage) << "expected:\n"
                                        << describe(expected.list) << "actual:\n"
                                        << describe(actual.list) << "counts " << expected.changes << "/"
                                        << actual.changes << " " << expected.removed << "/" << actual.removed
                                        << " " << expected.words << "/" << actual.words;
    }
}

diff::DiffLimits automatonOnly()
{
    diff::DiffLimits limits;
    limits.bruteForceMaxProduct = 0;
    limits.pairsPerItem = 0;
    limits.similarScanMaxLines = 0;
    return limits;
}

diff::DiffLimits pairsOnly()
{
    diff::DiffLimits limits;
    limits.bruteForceMaxProduct = 0;
    limits.pairsPerItem = 1'000'000;
    limits.rareItemCount = 1'000'000;
    return limits;
}

// Pairs followed only through items found once in the gap's old side.
diff::DiffLimits rarePairsOnly()
{
    diff::DiffLimits limits;
    limits.bruteForceMaxProduct = 0;
    limits.pairsPerItem = 1'000'000;
    limits.rareItemCount = 1;
    return limits;
}

TEST(PageDifferDifferentialTest, SmallPagesMatchTheReference)
{
    compareOnRandomPages(20240501, 3000, 10, {});
}

TEST(PageDifferDifferentialTest, SmallPagesMatchTheReferenceThroughTheAutomaton)
{
    compareOnRandomPages(777, 3000, 10, automatonOnly());
}

TEST(PageDifferDifferentialTest, SmallPagesMatchTheReferenceThroughThePairs)
{
    compareOnRandomPages(555, 3000, 10, pairsOnly());
}

TEST(PageDifferDifferentialTest, SmallPagesMatchTheReferenceThroughRarePairs)
{
    compareOnRandomPages(556, 3000, 10, rarePairsOnly());
}

TEST(PageDifferDifferentialTest, LargerPagesMatchTheReference)
{
    compareOnRandomPages(4242, 150, 70, {});
    compareOnRandomPages(4343, 150, 70, automatonOnly());
}

// Old lines holding many of a new line's words, but in another order or a different number of
// times: the words both hold outnumber the words the similar-line walk pairs, so the choice
// between old lines must rest on the walk. Each case runs through the line scan and the word
// index, with and without removed text.
TEST(PageDifferDifferentialTest, SimilarLinesSharingWordsOutOfOrderMatchTheReference)
{
    struct Case {
        Lines oldPage, newPage;
    };
    const Case cases[] = {
        // Reversed words share six, the walk pairs one; the later line in order wins.
        {{"head", "f e d c b a x", "a b c q r s t", "tail"}, {"head", "a b c d e f", "tail"}},
        // The same, the better line first.
        {{"head", "a b c q r s t", "f e d c b a x", "tail"}, {"head", "a b c d e f", "tail"}},
        // Repeated words: a bound counting every repeat would rank the first line higher.
        {{"top", "a b b b b c", "a a x a y z", "end"}, {"top", "a a a a b c", "end"}},
        // Two lines with the same shared words, only one of them in order.
        {{"one", "q r s t u v", "v u t s r q", "two"}, {"one", "q r s t u w", "two"}},
        {{"one", "v u t s r q", "q r s t u v", "two"}, {"one", "q r s t u w", "two"}},
        // Several new lines in one gap: each pairing moves the start of the next search.
        {{"start", "c b a d e", "a b c d e", "e d c b a", "a b c d e f", "stop"},
         {"start", "a b c d x", "e d c b a", "a b c d e f g", "stop"}},
        // Short lines (the second filter) next to long ones.
        {{"x", "b a", "a b c d", "d c b a", "y"}, {"x", "a b", "a b c d", "y"}},
        // Nothing reaches the threshold although every word is shared.
        {{"m", "g f e d c b a", "n"}, {"m", "a b c d e f g", "n"}},
    };
    diff::DiffLimits indexed;
    indexed.similarScanMaxLines = 0;
    for (const diff::DiffLimits& limits : {diff::DiffLimits{}, indexed}) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            for (bool show : {false, true}) {
                const Case& c = cases[i];
                Outcome expected{false, c.newPage, 0, 0, 0, {}};
                expected.ok = refdiff::QNDiff("u", expected.list, c.oldPage, expected.changes, expected.removed,
                                              nullptr, nullptr, 1, expected.words, show, &expected.error);
                Outcome actual{false, c.newPage, 0, 0, 0, {}};
                PageDiffer differ(limits);
                actual.ok = differ.QNDiff("u", actual.list, c.oldPage, actual.changes, actual.removed, nullptr,
                                          nullptr, 1, actual.words, show, &actual.error);
                EXPECT_TRUE(actual == expected)
                    << "case " << i << " show " << show << " scan " << limits.similarScanMaxLines
                    << "\nexpected:\n"
                    << describe(expected.list) << "actual:\n"
                    << describe(actual.list);
            }
        }
    }
}

// The run pairing alone, on short sequences over tiny alphabets where ties and repeats abound.
TEST(PageDifferDifferentialTest, RunPairingMatchesTheReference)
{
    std::mt19937 rng(99);
    for (const diff::DiffLimits& limits : {diff::DiffLimits{}, automatonOnly(), pairsOnly(), rarePairsOnly()}) {
        for (int i = 0; i < 6000; ++i) {
            const int alphabet = 1 + static_cast<int>(rng() % 4);
            const int minFits = 1 + static_cast<int>(rng() % 2);
            Lines newItems, oldItems;
            std::vector<uint32_t> newIds, oldIds;
            for (int k = static_cast<int>(rng() % 15); k > 0; --k) {
                newIds.push_back(rng() % alphabet);
                newItems.push_back(std::string(1, char('A' + newIds.back())));
            }
            for (int k = static_cast<int>(rng() % 15); k > 0; --k) {
                oldIds.push_back(rng() % alphabet);
                oldItems.push_back(std::string(1, char('A' + oldIds.back())));
            }
            const std::vector<int> expected = refdiff::pairItems(newItems, oldItems, minFits);
            std::vector<int32_t> match(newIds.size(), -1);
            diff::DiffWork work;
            diff::DiffRunAligner(limits).pairRuns(newIds, oldIds, minFits, match, work);
            ASSERT_EQ(std::vector<int>(match.begin(), match.end()), expected)
                << "case " << i << " minFits " << minFits << " new " << describe(newItems) << " old "
                << describe(oldItems);
        }
    }
}

// The marked line with the runs opened by `drop` left out and the marks of `keep` taken away.
std::string withoutRuns(const std::string& marked, std::string_view drop, std::string_view keep)
{
    std::string out;
    size_t pos = 0;
    while (pos < marked.size()) {
        if (marked.compare(pos, drop.size(), drop) == 0) {
            pos = marked.find(kDiffMarkEnd, pos) + kDiffMarkEnd.size();
        } else if (marked.compare(pos, keep.size(), keep) == 0) {
            pos += keep.size();
        } else if (marked.compare(pos, kDiffMarkEnd.size(), kDiffMarkEnd) == 0) {
            pos += kDiffMarkEnd.size();
        } else {
            out += marked[pos++];
        }
    }
    return out;
}

TEST(PageDifferDifferentialTest, WordMarksMatchTheReference)
{
    Generator gen(31337);
    PageDiffer differ;
    for (int i = 0; i < 4000; ++i) {
        const std::string oldLine = gen.lineFromWords(gen.randomWords(12));
        const std::string newLine = gen.chance(70) ? gen.edit(oldLine) : gen.lineFromWords(gen.randomWords(12));
        std::string expected = refdiff::markWordChanges(newLine, oldLine);
        for (auto [marker, mark] : {std::pair<std::string, std::string_view>{"(ADDED)", kDiffAddedStart},
                                    {"(REMOVED)", kDiffRemovedStart},
                                    {"(/ADDED)", kDiffMarkEnd},
                                    {"(/REMOVED)", kDiffMarkEnd}}) {
            for (size_t pos; (pos = expected.find(marker)) != std::string::npos;)
                expected.replace(pos, marker.size(), mark);
        }
        const std::string marked = differ.markWordChanges(newLine, oldLine);
        ASSERT_EQ(marked, expected) << "case " << i << " old [" << oldLine << "] new [" << newLine << "]";
        // Every old token is kept or shown removed once, every new token kept or shown added
        // once: leaving out one side's marked runs gives back the other line.
        ASSERT_EQ(withoutRuns(marked, kDiffRemovedStart, kDiffAddedStart), newLine) << marked;
        ASSERT_EQ(withoutRuns(marked, kDiffAddedStart, kDiffRemovedStart), oldLine) << marked;
    }
}

} // namespace
