/*
 * Checks three locks (sites, grid and schedules) through their direct calls, their scoped guards
 * and the text that reports who holds them. A holder is reported as file, line and thread id, or
 * as "No-one". A thread can take a lock it already holds, so whether a lock is really held or free
 * is tested from a second thread, with futures and promises fixing the order of events. The debug
 * log goes to files in a temporary directory, where the tests read it back.
 */
#include "app/messages/MainWindowLocks.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "common/TestEnv.h"
#include "platform/ThreadId.h"

using namespace std::chrono_literals;

namespace {

class MainWindowLocksTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Lines must reach the file rather than memory, since log() reads log.txt from disk. The
        // mask starts at 0 so that a test sees only the categories it turns on itself.
        setDebugLogToMemory(false);
        setDebugLogFiles(dir.file("log.txt"), dir.file("log1.txt"), dir.file("log2.txt"));
        setDebugLogMask(0);
    }
    // The mask is not part of the fixture, so a category left on would outlast the test that set
    // it.
    void TearDown() override { setDebugLogMask(0); }
    std::string log() const { return hwtest::readFile(dir.file("log.txt")); }

    hwtest::TempDir dir;
    Configuration config{StoreFolders{}};
    // Built from config, so it has to be declared after it: members are constructed in declaration
    // order.
    MainWindowLocks locks{config};
};

TEST_F(MainWindowLocksTest, DumpWithNothingHeld)
{
    EXPECT_EQ(locks.dumpLockOwners(),
              "Global locks locked by...\n"
              "=========================\n"
              "sitesLock....: No-one\n"
              "gridViewLock.: No-one\n"
              "schedulesLock: No-one\n"
              "\n"
              "Config locks locked by...\n"
              "=========================\n"
              "dbUpdateLock.: No-one\n"
              "\n");
    // The argument is put in front of an otherwise unchanged dump. The two calls can be compared
    // because nothing takes a lock between them.
    EXPECT_EQ(locks.dumpLockOwners("Download Queue status\n"),
              "Download Queue status\n" + locks.dumpLockOwners());
}

TEST_F(MainWindowLocksTest, DumpNamesAnotherThreadsHoldAndDoesNotWait)
{
    std::promise<std::pair<int, int64_t>> held; // the guard's line and the holder's thread id
    std::promise<void> release;
    std::thread holder([&] {
        // The guard and __LINE__ must stay on one source line, because the dump is expected to
        // name the line where the guard was made.
        GridLockGuard grid(locks); const int line = __LINE__;
        // Set only once the guard exists, so the main thread cannot ask for the dump before the
        // lock is held.
        held.set_value({line, platform::currentThreadId()});
        // Keeps the guard alive, and with it the lock, until the main thread has checked the dump.
        release.get_future().wait();
    });
    const auto [line, tid] = held.get_future().get();
    auto dump = std::async(std::launch::async, [&] { return locks.dumpLockOwners(); });
    ASSERT_EQ(dump.wait_for(120s), std::future_status::ready); // a waiting dump would hang here
    const std::string text = dump.get();
    const std::string expected =
        "gridViewLock.: " + std::string(__FILE__) + ":" + std::to_string(line) + ", thread: " + std::to_string(tid) + "\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find("sitesLock....: No-one\n"), std::string::npos);
    release.set_value();
    // The guard lets go only when the lambda returns, after the wait; without the join the check
    // below could still see the old holder.
    holder.join();
    EXPECT_EQ(locks.gridHolder(), "No-one");
}

TEST_F(MainWindowLocksTest, NestedTakeLeavesNoOneUntilOuterReleaseButStillHolds)
{
    ASSERT_TRUE(locks.LockSites("Outer.cpp", 10));
    ASSERT_TRUE(locks.LockSites("Inner.cpp", 20));
    EXPECT_EQ(locks.sitesHolder(), "Inner.cpp:20, thread: " + std::to_string(platform::currentThreadId()));
    // The inner release clears the reported holder although the outer take is still in force, so
    // "No-one" alone does not prove that a lock is free.
    EXPECT_TRUE(locks.UnlockSites("Inner.cpp", 21));
    EXPECT_EQ(locks.sitesHolder(), "No-one");
    // Has to run on another thread: this one would be let in again at once, as the nested take
    // above shows.
    auto other = std::async(std::launch::async, [&] {
        locks.LockSites("Other.cpp", 30);
        const std::string seen = locks.sitesHolder();
        locks.UnlockSites("Other.cpp", 31);
        return seen;
    });
    EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout); // the outer take still holds it
    EXPECT_TRUE(locks.UnlockSites("Outer.cpp", 11));
    // rfind with position 0 tests for a prefix; the id of the async thread is not known here, so
    // the text is compared only up to it.
    EXPECT_EQ(other.get().rfind("Other.cpp:30, thread: ", 0), 0u);
}

