#include "platform/CheckedMutex.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A thread that asks again for the lock it holds would wait for itself for ever: with the checks
// on, the process stops at once and says where the lock was taken and where it was asked again.
TEST(CheckedMutexDeathTest, ASecondTakeByTheHolderStopsAndNamesBothPlaces)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setLockChecks(true);
            platform::CheckedMutex mutex;
            mutex.lock("Intake.cpp", 117);
            mutex.lock("Queue.cpp", 114);
        },
        "held since Intake.cpp:117, asked again at Queue.cpp:114");
}

// Code that can queue work or run an event loop asks first: a thread holding a plain lock there
// stops, told where it called and where it took the lock.
TEST(CheckedMutexDeathTest, ACallOutWhileALockIsHeldStopsAndNamesBothPlaces)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setLockChecks(true);
            platform::CheckedMutex mutex;
            mutex.lock("Record.cpp", 40);
            platform::expectNoCheckedLock("A site queued", "Queue.cpp", 80);
        },
        "A site queued while a plain lock is held: called at Queue.cpp:80, lock taken at Record.cpp:40");
}

TEST(CheckedMutexTest, ACallOutAfterTheReleaseGoesOn)
{
    platform::CheckedMutex first;
    platform::CheckedMutex second;
    first.lock(__FILE__, __LINE__);
    second.lock(__FILE__, __LINE__);
    second.unlock();
    first.unlock();
    platform::expectNoCheckedLock("A box shown", __FILE__, __LINE__); // would stop the test
    {
        std::lock_guard<platform::CheckedMutex> guard(first);
    }
    platform::expectNoCheckedLock("A box shown", __FILE__, __LINE__);
    SUCCEED();
}

TEST(CheckedMutexTest, OtherThreadsWaitAndTheHolderIsKnown)
{
    platform::CheckedMutex mutex;
    EXPECT_FALSE(mutex.heldByCurrentThread());
    mutex.lock(__FILE__, __LINE__);
    EXPECT_TRUE(mutex.heldByCurrentThread());
    std::atomic<bool> taken{false};
    std::atomic<bool> heldThere{true};
    std::thread other([&] {
        heldThere = mutex.heldByCurrentThread();
        std::lock_guard<platform::CheckedMutex> guard(mutex);
        taken = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(taken); // still waiting for this thread's release
    mutex.unlock();
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(heldThere);
    EXPECT_FALSE(mutex.heldByCurrentThread());
    // Taken again after a release by the same thread: no fault.
    mutex.lock(__FILE__, __LINE__);
    EXPECT_TRUE(mutex.heldByCurrentThread());
    mutex.unlock();
}

// With the checks off (a release build without HW_LOCK_CHECKS) a lock fault does not stop the
// program: it reaches the report hook (the debug log) once, naming both places, and the program
// goes on. For the second take, the hook here releases the lock, so that the take that follows
// the report does not wait for itself.
TEST(CheckedMutexTest, WithTheChecksOffAFaultReachesTheReportHookOnceNamingBothPlaces)
{
    struct Restore {
        ~Restore()
        {
            platform::setLockReport(nullptr);
            platform::setLockChecks(true);
        }
    } restore;
    struct Case {
        const char* name;
        std::function<void(platform::CheckedMutex&)> fault; // with the mutex held since Intake.cpp:117
        std::string expected;
    } cases[] = {
        {"the holder asks again", [](platform::CheckedMutex& mutex) { mutex.lock("Queue.cpp", 114); },
         "A thread asked again for a lock it holds: held since Intake.cpp:117, asked again at Queue.cpp:114"},
        {"a call out under the lock",
         [](platform::CheckedMutex&) { platform::expectNoCheckedLock("A site queued", "Queue.cpp", 80); },
         "A site queued while a plain lock is held: called at Queue.cpp:80, lock taken at Intake.cpp:117"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CheckedMutex mutex;
        std::vector<std::string> reports;
        platform::setLockReport([&](const std::string& text) {
            reports.push_back(text);
            if (mutex.heldByCurrentThread())
                mutex.unlock();
        });
        platform::setLockChecks(false);
        mutex.lock("Intake.cpp", 117);
        c.fault(mutex);
        platform::setLockChecks(true);
        platform::setLockReport(nullptr);
        EXPECT_EQ(reports, std::vector<std::string>{c.expected});
        if (mutex.heldByCurrentThread())
            mutex.unlock();
        EXPECT_FALSE(mutex.heldByCurrentThread());
    }
}

} // namespace
