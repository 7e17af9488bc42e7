#include "platform/WorkerThread.h"

namespace platform {

WorkerThread::WorkerThread(Body body, bool startSuspended)
{
    m_thread = std::thread(&WorkerThread::run, this, std::move(body), startSuspended);
}

WorkerThread::~WorkerThread()
{
    stopAndJoin();
}

void WorkerThread::run(Body body, bool startSuspended)
{
    if (!startSuspended || suspend()) {
        try {
            body(*this);
        } catch (...) {
            // A worker never takes the process down with it.
        }
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_finished = true;
}

bool WorkerThread::suspend()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_suspended = true;
    m_wake.wait(lock, [this] { return m_resumePending || m_stop; });
    m_suspended = false;
    m_resumePending = false;
    return !m_stop;
}

bool WorkerThread::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, duration, [this] { return m_stop; });
    return !m_stop;
}

bool WorkerThread::waitFor(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, duration, [this] { return m_resumePending || m_stop; });
    m_resumePending = false;
    return !m_stop;
}

void WorkerThread::resume()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_resumePending = true;
    }
    m_wake.notify_all();
}

void WorkerThread::requestStop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

bool WorkerThread::stopRequested() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stop;
}

bool WorkerThread::isSuspended() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_suspended;
}

bool WorkerThread::finished() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_finished;
}

void WorkerThread::stopAndJoin()
{
    requestStop();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

} // namespace platform
