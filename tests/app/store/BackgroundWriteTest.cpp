// Check results written by the store's writer thread: kept in memory first, then written with
// their site rows in one transaction off the taking-in thread; what the file holds afterwards,
// after a failure and after a kill in the middle of the write.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "StoreFixture.h"
#include "common/ChildProcess.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/PageTextFlags.h"
#include "app/store/TrackedSite.h"

namespace {

using sitestoretest::StoreTest;

class BackgroundWriteTest : public StoreTest {
protected:
    // What a check of `site` found: a changed page.
    static void found(TrackedSite* site, const std::string& page, int checks)
    {
        site->last_downloaded = page;
        site->last_diff = "diff of " + page;
        site->last_downloaded_hash = "hash of " + page;
        site->num_checks = checks;
    }
    static constexpr unsigned kChanged = PageTextFlags::LastDownloaded | PageTextFlags::LastDiff;

    // The writer's end hook and a wait for it (ended by the call, never by a clock; the
    // ceiling only keeps a broken build from hanging).
    std::function<void()> endedHook()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_ended;
            m_signal.notify_all();
        };
    }
    bool waitForEnd(int count = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_signal.wait_for(lock, std::chrono::seconds(60), [&] { return m_ended >= count; });
    }
    bool startWrite()
    {
        DbLockGuard lock(*config, __FILE__, __LINE__);
        return config->DB_startBackgroundWrite(endedHook());
    }

    std::string stored(const std::string& column, const std::string& id)
    {
        return scalar("SELECT " + column + " FROM site_pages WHERE id=" + id);
    }
    std::string storedRow(const std::string& column, const std::string& id)
    {
        return scalar("SELECT " + column + " FROM site WHERE id=" + id);
    }
    void failCommitsThatUpdateASite()
    {
        config->db->execDML(
            "PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
            "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
            "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (9); END;");
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    int m_ended = 0;
};

TEST_F(BackgroundWriteTest, TheWrittenResultsAreInTheFileWithTheirRowsAfterTheWrite)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    const std::string big(3 * 1024 * 1024, 'x');
    found(a, big, 3);
    config->DB_keepCheckResult(a, true, false, kChanged);
    found(b, "page b", 5);
    config->DB_keepCheckResult(b, true, true, kChanged);
    a->clearPageTexts(); // as the take-in does once the result is kept
    b->clearPageTexts();
    EXPECT_EQ(config->unsavedTextBytes(), 2 * big.size() + 8 + 2 * 6 + 8);

    ASSERT_TRUE(startWrite());
    EXPECT_TRUE(config->backgroundWriteRunning());
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(config->backgroundWriteDone());
    EXPECT_TRUE(config->DB_endBackgroundWrite());
    EXPECT_FALSE(config->backgroundWriteRunning());
    EXPECT_EQ(config->unsavedTextBytes(), 0u);
    EXPECT_TRUE(config->db->isAutocommit());

    // Read by another connection, as after a restart.
    EXPECT_EQ(stored("last_downloaded", a->id), big);
    EXPECT_EQ(stored("last_diff", a->id), "diff of " + big);
    EXPECT_EQ(storedRow("last_downloaded_hash", a->id), "hash of " + big);
    EXPECT_EQ(storedRow("num_checks", a->id), "3");
    EXPECT_EQ(stored("last_downloaded", b->id), "page b");
    EXPECT_EQ(stored("last_viewed", b->id), "page b"); // marked viewed in the same write
    EXPECT_EQ(storedRow("num_checks", b->id), "5");
    EXPECT_LT(config->db->cacheBytes(), 64 * 1024); // the written pages went back to the heap
    EXPECT_TRUE(sink.boxes().empty());
}

