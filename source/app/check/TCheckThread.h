#pragma once
// TCheckThread: one check worker. It idles (suspended, waiting for work) until the download
// queue's timer hands it a site through handleSite, runs the check body on its private copy,
// sets `done`, posts CHECK_DONE with its slot number and idles again.
//
// The check body is given at construction (the queue passes the same body to every worker), so
// tests and the real check of a site plug in the same way. The body runs on the worker thread,
// reads its ThreadInfo, posts UPDATE_STATUS and friends itself, and must not post CHECK_DONE:
// the worker does that after the body has returned or thrown, so a failed check still frees its
// slot. Exceptions leaving the body are logged and dropped.
//
// Threads: the constructor, handleSite, isIdle and stop run on the user-interface thread.

#include <atomic>
#include <functional>
#include <memory>

#include "platform/WorkerThread.h"

class Configuration;
class ThreadInfo;
class TrackedSite;
namespace platform {
class MessageTarget;
}

class TCheckThread;
using CheckBody = std::function<void(TCheckThread& thread, ThreadInfo& info)>;

class TCheckThread {
public:
    // The worker starts idle. `info`, `target` and `roundCounter` must outlive it.
    TCheckThread(ThreadInfo* info, CheckBody body, platform::MessageTarget& target,
                 std::atomic<int>& roundCounter);
    // Stops and joins (see stop()).
    ~TCheckThread();
    TCheckThread(const TCheckThread&) = delete;
    TCheckThread& operator=(const TCheckThread&) = delete;

    // User-interface thread, under the queue's lock and the record's lock: resets the record,
    // copies `site` (and the root of its parent chain in `config`'s site list) into it and wakes
    // the worker. False, without waking, when there is no record or the copy cannot be made
    // (the site is then dropped unchecked).
    bool handleSite(TrackedSite* site, Configuration& config);

    // True while the worker waits for work (the Part's "suspended" thread). Any thread.
    bool isIdle() const { return !m_running.load(); }

    // Sets the record's shutdown flag, wakes the worker and joins it. A running download ends
    // through downloadCancelled(). Not from the worker itself. Safe to call more than once.
    void stop();

    // For the check body. The downloader's cancel callback: true once the program shuts down or
    // the check is cancelled (the Stop command, or its site deleted): a running download ends.
    bool downloadCancelled() const;
    // Counts one site made unread in this round (atomic).
    void countUnread() { ++m_roundCounter; }
    platform::MessageTarget& target() { return m_target; }
    ThreadInfo* threadInfo() const { return m_info; }

private:
    void Execute(platform::WorkerThread& self);

    ThreadInfo* m_info;
    CheckBody m_body;
    platform::MessageTarget& m_target;
    std::atomic<int>& m_roundCounter;
    std::atomic<bool> m_running{false}; // set by handleSite, cleared by the worker before it idles
    std::unique_ptr<platform::WorkerThread> m_thread; // last: starts after the members above
};

// The root of the parent chain of a site whose parent is `parentId`, in the list starting at
// `siteList` (linked through next; sites flagged deleted count as missing). Walks up while the
// found site has a parent; stops after as many steps as the list has sites, so stored ids that
// form a cycle end the walk (no root then). When an ancestor is missing, the last site found
// becomes the root: its parent_id is set to 0 and, when it follows links deeper than one level,
// its follow_links_max_depth drops by one. Null when not even the first parent is found.
TrackedSite* findRootOfParentChain(TrackedSite* siteList, int parentId);
