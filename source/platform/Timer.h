#pragma once
// A repeating timer whose callback runs on the thread that owns the timer (the GUI thread in the
// program, where a QTimer implements it). Tests use ManualTimer and fire it by hand.

#include <cstdint>
#include <functional>

namespace platform {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(int64_t milliseconds) = 0;
    virtual int64_t interval() const = 0;
    // The function called at every expiry; replaces any earlier one.
    virtual void setCallback(std::function<void()> callback) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// A timer driven by the test: tick() fires it once, advance() lets time pass. Not thread-safe:
// use it from one thread, like the GUI timer it stands for.
class ManualTimer : public Timer {
public:
    void setInterval(int64_t milliseconds) override { m_interval = milliseconds; }
    int64_t interval() const override { return m_interval; }
    void setCallback(std::function<void()> callback) override { m_callback = std::move(callback); }
    void start() override;
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // Fires once when active; returns whether it fired.
    bool tick();
    // Lets `milliseconds` pass and fires once for every whole interval elapsed while active
    // (a callback that stops the timer ends the run). Returns the number of firings.
    int advance(int64_t milliseconds);
    int fireCount() const { return m_fired; }

private:
    std::function<void()> m_callback;
    int64_t m_interval = 0;
    int64_t m_elapsed = 0; // since start or the last firing
    bool m_active = false;
    int m_fired = 0;
};

} // namespace platform
