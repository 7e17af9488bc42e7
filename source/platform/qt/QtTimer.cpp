#include "platform/qt/QtTimer.h"

#include <algorithm>
#include <climits>

#include "app/util/DebugLog.h"

namespace platform {

QtTimer::QtTimer()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (!m_callback)
            return;
        // No exception may leave a Qt slot.
        try {
            m_callback();
        } catch (const std::exception& e) {
            debugLog(DBG_BASIC, "QtTimer: CAUGHT EXCEPTION in timer callback: %s", e.what());
        } catch (...) {
            debugLog(DBG_BASIC, "QtTimer: CAUGHT EXCEPTION in timer callback");
        }
    });
}

QtTimer::~QtTimer()
{
    m_timer.stop();
}

void QtTimer::setInterval(int64_t milliseconds)
{
    m_timer.setInterval(static_cast<int>(std::clamp<int64_t>(milliseconds, 0, INT_MAX)));
}

int64_t QtTimer::interval() const
{
    return m_timer.interval();
}

void QtTimer::setCallback(std::function<void()> callback)
{
    m_callback = std::move(callback);
}

void QtTimer::start()
{
    m_timer.start();
}

void QtTimer::stop()
{
    m_timer.stop();
}

bool QtTimer::isActive() const
{
    return m_timer.isActive();
}

} // namespace platform
