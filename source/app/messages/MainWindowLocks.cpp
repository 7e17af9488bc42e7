#include "app/messages/MainWindowLocks.h"

#include <cassert>
#include <system_error>

#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

struct MainWindowLocks::Texts {
    uint32_t category;
    const char* lockBegin;
    const char* lockFailed;
    const char* lockEnd;
    const char* unlockBegin;
    const char* unlockEnd;
    const char* unlockNotHeld;
};


MainWindowLocks::MainWindowLocks(const Configuration& config)
    : m_config(config)
{
}

const MainWindowLocks::Texts& MainWindowLocks::textsOf(Which which)
{
    static const Texts sites{
        DBG_SITES_LOCK,
        "TFormMain::LockSites: BEGIN (%s:%d)",
        "TFormMain::LockSites: FAILED, could not get sitesLock mutex (%s:%d)",
        "TFormMain::LockSites: END (%s:%d)",
        "TFormMain::UnlockSites: BEGIN (%s:%d)",
        "TFormMain::UnlockSites: END (%s:%d)",
        "TFormMain::UnlockSites: FAILED, sitesLock not held by this thread (%s:%d)",
    };
    static const Texts grid{
        DBG_GRID_LOCK,
        "TFormMain::LockGrid: BEGIN (%s:%d)",
        "TFormMain::LockGrid: FAILED, could not get gridViewLock mutex (%s:%d)",
        "TFormMain::LockGrid: END (%s:%d)",
        "TFormMain::UnlockGrid: BEGIN (%s:%d)",
        "TFormMain::UnlockGrid: END (%s:%d)",
        "TFormMain::UnlockGrid: FAILED, gridViewLock not held by this thread (%s:%d)",
    };
    static const Texts schedules{
        DBG_SCHEDULES_LOCK,
        "TFormMain::LockSchedules: BEGIN (%s:%d)",
        "TFormMain::LockSchedules: FAILED, could not get schedulesLock mutex (%s:%d)",
        "TFormMain::LockSchedules: END (%s:%d)",
        "TFormMain::UnlockSchedules: BEGIN (%s:%d)",
        "TFormMain::UnlockSchedules: END (%s:%d)",
        "TFormMain::UnlockSchedules: FAILED, schedulesLock not held by this thread (%s:%d)",
    };
    switch (which) {
    case Which::Sites: return sites;
    case Which::Grid: return grid;
    case Which::Schedules: break;
    }
    return schedules;
}

platform::RecursiveTimedLock& MainWindowLocks::lockOf(Which which)
{
    switch (which) {
    case Which::Sites: return m_sites;
    case Which::Grid: return m_grid;
    case Which::Schedules: break;
    }
    return m_schedules;
}

bool MainWindowLocks::lock(Which which, const char* file, int line)
{
    const Texts& t = textsOf(which);
    debugLog(t.category, t.lockBegin, file, line);
    try {
        lockOf(which).lock(file, line);
    } catch (const std::system_error&) {
        // The only way the wait itself can fail (resources, or a depth the mutex cannot count).
        debugLog(t.category, t.lockFailed, file, line);
        return false;
    }
    holdMessageBoxes();
    debugLog(t.category, t.lockEnd, file, line);
    return true;
}

bool MainWindowLocks::unlock(Which which, const char* file, int line)
{
    const Texts& t = textsOf(which);
    debugLog(t.category, t.unlockBegin, file, line);
    platform::RecursiveTimedLock& l = lockOf(which);
    if (!l.heldByCurrentThread()) {
        // Releasing a mutex one does not own is undefined; never pass it on.
        debugLog(t.category, t.unlockNotHeld, file, line);
        assert(!"list lock released by a thread that does not hold it");
        return false;
    }
    l.unlock();
    debugLog(t.category, t.unlockEnd, file, line);
    releaseMessageBoxes();
    return true;
}

bool MainWindowLocks::LockSites(const char* file, int line) { return lock(Which::Sites, file, line); }
bool MainWindowLocks::LockGrid(const char* file, int line) { return lock(Which::Grid, file, line); }
bool MainWindowLocks::LockSchedules(const char* file, int line) { return lock(Which::Schedules, file, line); }
bool MainWindowLocks::UnlockSites(const char* file, int line) { return unlock(Which::Sites, file, line); }
bool MainWindowLocks::UnlockGrid(const char* file, int line) { return unlock(Which::Grid, file, line); }
bool MainWindowLocks::UnlockSchedules(const char* file, int line)
{
    return unlock(Which::Schedules, file, line);
}

std::string MainWindowLocks::dumpLockOwners(const std::string& queueStatusText) const
{
    std::string text = queueStatusText;
    text += "Global locks locked by...\n";
    text += "=========================\n";
    text += "sitesLock....: " + m_sites.holder() + "\n";
    text += "gridViewLock.: " + m_grid.holder() + "\n";
    text += "schedulesLock: " + m_schedules.holder() + "\n";
    text += "\n";
    text += m_config.dumpConfigLocks();
    return text;
}