TEST_F(MainWindowLocksTest, LinesAreWrittenOnlyUnderTheirCategory)
{
    const struct {
        MainWindowLocks::Which which;
        uint32_t category;
        const char* name;
        const char* unlockName;
    } table[] = {
        {MainWindowLocks::Which::Sites, DBG_SITES_LOCK, "LockSites", "UnlockSites"},
        {MainWindowLocks::Which::Grid, DBG_GRID_LOCK, "LockGrid", "UnlockGrid"},
        {MainWindowLocks::Which::Schedules, DBG_SCHEDULES_LOCK, "LockSchedules", "UnlockSchedules"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty log, so lines of the row before cannot satisfy or spoil
        // its checks.
        hwtest::writeFile(dir.file("log.txt"), "");
        // Turns on the other two categories and leaves out this row's own. For Sites that is grid
        // and schedules, so a line written under the wrong category would appear in the log.
        setDebugLogMask((DBG_SITES_LOCK | DBG_GRID_LOCK | DBG_SCHEDULES_LOCK) & ~row.category);
        locks.lock(row.which, "quiet.cpp", 1);
        locks.unlock(row.which, "quiet.cpp", 2);
        EXPECT_EQ(log(), "");
        setDebugLogMask(row.category);
        locks.lock(row.which, "loud.cpp", 3);
        locks.unlock(row.which, "loud.cpp", 4);
        const std::string text = log();
        const std::string prefix = std::string("TFormMain::") + row.name;
        const std::string unlockPrefix = std::string("TFormMain::") + row.unlockName;
        for (const std::string& line : {prefix + ": BEGIN (loud.cpp:3)", prefix + ": END (loud.cpp:3)",
                                        unlockPrefix + ": BEGIN (loud.cpp:4)", unlockPrefix + ": END (loud.cpp:4)"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        // Looked for again after the loud calls, in case a quiet line reached the file only later.
        EXPECT_EQ(text.find("quiet.cpp"), std::string::npos);
    }
}

TEST_F(MainWindowLocksTest, GuardNamesItsPlaceAndReleases)
{
    {
        // Guard and __LINE__ share a line for the same reason as in the dump test. The inner
        // braces end the guard's life before the checks that follow.
        SchedulesLockGuard outer(locks); const int line = __LINE__;
        EXPECT_TRUE(outer.locked());
        EXPECT_EQ(locks.schedulesHolder(), std::string(__FILE__) + ":" + std::to_string(line) + ", thread: "
                                               + std::to_string(platform::currentThreadId()));
    }
    EXPECT_EQ(locks.schedulesHolder(), "No-one");
    // Since the holder's name can be cleared while a lock is still held, a take from another
    // thread is what shows the release. That thread also unlocks, because only the holder may.
    auto other = std::async(std::launch::async, [&] { return locks.LockSchedules("x.cpp", 1) && locks.UnlockSchedules("x.cpp", 2); });
    ASSERT_EQ(other.wait_for(120s), std::future_status::ready);
    EXPECT_TRUE(other.get());
}

TEST_F(MainWindowLocksTest, ReleaseByAThreadThatDoesNotHoldTheLockIsRefused)
{
    // The statement below starts a thread. This style runs the death test in a freshly started
    // process instead of carrying on in a bare fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Debug builds stop at the assertion; release builds log, refuse and keep the holder.
    EXPECT_DEBUG_DEATH(
        {
            ASSERT_TRUE(locks.LockSites("Holder.cpp", 5));
            const bool released = std::async(std::launch::async, [&] { return locks.UnlockSites("Thief.cpp", 6); }).get();
            EXPECT_FALSE(released);
            EXPECT_EQ(locks.sitesHolder().rfind("Holder.cpp:5, thread: ", 0), 0u);
            locks.UnlockSites("Holder.cpp", 7);
            EXPECT_EQ(locks.sitesHolder(), "No-one");
        },
        "does not hold");
}

} // namespace
