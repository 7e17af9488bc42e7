/*
 * Keeps an atomic online flag and reports its changes to one replaceable listener.
 */
#include "platform/OnlineState.h"

namespace platform {

void OnlineState::setListener(std::function<void(bool online)> listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void OnlineState::setOnline(bool online)
{
    // Exchanging in one step means that two threads setting the same new value notify once.
    bool previous = m_online.exchange(online, std::memory_order_acq_rel);
    if (previous == online)
        return;
    std::function<void(bool)> listener;
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        listener = m_listener;
    }
    if (listener)
        listener(online);
}

} // namespace platform
