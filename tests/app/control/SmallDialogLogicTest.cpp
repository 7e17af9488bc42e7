/*
 * Checks the plain logic behind several small windows by passing values to free functions and
 * comparing what they return: the diagnostics report, the debug option mask, the splash delay and
 * the drop window's start place. Time comes from arguments or a manual timer that the test
 * advances, so no test waits on a real clock.
 */
#include <gtest/gtest.h>

#include "app/control/DebugOptions.h"
#include "app/control/Diagnostics.h"
#include "app/control/SmallWindows.h"
#include "platform/Timer.h"

namespace {

TEST(DiagnosticsTest, TwoScreensAndNoMailStatus)
{
    DiagnosticsInput in;
    in.sqliteVersion = "3.40.1";
    // Top comes before left here: the second monitor's 0, 1920 is printed as Top=0, Left=1920.
    in.monitors = {{0, 0, 1920, 1080, true}, {0, 1920, 1280, 1024, false}};
    in.dropWindow = {1046, 1886, 32, 32, true};
    in.lockOwners = "Global locks locked by...\n=========================\nsitesLock....: No-one\n";
    EXPECT_EQ(diagnosticsText(in),
              "Components and libraries\n========================\n"
              "SQLite: 3.40.1\n"
              "\nMonitors\n========\n"
              "Monitor  0:\n  Top=0\n  Left=0\n  Width=1920\n  Height=1080\n  Primary=yes\n"
              "Monitor  1:\n  Top=0\n  Left=1920\n  Width=1280\n  Height=1024\n  Primary=no\n"
              "\nDrop Target\n===========\n"
              "Top=1046\nLeft=1886\nWidth=32\nHeight=32\nVisible=yes\n"
              "\n"
              "Global locks locked by...\n=========================\nsitesLock....: No-one\n"
              "Last mail status\n================\n"
              "None.");
}

TEST(DiagnosticsTest, MailStatusReplacesNone)
{
    DiagnosticsInput in;
    in.emailStatusDetails = "250 OK\r\nQUIT";
    std::string text = diagnosticsText(in);
    // The status is 6 + 2 + 4 = 12 characters with its CR LF, so the report must end with exactly
    // this text.
    EXPECT_EQ(text.substr(text.size() - 12), "250 OK\r\nQUIT") << text;
    EXPECT_EQ(text.find("None."), std::string::npos);
}

TEST(DebugOptionsTest, TableCoversEveryCategoryButTheUrlListLock)
{
    uint32_t all = 0;
    for (const DebugOptionBox& box : DEBUG_OPTION_BOXES) {
        // The final OR alone would hide two boxes sharing a bit, since setting a bit twice leaves
        // the same total.
        EXPECT_EQ(all & box.bit, 0u) << box.objectName; // one box per bit
        all |= box.bit;
    }
    EXPECT_EQ(all, 0x7FFFu);
}

TEST(DebugOptionsTest, MaskFromTicks)
{
    bool ticked[DEBUG_OPTION_BOX_COUNT] = {};
    EXPECT_EQ(debugMaskFromTicks(ticked), 0u);
    ticked[0] = true; // Basic debug info
    EXPECT_EQ(debugMaskFromTicks(ticked), 0x1u);
    // A box's position is not its bit number: ticks 6 and 14 together add 0x4000 and 0x2000, and
    // 0x40 stays clear.
    ticked[6] = true; // Mailer
    ticked[14] = true; // Mail Queue Lock
    EXPECT_EQ(debugMaskFromTicks(ticked), 0x1u | 0x4000u | 0x2000u);
}

TEST(SplashTimingTest, StaysThreeWholeSeconds)
{
    const struct {
        int64_t elapsed;
        // Whole seconds go in and milliseconds come out: 1 s gone leaves 3000 - 1000 = 2000, and
        // past 3 s the wait stays 0 instead of going negative.
        int64_t wait;
    } cases[] = {{0, 3000}, {1, 2000}, {2, 1000}, {3, 0}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(splashRemainingMilliseconds(1000000, 1000000 + c.elapsed), c.wait);
    }
}

TEST(SplashTimingTest, ClosesByTimerNotBySleeping)
{
    platform::ManualTimer timer;
    int closed = 0;
    closeSplashAfter(timer, splashRemainingMilliseconds(100, 101), [&] { ++closed; });
    EXPECT_EQ(closed, 0); // returned at once
    EXPECT_EQ(timer.advance(1999), 0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(timer.advance(1), 1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.advance(5000), 0);
    EXPECT_EQ(closed, 1);

    // With no wait left the callback runs inside the call itself; the counter carries on from 1.
    platform::ManualTimer late;
    closeSplashAfter(late, splashRemainingMilliseconds(100, 105), [&] { ++closed; });
    EXPECT_EQ(closed, 2); // ready after 5 s: at once
    EXPECT_FALSE(late.isActive());
}

// Without a stored place the window starts at the right edge of the work area, half-way down:
// inside it, and clear of the bottom right corner where the tray icons sit.
TEST(DropWindowPlacementTest, StoredOrRightEdgeClearOfTheCorner)
{
    const std::vector<ScreenRect> monitors = {{0, 0, 1920, 1080}};
    // Stored values begin with top, then left, while ScreenRect begins with left. A leading -1
    // means nothing is stored.
    const int none[5] = {-1, 0, 0, 0, 0};
    const int zeroSize[5] = {300, 400, 0, 32, 0};
    const int stored[5] = {300, 400, 32, 32, 0};
    // The default place is 2 pixels off the right edge and vertically centred: 1920 - 32 - 2 =
    // 1886, (1040 - 32) / 2 = 504. In the 20-pixel area, 10 + 20 - 34 = -4 is raised to the area's
    // left, 10.
    struct Case {
        const char* name;
        const int* stored;
        ScreenRect work;
        ScreenRect expected;
    } cases[] = {
        {"nothing stored", none, {0, 0, 1920, 1040}, {1886, 504, 32, 32}},
        {"stored without a size", zeroSize, {0, 0, 1920, 1040}, {1886, 504, 32, 32}},
        {"work area below a top panel on a second screen", none, {1920, 24, 1280, 1000}, {3166, 508, 32, 32}},
        {"work area smaller than the window", none, {10, 20, 20, 20}, {10, 20, 32, 32}},
        {"stored place", stored, {0, 0, 1920, 1040}, {400, 300, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect placed = dropWindowStartGeometry(c.stored, c.work, monitors, 100, 100);
        EXPECT_EQ(placed, c.expected);
        if (c.stored == stored || c.work.width < 32)
            continue;
        // Inside the work area, and at least a window's height away from its bottom edge.
        EXPECT_GE(placed.left, c.work.left);
        EXPECT_LE(placed.left + placed.width, c.work.left + c.work.width);
        EXPECT_GE(placed.top, c.work.top);
        EXPECT_LE(placed.top + placed.height, c.work.top + c.work.height - 32);
    }
}

} // namespace
