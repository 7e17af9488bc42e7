/*
 * Builds and tears down the settings-and-storage object and does its locking. DB_LockDB lets a
 * waiting writer thread go first and then takes the database lock through takeDbLock; each take
 * needs its own DB_UnlockDB, and DbLockGuard pairs the two for a scope. The URL map has a separate
 * lock with its own guard. Settings pass between threads as an immutable copy: publishPreferences
 * swaps in a new one, and preferencesSnapshot hands out a shared pointer to the current one.
 */
#include "app/store/Configuration.h"

#include <chrono>
#include <strings.h>

#include "app/store/CppSQLite3DB.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

Configuration* cfg = nullptr;

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // For "News\" and "news\" neither is less than the other, which a set ordered by this takes as
    // one and the same key.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Configuration::Configuration(StoreFolders folders)
    : m_folders(std::move(folders)), m_snapshot(std::make_shared<const Preferences>())
{
}

Configuration::~Configuration()
{
    // Exceptions end here so that the site model is still freed and none leaves the destructor,
    // which would terminate the program.
    try {
        m_writer.reset(); // waits for the writer thread, which uses the connection
        db.reset();
    } catch (...) {
    }
    freeSiteModel();
}

void Configuration::freeSiteModel()
{
    siteById.clear();
    while (siteList) {
        TrackedSite* next = siteList->next;
        delete siteList;
        siteList = next;
    }
    while (scheduleList) {
        Schedule* next = scheduleList->next;
        delete scheduleList;
        scheduleList = next;
    }
}

// ---- Connection ----

void Configuration::DB_Close()
{
    if (db) {
        settleResultGroup(); // a failure is noted before the connection that knows it goes
        db->close();
        db.reset();
    }
}

// ---- Locks ----

std::string Configuration::dbUpdateLockOwner() const
{
    return dbUpdateLock.holder();
}

bool Configuration::DB_LockDB(const char* file, int line)
{
    // A nested take must skip the turn: the writer would be waiting for the lock this thread
    // holds, and this thread for the writer.
    if (dbUpdateLock.heldByCurrentThread()) {
        takeDbLock(file, line);
        return true;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> turn(m_writerTurnMutex);
            m_writerTurn.wait(turn, [this] { return !m_writerWaiting; });
        }
        takeDbLock(file, line);
        // Waiting already when the writer was started, this take may have come first: it lets
        // the writer go ahead.
        std::lock_guard<std::mutex> turn(m_writerTurnMutex);
        if (!m_writerWaiting)
            return true;
        // Undoes both effects of takeDbLock, the lock and the hold on message boxes, before
        // waiting for the turn again.
        dbUpdateLock.unlock();
        releaseMessageBoxes();
    }
}

void Configuration::takeDbLock(const char* file, int line)
{
    const void* handle = &dbUpdateLock;
    debugLog(DBG_DB_LOCK, "Configuration::DB_LockDB: BEGIN Lock [%p] (%s:%d) Locked by [%s]", handle, file,
             line, dbUpdateLockOwner().c_str());
    // A timeout ends one slice, not the wait: the loop runs until the lock is taken, and with
    // logging on each slice names the current holder, which helps to find a thread that keeps it.
    for (;;) {
        // The line names the holder as the wait found it: the one before this take.
        std::string holderBefore;
        bool taken = dbUpdateLock.tryLockFor(std::chrono::milliseconds(500), file, line, &holderBefore);
        if (!taken)
            holderBefore = dbUpdateLockOwner();
        long result = taken ? 0 : 258; // the wait's result: 0 taken, 258 timed out
        debugLog(DBG_DB_LOCK,
                 "Configuration::DB_LockDB: Lock [%p] (%s:%d) WaitForSingleObject returned %ld. Locked by [%s]",
                 handle, file, line, result, holderBefore.c_str());
        if (taken)
            break;
    }
    holdMessageBoxes();
    debugLog(DBG_DB_LOCK, "Configuration::DB_LockDB: END Lock [%p] (%s:%d)", handle, file, line);
}

bool Configuration::DB_UnlockDB(const char* file, int line)
{
    const void* handle = &dbUpdateLock;
    debugLog(DBG_DB_LOCK, "Configuration::DB_UnlockDB: BEGIN Lock [%p] (%s:%d)", handle, file, line);
    // Only the holder may release; anything else would be undefined for the mutex.
    if (dbUpdateLock.heldByCurrentThread()) {
        // The lock goes first, so that releaseMessageBoxes() runs without this level of it; the
        // order mirrors takeDbLock, which holds the boxes after taking the lock.
        dbUpdateLock.unlock();
        releaseMessageBoxes();
    } else {
        debugLog(DBG_DB_LOCK, "Configuration::DB_UnlockDB: Lock [%p] (%s:%d) @@@ FAILED. Error code %ld", handle,
                 file, line, 288L); // not the owner
    }
    debugLog(DBG_DB_LOCK, "Configuration::DB_UnlockDB: END Lock [%p] (%s:%d)", handle, file, line);
    // The result is true after a refused release too, so only the log tells the two apart.
    return true;
}

bool Configuration::URLs_Lock()
{
    const void* handle = &urlsUpdateLock;
    debugLog(DBG_URLS_LOCK, "Configuration::URLs_Lock: BEGIN Lock [%p]", handle);
    // Locking a standard mutex can throw; the false result keeps UrlsLockGuard from unlocking a
    // mutex it never got.
    try {
        urlsUpdateLock.lock();
    } catch (...) {
        debugLog(DBG_URLS_LOCK, "Configuration::URLs_Lock: FAILED, could not get urlsUpdateLock mutex");
        return false;
    }
    debugLog(DBG_URLS_LOCK, "Configuration::URLs_Lock: END Lock [%p]", handle);
    return true;
}

bool Configuration::URLs_Unlock()
{
    const void* handle = &urlsUpdateLock;
    debugLog(DBG_URLS_LOCK, "Configuration::URLs_Unlock: BEGIN Lock [%p]", handle);
    urlsUpdateLock.unlock();
    debugLog(DBG_URLS_LOCK, "Configuration::URLs_Unlock: END Lock [%p]", handle);
    return true;
}

std::string Configuration::dumpConfigLocks() const
{
    return "Config locks locked by...\n"
           "=========================\n"
           "dbUpdateLock.: " +
           dbUpdateLockOwner() + "\n\n";
}

DbLockGuard::DbLockGuard(Configuration& cfg, const char* file, int line) : m_cfg(cfg), m_file(file), m_line(line)
{
    m_cfg.DB_LockDB(file, line);
}

DbLockGuard::~DbLockGuard()
{
    m_cfg.DB_UnlockDB(m_file, m_line);
}

UrlsLockGuard::UrlsLockGuard(Configuration& cfg) : m_cfg(cfg), m_locked(cfg.URLs_Lock()) {}

UrlsLockGuard::~UrlsLockGuard()
{
    if (m_locked)
        m_cfg.URLs_Unlock();
}

// ---- Preferences snapshot ----

std::shared_ptr<const Preferences> Configuration::preferencesSnapshot() const
{
    std::lock_guard<platform::CheckedMutex> lock(m_snapshotMutex);
    return m_snapshot;
}

void Configuration::publishPreferences()
{
    // Pref is copied before the mutex is taken, so the copying does not hold up readers. A worker
    // with the previous snapshot keeps it alive and unchanged through its shared pointer.
    auto copy = std::make_shared<const Preferences>(Pref);
    std::lock_guard<platform::CheckedMutex> lock(m_snapshotMutex);
    m_snapshot = std::move(copy);
}
