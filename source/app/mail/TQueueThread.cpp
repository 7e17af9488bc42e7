/*
 * Drives the mail queue's passes in a loop on one thread, lending each pass this object for its
 * state. An exception ends that pass but not the loop.
 */
#include "app/mail/TQueueThread.h"

#include <chrono>
#include <exception>

#include "app/mail/MailQueue.h"
#include "app/util/DebugLog.h"

TQueueThread::TQueueThread(MailQueue& queue)
    : m_queue(queue), m_thread([this](platform::WorkerThread& self) { Execute(self); })
{
}

TQueueThread::~TQueueThread()
{
    m_thread.stopAndJoin();
}

void TQueueThread::Execute(platform::WorkerThread& self)
{
    while (!m_queue.isShuttingDown() && !self.stopRequested()) {
        // Stays false when the pass throws, so a failure that keeps recurring is retried after the
        // wait below rather than in a tight loop.
        bool handedOver = false;
        try {
            handedOver = m_queue.OnQueueTimer(*this);
        } catch (const std::exception& e) {
            // Every lock of the pass is held by a guard, so all are free again here.
            debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: Caught exception: %s", e.what());
        } catch (...) {
            debugLog(DBG_MAIL_QUEUE, "MailQueue::OnQueueTimer: Caught exception");
        }
        if (!handedOver)
            self.waitFor(std::chrono::milliseconds(500));
    }
}
