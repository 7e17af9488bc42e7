#pragma once
// The main window's three list locks and their diagnostics text. The window owns one instance;
// the scheduler, the check workers, the dialogs and the import take the locks through it.
//
//   sitesLock      the Configuration's site list, every TrackedSite in it, the unread-site set
//   gridViewLock   the site grid, its vector of displayed sites and its id-to-row map
//   schedulesLock  the Configuration's list of shared schedules
//
// Lock order, outermost first: a worker's ThreadInfo, gridViewLock, sitesLock, schedulesLock
// (only inside sitesLock), dbUpdateLock. Only the user-interface thread nests the list locks in
// other orders; a check worker never holds two locks at once.
//
// Each lock is recursive for the thread that holds it and keeps a holder text
// ("<file>:<line>, thread: <tid>", "No-one" while free) that the dump reads without waiting. Every
// take sets the text and every release resets it to "No-one", also an inner release inside an
// outer hold. Lock and unlock calls may come from any thread; only the holder may release.

#include <source_location>
#include <string>

#include "platform/RecursiveTimedLock.h"

class Configuration;

class MainWindowLocks {
public:
    // `config` gives the dump its last part; it must outlive this object.
    explicit MainWindowLocks(const Configuration& config);
    MainWindowLocks(const MainWindowLocks&) = delete;
    MainWindowLocks& operator=(const MainWindowLocks&) = delete;

    // Wait without limit; true once held, false when the wait failed (the holder text is kept).
    bool LockSites(const char* file, int line);
    bool LockGrid(const char* file, int line);
    bool LockSchedules(const char* file, int line);
    // Release one take; true. A release by a thread that does not hold the lock is a programming
    // error: it asserts in a debug build and otherwise is logged, ignored and answered false.
    bool UnlockSites(const char* file, int line);
    bool UnlockGrid(const char* file, int line);
    bool UnlockSchedules(const char* file, int line);

    // The diagnostics text: `queueStatusText` (the download queue's part; empty when the window
    // has no queue), the three holders and the configuration's lock text. Takes no list lock, so
    // it returns at once while another thread holds any of them. Any thread.
    std::string dumpLockOwners(const std::string& queueStatusText = std::string()) const;

    std::string sitesHolder() const { return m_sites.holder(); }
    std::string gridHolder() const { return m_grid.holder(); }
    std::string schedulesHolder() const { return m_schedules.holder(); }

    enum class Which { Sites, Grid, Schedules };
    bool lock(Which which, const char* file, int line);
    bool unlock(Which which, const char* file, int line);

private:
    struct Texts;
    static const Texts& textsOf(Which which);
    platform::RecursiveTimedLock& lockOf(Which which);

    const Configuration& m_config;
    platform::RecursiveTimedLock m_sites;
    platform::RecursiveTimedLock m_grid;
    platform::RecursiveTimedLock m_schedules;
};

// Holds one list lock for a scope, naming the place that created the guard:
//     SitesLockGuard sites(locks);
template <MainWindowLocks::Which W>
class ListLockGuard {
public:
    explicit ListLockGuard(MainWindowLocks& locks,
                           std::source_location where = std::source_location::current())
        : m_locks(locks)
        , m_where(where)
        , m_locked(locks.lock(W, where.file_name(), static_cast<int>(where.line())))
    {
    }
    ~ListLockGuard()
    {
        if (m_locked)
            m_locks.unlock(W, m_where.file_name(), static_cast<int>(m_where.line()));
    }
    ListLockGuard(const ListLockGuard&) = delete;
    ListLockGuard& operator=(const ListLockGuard&) = delete;

    bool locked() const { return m_locked; }

private:
    MainWindowLocks& m_locks;
    std::source_location m_where;
    bool m_locked;
};

using SitesLockGuard = ListLockGuard<MainWindowLocks::Which::Sites>;
using GridLockGuard = ListLockGuard<MainWindowLocks::Which::Grid>;
using SchedulesLockGuard = ListLockGuard<MainWindowLocks::Which::Schedules>;
