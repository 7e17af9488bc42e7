#include "app/check/DownloadQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CancellableDownload.h"
#include "HttpTestServer.h"
#include "app/check/Downloader.h"
#include "app/messages/MainMessages.h"
#include "app/store/Configuration.h"
#include "app/util/MessageBoxes.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

using namespace std::chrono_literals;
using platform::PostedMessage;

namespace {

// A gate the check bodies wait at until the test opens it (or their check is cancelled).
class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Waits until open or `stop` holds; true when opened.
    template <typename Stop>
    bool wait(Stop stop)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_open && !stop())
            m_changed.wait_for(lock, 5ms);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class DownloadQueueTest : public testing::Test {
protected:
    void setMaxConcurrent(int n)
    {
        config.Pref.dl_max_concurrent = n;
        config.publishPreferences();
    }

    // A site in the configuration's list (which owns it).
    TrackedSite* listSite(int id, int parentId = 0)
    {
        auto* site = new TrackedSite;
        site->id = std::to_string(id);
        site->url = "http://127.0.0.1/site" + std::to_string(id);
        site->parent_id = parentId;
        site->next = config.siteList;
        config.siteList = site;
        return site;
    }

    // Records the id each check started with.
    CheckBody recordingBody(Gate& gate)
    {
        return [this, &gate](TCheckThread&, ThreadInfo& info) {
            {
                std::lock_guard<std::mutex> guard(m_startedMutex);
                m_started.push_back(info.sitecopy->id);
            }
            if (!gate.wait([&] { return info.cancel.load() || info.shutdown.load(); }))
                info.statusText = "cancelled";
        };
    }
    std::vector<std::string> started()
    {
        std::lock_guard<std::mutex> guard(m_startedMutex);
        return m_started;
    }

    // The main window's part for the messages in `all`: on CHECK_DONE it frees the record's
    // copies and tells the queue.
    void handle(DownloadQueue& queue, const std::vector<PostedMessage>& all)
    {
        for (const PostedMessage& m : all) {
            if (m.message != CHECK_DONE)
                continue;
            ThreadInfo* info = queue.threadInfo(static_cast<int>(m.wParam));
            std::string id;
            const TrackedSite* record = nullptr;
            {
                ThreadInfoLock lock(*info, __FILE__, __LINE__);
                if (info->sitecopy)
                    id = info->sitecopy->id;
                record = info->sharedSite;
                info->sitecopy.reset();
                info->parent_sitecopy.reset();
            }
            ++m_checksDone;
            queue.slotFreed(id, record);
        }
    }
    std::vector<PostedMessage> handleMessages(DownloadQueue& queue)
    {
        std::vector<PostedMessage> all = target.takeAll();
        handle(queue, all);
        return all;
    }

    // Ticks and handles messages until `count` checks are done (bounded); returns every message.
    std::vector<PostedMessage> runUntilDone(DownloadQueue& queue, int count)
    {
        std::vector<PostedMessage> seen;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (m_checksDone < count && std::chrono::steady_clock::now() < limit) {
            timer.tick();
            std::vector<PostedMessage> batch;
            PostedMessage first;
            if (target.waitAndTake(first, 20ms))
                batch.push_back(std::move(first));
            for (auto& m : target.takeAll())
                batch.push_back(std::move(m));
            handle(queue, batch);
            for (auto& m : batch)
                seen.push_back(std::move(m));
        }
        return seen;
    }

    static std::vector<PostedMessage> only(std::vector<PostedMessage>& all, int message)
    {
        std::vector<PostedMessage> out;
        for (auto& m : all)
            if (m.message == message)
                out.push_back(std::move(m));
        return out;
    }

    Configuration config{StoreFolders{}};
    platform::QueueMessageTarget target;
    platform::ManualTimer timer;
    int m_checksDone = 0;
    std::mutex m_startedMutex;
    std::vector<std::string> m_started;
};

