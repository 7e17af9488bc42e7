// The two locks of the configuration: recursion, holder texts and the debug lines of a wait.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "StoreTestSupport.h"
#include "app/util/DebugLog.h"

namespace {

// Checks who holds the configuration's two locks, through the holder text, the debug log and
// attempts to take them from other threads. SetUp sends the log to a file in a temporary folder,
// and the tests count phrases in that file after locking and unlocking. Because the locks are
// recursive, whether one is free is tested from a second thread. The last test needs no log and
// looks at a newly built Configuration.
class ConfigurationLockTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The lines have to reach the file, because log() reads them back from there.
        setDebugLogToMemory(false);
        setDebugLogFiles(dir.file("log.txt"), dir.file("log1.txt"), dir.file("log2.txt"));
        setDebugLogMask(DBG_DB_LOCK | DBG_URLS_LOCK);
    }
    // The mask is set through a free function and outlives the fixture, so it is cleared for the
    // tests that follow.
    void TearDown() override { setDebugLogMask(0); }

    std::string log() { return hwtest::readFile(dir.file("log.txt")); }
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        // The search moves on by one character, so overlapping matches count too: \"aa\" occurs
        // twice in \"aaa\".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    // Declared before `config`, so it is destroyed after it and the folder outlasts the
    // Configuration.
    hwtest::TempDir dir;
    Configuration config{StoreFolders{}};
};

TEST_F(ConfigurationLockTest, FreeLockIsTakenAtFirstSlice)
{
    config.DB_LockDB("caller.cpp", 12);
    // The holder text carries the id of the thread that took the lock, here the test's own thread.
    const std::string owner = "caller.cpp:12, thread: " + std::to_string(gettid());
    EXPECT_EQ(config.dbUpdateLockOwner(), owner);
    EXPECT_EQ(config.dumpConfigLocks(),
              "Config locks locked by...\n=========================\ndbUpdateLock.: " + owner + "\n\n");
    config.DB_UnlockDB("caller.cpp", 14);
    EXPECT_EQ(config.dbUpdateLockOwner(), "No-one");
    const std::string text = log();
    EXPECT_EQ(count(text, "Configuration::DB_LockDB: BEGIN Lock ["), 1);
    EXPECT_EQ(count(text, "(caller.cpp:12) Locked by [No-one]"), 1);
    // The holder text is updated only after this line is logged, so even the successful wait still
    // names the previous state, \"No-one\".
    EXPECT_EQ(count(text, "(caller.cpp:12) WaitForSingleObject returned 0. Locked by [No-one]"), 1);
    EXPECT_EQ(count(text, "WaitForSingleObject returned 258"), 0);
    EXPECT_EQ(count(text, "Configuration::DB_LockDB: END Lock ["), 1);
    EXPECT_EQ(count(text, "Configuration::DB_UnlockDB: BEGIN Lock ["), 1);
    EXPECT_EQ(count(text, "Configuration::DB_UnlockDB: END Lock ["), 1);
}

