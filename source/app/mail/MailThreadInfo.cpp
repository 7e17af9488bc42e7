/*
 * Clears the hand-over record and brackets its lock with log lines, so that a thread stuck waiting
 * shows a BEGIN without its END.
 */
#include "app/mail/MailThreadInfo.h"

#include "app/util/DebugLog.h"

MailThreadInfo::MailThreadInfo()
{
    init();
}

void MailThreadInfo::init()
{
    queuedMail = nullptr;
    resultOK = false;
    mailMissing = false;
    resultText.clear();
}

// The record's lock logs under the category of the worker records' locks.
bool MailThreadInfo::lock(const char* file, int line)
{
    debugLog(DBG_CHECK_QUEUE_LOCK, "MailThreadInfo::lock: BEGIN (%s:%d)", file, line);
    m_lock.lock(file, line);
    debugLog(DBG_CHECK_QUEUE_LOCK, "MailThreadInfo::lock: END (%s:%d)", file, line);
    return true;
}

bool MailThreadInfo::unlock(const char* file, int line)
{
    debugLog(DBG_CHECK_QUEUE_LOCK, "MailThreadInfo::unlock: BEGIN (%s:%d)", file, line);
    // Releasing takes no place, so here `file` and `line` serve the log alone.
    m_lock.unlock();
    debugLog(DBG_CHECK_QUEUE_LOCK, "MailThreadInfo::unlock: END (%s:%d)", file, line);
    return true;
}