TEST_F(DownloadQueueTest, ConcurrencyEqualsTheSettingAndSitesGoOutInOrder)
{
    hwtest::HttpTestServer server;
    for (int max : {1, 3, 10}) {
        SCOPED_TRACE(max);
        setMaxConcurrent(max);
        m_checksDone = 0;
        target.takeAll();
        {
            std::mutex orderMutex;
            std::vector<std::string> order;
            Downloader reset(DownloaderSettings{});
            std::string redirect, error;
            bool temporary = false;
            ASSERT_TRUE(reset.get(server.url("/slowpeak?reset=1"), "", "", redirect, temporary, error)) << error;

            const std::string slowUrl = server.url("/slow?delay=2");
            DownloadQueue queue(config, target, timer, [&](TCheckThread& thread, ThreadInfo& info) {
                {
                    std::lock_guard<std::mutex> guard(orderMutex);
                    order.push_back(info.sitecopy->id);
                }
                DownloaderSettings settings;
                settings.cancelled = [&thread] { return thread.downloadCancelled(); };
                Downloader downloader(settings);
                std::string r, e;
                bool t = false;
                downloader.get(slowUrl, "", "", r, t, e);
            });
            const int sites = max + 2;
            std::vector<std::string> added;
            for (int i = 0; i < sites; ++i) {
                TrackedSite* site = listSite(100 * max + i);
                added.push_back(site->id);
                queue.addSite(site, 0, false);
            }
            std::vector<PostedMessage> seen = runUntilDone(queue, sites);
            ASSERT_EQ(m_checksDone, sites);
            for (const auto& m : only(seen, SHOW_ACTIVE_DOWNLOAD_COUNT))
                EXPECT_LE(m.lParam, max);
            // Sites leave the queue in the order they came, one tick handing out to the free slots
            // in slot order; a check started later than an earlier-handed one only within a tick.
            std::vector<std::string> sortedOrder = order, sortedAdded = added;
            std::sort(sortedOrder.begin(), sortedOrder.end());
            std::sort(sortedAdded.begin(), sortedAdded.end());
            EXPECT_EQ(sortedOrder, sortedAdded);
            if (max == 1) {
                EXPECT_EQ(order, added);
            }
        }
        Downloader peek(DownloaderSettings{});
        std::string redirect, error;
        bool temporary = false;
        ASSERT_TRUE(peek.get(server.url("/slowpeak"), "", "", redirect, temporary, error)) << error;
        EXPECT_EQ(peek.body.substr(0, peek.body.find_first_of("\r\n")), "peak=" + std::to_string(max));
    }
}

TEST_F(DownloadQueueTest, HandOutFollowsTheAddOrderAcrossSlots)
{
    setMaxConcurrent(3);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    std::vector<std::string> added;
    for (int i = 1; i <= 7; ++i) {
        TrackedSite* site = listSite(i);
        added.push_back(site->id);
        queue.addSite(site, 0, false);
    }
    // The order in which sites reach the records, read after each tick in slot order.
    std::vector<std::string> handedOut;
    std::set<std::string> seenIds;
    gate.open();
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (m_checksDone < 7 && std::chrono::steady_clock::now() < limit) {
        if (timer.tick()) {
            for (int slot = 0; slot < 3; ++slot) {
                ThreadInfo* info = queue.threadInfo(slot);
                ThreadInfoLock lock(*info, __FILE__, __LINE__);
                if (info->sitecopy && seenIds.insert(info->sitecopy->id).second)
                    handedOut.push_back(info->sitecopy->id);
            }
        }
        std::this_thread::sleep_for(2ms);
        handleMessages(queue);
    }
    EXPECT_EQ(handedOut, added);
}

// A site added while a worker is free goes out at the next pass of the event loop, not a tick
// later; a paused queue and a queue whose workers are all busy keep it until a tick.
TEST_F(DownloadQueueTest, AnAddedSiteGoesToAFreeWorkerAtOnce)
{
    struct Case {
        const char* name;
        bool paused;
        bool workersBusy;
        bool atOnce;
    };
    const Case cases[] = {
        {"a free worker", false, false, true},
        {"paused", true, false, false},
        {"every worker busy", false, true, false},
    };
    setMaxConcurrent(2);
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        DownloadQueue queue(config, target, timer, recordingBody(gate));
        timer.stop();
        if (c.workersBusy) {
            for (int i = 0; i < 2; ++i)
                queue.addSite(listSite(id++), 0, false);
            ASSERT_TRUE(timer.tick());
            ASSERT_EQ(queue.queuedCount(), 0);
        }
        queue.setPaused(c.paused, false);
        TrackedSite* site = listSite(id++);
        queue.addSite(site, 0, false);
        ASSERT_TRUE(timer.isActive());
        EXPECT_EQ(timer.interval(), c.atOnce ? 0 : DownloadQueue::kTickMilliseconds);
        target.takeAll();
        timer.advance(1); // the event loop's next pass
        EXPECT_EQ(queue.queuedCount(), c.atOnce ? 0 : 1);
        if (!c.atOnce) { // no tick ran early: nothing was posted
            EXPECT_TRUE(target.takeAll().empty());
        }
        EXPECT_EQ(queue.isBusy(site->id), true);
        // The rest keeps the tick: the timer runs on at its usual interval.
        EXPECT_TRUE(timer.isActive());
        EXPECT_EQ(timer.interval(), DownloadQueue::kTickMilliseconds);
        gate.open();
    }
}

TEST_F(DownloadQueueTest, DuplicateAddLeavesTheQueueButRearmsTheTimer)
{
    setMaxConcurrent(2);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    TrackedSite* a = listSite(1);
    TrackedSite* b = listSite(2);
    queue.addSite(a, 1234, true);
    queue.addSite(b, 0, false);
    EXPECT_EQ(a->scheduled_time, 1234);
    EXPECT_TRUE(a->force_parse);
    EXPECT_EQ(a->status_text, "Download queued");
    timer.stop();
    target.takeAll();
    a->status_text = "changed";
    queue.addSite(a, 999, false);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(queue.queuedCount(), 2);
    EXPECT_EQ(a->scheduled_time, 1234);
    EXPECT_EQ(a->status_text, "changed");
    auto posted = target.takeAll();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, SHOW_ACTIVE_DOWNLOAD_COUNT);
    EXPECT_EQ(posted[0].wParam, 2);
    EXPECT_EQ(posted[0].lParam, 0);
    gate.open();
}