TEST_F(ConfigurationLockTest, WaiterLogsTimedOutSlicesAndNamesHolder)
{
    // `taken` makes the main thread wait until the lock is really held; `release` keeps it held
    // until a time-out has been logged.
    std::promise<void> taken;
    std::promise<void> release;
    std::thread holder([&] {
        config.DB_LockDB("worker.cpp", 77);
        taken.set_value();
        release.get_future().wait();
        // The holder thread releases the lock itself, since a release by another thread is
        // refused.
        config.DB_UnlockDB("worker.cpp", 79);
    });
    taken.get_future().wait();
    EXPECT_NE(config.dumpConfigLocks().find("dbUpdateLock.: worker.cpp:77, thread: "), std::string::npos);

    // Release the holder once the waiter has logged one timed-out slice.
    std::thread releaser([&] {
        // Waiting for the log line instead of a fixed time guarantees at least one timed-out
        // slice, however slowly the threads run.
        while (count(log(), "returned 258") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    config.DB_LockDB("waiter.cpp", 5);
    config.DB_UnlockDB("waiter.cpp", 6);
    releaser.join();
    holder.join();
    const std::string text = log();
    // More slices may time out before the holder lets go, so only a minimum is checked; the
    // successful wait is logged exactly once.
    EXPECT_GE(count(text, "(waiter.cpp:5) WaitForSingleObject returned 258. Locked by [worker.cpp:77, thread: "), 1);
    EXPECT_EQ(count(text, "(waiter.cpp:5) WaitForSingleObject returned 0."), 1);
}

TEST_F(ConfigurationLockTest, RecursiveTakesNeedAsManyReleases)
{
    config.DB_LockDB("a.cpp", 1);
    config.DB_LockDB("a.cpp", 2);
    config.DB_UnlockDB("a.cpp", 3);
    EXPECT_EQ(config.dbUpdateLockOwner(), "No-one"); // inner release resets the text
    // Runs on a thread of its own, because the holding thread could always take the recursive lock
    // again.
    auto other = [&] {
        bool got = config.dbUpdateLock.tryLockFor(std::chrono::milliseconds(0), "t.cpp", 1);
        if (got)
            config.dbUpdateLock.unlock();
        return got;
    };
    // Two takes and one release leave a depth of 1, so the lock is still held although the holder
    // text already says \"No-one\".
    EXPECT_FALSE(std::async(std::launch::async, other).get());
    config.DB_UnlockDB("a.cpp", 4);
    EXPECT_TRUE(std::async(std::launch::async, other).get());
}

TEST_F(ConfigurationLockTest, ReleaseByNonHolderIsLoggedAndIgnored)
{
    config.DB_LockDB("a.cpp", 1);
    // get() waits for the other thread, so its failed release is in the log before the checks read
    // it.
    std::async(std::launch::async, [&] { config.DB_UnlockDB("b.cpp", 2); }).get();
    EXPECT_NE(log().find("Configuration::DB_UnlockDB: Lock ["), std::string::npos);
    EXPECT_NE(log().find("(b.cpp:2) @@@ FAILED. Error code"), std::string::npos);
    // The refused release must leave the holder text alone, and the real holder can still release
    // normally.
    EXPECT_EQ(config.dbUpdateLockOwner().rfind("a.cpp:1, thread: ", 0), 0u);
    config.DB_UnlockDB("a.cpp", 3);
    EXPECT_EQ(config.dbUpdateLockOwner(), "No-one");
}

TEST_F(ConfigurationLockTest, GuardsReleaseOnException)
{
    // Unwinding destroys the guards in reverse order, the URLs lock first and then the database
    // lock.
    try {
        DbLockGuard lock(config, "g.cpp", 1);
        UrlsLockGuard urls(config);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(config.dbUpdateLockOwner(), "No-one");
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    // Both results are stored before they are combined, so each lock that was
                    // taken is released even if the other was not.
                    bool a = config.dbUpdateLock.tryLockFor(std::chrono::milliseconds(0), "t.cpp", 1);
                    bool b = config.urlsUpdateLock.try_lock();
                    if (a)
                        config.dbUpdateLock.unlock();
                    if (b)
                        config.urlsUpdateLock.unlock();
                    return a && b;
                }).get());
    EXPECT_EQ(count(log(), "Configuration::URLs_Lock: BEGIN Lock ["), 1);
    EXPECT_EQ(count(log(), "Configuration::URLs_Unlock: END Lock ["), 1);
}

TEST(ConfigurationObject, StartStateIsEmpty)
{
    Configuration config{StoreFolders{}};
    EXPECT_EQ(config.siteList, nullptr);
    EXPECT_EQ(config.scheduleList, nullptr);
    EXPECT_TRUE(config.databaseTables.empty());
    EXPECT_TRUE(config.siteById.empty() && config.urlToSiteId.empty() && config.unreadSiteIds.empty());
    EXPECT_TRUE(config.childSiteIds.empty() && config.scheduleCheckTimes.empty());
    EXPECT_EQ(config.db, nullptr);
    EXPECT_FALSE(config.sitesLoaded);
    EXPECT_EQ(config.dbUpdateLockOwner(), "No-one");
    EXPECT_FALSE(config.DB_savePreferences()); // nothing is written before the sites are loaded
    // Closing without an open database, and closing twice, must be harmless.
    config.DB_Close();
    config.DB_Close();
    // The two names differ only in case and count as one group.
    config.groupList.insert("News\\");
    config.groupList.insert("NEWS\\");
    EXPECT_EQ(config.groupList.size(), 1u);
}

} // namespace
