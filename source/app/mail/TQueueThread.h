#pragma once
// TQueueThread: the mail queue's polling thread. It runs one pass of MailQueue::OnQueueTimer
// after another: straight on after a pass that handed a mail to the sender, otherwise after a
// wait of 500 ms that a new mail, a finished send, resetRetryWait() or stop() ends at once.
//
// The pass keeps its state in this object's members. `errorTime` may be reset from any thread;
// the other members belong to the thread running the passes.

#include <atomic>
#include <cstdint>

#include "platform/WorkerThread.h"

class MailQueue;

class TQueueThread {
public:
    // Starts the thread at once; `queue` must outlive it.
    explicit TQueueThread(MailQueue& queue);
    // Stops and joins.
    ~TQueueThread();
    TQueueThread(const TQueueThread&) = delete;
    TQueueThread& operator=(const TQueueThread&) = delete;

    // Any thread: ends a wait between passes, so the next pass comes at once.
    void wake() { m_thread.resume(); }
    // Any thread but this one: asks the thread to end, wakes it and waits for it.
    void stopAndJoin() { m_thread.stopAndJoin(); }
    void requestStop() { m_thread.requestStop(); }

    // Monotonic seconds of the last failed standard mail; 0 while no retry wait runs. Setting it
    // to 0 ends the wait.
    std::atomic<int64_t> errorTime{0};
    int consecutiveErrors = 0;        // failed standard mails since the last success or alert
    bool errorAlertShown = false;     // the failure alert was posted at the limit
    bool hourLimitAlertShown = false; // the per-hour alert was posted; nothing handed over since

private:
    void Execute(platform::WorkerThread& self);

    MailQueue& m_queue;
    platform::WorkerThread m_thread; // last: the body uses every member above
};
