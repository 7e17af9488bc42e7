#include "app/control/SchedulerRhythm.h"

#include <algorithm>

void SchedulerRhythm::setInterval(int64_t intervalMs, int64_t now)
{
    m_interval = std::max<int64_t>(intervalMs, 1);
    armed(now);
}

void SchedulerRhythm::armed(int64_t now)
{
    m_nextPass = now + m_interval;
}

void SchedulerRhythm::rests(int64_t now)
{
    // The window was shown before the timer ever ran: count as if it had started then, so that a
    // minimise a few seconds before the minute is up does not wait a whole new minute.
    if (!m_nextPass)
        armed(now);
}

int64_t SchedulerRhythm::startDelay(int64_t now)
{
    if (!m_nextPass) {
        armed(now);
        return m_interval;
    }
    if (*m_nextPass <= now) {
        // Due while the timer rested (one pass or several): one pass now, then the interval
        // from it. The pass that missed its time is at least an interval after the one before.
        m_nextPass = now;
        return 0;
    }
    return *m_nextPass - now;
}
