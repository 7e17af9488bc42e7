#include "platform/Timer.h"

namespace platform {

void ManualTimer::start()
{
    m_active = true;
    m_elapsed = 0;
}

bool ManualTimer::tick()
{
    if (!m_active)
        return false;
    m_elapsed = 0;
    ++m_fired;
    if (m_callback)
        m_callback();
    return true;
}

int ManualTimer::advance(int64_t milliseconds)
{
    if (!m_active || milliseconds <= 0)
        return 0;
    if (m_interval <= 0)
        return tick() ? 1 : 0; // a zero interval fires at every pass of the event loop
    int fired = 0;
    m_elapsed += milliseconds;
    while (m_active && m_elapsed >= m_interval) {
        const int64_t rest = m_elapsed - m_interval;
        tick();
        m_elapsed = rest;
        ++fired;
    }
    return fired;
}

} // namespace platform
