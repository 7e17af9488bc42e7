#pragma once
// The rhythm of the scheduler's passes across the times its timer rests. When checks are kept for
// while the window is out of sight, the window stops the timer as it is shown and starts it again
// when it is minimised or sent to the tray. The passes keep their one-interval rhythm through that:
// a start waits only for what is left of the interval, and a pass that fell due while the window was
// shown comes at once. So passes are never closer together than one interval, and a site already
// due is checked as soon as the window goes out of sight.
//
// Times are milliseconds of a steady clock that the caller reads; the class reads no clock. It is
// used from one thread (the window's).

#include <cstdint>
#include <optional>

// The scheduler's interval in the program.
constexpr int64_t kSchedulerIntervalMs = 60 * 1000;

class SchedulerRhythm {
public:
    explicit SchedulerRhythm(int64_t intervalMs = kSchedulerIntervalMs) : m_interval(intervalMs) {}

    int64_t interval() const { return m_interval; }
    // A new interval (at least 1 ms); the rhythm counts from `now` as if the timer was armed then.
    void setInterval(int64_t intervalMs, int64_t now);

    // A pass runs at `now`, or the timer is armed for a whole interval at `now`: the next pass is
    // due one interval on, whether the timer runs on or rests.
    void armed(int64_t now);
    // The timer rests from `now` (the window is shown). A rhythm already begun is kept; before any
    // pass or start it begins here, the time the timer would have started.
    void rests(int64_t now);
    // The timer starts again at `now` (the window was minimised or hidden): the delay of its first
    // pass. 0 when that pass fell due while the timer rested; otherwise what is left until it; a
    // whole interval when the rhythm has not begun (it begins now).
    int64_t startDelay(int64_t now);

    // When the next pass is due; empty until the rhythm begins.
    std::optional<int64_t> nextPass() const { return m_nextPass; }

private:
    int64_t m_interval;
    std::optional<int64_t> m_nextPass;
};
