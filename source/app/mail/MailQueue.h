#pragma once
// MailQueue: the notification mails waiting to be sent, and the pacing of their sending.
//
// Each mail is stored twice: as a row of `email_queue` (the whole message) and as a small
// in-memory entry (id and state). A polling thread (TQueueThread) runs one pass after another:
// it takes back the mail the sender thread (TMailThread) finished, deletes a sent mail from the
// list and the table, waits before retrying after a failure, and hands the next mail to the
// sender when the start-up delay and the per-hour limit allow. Test mails go first, skip the
// start-up delay and are never retried. Results reach the user as MAIL_QUEUE_POPUP alerts
// posted to the main window (a PopupPrefs payload, wParam 0); boxes go through the installed
// MessageSink.
//
// A mail whose row cannot be stored (a full disk) is kept whole in its entry and counts as
// queued; each pass tries to store it again, and it is sent only once stored. A mail is handed
// to the sender only when the data file takes a write, and a sent mail whose row cannot be
// deleted stays in the list (nothing else is sent meanwhile) until a pass deletes it: a mail
// the data file cannot record as sent would go out again at the next start. Emptying the queue
// treats the rows it cannot delete the same way.
//
// One MailQueue exists; the main window creates it at start-up, calls loadStoredMails() and, at
// shut-down, stop(true). The destructor stops and joins both threads before the entries go.
//
// Threads: addMail may be called from any thread (check workers, the user-interface thread);
// loadStoredMails, clear, stop and resetRetryWait from the user-interface thread. Lock order,
// everywhere: the MailThreadInfo lock, then Mutex_Queue, then dbUpdateLock. So no caller may hold
// dbUpdateLock while it calls addMail, loadStoredMails or clear: the queue's pass and the sender
// take dbUpdateLock while they hold the queue's locks.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "app/mail/MailThreadInfo.h"
#include "app/mail/Mailer.h"
#include "app/mail/SentPerMinute.h"
#include "platform/RecursiveTimedLock.h"

class Configuration;
class Email;
class Preferences;
class QueuedEmail;
class TMailThread;
class TQueueThread;
struct PopupPrefs;

namespace platform {
class MessageTarget;
}

class MailQueue {
public:
    // The two clocks the queue reads; any thread may call them.
    struct Clock {
        // Seconds since 1970: compared with `time_started` for the start-up delay.
        std::function<int64_t()> now;
        // Seconds of a monotonic clock: the retry wait and the minutes of the per-hour count.
        std::function<int64_t()> steady;
    };
    // std::time and std::chrono::steady_clock.
    static Clock systemClock();

    // Starts both threads (when a thread cannot be started, a warning box says so and the queue
    // stores mails without sending them). `config` (its preferences snapshot and the e-mail table) and
    // `mainWindow` must outlive the queue. `time_started` is the program's start (seconds since
    // 1970). `mailerEnvironment` is handed to the sender's Mailer (the defaults read `config`;
    // its cancel callback is always the queue's shut-down).
    MailQueue(Configuration& config, platform::MessageTarget& mainWindow, int64_t time_started,
              Clock clock = systemClock(), Mailer::Environment mailerEnvironment = {});
    // stop(true), then frees the entries.
    ~MailQueue();
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Stores `email` in `email_queue` (setting its `id`) and queues it. When the row cannot be
    // stored, a copy of the mail is queued instead (its `id` stays as it was) and stored by a
    // later pass. False when the queue is stopping (stop() has been called: nothing is stored),
    // when the list already holds max_emails_in_queue mails (the first refusal since the last
    // accepted mail posts "Mail queue full") or when no entry can be made. The caller keeps the
    // Email.
    bool addMail(Email* email);
    // Queues the stored row `id`: a test mail at the head (the latest test mail first), any other
    // at the tail. `prefs` (may be null) is copied. False only when no entry can be made.
    bool addMail(int id, bool isTest, const Preferences* prefs);

    // Start-up: queues every row of `email_queue` in id order as a standard mail. The ids are
    // read under dbUpdateLock, which is released before they are queued. False after a database
    // error (box shown).
    bool loadStoredMails();

    // Drops every queued mail: waits for a send in progress to end (the finished send is not
    // taken back: no alert, not counted), then deletes the rows of exactly the queued entries.
    // A row that cannot be deleted keeps its entry, never to be sent, until a pass (or the end)
    // deletes it, as for a sent mail. False when some row could not be deleted yet.
    bool clear();

