#pragma once
// DownloadQueue: the sites waiting for a check and the pool of at most ten check workers that
// take them one at a time. The main window owns it (created during start-up).
//
// Sites enter through addSite; a timer on the user-interface thread (one second, or at once when
// a site is added while a worker is free, a pause ends or CHECK_DONE frees a slot while sites
// wait) hands the front site to a free worker: one that is idle and whose record holds no site
// copy. The queue posts its counters and state to the main window: SET_STOP_STATE every tick,
// SHOW_ACTIVE_DOWNLOAD_COUNT, DOWNLOAD_COMPLETE when a tick finds no busy worker (with the number
// of sites made unread in the round), SET_PAUSE_STATE on cancelAll.
//
// One check per site: a site is busy from addSite until the main window has taken in its result
// and handed it back (slotFreed with its id and record). While busy, addSite adds nothing for it,
// so two workers never check the same site and no result overtakes another. Busy is a matter of
// the site's record, not only its id: a new site may get the id of one deleted during its check
// (ids are max(id)+1), and it is queued and checked like any other site while the deleted one's
// check runs out.
//
// Threads: every member function runs on the user-interface thread (the timer's thread), except
// roundCounter() and threadInfo(), which workers and handlers may use. The queue does not own the
// sites it holds: a site must stay in the list while it is queued (the window takes a deleted
// site out with removeSite; the hand-out also drops a site flagged deleted).
//
// Lock order: the queue's lock before a worker record's lock; a worker takes only its own record.
//
// Life: stop() (also run by the destructor) cancels everything, wakes every worker, ends a
// running download and joins the threads, which are freed after the join; the records stay with
// the results they hold until the queue is destroyed.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "app/check/TCheckThread.h"
#include "app/check/ThreadInfo.h"

class Configuration;
class TrackedSite;
namespace platform {
class MessageTarget;
class Timer;
}

class DownloadQueue {
public:
    static constexpr int kMaxWorkers = 10;
    static constexpr int64_t kTickMilliseconds = 1000;

    // `config` (site list and settings), `target` (the main window) and `timer` must outlive the
    // queue. `body` is the check each worker runs on its site copy.
    DownloadQueue(Configuration& config, platform::MessageTarget& target, platform::Timer& timer,
                  CheckBody body);
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Queues `site` once (by id) for a check, creating missing workers up to dl_max_concurrent.
    // Sets the site's scheduled_time, force_parse and status_text "Download queued" unless it is
    // already queued or being checked (then nothing is added). Arms the timer: at once while a
    // worker is free and the queue is not paused, else for the usual tick. Always true.
    bool addSite(TrackedSite* site, int64_t scheduledTime, bool forceParse);
    // The timer's event.
    void OnQueueTimer();
    // Drops the waiting sites and flags the running checks as cancelled; with `shutdown` also
    // sets every record's shutdown flag and leaves the timer off.
    void cancelAll(bool shutdown);
    // Shut-down: cancelAll(true), then wakes every worker, ends a running download and joins.
    // Afterwards the queue hands out nothing. Safe to call more than once.
    void stop();
    // The CHECK_DONE handler calls this after it has taken in the result of site `siteId`
    // (`record`: the site record that was handed out; null: any record of that id) and freed the
    // worker record's copies: the site is no longer busy, and while sites wait the next tick runs
    // at once instead of up to a second later.
    void slotFreed(const std::string& siteId, const TrackedSite* record = nullptr);
    // A deleted site: out of the queue, and a running check of it is flagged cancelled, so it
    // ends at its next cancel test and its download stops.
    void removeSite(const std::string& siteId);
    // removeSite for many sites at once: one pass over the queue, whatever their number.
    void removeSites(const std::unordered_set<std::string>& siteIds);
    // Whether the site of that id (not a deleted record that had it) is queued or being checked.
    bool isBusy(const std::string& siteId);

    // Sets the pause flags. The end of a pause hands the waiting sites out as addSite does: at
    // once while a worker is free, else at the usual tick.
    void setPaused(bool paused, bool autoPaused);
    bool isPaused() const { return paused; }
    bool isCancelling() const { return cancelling; }
    bool isAutoPaused() const { return autoPaused; }

    // Counts the workers whose thread is not idle and posts SHOW_ACTIVE_DOWNLOAD_COUNT with
    // wParam `queuedCount` and that count as lParam; returns the count.
    int showActiveDownloadCount(int queuedCount);
    // The download queue's part of the lock diagnostics.
    std::string queueStatusText();

    bool LockQueue(const char* file, int line);
    bool UnlockQueue(const char* file, int line);

    // The record of slot `slot`, or null (any thread; records are created on the user-interface
    // thread and live until the queue is destroyed).
    ThreadInfo* threadInfo(int slot) const;
    // The number of sites made unread in the current round; workers add, the timer takes.
    std::atomic<int>& roundCounter() { return m_roundCounter; }
    // The number of queued sites.
    int queuedCount();

private:
    int maxWorkers() const;
    void createMissingWorkers();
    // A worker that the next tick would hand a site to: idle, its record holding no site copy.
    bool freeWorker();
    // The next tick at the next pass of the event loop; the one after it is the usual one again.
    void tickAtOnce();
    // Busy for the end of a round: the check runs or its record still holds a site copy.
    bool workerBusy(int slot);

    Configuration& m_config;
    platform::MessageTarget& m_target;
    platform::Timer& m_timer;
    CheckBody m_body;

    std::recursive_mutex Mutex_Queue; // guards siteQueue, queuedIds, checkedIds and the hand-over
    std::deque<TrackedSite*> siteQueue;        // not owned; FIFO
    std::map<std::string, TrackedSite*> queuedIds; // one entry per queued site id: its record
    // The records handed out whose result is not yet handed back, with their ids at hand-out.
    std::multimap<std::string, const TrackedSite*> checkedIds;
    // Whether `site` (this record) is handed out and not yet handed back.
    bool checking(const TrackedSite* site) const;
    bool cancelling = false;
    bool paused = false;
    bool autoPaused = false;
    bool m_stopped = false;
    std::atomic<int> m_roundCounter{0};
    // Slot i's worker uses slot i's record. Created on the user-interface thread only.
    std::array<std::unique_ptr<ThreadInfo>, kMaxWorkers> threadInfos;
    std::array<std::unique_ptr<TCheckThread>, kMaxWorkers> threads;
};
