#pragma once
// platform::Timer over a QTimer: the callback runs on the thread that owns the timer (the GUI
// thread in the program). Use it from that thread only.

#include <functional>

#include <QTimer>

#include "platform/Timer.h"

namespace platform {

class QtTimer : public Timer {
public:
    QtTimer();
    ~QtTimer() override;
    QtTimer(const QtTimer&) = delete;
    QtTimer& operator=(const QtTimer&) = delete;

    // An interval of 0 fires once the event loop has no other events to process.
    void setInterval(int64_t milliseconds) override;
    int64_t interval() const override;
    void setCallback(std::function<void()> callback) override;
    void start() override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};

} // namespace platform
