#include "platform/Timer.h"

#include <gtest/gtest.h>

namespace {

TEST(ManualTimerTest, FiresOnlyWhileActive)
{
    platform::ManualTimer timer;
    int calls = 0;
    timer.setCallback([&calls] { ++calls; });
    timer.setInterval(1000);
    EXPECT_FALSE(timer.tick());
    EXPECT_EQ(timer.advance(5000), 0);
    timer.start();
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.tick());
    EXPECT_EQ(timer.advance(999), 0);
    EXPECT_EQ(timer.advance(1), 1);
    EXPECT_EQ(timer.advance(2500), 2);
    EXPECT_EQ(timer.advance(500), 1); // 500 left over from before
    timer.stop();
    EXPECT_EQ(timer.advance(10000), 0);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(timer.fireCount(), 5);
}

TEST(ManualTimerTest, CallbackThatStopsEndsTheRun)
{
    platform::ManualTimer timer;
    timer.setInterval(10);
    timer.setCallback([&timer] { timer.stop(); });
    timer.start();
    EXPECT_EQ(timer.advance(100), 1);
    EXPECT_FALSE(timer.isActive());
}

} // namespace
