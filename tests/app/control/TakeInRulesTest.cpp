// The take-in of finished checks as the window runs it: the real download queue with its
// workers hands the sites out, the check bodies below play the check, and CHECK_DONE goes to the
// real intake, wired to the queue as the window wires it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "app/check/DownloadQueue.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferenceRow.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

using namespace std::chrono_literals;

namespace {

using sitestoretest::StoreTest;

class TakeInRulesTest : public StoreTest {
protected:
    TakeInRulesTest()
    {
        CheckResultIntake::Hooks hooks;
        hooks.updateSiteInList = [this](const std::string& id) {
            note("repaint " + id);
            return true;
        };
        hooks.appendSiteToList = [](TrackedSite*) {};
        hooks.removeSiteFromList = [this](const std::string& id) { note("row removed " + id); };
        hooks.unreadNodeSelected = [] { return false; };
        hooks.selectedGroupPath = [] { return std::string(); };
        hooks.queueSite = [this](TrackedSite* site, bool force, int64_t time) {
            note("queued " + site->url);
            queue->addSite(site, time, force);
        };
        hooks.slotFreed = [this](const std::string& id, const TrackedSite* record) { queue->slotFreed(id, record); };
        hooks.siteRemoved = [this](const std::string& id) { queue->removeSite(id); };
        hooks.now = [this] { return now; };
        intake = std::make_unique<CheckResultIntake>(*config, locks, hooks);
    }
    ~TakeInRulesTest() override
    {
        release();
        if (queue)
            queue->stop();
    }

    // The queue with `workers` workers, each running `body` on the site it is handed.
    void startQueue(int workers, CheckBody body)
    {
        {
            std::lock_guard<std::mutex> lock(m_gateMutex);
            m_released = false;
        }
        config->Pref.dl_max_concurrent = workers;
        config->publishPreferences();
        queue = std::make_unique<DownloadQueue>(*config, target, timer, std::move(body));
    }

    // What the window hears, with the number of boxes shown by then.
    void note(const std::string& event) { events.push_back({event, sink.boxes().size()}); }
    // The number of boxes shown when `event` happened; -1 when it did not.
    long boxesAt(const std::string& event) const
    {
        for (const auto& e : events)
            if (e.first == event)
                return static_cast<long>(e.second);
        return -1;
    }

    // Ticks the queue and hands the window's messages to the intake until `count` results were
    // taken in (bounded).
    void takeInUntil(int count)
    {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (takenIn < count && std::chrono::steady_clock::now() < limit) {
            timer.tick();
            platform::PostedMessage first;
            std::vector<platform::PostedMessage> batch;
            if (target.waitAndTake(first, 20ms))
                batch.push_back(std::move(first));
            for (auto& m : target.takeAll())
                batch.push_back(std::move(m));
            for (const auto& m : batch) {
                if (m.message == CHECK_DONE) {
                    intake->checkDone(queue->threadInfo(static_cast<int>(m.wParam)));
                    ++takenIn;
                } else if (m.message == UPDATE_STATUS) {
                    intake->updateStatus(queue->threadInfo(static_cast<int>(m.wParam)));
                }
            }
        }
        ASSERT_EQ(takenIn, count);
    }

    // A check body that waits for release() or for its check to be cancelled.
    void waitForRelease(ThreadInfo& info)
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!m_released && !info.cancel && std::chrono::steady_clock::now() < limit)
            m_gate.wait_for(lock, 5ms);
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_released = true;
        m_gate.notify_all();
    }

    // The preferences row of a data file, for a check that asks for a save.
    void addPreferencesRow()
    {
        config->db->execDML((preferencesCreateSql() + ";").c_str());
        writePreferenceRow(*config->db, config->Pref);
        config->sitesLoaded = true;
    }

    MainWindowLocks locks{*config};
    platform::QueueMessageTarget target;
    platform::ManualTimer timer;
    std::unique_ptr<DownloadQueue> queue;
    std::unique_ptr<CheckResultIntake> intake;
    std::vector<std::pair<std::string, size_t>> events;
    int takenIn = 0;

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_released = false;
};

// A box raised while the result is taken in (here a write the data file refuses) waits until the
// take-in is over: the site's row shows the result and the followed link is queued first, so the
// box's own event loop finds the take-in done.
TEST_F(TakeInRulesTest, ABoxRaisedDuringTheTakeInAppearsOnlyAfterTheRowAndTheFollowedLinks)
{
    struct Case {
        const char* name;
        std::string refuse; // makes the take-in's first write fail with its box (ID: the site's id)
        bool savePreferences;
    } cases[] = {
        {"the result's row is refused",
         "CREATE TRIGGER refuse BEFORE UPDATE ON site WHEN OLD.id = ID BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         false},
        {"the preferences save is refused",
         "CREATE TRIGGER refuse BEFORE UPDATE ON preferences BEGIN SELECT RAISE(ABORT, 'refused'); END;", true},
    };
    addPreferencesRow();
    bool save = false;
    startQueue(2, [&save](TCheckThread&, ThreadInfo& info) {
        ThreadInfoLock lock(info, __FILE__, __LINE__);
        if (info.sitecopy->url.find("child") != std::string::npos)
            return; // a followed link's own check
        ++info.sitecopy->num_checks;
        info.savePreferences = save;
        info.newLinks = std::make_unique<std::vector<std::string>>(
            std::vector<std::string>{info.sitecopy->url + "/child.html"});
    });
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        events.clear();
        save = c.savePreferences;
        TrackedSite* parent = addSite("http://127.0.0.1/index" + std::to_string(++round));
        std::string refuse = c.refuse;
        if (refuse.find("ID") != std::string::npos)
            refuse.replace(refuse.find("ID"), 2, parent->id);
        config->db->execDML("DROP TRIGGER IF EXISTS refuse;");
        config->db->execDML(refuse.c_str());
        const std::string child = parent->url + "/child.html";

        queue->addSite(parent, 0, false);
        takeInUntil(takenIn + 1);

        ASSERT_GE(sink.boxes().size(), 1u);
        EXPECT_EQ(boxesAt("repaint " + parent->id), 0);
        EXPECT_EQ(boxesAt("queued " + child), 0);
        ASSERT_NE(config->findSiteInList(child), nullptr);
        EXPECT_TRUE(queue->isBusy(config->findSiteInList(child)->id));
        takeInUntil(takenIn + 1); // the child's own check
    }
}

