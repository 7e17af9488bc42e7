#include "platform/WorkerThread.h"

#include <atomic>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/MessageTarget.h"

using namespace std::chrono_literals;

namespace {

// The worker posts one message per resume it handled; the test waits on the queue, not on time.
TEST(WorkerThreadTest, EachResumeRunsTheBodyOnce)
{
    platform::QueueMessageTarget done;
    platform::WorkerThread worker([&done](platform::WorkerThread& self) {
        int round = 0;
        while (self.suspend())
            done.post(1, ++round);
    });
    platform::PostedMessage m{};
    for (int i = 1; i <= 3; ++i) {
        worker.resume();
        ASSERT_TRUE(done.waitAndTake(m, 10s));
        EXPECT_EQ(m.wParam, i);
    }
    worker.stopAndJoin();
    EXPECT_TRUE(worker.finished());
    EXPECT_EQ(done.size(), 0u);
}

// A resume() that arrives while the body is busy makes the next suspend() return at once.
TEST(WorkerThreadTest, ResumeBeforeSuspendIsNotLost)
{
    std::promise<void> resumedFirst;
    std::promise<bool> result;
    platform::WorkerThread worker([&](platform::WorkerThread& self) {
        resumedFirst.get_future().wait();
        result.set_value(self.suspend());
    });
    worker.resume();
    resumedFirst.set_value();
    EXPECT_TRUE(result.get_future().get());
}

TEST(WorkerThreadTest, StopWakesASuspendedWorker)
{
    std::promise<void> suspending;
    platform::WorkerThread worker([&](platform::WorkerThread& self) {
        suspending.set_value();
        EXPECT_FALSE(self.suspend());
    });
    suspending.get_future().wait();
    worker.stopAndJoin();
    EXPECT_TRUE(worker.finished());
    worker.stopAndJoin(); // harmless the second time
}

TEST(WorkerThreadTest, StartSuspendedNeverRunsWhenStoppedFirst)
{
    std::atomic<bool> ran{false};
    {
        platform::WorkerThread worker([&ran](platform::WorkerThread&) { ran = true; }, true);
    }
    EXPECT_FALSE(ran);
}

TEST(WorkerThreadTest, StartSuspendedRunsAfterResume)
{
    std::promise<void> ran;
    platform::WorkerThread worker([&ran](platform::WorkerThread&) { ran.set_value(); }, true);
    worker.resume();
    EXPECT_EQ(ran.get_future().wait_for(120s), std::future_status::ready);
}

TEST(WorkerThreadTest, SleepEndsEarlyOnStop)
{
    std::promise<void> sleeping;
    std::promise<bool> result;
    platform::WorkerThread worker([&](platform::WorkerThread& self) {
        sleeping.set_value();
        result.set_value(self.sleepFor(std::chrono::hours(1)));
    });
    sleeping.get_future().wait();
    worker.stopAndJoin();
    EXPECT_FALSE(result.get_future().get());
}

// A timed wait ends on a resume, also on one that came before it, and reports a stop.
TEST(WorkerThreadTest, WaitEndsEarlyOnResumeAndOnStop)
{
    std::promise<void> firstDone;
    std::promise<void> waiting;
    std::promise<bool> early;
    std::promise<bool> last;
    platform::WorkerThread worker([&](platform::WorkerThread& self) {
        firstDone.get_future().wait();
        early.set_value(self.waitFor(std::chrono::hours(1)));
        waiting.set_value();
        last.set_value(self.waitFor(std::chrono::hours(1)));
    });
    worker.resume(); // before the first wait: not lost
    firstDone.set_value();
    EXPECT_TRUE(early.get_future().get());
    waiting.get_future().wait();
    worker.stopAndJoin();
    EXPECT_FALSE(last.get_future().get());
}

TEST(WorkerThreadTest, ExceptionInBodyIsContained)
{
    platform::WorkerThread worker([](platform::WorkerThread&) { throw std::runtime_error("boom"); });
    worker.stopAndJoin();
    EXPECT_TRUE(worker.finished());
}

} // namespace