// A site has one check at a time: Check, F9, a group check or the scheduler during its check add
// nothing for it, until the main window has taken in the result and handed the site back.
TEST_F(DownloadQueueTest, ASiteBeingCheckedIsNotQueuedAgainUntilHandedBack)
{
    setMaxConcurrent(3);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    TrackedSite* a = listSite(1);
    queue.addSite(a, 0, false);
    ASSERT_TRUE(timer.tick());
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (started().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(started(), std::vector<std::string>{"1"});
    a->status_text = "Downloading";
    for (int64_t scheduled : {0, 1700000000}) {
        SCOPED_TRACE(scheduled);
        queue.addSite(a, scheduled, true);
        EXPECT_EQ(queue.queuedCount(), 0);
        EXPECT_TRUE(queue.isBusy(a->id));
        EXPECT_EQ(a->status_text, "Downloading");
        EXPECT_FALSE(a->force_parse);
        timer.tick();
    }
    gate.open();
    runUntilDone(queue, 1);
    EXPECT_EQ(started(), std::vector<std::string>{"1"}); // no second worker took it
    EXPECT_FALSE(queue.isBusy(a->id));
    // Handed back: the next press queues it again.
    queue.addSite(a, 0, false);
    EXPECT_EQ(queue.queuedCount(), 1);
    runUntilDone(queue, 2);
    EXPECT_EQ(started(), (std::vector<std::string>{"1", "1"}));
}

// A deleted site is never downloaded: removeSite takes it out of the queue and cancels its running
// check; a site flagged deleted that is still queued is dropped at the hand-out.
TEST_F(DownloadQueueTest, ADeletedSiteLeavesTheQueueAndItsRunningCheckIsCancelled)
{
    setMaxConcurrent(1);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    std::vector<TrackedSite*> sites;
    for (int i = 1; i <= 4; ++i) {
        sites.push_back(listSite(i));
        queue.addSite(sites.back(), 0, false);
    }
    ASSERT_TRUE(timer.tick());
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (started().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(started(), std::vector<std::string>{"1"});
    queue.removeSite("2");
    EXPECT_EQ(queue.queuedCount(), 2);
    EXPECT_FALSE(queue.isBusy("2"));
    sites[2]->deleted = true; // flagged, not yet taken out
    queue.removeSite("1");
    EXPECT_TRUE(queue.threadInfo(0)->cancel.load());
    gate.open();
    runUntilDone(queue, 2);
    EXPECT_EQ(m_checksDone, 2);
    EXPECT_EQ(started(), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(queue.queuedCount(), 0);
}

// Deleting many sites at once: removeSites takes them all out of the queue in one call and cancels
// the running check of one of them; ids the queue does not hold are passed over.
TEST_F(DownloadQueueTest, ManyDeletedSitesLeaveTheQueueAtOnce)
{
    setMaxConcurrent(1);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    for (int i = 1; i <= 6; ++i)
        queue.addSite(listSite(i), 0, false);
    ASSERT_TRUE(timer.tick());
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (started().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(started(), std::vector<std::string>{"1"});
    queue.removeSites({"1", "3", "5", "9"});
    EXPECT_EQ(queue.queuedCount(), 3);
    for (const char* id : {"3", "5"})
        EXPECT_FALSE(queue.isBusy(id)) << id;
    EXPECT_TRUE(queue.isBusy("4"));
    EXPECT_TRUE(queue.threadInfo(0)->cancel.load());
    gate.open();
    runUntilDone(queue, 4);
    EXPECT_EQ(started(), (std::vector<std::string>{"1", "2", "4", "6"}));
    EXPECT_EQ(queue.queuedCount(), 0);
}

// Queuing looks at every idle worker's record: a thread that holds one (a result handler, say)
// and queues a site stops at once, told where, instead of waiting for itself.
TEST(DownloadQueueDeathTest, QueuingWhileHoldingAWorkersRecordStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setLockChecks(true);
            Configuration config{StoreFolders{}};
            platform::QueueMessageTarget target;
            platform::ManualTimer timer;
            DownloadQueue queue(config, target, timer, [](TCheckThread&, ThreadInfo&) {});
            auto* site = new TrackedSite;
            site->id = "1";
            site->next = config.siteList;
            config.siteList = site;
            ThreadInfo& record = *queue.threadInfo(1); // not the first one the queue looks at
            ThreadInfoLock held(record, "Intake.cpp", 120);
            queue.addSite(site, 0, false);
        },
        "A site queued while a plain lock is held: called at .*DownloadQueue.cpp:[0-9]+, lock taken at Intake.cpp:120");
}

// A deleted site found at the front of the queue does not cost the free worker its tick: the
// next site goes to it in the same tick.
TEST_F(DownloadQueueTest, ADeletedSiteSkippedAtHandOutLeavesTheWorkerToTheNextSite)
{
    setMaxConcurrent(1);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    TrackedSite* gone = listSite(1);
    TrackedSite* next = listSite(2);
    queue.addSite(gone, 0, false);
    queue.addSite(next, 0, false);
    gone->deleted = true; // flagged, not taken out of the queue
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(queue.queuedCount(), 0);
    EXPECT_NE(queue.threadInfo(0)->sitecopy, nullptr);
    gate.open();
    runUntilDone(queue, 1);
    EXPECT_EQ(started(), std::vector<std::string>{"2"});
}

// A mistyped address deleted during its first download and the corrected one added: the new site
// gets the same id (max(id)+1) and is queued and checked at once; the deleted site's end does not
// make the new one free, and its own end does.
TEST_F(DownloadQueueTest, ANewSiteWithADeletedSitesIdIsCheckedBesideTheDeletedSitesCheck)
{
    setMaxConcurrent(2);
    Gate gate;
    std::atomic<bool> secondMayEnd{false};
    DownloadQueue queue(config, target, timer, [&](TCheckThread& thread, ThreadInfo& info) {
        {
            std::lock_guard<std::mutex> guard(m_startedMutex);
            m_started.push_back(info.sitecopy->url);
        }
        // The deleted site's download ends by its cancellation; the new site's waits for the test.
        gate.wait([&] { return thread.downloadCancelled() || secondMayEnd.load(); });
    });
    TrackedSite* mistyped = listSite(7);
    queue.addSite(mistyped, 0, false);
    ASSERT_TRUE(timer.tick());
    auto waitStarted = [&](size_t n) {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (started().size() < n && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        return started().size() >= n;
    };
    ASSERT_TRUE(waitStarted(1));

    mistyped->deleted = true;
    queue.removeSite("7");
    EXPECT_FALSE(queue.isBusy("7"));
    TrackedSite* corrected = listSite(7);
    corrected->url = "http://127.0.0.1/corrected";
    queue.addSite(corrected, 0, false);
    EXPECT_EQ(queue.queuedCount(), 1);
    EXPECT_TRUE(queue.isBusy("7"));
    ASSERT_TRUE(timer.tick());
    ASSERT_TRUE(waitStarted(2));
    EXPECT_EQ(started()[1], "http://127.0.0.1/corrected");

    runUntilDone(queue, 1); // the deleted site's check, cancelled
    EXPECT_TRUE(queue.isBusy("7"));
    queue.addSite(corrected, 0, false); // still being checked: nothing added
    EXPECT_EQ(queue.queuedCount(), 0);
    secondMayEnd = true;
    runUntilDone(queue, 2);
    EXPECT_FALSE(queue.isBusy("7"));
    gate.open();
}

// A deleted site's running download ends at once, not when the server is done with it.
TEST_F(DownloadQueueTest, ADeletedSitesRunningDownloadEnds)
{
    hwtest::HttpTestServer server;
    setMaxConcurrent(1);
    std::atomic<bool> downloadEnded{false};
    std::string error;
    DownloadQueue queue(config, target, timer, [&](TCheckThread& thread, ThreadInfo&) {
        DownloaderSettings settings;
        settings.cancelled = [&thread] { return thread.downloadCancelled(); };
        Downloader downloader(settings);
        std::string redirect;
        bool temporary = false;
        downloader.get(server.url("/slow?delay=60"), "", "", redirect, temporary, error);
        downloadEnded = true;
    });
    TrackedSite* site = listSite(1);
    queue.addSite(site, 0, false);
    ASSERT_TRUE(timer.tick());
    auto limit = std::chrono::steady_clock::now() + 30s;
    while (server.records().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(server.records().empty()); // the request is on the wire
    site->deleted = true;
    queue.removeSite(site->id);
    limit = std::chrono::steady_clock::now() + 30s; // well under the server's 60 s
    while (!downloadEnded && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(downloadEnded);
    EXPECT_EQ(error, "Download cancelled");
}

TEST_F(DownloadQueueTest, PausedQueueHandsOutNothingAndEndsARoundEveryTick)
{
    setMaxConcurrent(2);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    queue.setPaused(true, false);
    queue.addSite(listSite(1), 0, false);
    queue.addSite(listSite(2), 0, false);
    queue.roundCounter() = 3;
    target.takeAll();
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        ASSERT_TRUE(timer.tick());
        auto posted = target.takeAll();
        ASSERT_EQ(posted.size(), 3u);
        EXPECT_EQ(posted[0].message, SET_STOP_STATE);
        EXPECT_EQ(posted[0].wParam, 2);
        EXPECT_EQ(posted[1].message, SHOW_ACTIVE_DOWNLOAD_COUNT);
        EXPECT_EQ(posted[1].lParam, 0);
        EXPECT_EQ(posted[2].message, DOWNLOAD_COMPLETE);
        EXPECT_EQ(posted[2].wParam, tick == 0 ? 3 : 0);
        EXPECT_TRUE(timer.isActive());
    }
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(queue.threadInfo(0)->sitecopy, nullptr);
    queue.setPaused(false, false);
    gate.open();
    runUntilDone(queue, 2);
    std::vector<std::string> ids = started(); // two workers start side by side
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
}

// The end of a pause hands the waiting sites to the free workers at the next pass of the event
// loop, as an add to a free worker does, so "Check all sites", which holds the queue while it
// queues every site, starts its first checks as soon as it is done: their requests reach the
// server while the queue's tick is still to come. With every worker busy the sites wait for it.
TEST_F(DownloadQueueTest, TheEndOfAPauseHandsOutAtOnce)
{
    hwtest::HttpTestServer server;
    struct Case {
        const char* name;
        bool autoPaused; // the pause "Check all sites" holds while it queues, else the user's
        bool workersBusy;
        bool atOnce;
    };
    const Case cases[] = {
        {"the pause of check-all", true, false, true},
        {"the user's pause", false, false, true},
        {"every worker busy", true, true, false},
    };
    setMaxConcurrent(2);
    int id = 1;
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "/case" + std::to_string(++caseNumber) + "/";
        Gate gate; // holds the checks of the sites that keep the workers busy
        DownloadQueue queue(config, target, timer, [&gate](TCheckThread& thread, ThreadInfo& info) {
            if (info.sitecopy->url.find("/held/") != std::string::npos) {
                gate.wait([&] { return info.cancel.load() || info.shutdown.load(); });
                return;
            }
            hwtest::downloadOnTheWorker(thread, info.sitecopy->url);
        });
        timer.stop();
        if (c.workersBusy) {
            for (int i = 0; i < 2; ++i) {
                TrackedSite* held = listSite(id++);
                held->url = server.url("/held/page");
                queue.addSite(held, 0, false);
            }
            ASSERT_TRUE(timer.tick());
            ASSERT_EQ(queue.queuedCount(), 0);
        }
        server.clearRecords();
        // What "Check all sites" does: hold the hand-out, queue, let go.
        queue.setPaused(true, c.autoPaused);
        for (int i = 0; i < 3; ++i) {
            TrackedSite* site = listSite(id++);
            site->url = server.url(folder + site->id + "/page");
            queue.addSite(site, 0, false);
        }
        ASSERT_EQ(queue.queuedCount(), 3);
        ASSERT_EQ(timer.interval(), DownloadQueue::kTickMilliseconds) << "the paused queue was to hand out";
        queue.setPaused(false, false);
        const int firedBefore = timer.fireCount();
        timer.advance(1); // the event loop's next pass; the queue's tick is a second away
        EXPECT_EQ(timer.fireCount(), firedBefore + (c.atOnce ? 1 : 0));
        EXPECT_EQ(queue.queuedCount(), c.atOnce ? 1 : 3);
        auto requested = [&] {
            for (const hwtest::RecordedRequest& r : server.records())
                if (r.target.rfind(folder, 0) == 0)
                    return true;
            return false;
        };
        if (c.atOnce) {
            // No tick of the queue runs while the test waits: the manual timer fires only by hand.
            const auto limit = std::chrono::steady_clock::now() + 30s;
            while (!requested() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(5ms);
            EXPECT_TRUE(requested()) << "no check started before the queue's tick";
            EXPECT_EQ(timer.fireCount(), firedBefore + 1);
            // The rest keeps the tick.
            EXPECT_EQ(timer.interval(), DownloadQueue::kTickMilliseconds);
        } else {
            std::this_thread::sleep_for(50ms);
            EXPECT_FALSE(requested());
            EXPECT_EQ(timer.interval(), DownloadQueue::kTickMilliseconds);
        }
        EXPECT_TRUE(timer.isActive());
        gate.open();
    }
}

// When a check ends (the window has taken in its result and handed the site back), the next
// waiting site goes to the freed worker at the next pass of the event loop, not at the queue's
// tick a second later; the tick after it is the usual one again. While the queue is paused the
// site waits for the end of the pause.
TEST_F(DownloadQueueTest, TheEndOfACheckHandsOutTheNextSiteAtOnce)
{
    struct Case {
        const char* name;
        bool paused;
        bool atOnce;
    };
    const Case cases[] = {
        {"a site waits", false, true},
        {"a site waits while the queue is paused", true, false},
    };
    setMaxConcurrent(1);
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        DownloadQueue queue(config, target, timer, recordingBody(gate));
        timer.stop();
        {
            std::lock_guard<std::mutex> guard(m_startedMutex);
            m_started.clear();
        }
        const std::string first = std::to_string(id), second = std::to_string(id + 1);
        queue.addSite(listSite(id++), 0, false);
        queue.addSite(listSite(id++), 0, false);
        ASSERT_TRUE(timer.tick());
        ASSERT_EQ(queue.queuedCount(), 1);
        ASSERT_EQ(timer.interval(), DownloadQueue::kTickMilliseconds);
        if (c.paused)
            queue.setPaused(true, false);
        target.takeAll();

        // The check ends and the window hands its site back; no tick of the queue runs meanwhile
        // (the manual timer fires only by hand).
        gate.open();
        bool checkDone = false;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!checkDone && std::chrono::steady_clock::now() < limit) {
            std::vector<PostedMessage> batch(1);
            if (target.waitAndTake(batch[0], 100ms)) {
                checkDone = batch[0].message == CHECK_DONE;
                handle(queue, batch);
            }
        }
        ASSERT_TRUE(checkDone);
        ASSERT_EQ(m_checksDone, 1);
        m_checksDone = 0;

        const int firedBefore = timer.fireCount();
        timer.advance(1); // the event loop's next pass; the queue's tick is a second away
        EXPECT_EQ(timer.fireCount(), firedBefore + (c.atOnce ? 1 : 0));
        EXPECT_EQ(queue.queuedCount(), c.atOnce ? 0 : 1);
        EXPECT_EQ(timer.interval(), DownloadQueue::kTickMilliseconds);
        EXPECT_TRUE(timer.isActive());
        if (c.atOnce) {
            ASSERT_NE(queue.threadInfo(0), nullptr);
            ThreadInfoLock lock(*queue.threadInfo(0), __FILE__, __LINE__);
            ASSERT_NE(queue.threadInfo(0)->sitecopy, nullptr) << "the next site was not handed out";
            EXPECT_EQ(queue.threadInfo(0)->sitecopy->id, second);
        }
        EXPECT_EQ(started().front(), first);
    }
}

TEST_F(DownloadQueueTest, CancelDropsQueuedSitesAndFlagsTheRunningCheck)
{
    // The flagged check can end as soon as it sees the flag, so the window may read its CHECK_DONE
    // beside the pause state, or only later.
    for (const bool readAfterTheCheckEnded : {false, true}) {
        SCOPED_TRACE(readAfterTheCheckEnded ? "read after the check ended" : "read at once");
        const int base = readAfterTheCheckEnded ? 100 : 0;
        m_checksDone = 0;
        {
            std::lock_guard<std::mutex> guard(m_startedMutex);
            m_started.clear();
        }
        setMaxConcurrent(1);
        Gate gate;
        DownloadQueue queue(config, target, timer, recordingBody(gate));
        for (int i = 1; i <= 4; ++i)
            queue.addSite(listSite(base + i), 0, false);
        ASSERT_TRUE(timer.tick());
        target.takeAll();
        queue.cancelAll(false);
        EXPECT_TRUE(queue.isCancelling());
        EXPECT_EQ(queue.queuedCount(), 0);
        EXPECT_TRUE(timer.isActive());
        std::vector<PostedMessage> posted;
        if (readAfterTheCheckEnded) {
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < limit
                   && std::none_of(posted.begin(), posted.end(),
                                   [](const PostedMessage& m) { return m.message == CHECK_DONE; })) {
                PostedMessage m;
                if (target.waitAndTake(m, 100ms))
                    posted.push_back(std::move(m));
            }
        }
        for (auto& m : target.takeAll())
            posted.push_back(std::move(m));
        handle(queue, posted);
        std::vector<int> others;
        for (const PostedMessage& m : posted)
            if (m.message != CHECK_DONE)
                others.push_back(m.message);
        EXPECT_EQ(others, std::vector<int>{SET_PAUSE_STATE});
        runUntilDone(queue, 1);
        ASSERT_EQ(m_checksDone, 1);
        EXPECT_EQ(started(), std::vector<std::string>{std::to_string(base + 1)});
        EXPECT_EQ(queue.threadInfo(0)->statusText, "cancelled"); // the check saw the flag
        // The round ends at the first tick that finds the worker idle and its record free.
        while (timer.isActive()) {
            timer.tick();
            std::this_thread::sleep_for(1ms);
        }
        auto end = target.takeAll();
        ASSERT_FALSE(end.empty());
        EXPECT_EQ(end.back().message, DOWNLOAD_COMPLETE);
        EXPECT_EQ(only(end, DOWNLOAD_COMPLETE).size(), 1u);
        EXPECT_EQ(started().size(), 1u); // the dropped sites were never checked
        queue.addSite(listSite(base + 9), 0, false);
        EXPECT_FALSE(queue.isCancelling());
        gate.open();
    }
}

TEST_F(DownloadQueueTest, CancelPostsThePauseStateAndClearsThePause)
{
    setMaxConcurrent(1);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    queue.setPaused(true, true);
    target.takeAll();
    queue.cancelAll(false);
    EXPECT_FALSE(queue.isPaused());
    EXPECT_FALSE(queue.isAutoPaused());
    auto posted = target.takeAll();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, SET_PAUSE_STATE);
    EXPECT_EQ(posted[0].wParam, 0);
    EXPECT_FALSE(queue.threadInfo(0)->shutdown);
    EXPECT_TRUE(queue.threadInfo(0)->cancel);
}