// A service page gave the installation its number: the take-in puts it into the preferences,
// saves them and publishes them, so the next check does not ask again. A number the preferences
// already hold stays; without the check's request nothing is saved.
TEST_F(TakeInRulesTest, ACheckThatAsksForAPreferencesSaveGetsOneWithTheNumberItBrought)
{
    struct Case {
        const char* name;
        bool askSave;
        int installationId;
        int heldBefore; // extra3 in memory and in the file when the result comes in
        int expected;
    } cases[] = {
        {"a first number", true, 4711, 0, 4711},
        {"a number already held", true, 4711, 99, 99},
        {"no save asked", false, 4711, 0, 0},
    };
    addPreferencesRow();
    const Case* current = nullptr;
    startQueue(1, [&current](TCheckThread&, ThreadInfo& info) {
        ThreadInfoLock lock(info, __FILE__, __LINE__);
        ++info.sitecopy->num_checks;
        info.savePreferences = current->askSave;
        info.installationId = current->installationId;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        config->Pref.extra3 = c.heldBefore;
        config->db->execDML(("UPDATE preferences SET extra3=" + std::to_string(c.heldBefore) + ";").c_str());
        config->publishPreferences();
        TrackedSite* site = addSite("http://127.0.0.1/service" + std::to_string(&c - cases));

        queue->addSite(site, 0, false);
        takeInUntil(takenIn + 1);

        EXPECT_EQ(scalar("SELECT extra3 FROM preferences"), std::to_string(c.expected));
        EXPECT_EQ(config->Pref.extra3, c.expected);
        EXPECT_EQ(config->preferencesSnapshot()->extra3, c.expected);
        EXPECT_EQ(site->num_checks, 1);
    }
    EXPECT_TRUE(sink.boxes().empty());
}

// A permanent redirect onto an address another site tracks deletes that older site: whether it
// waits in the queue or is being checked, it leaves the queue and its check is cancelled.
TEST_F(TakeInRulesTest, ASiteDeletedAsARedirectsDuplicateLeavesTheQueueAndItsCheckIsCancelled)
{
    struct Case {
        const char* name;
        int workers; // one: the older site waits in the queue; two: it is being checked
    } cases[] = {{"waiting in the queue", 1}, {"being checked", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(c.workers);
        TrackedSite* older = addSite("http://127.0.0.1/target" + tag);
        TrackedSite* moved = addSite("http://127.0.0.1/moved" + tag);
        std::mutex startedMutex;
        std::vector<std::string> started;
        bool olderSawCancel = false;
        startQueue(c.workers, [&, olderUrl = older->url](TCheckThread&, ThreadInfo& info) {
            std::string url;
            {
                ThreadInfoLock lock(info, __FILE__, __LINE__);
                url = info.sitecopy->url;
            }
            {
                std::lock_guard<std::mutex> guard(startedMutex);
                started.push_back(url);
            }
            if (url == olderUrl) {
                waitForRelease(info);
                olderSawCancel = info.cancel;
                return;
            }
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            info.sitecopy->url = olderUrl;
            info.redirectedURL = olderUrl;
        });
        queue->addSite(moved, 0, false);
        queue->addSite(older, 0, false);
        takenIn = 0;

        takeInUntil(1); // the moved site's result

        EXPECT_TRUE(older->deleted);
        EXPECT_EQ(moved->url, older->url);
        EXPECT_EQ(queue->queuedCount(), 0);
        EXPECT_FALSE(queue->isBusy(older->id));
        if (c.workers == 2) {
            ThreadInfo* olderSlot = nullptr;
            for (int slot = 0; slot < 2; ++slot)
                if (queue->threadInfo(slot)->sharedSite == older)
                    olderSlot = queue->threadInfo(slot);
            ASSERT_NE(olderSlot, nullptr);
            EXPECT_TRUE(olderSlot->cancel.load());
            if (!olderSlot->cancel)
                release(); // ends the older site's check all the same
            takeInUntil(2); // the cancelled check's end
            EXPECT_TRUE(olderSawCancel);
        } else {
            for (int tick = 0; tick < 3; ++tick)
                timer.tick();
            std::lock_guard<std::mutex> guard(startedMutex);
            EXPECT_EQ(started, std::vector<std::string>{"http://127.0.0.1/moved" + tag});
        }
        EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id=" + older->id), "0");
        release();
        queue->stop();
        queue.reset();
    }
}

} // namespace
