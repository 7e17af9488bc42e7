// The differ once its work budget is spent: the gaps still open are aligned by the histogram
// pass. The result may differ from the exact search's, but must stay a sound comparison.

#include "app/page/PageDiffer.h"

#include <gtest/gtest.h>

#include <random>

#include "app/util/DebugLog.h"
#include "common/TestEnv.h"

namespace {

// Runs the page comparison with no work budget and checks that what comes out is still a
// consistent account of both pages. The tests share this helper, which zeroes the main search's
// budget and leaves the other limits at their defaults. One test checks an exact small result, one
// the log message, and the last checks random pages by counting lines rather than expecting a
// particular pairing.
diff::DiffLimits spentBudget()
{
    diff::DiffLimits limits;
    limits.workBudget = 0;
    return limits;
}

TEST(PageDifferBudgetTest, SpentBudgetStillFindsASimpleInsertion)
{
    const std::vector<std::string> oldPage{"one line here", "two line here", "three line here", "four line here"};
    std::vector<std::string> list{"one line here", "two line here", "brand new words", "three line here",
                                  "four line here"};
    PageDiffer differ(spentBudget());
    int changes = 0, removed = 0, words = 0;
    ASSERT_TRUE(differ.QNDiff("u", list, oldPage, changes, removed, nullptr, nullptr, 1, words, false));
    EXPECT_TRUE(differ.lastWork().exhausted);
    // Without this, the test could pass with no gap having reached the histogram pass.
    EXPECT_GT(differ.lastWork().fallbackGaps, 0);
    EXPECT_EQ(list[2], "ADDED:brand new words");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(removed, 0);
}

TEST(PageDifferBudgetTest, SpentBudgetIsLogged)
{
    hwtest::TempDir dir;
    const std::string previousFile = debugLogFile();
    const uint32_t previousMask = debugLogMask();
    setDebugLogFiles(dir.file("log.txt"), dir.file("log1.txt"), dir.file("log2.txt"));
    setDebugLogMask(DBG_COMPARE);
    std::vector<std::string> list{"x y z", "a b c"};
    int changes = 0, removed = 0, words = 0;
    // The result is held until the log settings are put back, since a failing ASSERT returns from
    // the test at once and would leave them changed for later tests.
    const bool ok = PageDiffer(spentBudget()).QNDiff("u", list, {"a b c", "d e f"}, changes, removed, nullptr,
                                                      nullptr, 1, words, false);
    setDebugLogMask(previousMask);
    setDebugLogFiles(previousFile, "", "");
    ASSERT_TRUE(ok);
    EXPECT_NE(hwtest::readFile(dir.file("log.txt")).find("work budget of 0 steps spent"), std::string::npos);
}

TEST(PageDifferBudgetTest, SpentBudgetKeepsEveryOldLinePairedOrRemovedOnce)
{
    // The fixed seed makes runs repeatable. Both limit sets draw from this one generator, so the
    // second set sees different pages from the first.
    std::mt19937 rng(8);
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "Reply", "item", "sale", "price"};
    auto randomLine = [&] {
        std::string line = words[rng() % 8];
        // Adds one to four words, so a line has two to five. With only eight words to draw from,
        // similar and repeated lines are common.
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k)
            line += std::string(" ") + words[rng() % 8];
        return line;
    };
    for (const diff::DiffLimits& limits : {spentBudget(), [] {
             diff::DiffLimits l;
             l.workBudget = 0;
             l.fallbackBudget = 0; // nothing left even for the histogram pass
             return l;
         }()}) {
        for (int i = 0; i < 300; ++i) {
            std::vector<std::string> oldPage, newPage;
            for (int k = static_cast<int>(rng() % 30); k > 0; --k)
                oldPage.push_back(randomLine());
            for (const auto& line : oldPage) {
                // Of ten values, 0-5 keep the line, 6-7 replace it, 8 keeps it and inserts another
                // after it, and 9 drops it.
                const int r = static_cast<int>(rng() % 10);
                if (r < 6)
                    newPage.push_back(line);
                else if (r < 8)
                    newPage.push_back(randomLine());
                else if (r == 8)
                    newPage.push_back(line), newPage.push_back(randomLine());
            }
            // The comparison writes its marks into the list, so newPage stays unmarked for the
            // checks below.
            std::vector<std::string> list = newPage;
            PageDiffer differ(limits);
            int changes = 0, removed = 0, changedWords = 0;
            ASSERT_TRUE(differ.QNDiff("u", list, oldPage, changes, removed, nullptr, nullptr, 1, changedWords, false));
            int added = 0, changed = 0;
            for (size_t k = 0; k < list.size(); ++k) {
                if (list[k].rfind("ADDED:", 0) == 0) {
                    ++added;
                    EXPECT_EQ(list[k].substr(6), newPage[k]);
                } else if (list[k].rfind("CHANGED:", 0) == 0) {
                    ++changed;
                    EXPECT_EQ(list[k].substr(8), newPage[k]);
                } else {
                    EXPECT_EQ(list[k], newPage[k]);
                }
            }
            SCOPED_TRACE(i);
            EXPECT_EQ(changes, added + changed);
            // A new line not marked as added must account for exactly one old line. With 6 new
            // lines, 2 of them added, 4 old lines are paired, so an old page of 5 needs removed to
            // be 1.
            EXPECT_EQ(removed + static_cast<int>(newPage.size()) - added, static_cast<int>(oldPage.size()));
        }
    }
}

} // namespace