TEST_F(DownloadQueueTest, RootOfTheParentChain)
{
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> sites; // id, parent id (the list's order)
        std::set<int> deleted;
        int start;                              // parent id of the site being checked
        int root;                               // expected root id; 0 none
        int rootDepthBefore, rootDepthAfter;
    };
    const Row table[] = {
        {"chain", {{1, 0}, {2, 1}, {3, 2}}, {}, 3, 1, 3, 3},
        {"direct parent is root", {{1, 0}, {2, 1}}, {}, 1, 1, 3, 3},
        {"missing middle ancestor", {{1, 0}, {3, 2}, {4, 3}}, {}, 4, 3, 3, 2},
        {"deleted middle ancestor", {{1, 0}, {2, 1}, {3, 2}, {4, 3}}, {2}, 4, 3, 3, 2},
        {"depth 1 kept", {{3, 2}}, {}, 3, 3, 1, 1},
        {"parent missing", {{5, 0}}, {}, 7, 0, 3, 3},
        {"cycle", {{1, 2}, {2, 1}}, {}, 1, 0, 3, 3},
        {"self cycle", {{1, 1}}, {}, 1, 0, 3, 3},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        Configuration local{StoreFolders{}};
        for (auto [id, parent] : row.sites) {
            auto* s = new TrackedSite;
            s->id = std::to_string(id);
            s->parent_id = parent;
            s->follow_links = 2;
            s->follow_links_max_depth = id == row.root ? row.rootDepthBefore : 3;
            s->deleted = row.deleted.count(id) != 0;
            s->next = local.siteList;
            local.siteList = s;
        }
        TrackedSite* root = findRootOfParentChain(local.siteList, row.start);
        if (row.root == 0) {
            EXPECT_EQ(root, nullptr);
            continue;
        }
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->id, std::to_string(row.root));
        EXPECT_EQ(root->parent_id, 0);
        EXPECT_EQ(root->follow_links_max_depth, row.rootDepthAfter);
    }
}

