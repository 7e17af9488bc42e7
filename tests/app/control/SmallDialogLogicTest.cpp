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
    EXPECT_EQ(text.substr(text.size() - 12), "250 OK\r\nQUIT") << text;
    EXPECT_EQ(text.find("None."), std::string::npos);
}

TEST(DebugOptionsTest, TableCoversEveryCategoryButTheUrlListLock)
{
    uint32_t all = 0;
    for (const DebugOptionBox& box : DEBUG_OPTION_BOXES) {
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
    ticked[6] = true; // Mailer
    ticked[14] = true; // Mail Queue Lock
    EXPECT_EQ(debugMaskFromTicks(ticked), 0x1u | 0x4000u | 0x2000u);
}

TEST(SplashTimingTest, StaysThreeWholeSeconds)
{
    const struct {
        int64_t elapsed;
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

    platform::ManualTimer late;
    closeSplashAfter(late, splashRemainingMilliseconds(100, 105), [&] { ++closed; });
    EXPECT_EQ(closed, 2); // ready after 5 s: at once
    EXPECT_FALSE(late.isActive());
}

TEST(DropWindowPlacementTest, StoredOrBottomRight)
{
    const ScreenRect work{0, 0, 1920, 1040};
    const std::vector<ScreenRect> monitors = {{0, 0, 1920, 1080}};
    const int none[5] = {-1, 0, 0, 0, 0};
    EXPECT_EQ(dropWindowStartGeometry(none, work, monitors, 100, 100), (ScreenRect{1886, 1006, 32, 32}));
    const int zeroSize[5] = {300, 400, 0, 32, 0};
    EXPECT_EQ(dropWindowStartGeometry(zeroSize, work, monitors, 100, 100), (ScreenRect{1886, 1006, 32, 32}));
    const int stored[5] = {300, 400, 32, 32, 0};
    EXPECT_EQ(dropWindowStartGeometry(stored, work, monitors, 100, 100), (ScreenRect{400, 300, 32, 32}));
}

} // namespace
