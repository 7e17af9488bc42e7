#include "app/mail/SentPerMinute.h"

namespace {

int slotOf(int64_t minute)
{
    int64_t slot = minute % SentPerMinute::kSlots;
    return static_cast<int>(slot < 0 ? slot + SentPerMinute::kSlots : slot);
}

} // namespace

int64_t SentPerMinute::advance(int64_t minute)
{
    if (!m_started) {
        m_started = true;
        m_lastMinute = minute;
    } else if (minute - m_lastMinute >= kSlots) {
        m_slots.fill(0);
        m_lastMinute = minute;
    } else if (minute > m_lastMinute) {
        for (int64_t m = m_lastMinute + 1; m <= minute; ++m)
            m_slots[slotOf(m)] = 0;
        m_lastMinute = minute;
    }
    // A monotonic clock never goes back; should one do so, the newest minute seen stays current,
    // so nothing counted is lost from the window.
    return m_lastMinute;
}

void SentPerMinute::count(int64_t minute)
{
    ++m_slots[slotOf(advance(minute))];
}

int SentPerMinute::sumLastHour(int64_t minute)
{
    const int64_t current = advance(minute);
    int sum = 0;
    for (int back = 0; back < kWindow; ++back)
        sum += m_slots[slotOf(current - back)];
    return sum;
}