    // Ends the queue thread; with `stopSender` also the sender, aborting an SMTP transfer in
    // progress (its mail stays in `email_queue`). Joins the threads it ends. Safe to call again.
    void stop(bool stopSender);

    // What only memory holds of the queue.
    struct KeptMails {
        int unstored = 0;  // mails whose rows could not be stored: lost at the end
        int undeleted = 0; // rows of sent or emptied mails not deleted yet: sent at the next start
        bool none() const { return unstored == 0 && undeleted == 0; }
    };
    // The end, after stop(): stores the mails kept in memory and deletes the rows of sent and
    // emptied mails that could not be deleted yet. Returns what is still left undone (none():
    // the data file holds the queue as it is). Waits at most a few seconds for the list; when it
    // cannot have it, tells from the counts of kept entries.
    KeptMails saveKeptMails();

    // The first step of stop() on its own, which never waits: from now on addMail stores
    // nothing. The shut-down calls it before the stop that joins runs elsewhere. Any thread.
    void refuseNewMails() { shutdown = true; }

    // Ends a running retry wait (the preferences were saved, or a test mail is queued).
    void resetRetryWait();

    // ---- Used by the queue's own threads and by tests ----
    bool isShuttingDown() const { return shutdown.load(); }
    // One pass; true when it handed a mail to the sender. Queue thread.
    bool OnQueueTimer(TQueueThread& thread);
    // The per-hour count (queue thread).
    void incMailsSentThisHour();
    bool isMaxMailsSentThisHour();
    // Take and release Mutex_Queue, logging the caller's place; always true.
    bool LockQueue(const char* file, int line);
    bool UnlockQueue(const char* file, int line);
    // Entries in the list (Mutex_Queue taken here).
    int size();

private:
    using Entries = std::list<std::unique_ptr<QueuedEmail>>;

    // Takes back the mail the sender finished; true when its failure started a retry wait.
    bool takeBack(TQueueThread& thread, const Preferences& prefs);
    bool handOver(TQueueThread& thread, const Preferences& prefs);
    // Deletes the row of `entry` and removes it from the list; when the delete fails, the entry
    // stays, marked delete_pending. Caller holds Mutex_Queue.
    void deleteEntry(Entries::iterator entry);
    // Stores the kept mails and deletes the rows of sent ones, in list order, up to the first
    // write that fails; true when none is left. Caller holds Mutex_Queue.
    bool settleKept();
    // Entries that only memory holds (unstored or delete_pending); caller holds Mutex_Queue.
    void countKept();
    // From the counts; read without the list only when it cannot be had.
    KeptMails keptMails() const
    {
        const int undeleted = m_undeleted.load();
        return {std::max(0, m_kept.load() - undeleted), undeleted};
    }
    void post(std::unique_ptr<PopupPrefs> alert);

    Configuration& m_config;
    platform::MessageTarget& m_mainWindow;
    const int64_t m_timeStarted;
    Clock m_clock;
    Mailer::Environment m_mailerEnvironment;

    platform::RecursiveTimedLock Mutex_Queue;
    Entries m_entries;                          // guarded by Mutex_Queue
    SentPerMinute sentPerMinute;                // queue thread only
    std::atomic<bool> queueFullAlertShown{false};
    std::atomic<int> m_kept{0};                 // written under Mutex_Queue (countKept)
    std::atomic<int> m_undeleted{0};            // of them delete_pending; likewise
    std::atomic<bool> shutdown{false};
    // clear() calls under way: a pass that gets the record's lock first leaves it to them, so the
    // send clear() waited for is never taken back.
    std::atomic<int> m_clearing{0};

    MailThreadInfo m_info;
    // The threads go before everything above (declared last, joined in stop()).
    std::unique_ptr<TMailThread> m_mailThread;
    std::unique_ptr<TQueueThread> queueThread;
};

// Holds Mutex_Queue for a scope.
class MailQueueLockGuard {
public:
    MailQueueLockGuard(MailQueue& queue, const char* file, int line) : m_queue(queue), m_file(file), m_line(line)
    {
        m_queue.LockQueue(m_file, m_line);
    }
    ~MailQueueLockGuard() { m_queue.UnlockQueue(m_file, m_line); }
    MailQueueLockGuard(const MailQueueLockGuard&) = delete;
    MailQueueLockGuard& operator=(const MailQueueLockGuard&) = delete;

private:
    MailQueue& m_queue;
    const char* m_file;
    int m_line;
};
