#include "platform/RecursiveTimedLock.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ThreadId.h"

using namespace std::chrono_literals;

namespace {

std::string expectedHolder(const char* file, int line)
{
    return std::string(file) + ":" + std::to_string(line) + ", thread: "
        + std::to_string(platform::currentThreadId());
}

TEST(RecursiveTimedLockTest, HolderTextFollowsTakesAndReleases)
{
    platform::RecursiveTimedLock lock;
    EXPECT_EQ(lock.holder(), "No-one");
    lock.lock("Outer.cpp", 10);
    EXPECT_EQ(lock.holder(), expectedHolder("Outer.cpp", 10));
    ASSERT_TRUE(lock.tryLockFor(0ms, "Inner.cpp", 20));
    EXPECT_EQ(lock.holder(), expectedHolder("Inner.cpp", 20));
    EXPECT_EQ(lock.depth(), 2);
    lock.unlock();
    EXPECT_EQ(lock.holder(), "No-one"); // reset although the outer take still holds it
    EXPECT_EQ(lock.depth(), 1);
    lock.unlock();
    EXPECT_EQ(lock.depth(), 0);
}

TEST(RecursiveTimedLockTest, OtherThreadTimesOutWhileHeldAndGetsItAfterRelease)
{
    platform::RecursiveTimedLock lock;
    lock.lock("Main.cpp", 1);
    lock.lock("Main.cpp", 2);
    auto attempt = [&lock] {
        const bool got = lock.tryLockFor(10ms, "Worker.cpp", 5);
        if (got)
            lock.unlock();
        return got;
    };
    EXPECT_FALSE(std::async(std::launch::async, attempt).get());
    lock.unlock();
    EXPECT_FALSE(std::async(std::launch::async, attempt).get()); // still held once
    lock.unlock();
    EXPECT_TRUE(std::async(std::launch::async, attempt).get());
}

TEST(RecursiveTimedLockTest, HolderNamesTheWorkerThread)
{
    platform::RecursiveTimedLock lock;
    std::promise<int64_t> workerId;
    std::promise<void> release;
    std::thread worker([&] {
        platform::RecursiveLockGuard guard(lock, "Check.cpp", 77);
        workerId.set_value(platform::currentThreadId());
        release.get_future().wait();
    });
    const int64_t id = workerId.get_future().get();
    EXPECT_EQ(lock.holder(), "Check.cpp:77, thread: " + std::to_string(id));
    EXPECT_NE(id, platform::currentThreadId());
    release.set_value();
    worker.join();
    EXPECT_EQ(lock.holder(), "No-one");
}

// Readers that do not hold the lock always see a whole holder text.
TEST(RecursiveTimedLockTest, ConcurrentReadersSeeWholeTexts)
{
    platform::RecursiveTimedLock lock;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            platform::RecursiveLockGuard guard(lock, "AVeryLongSourceFileNameForTheTest.cpp", i);
        }
        done = true;
    });
    int reads = 0;
    while (!done || reads == 0) {
        const std::string text = lock.holder();
        ASSERT_TRUE(text == "No-one" || text.rfind("AVeryLongSourceFileNameForTheTest.cpp:", 0) == 0) << text;
        ++reads;
    }
    writer.join();
}

} // namespace

TEST(RecursiveTimedLockTest, KnowsItsHolderThreadAndThePreviousHolder)
{
    platform::RecursiveTimedLock lock;
    EXPECT_FALSE(lock.heldByCurrentThread());
    std::string before;
    ASSERT_TRUE(lock.tryLockFor(0ms, "a.cpp", 1, &before));
    EXPECT_EQ(before, "No-one");
    ASSERT_TRUE(lock.tryLockFor(0ms, "a.cpp", 2, &before));
    EXPECT_EQ(before, expectedHolder("a.cpp", 1));
    EXPECT_TRUE(lock.heldByCurrentThread());
    EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.heldByCurrentThread(); }).get());
    lock.unlock();
    EXPECT_TRUE(lock.heldByCurrentThread()); // one take is still held
    lock.unlock();
    EXPECT_FALSE(lock.heldByCurrentThread());
}
