#pragma once
// The check scheduler: once a minute the main window's background timer runs a pass over the
// site list and queues every enabled site whose schedule is due. The due test and the pass are
// kept here, free of any display, with the clock and the local-time conversion injected so that
// tests pin both.
//
// Threads: everything runs on the user-interface thread. The pass holds the sites lock for its
// walk and takes the schedules lock once per site that follows a shared schedule.

#include <cstdint>
#include <ctime>
#include <functional>

class Configuration;
class MainWindowLocks;
class TrackedSite;
namespace platform {
class Timer;
}

// The five members of a timetable, from a site's own fields or a shared schedule.
struct ScheduleFields {
    int type = 0;          // 0 every N minutes, 1 hourly, 2 daily, 3 weekly, 4 monthly; other: never
    int minutes = 0;       // type 0: the interval; otherwise the minute
    int hours = 0;         // types 2 to 4
    int day_of_week = 0;   // type 3: 0 Monday to 6 Sunday
    int day_of_month = 0;  // type 4: 0-based, 0 is the 1st
};

// What the due test decided.
struct DueDecision {
    bool due = false;
    bool catchUp = false;
    int64_t scheduledTime = 0; // handed to the queue: now for an on-time check, 0 for a catch-up
};

// The catch-up window of a type in seconds (0 for MINUTES and unknown types); `daysInMonth` is
// the number of days of the pass's month.
int64_t catchUpWindow(int type, int daysInMonth);

// Converts a time to local broken-down time; false when it cannot. The default uses localtime_r.
using LocalTimeFunction = std::function<bool(int64_t time, std::tm& out)>;
bool systemLocalTime(int64_t time, std::tm& out);

// The catch-up window of a daily, weekly or monthly schedule counted in local days from the site's
// last check: the time from `lastCheck` to the first moment the local clock shows the same time of
// day `catchUpWindow` days later. Across the clock change a day is 23 or 25 hours long, and a time
// of day the clock skips counts at the moment it jumps. The fixed window for the other types, for
// a site never checked and when local time cannot be worked out.
int64_t localCatchUpWindow(int type, int daysInMonth, int64_t lastCheck,
                           const LocalTimeFunction& localTime = systemLocalTime);

// The due test of one schedule. `now` and `nowLocal` are the pass's time and its local broken-down
// form; `neverChecked` is set for a site without any scheduled or manual check. All sums are
// 64-bit. A daily, weekly or monthly time is on time once per local minute of the calendar: when
// the clock goes back at the end of summer time, the repeated hour does not check a site whose
// scheduled check (`timeLastCheckedSchedule`) was made at or after the first showing of that minute,
// whether by the scheduler then or by a check of all sites that counted as scheduled since.
// `localTime` finds that first showing. With `catchUp`, a daily, weekly or monthly site not on time is
// due once `localCatchUpWindow` has passed since its last check of any kind (`timeLastCheckedLocal`).
DueDecision scheduleDue(const ScheduleFields& schedule, bool neverChecked, int64_t timeLastCheckedSchedule,
                        int64_t timeLastCheckedLocal, int64_t now, const std::tm& nowLocal, bool catchUp,
                        const LocalTimeFunction& localTime = systemLocalTime);

class CheckScheduler {
public:
    struct Hooks {
        std::function<int64_t()> now;                 // the clock
        LocalTimeFunction localTime = systemLocalTime;
        std::function<bool()> isPaused;               // the download queue's pause
        std::function<bool()> otherFormActive;        // a modal dialog or another active window
        std::function<bool()> windowVisible;          // the main window is shown
        // Queues one site (the caller's CheckSite; the sites lock is held).
        std::function<void(TrackedSite* site, bool forceParse, int64_t scheduledTime)> checkSite;
    };

    CheckScheduler(Configuration& config, MainWindowLocks& locks, platform::Timer& timer, Hooks hooks);

    // When the main window finished its start-up; the start-up delay counts from here.
    void setTimeStarted(int64_t time) { m_timeStarted = time; }
    int64_t timeStarted() const { return m_timeStarted; }

    // One pass (the timer's event).
    void BackgroundTimerTimer();
    // The due test of one schedule for one site; queues the site when due. True when queued.
    bool checkSchedule(TrackedSite* site, bool neverChecked, int64_t lastCheckReference, const ScheduleFields& schedule,
                       int64_t now, const std::tm& nowLocal);

    // Whether the timer runs again after a pass: when the window is hidden or the pass may run
    // while it is shown.
    static bool shouldRearm(bool windowVisible, bool scheduleOnlyWhenMinimized)
    {
        return !windowVisible || !scheduleOnlyWhenMinimized;
    }

private:
    void rearm();

    Configuration& m_config;
    MainWindowLocks& m_locks;
    platform::Timer& m_timer;
    Hooks m_hooks;
    int64_t m_timeStarted = 0;
};
