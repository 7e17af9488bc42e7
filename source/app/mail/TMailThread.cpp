/*
 * Runs a sender thread that takes turns between sending a pending mail and idle upkeep of the mail
 * session. The queue's thread puts an entry in the shared record and wakes the sender; Execute
 * finds it, and SendMail loads it, sends it and passes it back with its outcome. A non-null
 * queuedMail marks the sender as busy, and the record's lock is held through the whole send.
 */
#include "app/mail/TMailThread.h"

#include <chrono>
#include <exception>

#include "app/mail/MailThreadInfo.h"
#include "app/store/Configuration.h"
#include "app/store/Email.h"
#include "app/util/DebugLog.h"

namespace {

// Shown as the details of a test mail whose row has gone.
const char* const kMailNotLoaded = "Mail could not be loaded from the mail queue.";

} // namespace

TMailThread::TMailThread(MailThreadInfo& info, Configuration& config, Mailer::Environment environment,
                         std::function<void()> mailDone)
    : m_info(info),
      m_config(config),
      m_environment(std::move(environment)),
      m_mailDone(std::move(mailDone)),
      m_thread([this](platform::WorkerThread& self) { Execute(self); }, true)
{
    // A callback from the caller is kept. The default takes a fresh preferences snapshot per call,
    // so later changes are seen; without a snapshot it yields default settings.
    if (!m_environment.configuration) {
        m_environment.configuration = [&config] {
            std::shared_ptr<const Preferences> prefs = config.preferencesSnapshot();
            return prefs ? mailerSettingsFrom(*prefs) : MailerSettings{};
        };
    }
    if (!m_environment.sleep)
        m_environment.sleep = [this](int ms) { m_thread.sleepFor(std::chrono::milliseconds(ms)); };
    // Replaced in every case; it also turns true after stop(), so ending this thread alone cancels
    // just as a shutdown does.
    m_environment.cancelled = [this] { return m_info.shutdown.load() || m_thread.stopRequested(); };
    debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::TMailThread: Allocated thread at %p", static_cast<void*>(this));
    // Started suspended so that the environment is complete before the body reads it.
    m_thread.resume();
}

TMailThread::~TMailThread()
{
    stop();
    join();
    debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::~TMailThread: Deallocating thread");
}

void TMailThread::stop()
{
    m_thread.requestStop();
}

void TMailThread::join()
{
    // Asks for the end as well, so join() without an earlier stop() does not wait on a thread that
    // goes on polling.
    m_thread.stopAndJoin();
}

bool TMailThread::handleMail(QueuedEmail* entry)
{
    {
        MailThreadInfoGuard guard(m_info, __FILE__, __LINE__);
        // The raw pointer stays here until SendMail clears it, so the entry must live until it
        // comes back through completedMail.
        if (m_info.queuedMail)
            return false;
        m_info.init();
        m_info.queuedMail = entry;
    }
    // Cuts short the sender's 500 ms wait, and comes after the guard's scope so that the woken
    // thread does not meet a lock still held here.
    m_thread.resume();
    return true;
}

void TMailThread::currentlyIdle()
{
    debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::currentlyIdle: BEGIN");
}

std::string TMailThread::getSessionLog()
{
    MailThreadInfoGuard guard(m_info, __FILE__, __LINE__);
    return m_info.resultText;
}

void TMailThread::handleIdleState()
{
    if (m_mailer)
        m_mailer->idle();
}

void TMailThread::Execute(platform::WorkerThread& self)
{
    debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::Execute: BEGIN");
    for (;;) {
        // Checked before looking for work: an entry still pending at shutdown is not sent and
        // stays in queuedMail.
        const bool shutdown = m_info.shutdown.load();
        const bool terminated = self.stopRequested();
        if (shutdown || terminated) {
            debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::Execute: Ending thread. shutdown=%s, Terminated=%s",
                     shutdown ? "yes" : "no", terminated ? "yes" : "no");
            return;
        }
        debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::Execute: Loop ...");
        bool sent = false;
        try {
            MailThreadInfoGuard guard(m_info, __FILE__, __LINE__);
            if (m_info.queuedMail) {
                debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::Execute: Mail pending, handle it");
                SendMail();
                // True for a failed mail too, since SendMail catches its own errors; it stays
                // false when an idle step throws, so the loop then waits instead of spinning.
                sent = true;
            } else {
                debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::Execute: No pending mails");
                handleIdleState();
            }
            debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::Execute: Work done for now");
        } catch (...) {
            // An idle step that throws must not end the sender; the next turn tries again.
            debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::Execute: Caught exception");
        }
        if (sent) {
            if (m_mailDone)
                m_mailDone();
        } else if (!self.waitFor(std::chrono::milliseconds(500))) {
            // Stopping: the check at the top of the loop logs and ends.
        }
    }
}

void TMailThread::SendMail()
{
    QueuedEmail* entry = m_info.queuedMail;
    if (!entry) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::SendMail: [%p (%4d)] END - No queuedMail",
                 static_cast<void*>(this), __LINE__);
        return;
    }
    m_info.resultOK = false;
    m_info.mailMissing = false;
    m_info.resultText.clear();
    try {
        Email email(*entry);
        bool loaded = false;
        {
            // Only the load needs the database lock; this scope frees it before the slow SMTP
            // exchange.
            DbLockGuard dbLock(m_config, __FILE__, __LINE__);
            loaded = m_config.DB_loadEmail(&email);
        }
        if (!loaded) {
            debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::SendMail: [%p (%4d)] Could NOT load it!",
                     static_cast<void*>(this), __LINE__);
            m_info.mailMissing = true;
            m_info.resultText = kMailNotLoaded;
        } else {
            if (!m_mailer)
                m_mailer = std::make_unique<Mailer>(m_environment);
            m_info.resultOK = m_mailer->sendMail(email);
            m_info.resultText = m_mailer->transcript();
            debugLog(DBG_MAIL_QUEUE, m_info.resultOK ? "MailQueue::TMailThread::SendMail: [%p (%4d)] Mail sent OK"
                                                     : "MailQueue::TMailThread::SendMail: [%p (%4d)] Error sending email",
                     static_cast<void*>(this), __LINE__);
        }
    } catch (...) {
        debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::SendMail: [%p (%4d)] Caught exception",
                 static_cast<void*>(this), __LINE__);
        // Matters when the throw comes after resultOK was set: if sendMail returned true and
        // copying the transcript threw, the entry counts as failed.
        m_info.resultOK = false;
    }
    // Sent, failed, missing and throwing mails all arrive here, so the entry is handed back each
    // time; clearing queuedMail lets handleMail accept the next.
    entry->sent_ok = m_info.resultOK;
    completedMail = entry;
    m_info.queuedMail = nullptr;
    debugLog(DBG_MAIL_QUEUE, "MailQueue::TMailThread::SendMail: [%p (%4d)] END", static_cast<void*>(this), __LINE__);
}
