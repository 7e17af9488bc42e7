#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/control/ShutdownJoin.h"

namespace {

using namespace std::chrono_literals;

// A wait for something that will happen: long enough for a loaded machine, only a guard against
// a test that would hang for ever.
constexpr std::chrono::milliseconds HANG_GUARD = std::chrono::minutes(2);

// A thread that ends when released, and a join that waits for it with a limit.
class Worker {
public:
    Worker() : m_thread([this]() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this]() { return m_released; });
        m_ended = true;
        m_endedSignal.notify_all();
    }) {}
    ~Worker()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    bool joinWithin(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_lastLimit = limit;
        return m_endedSignal.wait_for(lock, limit, [this]() { return m_ended; });
    }
    std::chrono::milliseconds lastLimit() const { return m_lastLimit; }
    // Waits, without a limit that matters, until the thread has ended (it was released).
    bool waitUntilEnded()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_endedSignal.wait_for(lock, HANG_GUARD, [this]() { return m_ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake, m_endedSignal;
    bool m_released = false, m_ended = false;
    std::chrono::milliseconds m_lastLimit{-1};
    std::thread m_thread;
};

} // namespace

TEST(ShutdownJoinTest, AllJoinedWhenEveryThreadEnds)
{
    Worker a, b;
    a.release();
    b.release();
    auto stuck = joinAllWithin({{"check queue", [&](auto r) { return a.joinWithin(r); }},
                                {"mail queue", [&](auto r) { return b.joinWithin(r); }}},
                               HANG_GUARD);
    EXPECT_TRUE(stuck.empty());
    EXPECT_GT(a.lastLimit(), 0ms);
    EXPECT_LE(a.lastLimit(), HANG_GUARD);
}

TEST(ShutdownJoinTest, StuckThreadIsNamedAndLaterStepsGetOnlyWhatIsLeft)
{
    Worker stuckWorker, late;
    late.release();
    // The late step's thread has ended by the time its turn comes, with nothing of the limit
    // left: what is asked here is the order and the limits, not how fast a released thread ends.
    ASSERT_TRUE(late.waitUntilEnded());
    auto stuck = joinAllWithin({{"check queue", [&](auto r) { return stuckWorker.joinWithin(r); }},
                                {"mail queue", [&](auto r) { return late.joinWithin(r); }}},
                               200ms);
    EXPECT_EQ(stuck, std::vector<std::string>{"check queue"});
    // The first step used up the limit; the second was asked with nothing (or almost) left.
    EXPECT_LE(late.lastLimit(), 10ms);
}

TEST(ShutdownJoinTest, StepWithoutAJoinCountsAsStuck)
{
    EXPECT_EQ(joinAllWithin({{"nothing", nullptr}}, 100ms), std::vector<std::string>{"nothing"});
    EXPECT_TRUE(joinAllWithin({}, 0ms).empty());
}

TEST(StopInBackgroundTest, ReportsACallThatReturnsAndOneThatHangs)
{
    auto ended = std::make_shared<Worker>();
    ended->release();
    StopInBackground quick([ended]() { ended->joinWithin(HANG_GUARD); });
    EXPECT_TRUE(quick.waitFor(HANG_GUARD));
    EXPECT_TRUE(quick.waitFor(0ms)); // stays done

    // A stop that never returns within the limit; released afterwards so the test ends clean.
    auto hanging = std::make_shared<Worker>();
    std::promise<void> returned;
    StopInBackground slow([hanging, &returned]() {
        hanging->joinWithin(60000ms);
        returned.set_value();
    });
    EXPECT_FALSE(slow.waitFor(100ms));
    hanging->release();
    EXPECT_TRUE(slow.waitFor(HANG_GUARD));
    returned.get_future().wait();
}

TEST(StopInBackgroundTest, AnExceptionStillEndsTheWait)
{
    StopInBackground failing([]() { throw std::runtime_error("join failed"); });
    EXPECT_TRUE(failing.waitFor(HANG_GUARD));
}

TEST(EndDeadlineTest, RunsWhenTheEndOutlivesItsLimit)
{
    std::promise<std::thread::id> ran;
    std::future<std::thread::id> where = ran.get_future();
    EndDeadline deadline(0ms, [&ran] { ran.set_value(std::this_thread::get_id()); });
    // Readiness only: the limit is 0.
    ASSERT_EQ(where.wait_for(60s), std::future_status::ready);
    EXPECT_NE(where.get(), std::this_thread::get_id()); // on a thread of its own
}

TEST(EndDeadlineTest, AnEndThatIsOverCancelsIt)
{
    std::atomic<bool> ran{false};
    {
        // An hour: a destructor that waited for the limit would hold the test until ctest's
        // time-out ends it.
        EndDeadline deadline(std::chrono::hours(1), [&ran] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

// The end is over long before its limit: destroying the deadline ends its wait at once. Destroyed
// on a thread of its own, so that a destructor that waited out the limit fails the test here
// instead of holding it for an hour.
TEST(EndDeadlineTest, DestroyingItReturnsAtOnceNotAfterTheLimit)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto deadline = std::make_shared<std::unique_ptr<EndDeadline>>(
        std::make_unique<EndDeadline>(std::chrono::hours(1), [ran] { *ran = true; }));
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> done = destroyed->get_future();
    std::thread([deadline, destroyed] {
        deadline->reset();
        destroyed->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(*ran);
}
