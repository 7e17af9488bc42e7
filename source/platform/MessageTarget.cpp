#include "platform/MessageTarget.h"

namespace platform {

bool QueueMessageTarget::post(int message, intptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closed)
            return false;
        m_queue.push_back({message, wParam, lParam});
    }
    m_posted.notify_all();
    return true;
}

std::vector<PostedMessage> QueueMessageTarget::takeAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<PostedMessage> all(m_queue.begin(), m_queue.end());
    m_queue.clear();
    return all;
}

bool QueueMessageTarget::waitAndTake(PostedMessage& out, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_posted.wait_for(lock, timeout, [this] { return !m_queue.empty(); }))
        return false;
    out = m_queue.front();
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
    std::lock_guard<std::mutex> guard(m_mutex);
    m_closed = true;
}

} // namespace platform
