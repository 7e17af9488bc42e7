#pragma once
// The mail queue's per-hour count: mails sent in each of 1,440 minute slots, summed over the
// current minute and the 59 before it.
//
// Minutes are numbered by the caller from a monotonic clock, not from the local time of day, so
// a slot is cleared whenever its minute comes round again however long nothing was sent (a
// minute a day old never counts) and a change of the clock or of daylight saving cannot move
// the window.
//
// Not thread-safe: the mail queue's thread owns it.

#include <array>
#include <cstdint>

class SentPerMinute {
public:
    static constexpr int kSlots = 1440;
    static constexpr int kWindow = 60;

    // Counts one mail sent in `minute`.
    void count(int64_t minute);
    // The mails sent in `minute` and the 59 minutes before it.
    int sumLastHour(int64_t minute);

private:
    // Clears the slots of the minutes after the last one seen, up to and including `minute`, and
    // returns the current minute.
    int64_t advance(int64_t minute);

    std::array<int, kSlots> m_slots{};
    int64_t m_lastMinute = 0;
    bool m_started = false;
};
