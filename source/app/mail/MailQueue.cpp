#include "app/mail/MailQueue.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <vector>

#include "app/messages/MainMessages.h"
#include "app/mail/MailQueueAlerts.h"
#include "app/mail/TMailThread.h"
#include "app/mail/TQueueThread.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/Email.h"
#include "app/store/PreferencesCopy.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "platform/MessageTarget.h"

MailQueue::Clock MailQueue::systemClock()
{
    return {[] { return static_cast<int64_t>(std::time(nullptr)); },
            [] {
                return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
            }};
}

MailQueue::MailQueue(Configuration& config, platform::MessageTarget& mainWindow, int64_t time_started, Clock clock,
                     Mailer::Environment mailerEnvironment)
    : m_config(config),
      m_mainWindow(mainWindow),
      m_timeStarted(time_started),
      m_clock(std::move(clock)),
      m_mailerEnvironment(std::move(mailerEnvironment))
{
    if (!m_clock.now || !m_clock.steady)
        m_clock = systemClock();
    try {
        m_mailThread = std::make_unique<TMailThread>(m_info, m_config, m_mailerEnvironment, [this] {
            if (queueThread)
                queueThread->wake();
        });
    } catch (const std::exception& e) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::MailQueue: Could not start TMailThread: %s", e.what());
        showWarning("Could not allocate memory for mail sender thread. Please free some resources and restart Harrowick");
        return;
    }
    try {
        queueThread = std::make_unique<TQueueThread>(*this);
    } catch (const std::exception& e) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::MailQueue: Could not start TQueueThread: %s", e.what());
        showWarning("Could not allocate memory for mail queue thread. Please free some resources and restart Harrowick");
    }
}

MailQueue::~MailQueue()
{
    stop(true);
    // Both threads have ended; nothing points into the list any more.
    m_mailThread.reset();
    queueThread.reset();
}

void MailQueue::stop(bool stopSender)
{
    debugLog(DBG_MAIL_QUEUE, "MailQueue::stop: BEGIN (stop sender: %s)", stopSender ? "yes" : "no");
    shutdown = true;
    if (stopSender) {
        // Set before any join: a send in progress sees it and gives up, which frees the record's
        // lock that the queue's pass may be waiting for.
        m_info.shutdown = true;
        if (m_mailThread)
            m_mailThread->stop();
    }
    if (queueThread)
        queueThread->stopAndJoin();
    if (stopSender && m_mailThread)
        m_mailThread->join();
    debugLog(DBG_MAIL_QUEUE, "MailQueue::stop: END");
}

void MailQueue::resetRetryWait()
{
    if (!queueThread)
        return;
    queueThread->errorTime = 0;
    queueThread->wake();
}

bool MailQueue::LockQueue(const char* file, int line)
{
    debugLog(DBG_MAIL_QUEUE_LOCK, "MailQueue::LockQueue: BEGIN Lock [%p] (%s:%d)", static_cast<void*>(&Mutex_Queue),
             file, line);
    Mutex_Queue.lock(file, line);
    debugLog(DBG_MAIL_QUEUE_LOCK, "MailQueue::LockQueue: END Lock [%p] (%s:%d)", static_cast<void*>(&Mutex_Queue),
             file, line);
    return true;
}

bool MailQueue::UnlockQueue(const char* file, int line)
{
    debugLog(DBG_MAIL_QUEUE_LOCK, "MailQueue::UnlockQueue: BEGIN Lock [%p] (%s:%d)", static_cast<void*>(&Mutex_Queue),
             file, line);
    Mutex_Queue.unlock();
    debugLog(DBG_MAIL_QUEUE_LOCK, "MailQueue::UnlockQueue: END Lock [%p] (%s:%d)", static_cast<void*>(&Mutex_Queue),
             file, line);
    return true;
}

int MailQueue::size()
{
    MailQueueLockGuard lock(*this, __FILE__, __LINE__);
    return static_cast<int>(m_entries.size());
}

void MailQueue::post(std::unique_ptr<PopupPrefs> alert)
{
    if (!m_mainWindow.post(MAIL_QUEUE_POPUP, 0, 0, std::move(alert)))
        debugLog(DBG_MAIL_QUEUE, "MailQueue::post: the main window is gone; alert dropped");
}

bool MailQueue::addMail(Email* email)
{
    debugLog(DBG_MAIL_QUEUE, "MailQueue::addMail: BEGIN");
    if (!email)
        return false;
    if (shutdown) {
        // A check that ends during the shut-down: a mail stored now would go at the next start,
        // after its check's result had been taken in without it.
        debugLog(DBG_MAIL_QUEUE, "MailQueue::addMail: END - the queue is stopping; mail not stored");
        return false;
    }
    const std::shared_ptr<const Preferences> prefs = m_config.preferencesSnapshot();
    bool full = false;
    {
        MailQueueLockGuard lock(*this, __FILE__, __LINE__);
        // Test mails and the mail in progress count too.
        full = static_cast<int64_t>(m_entries.size()) >= prefs->max_emails_in_queue;
    }
    if (full) {
        if (!queueFullAlertShown.exchange(true))
            post(mailQueueFullAlert(prefs->max_emails_in_queue));
        debugLog(DBG_MAIL_QUEUE, "MailQueue::addMail: END - Maximum mails in queue reached or max mails sent in this hour");
        return false;
    }
    queueFullAlertShown = false;
    bool stored = false;
    {
        // Mutex_Queue is free here: a pass may hold it while it waits for dbUpdateLock.
        DbLockGuard dbLock(m_config, __FILE__, __LINE__);
        try {
            stored = m_config.DB_insertEmail(email);
        } catch (...) {
            stored = false;
        }
    }
    if (stored)
        return addMail(email->id, email->is_test, email->prefs.get());
    // Like a check result that could not be written, the mail waits in memory: a pass stores it
    // once the data file takes it again, and only then is it sent.
    try {
        auto entry = std::make_unique<QueuedEmail>();
        entry->is_test = email->is_test;
        entry->prefs = clonePreferences(email->prefs.get());
        entry->unstored = std::make_unique<Email>(*email);
        entry->unstored->id = 0;
        MailQueueLockGuard lock(*this, __FILE__, __LINE__);
        if (email->is_test)
            m_entries.push_front(std::move(entry));
        else
            m_entries.push_back(std::move(entry));
        countKept();
    } catch (const std::bad_alloc&) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::addMail: END - Database insert failed, and no memory to keep the mail");
        return false;
    }
    debugLog(DBG_MAIL_QUEUE, "MailQueue::addMail: END - Database insert failed; the mail is kept until it can be stored");
    if (queueThread)
        queueThread->wake();
    return true;
}

