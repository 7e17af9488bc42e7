#pragma once
// TMailThread: the mail sender thread. It takes the entry the mail queue hands over through the
// shared MailThreadInfo, loads the message from `email_queue`, sends it with its own Mailer,
// writes the outcome into the record and the entry, and hands the entry back through
// `completedMail` for the queue's next pass. While no mail waits it lets the Mailer close an SMTP
// session that has lasted too long or carried too many mails.
//
// The thread starts in the constructor and ends when the record's `shutdown` is set (a send in
// progress then gives up at once) or stop() is called; the destructor stops it and joins it.
//
// Threads: handleMail, currentlyIdle and getSessionLog are called by the queue's thread; the
// Mailer is made and used on the sender thread only. Lock order as MailThreadInfo says; the
// sender takes dbUpdateLock inside the record's lock and never takes the queue's lock.

#include <functional>
#include <memory>
#include <string>

#include "app/mail/Mailer.h"
#include "platform/WorkerThread.h"

class Configuration;
class MailThreadInfo;
class QueuedEmail;

class TMailThread {
public:
    // `info` and `config` must outlive the thread. `mailDone` (may be empty) is called on the
    // sender thread, outside the record's lock, after each mail it hands back. `environment` is
    // the Mailer's; its cancel callback is replaced by the record's `shutdown` flag, and an empty
    // sleep by one that ends at stop().
    TMailThread(MailThreadInfo& info, Configuration& config, Mailer::Environment environment,
                std::function<void()> mailDone);
    ~TMailThread();
    TMailThread(const TMailThread&) = delete;
    TMailThread& operator=(const TMailThread&) = delete;

    // Hands `entry` to the sender; false when the previous one is still pending. Takes the
    // record's lock.
    bool handleMail(QueuedEmail* entry);
    // The queue found nothing to hand over (log only).
    void currentlyIdle();
    // A copy of the last send's transcript, read under the record's lock.
    std::string getSessionLog();

    // Asks the thread to end and wakes it; join() waits for it. Never from the thread itself.
    void stop();
    void join();

    // The entry finished last, until the queue takes it back; guarded by the record's lock.
    QueuedEmail* completedMail = nullptr;

private:
    void Execute(platform::WorkerThread& self);
    void handleIdleState();
    void SendMail();

    MailThreadInfo& m_info;
    Configuration& m_config;
    Mailer::Environment m_environment;
    std::function<void()> m_mailDone;
    std::unique_ptr<Mailer> m_mailer; // sender thread only
    platform::WorkerThread m_thread;  // last: the body uses every member above
};
