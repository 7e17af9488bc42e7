#pragma once
// MailThreadInfo: the record the mail queue's thread and the mail sender thread share. The queue
// hands the sender one entry at a time through `queuedMail`; the sender writes the outcome here
// and hands the entry back through its `completedMail`.
//
// Threads: every member except `shutdown` is guarded by the record's lock, which the sender holds
// for a whole turn (loading and sending a mail included) and which is re-entrant for its holder.
// Lock order: this lock, then the queue's Mutex_Queue, then dbUpdateLock.

#include <atomic>
#include <string>

#include "platform/RecursiveTimedLock.h"

class QueuedEmail;

class MailThreadInfo {
public:
    MailThreadInfo();
    MailThreadInfo(const MailThreadInfo&) = delete;
    MailThreadInfo& operator=(const MailThreadInfo&) = delete;

    // Resets the hand-over: no queued mail, no result. `shutdown` is left as it is, so a
    // hand-over racing with the shut-down cannot undo it. Caller holds the lock.
    void init();

    // Take and release the lock (waiting as long as it takes), logging the caller's place. Both
    // always return true.
    bool lock(const char* file, int line);
    bool unlock(const char* file, int line);
    // "<file>:<line>, thread: <id>" of the holder, "No-one" while free. Any thread.
    std::string holder() const { return m_lock.holder(); }

    QueuedEmail* queuedMail = nullptr; // handed to the sender, not yet finished; not owned
    bool resultOK = false;             // outcome of the last send
    bool mailMissing = false;          // the last mail's row had gone: nothing was sent
    std::string resultText;            // the mailer's transcript of the last send

    // Set once at shut-down: the sender ends before its next turn and a send in progress gives
    // up. Read without the lock.
    std::atomic<bool> shutdown{false};

private:
    platform::RecursiveTimedLock m_lock;
};

// Holds the record's lock for a scope.
class MailThreadInfoGuard {
public:
    MailThreadInfoGuard(MailThreadInfo& info, const char* file, int line) : m_info(info), m_file(file), m_line(line)
    {
        m_info.lock(m_file, m_line);
    }
    ~MailThreadInfoGuard() { m_info.unlock(m_file, m_line); }
    MailThreadInfoGuard(const MailThreadInfoGuard&) = delete;
    MailThreadInfoGuard& operator=(const MailThreadInfoGuard&) = delete;

private:
    MailThreadInfo& m_info;
    const char* m_file;
    int m_line;
};
