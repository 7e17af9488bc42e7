#include "app/control/NormalPlace.h"

void NormalPlace::start(const ScreenRect& place)
{
    m_latest = Seen{place, false};
    m_earlier = Seen{};
}

void NormalPlace::seen(const ScreenRect& place, const ScreenRect& frame, const ScreenRect& area)
{
    const bool covers = frame.width >= area.width && frame.height >= area.height;
    // A move keeps the size: the place before the last resize stays the one to fall back on.
    if (place.width != m_latest.place.width || place.height != m_latest.place.height)
        m_earlier = m_latest;
    m_latest = Seen{place, covers};
}

ScreenRect NormalPlace::place() const
{
    const bool earlierKnown = m_earlier.place.width > 0 && m_earlier.place.height > 0;
    if (m_latest.coversArea && earlierKnown && !m_earlier.coversArea)
        return m_earlier.place;
    return m_latest.place;
}
