// One pass of the mail queue's thread: take back the finished mail, then hand over the next.

#include "app/mail/MailQueue.h"

#include <algorithm>

#include "app/messages/MainMessages.h"
#include "app/mail/MailQueueAlerts.h"
#include "app/mail/TMailThread.h"
#include "app/mail/TQueueThread.h"
#include "app/store/Configuration.h"
#include "app/store/Email.h"
#include "app/util/DebugLog.h"

bool MailQueue::OnQueueTimer(TQueueThread& thread)
{
    const std::shared_ptr<const Preferences> prefs = m_config.preferencesSnapshot();

    if (m_kept.load() > 0 && !shutdown) {
        // Independent of the retry wait, which is about the server, not the data file.
        MailQueueLockGuard lock(*this, __FILE__, __LINE__);
        settleKept();
    }

    const int64_t errorTime = thread.errorTime.load();
    if (errorTime != 0) {
        const int64_t waited = m_clock.steady() - errorTime;
        const int delay = prefs->email_delay_before_retrying_after_error;
        if (waited < delay) {
            debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: END - in error state. Retrying in %d seconds",
                     static_cast<int>(delay - waited));
            return false;
        }
        thread.errorTime = 0;
        if (thread.errorAlertShown) {
            thread.errorAlertShown = false;
            thread.consecutiveErrors = 0;
        }
        debugLog(DBG_MAIL_QUEUE,
                 "MailQueue::OnQueueTimer: Was in error state, but retry wait time (%d seconds) has passed. Retrying.",
                 delay);
    }
    if (!m_mailThread) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: Mail thread %d not allocated", 0);
        return false;
    }
    // The record first (a send in progress holds it, so the pass waits for it), then the list.
    MailThreadInfoGuard info(m_info, __FILE__, __LINE__);
    // A send given up at shut-down is not taken back (its row stays), nor is one that a clear()
    // waiting for this lock is about to drop.
    if (shutdown || m_clearing.load() > 0)
        return false;
    MailQueueLockGuard lock(*this, __FILE__, __LINE__);
    if (takeBack(thread, *prefs)) {
        // A failure starts the retry wait now: nothing, the failed mail least of all, is handed
        // over before it has passed.
        return false;
    }
    return handOver(thread, *prefs);
}

bool MailQueue::takeBack(TQueueThread& thread, const Preferences& prefs)
{
    QueuedEmail* done = m_mailThread->completedMail;
    if (!done)
        return false;
    m_mailThread->completedMail = nullptr;
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [done](const auto& e) { return e.get() == done; });
    if (it == m_entries.end())
        return false; // cleared meanwhile
    QueuedEmail& entry = **it;

    if (m_info.mailMissing) {
        // Nothing was sent and nothing is counted. The row is left alone: should it still exist
        // after all, it is sent at the next start.
        debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: Mail %d is no longer stored; dropped", entry.id);
        if (entry.is_test)
            post(testMailAlert(false, m_mailThread->getSessionLog()));
        m_entries.erase(it);
        return false;
    }
    if (entry.is_test) {
        // A test mail is never retried and never counted.
        post(testMailAlert(entry.sent_ok, m_mailThread->getSessionLog()));
        deleteEntry(it);
        return false;
    }
    if (entry.sent_ok) {
        deleteEntry(it);
        thread.consecutiveErrors = 0;
        incMailsSentThisHour();
        return false;
    }
    thread.errorTime = std::max<int64_t>(1, m_clock.steady());
    ++thread.consecutiveErrors;
    if (thread.consecutiveErrors >= prefs.max_number_of_email_send_errors) {
        thread.errorAlertShown = true;
        post(mailAlert("Sending email failed", kMailAlertRed, m_mailThread->getSessionLog()));
    }
    entry.in_progress = false;
    // To the tail: retried without limit, but a mail the server refuses for good does not hold
    // up the mails behind it.
    m_entries.splice(m_entries.end(), m_entries, it);
    return true;
}

