/*
 * Passes messages from posting threads to a draining thread through a mutex-guarded queue, either
 * all at once or one at a time with a timed wait. Closing is permanent: it drops what is queued
 * and refuses later posts.
 */
#include "platform/MessageTarget.h"

namespace platform {

bool QueueMessageTarget::post(int message, intptr_t wParam, intptr_t lParam,
                              std::unique_ptr<MessagePayload> payload)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closed)
            return false; // the payload goes with the refused message
        m_queue.push_back({message, wParam, lParam, std::move(payload)});
    }
    // Notifying after the lock is released lets a woken thread take the mutex without waiting for
    // this one.
    m_posted.notify_all();
    return true;
}

std::vector<PostedMessage> QueueMessageTarget::takeAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<PostedMessage> all;
    all.reserve(m_queue.size());
    for (PostedMessage& m : m_queue)
        all.push_back(std::move(m));
    m_queue.clear();
    return all;
}

bool QueueMessageTarget::waitAndTake(PostedMessage& out, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers messages queued before the wait began, as well as spurious wake-ups.
    if (!m_posted.wait_for(lock, timeout, [this] { return !m_queue.empty(); }))
        return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

size_t QueueMessageTarget::size() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_queue.size();
}

void QueueMessageTarget::close()
{
    std::deque<PostedMessage> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_closed = true;
        dropped.swap(m_queue);
    }
    // `dropped` frees the payloads outside the lock.
}

} // namespace platform
