#pragma once
// ThreadInfo: the record one check worker shares with the download queue's timer and the main
// window's result handlers.
//
// Ownership and threads. The queue owns the record; it lives until the queue is stopped. The
// user-interface thread fills it in TCheckThread::handleSite (under the queue's lock and this
// record's lock) before it wakes the worker; the worker then reads and writes the work members
// without the lock until the check ends, and takes the lock for what the main window reads while
// it runs (statusText, actionText). After CHECK_DONE the main window moves the results out and
// frees the copies under the lock, and takes them in after releasing it; from then on the worker
// is free for the next site. The lock is held for reading and writing the record only, never
// across a call that queues, shows a box or runs an event loop.
//
// `cancel`, `shutdown` and `done` are atomics and may be read and written without the lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/store/PageTextFlags.h"
#include "app/store/TrackedSite.h"
#include "platform/CheckedMutex.h"

class ThreadInfo {
public:
    explicit ThreadInfo(int threadNum);
    ThreadInfo(const ThreadInfo&) = delete;
    ThreadInfo& operator=(const ThreadInfo&) = delete;

    // Resets the record for a new site: no copies, no links, no shared site, flags cleared,
    // texts empty, actionText "Idle". Keeps threadNum. The caller holds the lock.
    void init();

    // Wait without limit for the record's lock; true once held. Log under 0x400. The lock is not
    // recursive: a thread that asks for it while holding it is a fault (see CheckedMutex). Boxes
    // this thread raises while it holds the lock are shown after its release.
    bool lock(const char* file, int line);
    // Releases it; true. Only the holding thread may call it.
    bool unlock(const char* file, int line);

    // What the diagnostics show: the action text, under the lock.
    std::string action();
    // Sets actionText under the lock.
    void setAction(const std::string& text);

    // ---- Work item and results (see the thread rules above) ----
    std::unique_ptr<TrackedSite> sitecopy;        // the worker's copy of the site; null: free
    std::unique_ptr<TrackedSite> parent_sitecopy; // copy of the root of its parent chain, or null
    // The site as it was handed out, never changed by the worker: the take-in compares the
    // check's copy with it, so only what the check changed goes back into the shared site.
    std::unique_ptr<const TrackedSite> handedOut;
    std::unique_ptr<std::vector<std::string>> newLinks; // links found to follow, or null
    TrackedSite* sharedSite = nullptr; // the shared record the copy was made from (not owned)
    // Configuration::analysisGeneration at hand-out: the take-in keeps the check's digest only
    // while it is still the same.
    uint64_t analysisGeneration = 0;
    std::string sharedSiteUrl;         // its URL at hand-out, for the diagnostics text
    std::string statusText;            // copied into the shared site on UPDATE_STATUS
    std::string actionText = "Idle";   // what the worker is doing, for the diagnostics
    std::string redirectedURL;         // where a permanent redirect moved the site, or empty
    bool viewedAfterNotify = false;
    bool savePreferences = false;      // the main window saves the preferences after the check
    int installationId = 0;            // with savePreferences: the number a service page gave,
                                       // for the main window to store in extra3
    bool updateLastDownloaded = false;
    // With updateLastDownloaded: the page texts to write (PageTextFlags), those that differ from
    // the stored ones; the others are as stored already.
    unsigned pageTexts = PageTextFlags::All;

    std::atomic<bool> done{false};     // the check has finished
    std::atomic<bool> cancel{false};   // the Stop command: the check ends at its next cancel test
    std::atomic<bool> shutdown{false}; // the program ends: the worker leaves its loop

    const int threadNum; // the slot, 0 to 9; wParam of the worker's messages

private:
    platform::CheckedMutex m_mutex;
};

// Holds a record's lock for a scope.
class ThreadInfoLock {
public:
    ThreadInfoLock(ThreadInfo& info, const char* file, int line)
        : m_info(info), m_file(file), m_line(line), m_locked(info.lock(file, line))
    {
    }
    ~ThreadInfoLock()
    {
        if (m_locked)
            m_info.unlock(m_file, m_line);
    }
    ThreadInfoLock(const ThreadInfoLock&) = delete;
    ThreadInfoLock& operator=(const ThreadInfoLock&) = delete;

private:
    ThreadInfo& m_info;
    const char* m_file;
    int m_line;
    bool m_locked;
};