// While the writer waits for the data file (here: this thread holds it), a newer result of the
// same site and one of another site are kept; the loads return them; the next write stores
// them, the newer texts over the older.
TEST_F(BackgroundWriteTest, AResultKeptWhileAWriteRunsIsWrittenByTheNextAndLoadsSeeItAtOnce)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    found(a, "first page a", 1);
    config->DB_keepCheckResult(a, true, false, kChanged);
    config->DB_LockDB(__FILE__, __LINE__);
    ASSERT_TRUE(startWrite());

    found(a, "second page a", 2);
    a->previous_viewed = "read page a";
    config->DB_keepCheckResult(a, true, false, PageTextFlags::LastDownloaded | PageTextFlags::PreviousViewed);
    found(b, "page b", 7);
    config->DB_keepCheckResult(b, true, false, kChanged);
    a->clearPageTexts();
    b->clearPageTexts();
    EXPECT_FALSE(config->backgroundWriteDone());
    EXPECT_EQ(stored("last_downloaded", a->id), "");
    config->DB_UnlockDB(__FILE__, __LINE__);

    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(config->DB_endBackgroundWrite());
    EXPECT_EQ(stored("last_downloaded", a->id), "first page a");
    EXPECT_EQ(stored("last_downloaded", b->id), "");

    // A check of a or b starts from the texts taken in, not from the file.
    TrackedSite loaded;
    loaded.id = a->id;
    ASSERT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
    EXPECT_EQ(loaded.last_downloaded, "second page a");
    EXPECT_EQ(loaded.last_diff, "diff of first page a"); // this result left the stored one
    EXPECT_EQ(loaded.previous_viewed, "read page a");
    EXPECT_TRUE(config->DB_siteHasLastDiff(b->id));
    EXPECT_FALSE(config->DB_siteHasLastDiff(b->id + "0"));

    ASSERT_TRUE(startWrite());
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_TRUE(config->DB_endBackgroundWrite());
    EXPECT_EQ(stored("last_downloaded", a->id), "second page a");
    EXPECT_EQ(stored("previous_viewed", a->id), "read page a");
    EXPECT_EQ(stored("last_diff", a->id), "diff of first page a");
    EXPECT_EQ(storedRow("num_checks", a->id), "2");
    EXPECT_EQ(stored("last_diff", b->id), "diff of page b");
    EXPECT_EQ(storedRow("num_checks", b->id), "7");
    EXPECT_FALSE(startWrite()); // nothing left
}

// A write of the site that another thread asks for once the writer has been started waits for
// the writer, even when it was waiting for the data file first: the site read meanwhile has its
// row and its stored revision as read after both.
TEST_F(BackgroundWriteTest, AWriteAskedForAfterTheStartGoesIntoTheFileAfterTheWriters)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    found(a, "new page", 2);
    a->unread = true;
    config->DB_keepCheckResult(a, true, false, kChanged);
    a->clearPageTexts();
    config->DB_LockDB(__FILE__, __LINE__);
    std::atomic<bool> asking{false};
    std::thread reader([this, a, &asking] {
        TrackedSite read(*a); // the window's record after the user read the site
        read.unread = false;
        read.num_views = 1;
        asking = true;
        DbLockGuard lock(*config, __FILE__, __LINE__);
        config->DB_markSiteAsRead(&read);
    });
    while (!asking)
        std::this_thread::yield();
    ASSERT_TRUE(startWrite());
    config->DB_UnlockDB(__FILE__, __LINE__);
    reader.join();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(config->DB_endBackgroundWrite());
    EXPECT_EQ(storedRow("unread", a->id), "0");
    EXPECT_EQ(stored("last_viewed", a->id), "new page");
    EXPECT_EQ(stored("last_downloaded", a->id), "new page");
}

