#include "platform/MessageTarget.h"

#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(QueueMessageTargetTest, KeepsOrderAndParameters)
{
    platform::QueueMessageTarget target;
    EXPECT_TRUE(target.post(platform::WM_USER + 2001, 7, -3));
    EXPECT_TRUE(target.post(platform::WM_USER + 2026));
    EXPECT_EQ(target.size(), 2u);
    const auto messages = target.takeAll();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, 3025);
    EXPECT_EQ(messages[0].wParam, 7);
    EXPECT_EQ(messages[0].lParam, -3);
    EXPECT_EQ(messages[1].message, 3050);
    EXPECT_EQ(target.size(), 0u);
}

TEST(QueueMessageTargetTest, PostsFromManyThreadsArriveOnce)
{
    platform::QueueMessageTarget target;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&target, t] {
            for (int i = 0; i < 500; ++i)
                target.post(platform::WM_USER + t, i);
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::vector<int> next(4, 0);
    for (const auto& m : target.takeAll()) {
        const int t = m.message - platform::WM_USER;
        EXPECT_EQ(m.wParam, next[t]++); // each poster's messages stay in order
    }
    EXPECT_EQ(next, std::vector<int>(4, 500));
}

TEST(QueueMessageTargetTest, WaitAndTakeWakesOnPost)
{
    platform::QueueMessageTarget target;
    platform::PostedMessage m{};
    EXPECT_FALSE(target.waitAndTake(m, 1ms));
    std::thread poster([&target] { target.post(42, 1, 2); });
    ASSERT_TRUE(target.waitAndTake(m, 10s));
    EXPECT_EQ(m.message, 42);
    poster.join();
}

TEST(QueueMessageTargetTest, ClosedTargetDropsMessages)
{
    platform::QueueMessageTarget target;
    target.close();
    EXPECT_FALSE(target.post(1));
    EXPECT_EQ(target.size(), 0u);
}

struct CountedPayload : platform::MessagePayload {
    explicit CountedPayload(int& live) : live(live) { ++live; }
    ~CountedPayload() override { --live; }
    int& live;
};

TEST(QueueMessageTargetTest, PayloadTravelsWithItsMessage)
{
    int live = 0;
    platform::QueueMessageTarget target;
    ASSERT_TRUE(target.post(3038, 0, 0, std::make_unique<CountedPayload>(live)));
    EXPECT_EQ(live, 1);
    platform::PostedMessage m;
    ASSERT_TRUE(target.waitAndTake(m, 1s));
    ASSERT_NE(m.payloadAs<CountedPayload>(), nullptr);
    EXPECT_EQ(live, 1);
    m = platform::PostedMessage{};
    EXPECT_EQ(live, 0); // freed by whoever holds the message last
}

TEST(QueueMessageTargetTest, PayloadsAreFreedWhenNeverHandled)
{
    int live = 0;
    platform::QueueMessageTarget target;
    target.post(3043, 0, 0, std::make_unique<CountedPayload>(live));
    target.post(3044, 0, 0, std::make_unique<CountedPayload>(live));
    EXPECT_EQ(live, 2);
    target.close(); // the window goes with messages still queued
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(target.post(3045, 0, 0, std::make_unique<CountedPayload>(live)));
    EXPECT_EQ(live, 0); // a refused post frees its payload too
}

} // namespace