TEST_F(DownloadQueueTest, HandOutCopiesTheRootOfAFollowedLink)
{
    setMaxConcurrent(1);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    TrackedSite* root = listSite(1);
    listSite(2, 1);
    TrackedSite* child = listSite(3, 2);
    queue.addSite(child, 0, true);
    ASSERT_TRUE(timer.tick());
    ThreadInfo* info = queue.threadInfo(0);
    {
        ThreadInfoLock lock(*info, __FILE__, __LINE__);
        ASSERT_NE(info->sitecopy, nullptr);
        EXPECT_NE(info->sitecopy.get(), child);
        EXPECT_EQ(info->sitecopy->id, "3");
        EXPECT_TRUE(info->sitecopy->force_parse);
        ASSERT_NE(info->parent_sitecopy, nullptr);
        EXPECT_EQ(info->parent_sitecopy->url, root->url);
        EXPECT_EQ(info->sharedSite, child);
    }
    gate.open();
    runUntilDone(queue, 1);
}

TEST_F(DownloadQueueTest, QueueStatusText)
{
    setMaxConcurrent(3);
    Gate gate;
    DownloadQueue queue(config, target, timer, recordingBody(gate));
    TrackedSite* site = listSite(1);
    site->url = "http://127.0.0.1/watched";
    queue.addSite(site, 0, false);
    ASSERT_TRUE(timer.tick());
    gate.open();
    runUntilDone(queue, 1);
    setMaxConcurrent(4); // a slot within the setting that has no worker yet
    EXPECT_EQ(queue.queueStatusText(),
              "Download Queue status\n"
              "=====================\n"
              "Thread 0:\n"
              "   URL...: http://127.0.0.1/watched\n"
              "   Action: TCheckThread::Execute: Suspending thread\n"
              "Thread 1:\n"
              "\n"
              "Thread 2:\n"
              "\n"
              "Thread 3:\n"
              "   No threadInfo object\n"
              "\n");
}