TEST_F(BackgroundWriteTest, AFailedWriteIsReportedAndItsResultsAreWrittenByTheNextCommit)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    found(a, "page a", 4);
    config->DB_keepCheckResult(a, true, false, kChanged);
    a->clearPageTexts();
    failCommitsThatUpdateASite();

    ASSERT_TRUE(startWrite());
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(config->DB_endBackgroundWrite());
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("Site could not be updated in the database."), std::string::npos);
    EXPECT_NE(sink.boxes()[0].text.find("Error: 19"), std::string::npos); // SQLITE_CONSTRAINT
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_EQ(stored("last_downloaded", a->id), "");
    EXPECT_EQ(storedRow("num_checks", a->id), "0");

    // Kept, not lost: the loads still see it and the next commit writes it.
    TrackedSite loaded;
    loaded.id = a->id;
    ASSERT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
    EXPECT_EQ(loaded.last_downloaded, "page a");
    config->db->execDML("DROP TRIGGER site_update_guard;");
    DbLockGuard lock(*config, __FILE__, __LINE__);
    ASSERT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(stored("last_downloaded", a->id), "page a");
    EXPECT_EQ(storedRow("last_downloaded_hash", a->id), "hash of page a");
    EXPECT_EQ(storedRow("num_checks", a->id), "4");
    EXPECT_EQ(sink.boxes().size(), 1u);
}

// The program killed while the writer writes a big result: the file is whole, and the site has
// either its old texts and digest or the new ones, never a mix. Killed while the journal of the
// write's transaction is there, and once it has gone (the commit is over; a second transaction
// would start only now).
TEST_F(BackgroundWriteTest, AKillDuringTheWriteLeavesTheOldOrTheNewResultOfTheSite)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    const std::string journal = path + "-journal";
    const std::string newPage(16 * 1024 * 1024, 'n');
    for (const bool afterTheJournal : {false, true}) {
        SCOPED_TRACE(afterTheJournal ? "killed once the journal has gone" : "killed while the journal is there");
        found(a, "old page", 1);
        {
            DbLockGuard lock(*config, __FILE__, __LINE__);
            ASSERT_TRUE(config->DB_storeCheckResult(a, true, false));
        }
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            close(pipeEnds[0]);
            std::unique_ptr<Configuration> other = reopen();
            TrackedSite copy(*a);
            other->siteById[copy.id] = &copy;
            found(&copy, newPage, 2);
            other->DB_keepCheckResult(&copy, true, false, kChanged);
            DbLockGuard lock(*other, __FILE__, __LINE__);
            const bool started = other->DB_startBackgroundWrite([] {});
            const char ready = started ? 'y' : 'n';
            // The writer starts once this thread lets the file go.
            if (write(pipeEnds[1], &ready, 1) != 1)
                _exit(4);
            other->DB_UnlockDB(__FILE__, __LINE__);
            pause();
            _exit(5);
        }
        close(pipeEnds[1]);
        char ready = 0;
        ASSERT_EQ(read(pipeEnds[0], &ready, 1), 1);
        close(pipeEnds[0]);
        EXPECT_EQ(ready, 'y');
        // Waits on the journal file; the ceiling only ends a wait for a journal already gone.
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(journal) && std::chrono::steady_clock::now() < ceiling)
            std::this_thread::yield();
        while (afterTheJournal && std::filesystem::exists(journal) && std::chrono::steady_clock::now() < ceiling)
            std::this_thread::yield();
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_TRUE(hwtest::waitForExit(pid, std::chrono::seconds(60), &status));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        // A new connection rolls a hot journal back first.
        EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
        const std::string digest = storedRow("last_downloaded_hash", a->id);
        if (digest == "hash of old page") {
            EXPECT_EQ(storedRow("num_checks", a->id), "1");
            EXPECT_EQ(stored("last_downloaded", a->id), "old page");
            EXPECT_EQ(stored("last_diff", a->id), "diff of old page");
        } else {
            EXPECT_EQ(digest, "hash of " + newPage);
            EXPECT_EQ(storedRow("num_checks", a->id), "2");
            EXPECT_EQ(stored("last_downloaded", a->id), newPage);
            EXPECT_EQ(stored("last_diff", a->id), "diff of " + newPage);
        }
    }
}

} // namespace