bool MailQueue::addMail(int id, bool isTest, const Preferences* prefs)
{
    try {
        auto entry = std::make_unique<QueuedEmail>();
        entry->id = id;
        entry->is_test = isTest;
        entry->prefs = clonePreferences(prefs);
        MailQueueLockGuard lock(*this, __FILE__, __LINE__);
        if (isTest)
            m_entries.push_front(std::move(entry));
        else
            m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::addMail: Error allocating memory for QueuedEmail");
        showWarning("Could not allocate memory for mail queue entry. Please free some resources and restart Harrowick");
        return false;
    }
    debugLog(DBG_MAIL_QUEUE, "MailQueue::addMail: END - queued mail %d%s", id, isTest ? " (test)" : "");
    if (queueThread)
        queueThread->wake();
    return true;
}

bool MailQueue::loadStoredMails()
{
    debugLog(DBG_MAIL_QUEUE, "MailQueue::loadStoredMails: BEGIN");
    std::vector<int> ids;
    bool ok = true;
    {
        // The ids are only collected under dbUpdateLock: queueing them takes Mutex_Queue, which
        // comes before dbUpdateLock in the lock order.
        DbLockGuard dbLock(m_config, __FILE__, __LINE__);
        try {
            ok = m_config.DB_loadAllEmails([&ids](int id) { ids.push_back(id); });
        } catch (CppSQLite3Exception& e) {
            debugLog(DBG_MAIL_QUEUE, "MailQueue::loadStoredMails: %d - %s", e.errorCode(), e.errorMessage());
            showWarning("Error loading emails.\n\n%d - %s", e.errorCode(), e.errorMessage());
            ok = false;
        } catch (const std::exception& e) {
            debugLog(DBG_MAIL_QUEUE, "MailQueue::loadStoredMails: %s", e.what());
            ok = false;
        }
    }
    std::sort(ids.begin(), ids.end());
    for (int id : ids)
        addMail(id, false, nullptr);
    debugLog(DBG_MAIL_QUEUE, "MailQueue::loadStoredMails: END - %zu mails queued", ids.size());
    return ok;
}

bool MailQueue::clear()
{
    debugLog(DBG_MAIL_QUEUE, "MailQueue::clear: BEGIN");
    // A send in progress holds the record's lock: wait for it to end. The queue's pass may be
    // waiting for that lock too; the flag makes it stand aside.
    struct ClearingMark {
        std::atomic<int>& count;
        explicit ClearingMark(std::atomic<int>& c) : count(c) { ++count; }
        ~ClearingMark() { --count; }
    } mark(m_clearing);
    MailThreadInfoGuard info(m_info, __FILE__, __LINE__);
    MailQueueLockGuard lock(*this, __FILE__, __LINE__);
    m_info.queuedMail = nullptr;
    if (m_mailThread)
        m_mailThread->completedMail = nullptr;
    const size_t count = m_entries.size();
    // A mail only memory holds has no row. Every other one stays, never to be sent, until its
    // row is gone: a row left behind would send it at the next start. Only these rows go: a
    // mail stored meanwhile by someone else keeps its row.
    m_entries.remove_if([](const auto& entry) { return entry->unstored != nullptr; });
    for (const auto& entry : m_entries) {
        entry->delete_pending = true;
        entry->in_progress = false;
        entry->prefs.reset();
    }
    // The lock order allows dbUpdateLock here, as the pass takes it for its own deletes.
    const bool deleted = settleKept();
    if (queueThread)
        queueThread->wake();
    if (!deleted) {
        debugLog(DBG_MAIL_QUEUE,
                 "MailQueue::clear: END - %d mails could not be deleted from the database; kept until they can be",
                 m_undeleted.load());
        return false;
    }
    debugLog(DBG_MAIL_QUEUE, "MailQueue::clear: END - %zu mails removed", count);
    return true;
}

MailQueue::KeptMails MailQueue::saveKeptMails()
{
    // The threads have been stopped; one stuck in a pass may still hold the list.
    if (!Mutex_Queue.tryLockFor(std::chrono::seconds(2), __FILE__, __LINE__)) {
        const KeptMails kept = keptMails();
        debugLog(DBG_MAIL_QUEUE, "MailQueue::saveKeptMails: the list is busy; %d mails kept in memory, %d rows not deleted",
                 kept.unstored, kept.undeleted);
        return kept;
    }
    settleKept();
    const KeptMails kept = keptMails();
    Mutex_Queue.unlock();
    if (!kept.none())
        debugLog(DBG_MAIL_QUEUE, "MailQueue::saveKeptMails: %d mails could not be stored, %d rows could not be deleted",
                 kept.unstored, kept.undeleted);
    return kept;
}
