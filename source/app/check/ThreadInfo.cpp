/*
 * Resets a worker's record between sites and guards it with a mutex that also holds back message
 * boxes. init relies on its caller's lock, while action and setAction take the lock themselves, so
 * a thread already holding it must not call them.
 */
#include "app/check/ThreadInfo.h"

#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

ThreadInfo::ThreadInfo(int threadNum)
    : threadNum(threadNum)
{
}

void ThreadInfo::init()
{
    sitecopy.reset();
    parent_sitecopy.reset();
    handedOut.reset();
    newLinks.reset();
    sharedSite = nullptr;
    sharedSiteUrl.clear();
    analysisGeneration = 0;
    done = false;
    cancel = false;
    shutdown = false;
    viewedAfterNotify = false;
    savePreferences = false;
    installationId = 0;
    updateLastDownloaded = false;
    pageTexts = PageTextFlags::All;
    statusText.clear();
    redirectedURL.clear();
    // Assigned directly: the caller holds the lock, and setAction would request it again.
    actionText = "Idle";
}

bool ThreadInfo::lock(const char* file, int line)
{
    // sitecopy is read before the lock only for this line, and only while its category is on.
    if (debugLogMask() & DBG_CHECK_QUEUE_LOCK)
        debugLog(DBG_CHECK_QUEUE_LOCK, "ThreadInfo::lock: BEGIN (%s:%d). sitecopy=%p threadNum=%d", file, line,
                 static_cast<const void*>(sitecopy.get()), threadNum);
    m_mutex.lock(file, line);
    holdMessageBoxes();
    debugLog(DBG_CHECK_QUEUE_LOCK, "ThreadInfo::lock: END (%s:%d)", file, line);
    return true;
}

bool ThreadInfo::unlock(const char* file, int line)
{
    (void)file;
    (void)line;
    m_mutex.unlock();
    // Comes after the unlock, since a box's event loop can run handlers that need this record.
    releaseMessageBoxes();
    return true;
}

std::string ThreadInfo::action()
{
    ThreadInfoLock guard(*this, __FILE__, __LINE__);
    // The returned copy is built before the guard unlocks, so no setAction can change the text
    // midway.
    return actionText;
}

void ThreadInfo::setAction(const std::string& text)
{
    ThreadInfoLock guard(*this, __FILE__, __LINE__);
    actionText = text;
}