TEST_F(DownloadQueueTest, AThrowingCheckStillEndsWithCheckDone)
{
    setMaxConcurrent(1);
    DownloadQueue queue(config, target, timer, [](TCheckThread& thread, ThreadInfo&) {
        thread.countUnread();
        throw std::runtime_error("check failed");
    });
    queue.addSite(listSite(1), 0, false);
    queue.addSite(listSite(2), 0, false);
    auto posted = runUntilDone(queue, 2);
    EXPECT_EQ(m_checksDone, 2);
    timer.start();
    timer.tick();
    auto end = target.takeAll();
    auto complete = only(end, DOWNLOAD_COMPLETE);
    for (auto& m : only(posted, DOWNLOAD_COMPLETE))
        complete.push_back(std::move(m));
    int total = 0;
    for (const auto& m : complete)
        total += static_cast<int>(m.wParam);
    EXPECT_EQ(total, 2);
}

TEST_F(DownloadQueueTest, StopJoinsTenWorkersWhileOneSitsInALongDownload)
{
    hwtest::HttpTestServer server;
    setMaxConcurrent(10);
    std::atomic<bool> downloading{false};
    std::atomic<bool> downloadEnded{false};
    std::string error;
    auto queue = std::make_unique<DownloadQueue>(config, target, timer, [&](TCheckThread& thread, ThreadInfo&) {
        DownloaderSettings settings;
        settings.cancelled = [&thread] { return thread.downloadCancelled(); };
        Downloader downloader(settings);
        std::string redirect;
        bool temporary = false;
        downloading = true;
        downloader.get(server.url("/slow?delay=300"), "", "", redirect, temporary, error);
        downloadEnded = true;
    });
    queue->addSite(listSite(1), 0, false);
    ASSERT_TRUE(timer.tick());
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (server.records().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(downloading);
    ASSERT_FALSE(server.records().empty()); // the request is on the wire
    const auto before = std::chrono::steady_clock::now();
    queue->stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_TRUE(downloadEnded);
    EXPECT_EQ(error, "Download cancelled"); // ended by the stop, not by the server or a time-out
    EXPECT_LT(took, 60s) << "the stop waited for the server"; // which answers after five minutes
    // The record outlives the join with the check's copy in it: the window takes the result of
    // the check that ended during the join in from there.
    ASSERT_NE(queue->threadInfo(0), nullptr);
    EXPECT_NE(queue->threadInfo(0)->sitecopy, nullptr);
    EXPECT_TRUE(queue->threadInfo(0)->done);
    queue.reset();
}

// Deleting a group flags its sites deleted and leaves them in the queue. A site added then gets
// the id of one of them (ids are max(id)+1): it is queued in its place and checked once, however
// often it is asked for, and the deleted site is never checked.
TEST_F(DownloadQueueTest, ANewSiteWithTheIdOfADeletedSiteStillQueuedIsCheckedOnceAndTheDeletedOneNever)
{
    setMaxConcurrent(1);
    Gate gate;
    DownloadQueue queue(config, target, timer, [&](TCheckThread&, ThreadInfo& info) {
        {
            std::lock_guard<std::mutex> guard(m_startedMutex);
            m_started.push_back(info.sitecopy->url);
        }
        gate.wait([&] { return info.cancel.load() || info.shutdown.load(); });
    });
    TrackedSite* running = listSite(1);
    queue.addSite(running, 0, false);
    ASSERT_TRUE(timer.tick()); // the only worker is busy: what follows waits in the queue
    TrackedSite* groupSite = listSite(8);
    groupSite->url = "http://127.0.0.1/deleted-with-its-group";
    queue.addSite(groupSite, 0, false);
    groupSite->deleted = true; // the group's delete: flagged, still queued
    TrackedSite* added = listSite(8);
    added->url = "http://127.0.0.1/added-afterwards";
    queue.addSite(added, 0, false);
    queue.addSite(added, 0, true); // asked again (the scheduler, F9): nothing added
    EXPECT_EQ(queue.queuedCount(), 1);
    ASSERT_TRUE(queue.isBusy("8"));
    EXPECT_EQ(added->status_text, "Download queued");

    gate.open();
    runUntilDone(queue, 2);
    EXPECT_FALSE(queue.isBusy("8"));
    for (int tick = 0; tick < 3; ++tick) // nothing left to hand out
        timer.tick();
    handleMessages(queue);
    EXPECT_EQ(m_checksDone, 2);
    EXPECT_EQ(started(), (std::vector<std::string>{running->url, "http://127.0.0.1/added-afterwards"}));
}

// A message target that raises a box when the tick posts SET_STOP_STATE (under the queue's lock)
// and notes, for every message, how many boxes had been shown by then.
class BoxRaisingTarget : public platform::MessageTarget {
public:
    explicit BoxRaisingTarget(platform::RecordingMessageSink& sink) : m_sink(sink) {}
    bool post(int message, intptr_t, intptr_t, std::unique_ptr<platform::MessagePayload>) override
    {
        if (message == SET_STOP_STATE)
            showWarning("raised under the queue's lock");
        posted.push_back({message, m_sink.boxes().size()});
        return true;
    }
    std::vector<std::pair<int, size_t>> posted;

private:
    platform::RecordingMessageSink& m_sink;
};

// A box's own event loop runs the queue's timer: a box raised while the queue's lock is held
// waits until it is released.
TEST_F(DownloadQueueTest, ABoxRaisedUnderTheQueueLockWaitsForItsRelease)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    BoxRaisingTarget boxes(sink);
    setMaxConcurrent(1);
    DownloadQueue queue(config, boxes, timer, [](TCheckThread&, ThreadInfo&) {});

    queue.LockQueue(__FILE__, __LINE__);
    showWarning("raised while the lock is held");
    EXPECT_TRUE(sink.boxes().empty());
    queue.UnlockQueue(__FILE__, __LINE__);
    ASSERT_EQ(sink.boxes().size(), 1u);

    // The tick holds the lock from its first message to its last.
    sink.clear();
    timer.start();
    ASSERT_TRUE(timer.tick());
    ASSERT_GE(boxes.posted.size(), 3u);
    EXPECT_EQ(boxes.posted.front().first, SET_STOP_STATE);
    EXPECT_EQ(boxes.posted.back().first, DOWNLOAD_COMPLETE);
    for (const auto& [message, shownBefore] : boxes.posted)
        EXPECT_EQ(shownBefore, 0u) << message;
    EXPECT_EQ(sink.boxes().size(), 1u);
}

} // namespace