void MailQueue::deleteEntry(Entries::iterator it)
{
    const int id = (*it)->id;
    bool deleted = false;
    {
        DbLockGuard dbLock(m_config, __FILE__, __LINE__);
        deleted = m_config.deleteEmail(id);
    }
    if (!deleted) {
        // Its row would send it again at the next start: the entry stays, never to be sent again,
        // until a pass has deleted the row.
        debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: Could not delete mail %d from the database; kept until it can be",
                 id);
        (*it)->delete_pending = true;
        (*it)->in_progress = false;
        countKept();
        return;
    }
    m_entries.erase(it);
}

bool MailQueue::settleKept()
{
    bool settled = true;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        QueuedEmail& entry = **it;
        if (entry.delete_pending) {
            bool deleted = false;
            {
                DbLockGuard dbLock(m_config, __FILE__, __LINE__);
                deleted = m_config.deleteEmail(entry.id);
            }
            if (!deleted) {
                settled = false;
                break; // the data file still takes no writes
            }
            debugLog(DBG_MAIL_QUEUE, "MailQueue::settleKept: Mail %d deleted from the database", entry.id);
            it = m_entries.erase(it);
            continue;
        }
        if (entry.unstored) {
            bool stored = false;
            {
                DbLockGuard dbLock(m_config, __FILE__, __LINE__);
                stored = m_config.DB_insertEmail(entry.unstored.get());
            }
            if (!stored) {
                settled = false;
                break;
            }
            entry.id = entry.unstored->id;
            entry.unstored.reset();
            debugLog(DBG_MAIL_QUEUE, "MailQueue::settleKept: Kept mail stored as mail %d", entry.id);
        }
        ++it;
    }
    countKept();
    return settled && m_kept.load() == 0;
}

void MailQueue::countKept()
{
    int undeleted = 0;
    int unstored = 0;
    for (const auto& e : m_entries) {
        if (e->delete_pending)
            ++undeleted;
        else if (e->unstored != nullptr)
            ++unstored;
    }
    m_undeleted = undeleted;
    m_kept = undeleted + unstored;
}

bool MailQueue::handOver(TQueueThread& thread, const Preferences& prefs)
{
    if (std::any_of(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->delete_pending; })) {
        // The data file has not taken the last sent mail's delete: it would not take this one's.
        debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: A sent mail waits for its delete; nothing is sent");
        return false;
    }
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [](const auto& e) { return !e->in_progress && !e->unstored; });
    if (it == m_entries.end()) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: Mail thread is idle - no mails to handle");
        m_mailThread->currentlyIdle();
        return false;
    }
    QueuedEmail& entry = **it;
    if (!entry.is_test &&
        m_clock.now() < m_timeStarted + static_cast<int64_t>(prefs.email_send_delay_after_startup) * 60) {
        debugLog(DBG_SCHEDULING, "MailQueue::onQueueTimer: Waiting. Pref.EmailSendDelayAfterStartup=%lu",
                 static_cast<unsigned long>(prefs.email_send_delay_after_startup));
        return false;
    }
    if (isMaxMailsSentThisHour()) {
        if (!thread.hourLimitAlertShown) {
            thread.hourLimitAlertShown = true;
            post(hourLimitAlert(prefs.max_emails_per_hour));
        }
        return false;
    }
    bool writable = false;
    {
        // Sent only when the data file takes a write: one that could not record the send would
        // have the mail sent again at the next start.
        DbLockGuard dbLock(m_config, __FILE__, __LINE__);
        writable = m_config.DB_rewriteEmail(entry.id);
    }
    if (!writable) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: The database takes no writes; mail %d waits", entry.id);
        return false;
    }
    if (!m_mailThread->handleMail(&entry))
        return false;
    entry.in_progress = true;
    thread.hourLimitAlertShown = false;
    return true;
}

void MailQueue::incMailsSentThisHour()
{
    sentPerMinute.count(m_clock.steady() / 60);
}

bool MailQueue::isMaxMailsSentThisHour()
{
    const int limit = m_config.preferencesSnapshot()->max_emails_per_hour;
    if (sentPerMinute.sumLastHour(m_clock.steady() / 60) < limit)
        return false;
    debugLog(DBG_MAIL_QUEUE, "MailQueue::isMaxMailsSentThisHour: Maximum number of mails sent per hour (%d) reached",
             limit);
    return true;
}
