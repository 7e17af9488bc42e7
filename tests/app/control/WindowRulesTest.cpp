/*
 * Pins the window's decisions as pure functions of flags and sizes: whether to start minimized,
 * where the window goes at startup and on close, whether the scheduler runs, and how a splitter
 * divides its space. Each test walks a table of inputs and expected results, with a trace naming
 * the failing row.
 */
#include <gtest/gtest.h>

#include "app/control/WindowRules.h"

TEST(WindowRulesTest, MinimizedArgumentInAnyLetterCase)
{
    // The whole argument must match apart from letter case, at any position in the list; a prefix,
    // a longer word or leading dashes do not count.
    struct Row {
        std::vector<std::string> args;
        bool minimized;
    } rows[] = {
        {{"minimized"}, true},       {{"MINIMIZED"}, true},        {{"MiniMized"}, true},
        {{}, false},                 {{"--minimized"}, false},     {{"minimize"}, false},
        {{"x", "Minimized"}, true},  {{"minimizedx"}, false},
    };
    for (const Row& row : rows) {
        // back() on an empty vector is undefined, so the row without arguments gets its own label.
        SCOPED_TRACE(row.args.empty() ? std::string("(none)") : row.args.back());
        EXPECT_EQ(isMinimizedArgument(row.args), row.minimized);
    }
}

TEST(WindowRulesTest, StartupPlacementAndScheduler)
{
    // The scheduler runs when the window starts minimized or when it is not limited to the
    // minimized state. The tray setting alone never hides a window that starts shown.
    struct Row {
        bool startMinimized, toTray, trayAvailable, onlyWhenMinimized;
        WindowPlacement placement;
        bool scheduler;
    } rows[] = {
        {true, true, true, true, WindowPlacement::HiddenInTray, true},
        {true, true, true, false, WindowPlacement::HiddenInTray, true},
        {true, false, true, true, WindowPlacement::Minimized, true},
        {true, false, true, false, WindowPlacement::Minimized, true},
        // No notification area: never hidden where nothing can bring the window back.
        {true, true, false, true, WindowPlacement::Minimized, true},
        {false, true, true, true, WindowPlacement::Shown, false},
        {false, true, true, false, WindowPlacement::Shown, true},
        {false, false, true, true, WindowPlacement::Shown, false},
        {false, false, false, false, WindowPlacement::Shown, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.startMinimized << row.toTray << row.trayAvailable
                                        << row.onlyWhenMinimized);
        StartupDecision d = decideStartup(row.startMinimized, row.toTray, row.trayAvailable, row.onlyWhenMinimized);
        EXPECT_EQ(d.placement, row.placement);
        EXPECT_EQ(d.schedulerRunning, row.scheduler);
    }
}

TEST(WindowRulesTest, CloseBoxDecisions)
{
    // Without onClose the tray flags have no effect. With it, hiding needs both the tray setting
    // and an available tray; otherwise the window is minimized.
    struct Row {
        bool onClose, toTray, trayAvailable;
        CloseDecision decision;
    } rows[] = {
        {false, false, true, CloseDecision::ShutDown},
        {false, true, true, CloseDecision::ShutDown},
        {true, false, true, CloseDecision::Minimize},
        {true, true, true, CloseDecision::HideToTray},
        {true, true, false, CloseDecision::Minimize},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.onClose << row.toTray << row.trayAvailable);
        EXPECT_EQ(decideClose(row.onClose, row.toTray, row.trayAvailable), row.decision);
    }
}

TEST(WindowRulesTest, SplitterSizesKeepTheSavedSizeAboveTheMinimums)
{
    struct Row {
        const char* name;
        int saved;
        int total;
        SplitSizes expected;
    } rows[] = {
        {"saved size fits", 300, 700, {300, 400}},
        {"not saved: the fallback", -1, 700, {170, 530}},
        {"first pane too small", 5, 700, {80, 620}},
        {"second pane too small", 650, 700, {550, 150}},
        {"saved larger than the whole", 5000, 700, {550, 150}},
        {"exactly both minimums", 100, 230, {80, 150}},
        {"too small for both", 100, 115, {40, 75}},
        {"no room at all", 300, 0, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fallback is 170 and the minimums are 80 and 150. The second minimum caps the first
        // pane: 700 - 150 = 550. Below 80 + 150 = 230 the space is shared in proportion: 115 * 80
        // / 230 = 40, leaving 75.
        const SplitSizes sizes = splitterSizes(row.saved, 170, row.total, 80, 150);
        EXPECT_EQ(sizes.first, row.expected.first);
        EXPECT_EQ(sizes.second, row.expected.second);
    }
}
