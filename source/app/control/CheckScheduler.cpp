#include "app/control/CheckScheduler.h"

#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/TimeUtils.h"
#include "platform/Timer.h"

namespace {

constexpr int64_t kFallbackAge = 2678400; // 31 days

const char* windowText(int type)
{
    switch (type) {
    case 1: return "60*60";
    case 2: return "60*60*24";
    case 3: return "60*60*24*7";
    default: return "LastDayInMonth*60*60*24";
    }
}

void logLocal(const char* which, const std::tm& t)
{
    debugLog(DBG_SCHEDULING, "BackgroundTimer: %s tm_hour: %d", which, t.tm_hour);
    debugLog(DBG_SCHEDULING, "BackgroundTimer: %s tm_min: %d", which, t.tm_min);
    debugLog(DBG_SCHEDULING, "BackgroundTimer: %s tm_sec: %d", which, t.tm_sec);
    debugLog(DBG_SCHEDULING, "BackgroundTimer: %s tm_mday: %d", which, t.tm_mday);
    debugLog(DBG_SCHEDULING, "BackgroundTimer: %s tm_mon: %d", which, t.tm_mon);
    debugLog(DBG_SCHEDULING, "BackgroundTimer: %s tm_year: %d", which, t.tm_year);
    debugLog(DBG_SCHEDULING, "BackgroundTimer: %s tm_wday: %d", which, t.tm_wday);
}

} // namespace

bool systemLocalTime(int64_t time, std::tm& out)
{
    const time_t t = static_cast<time_t>(time);
    if (static_cast<int64_t>(t) != time)
        return false;
    return localtime_r(&t, &out) != nullptr;
}

namespace {

bool sameLocalMinute(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday && a.tm_hour == b.tm_hour && a.tm_min == b.tm_min;
}

// The moment at which the local clock first showed the date, hour and minute of `t` (the local
// form of `now`): the start of now's minute, except in the hour that the clock shows twice when it
// goes back at the end of summer time, where it is the start of the minute's first showing.
int64_t firstShowingOfMinute(int64_t now, const std::tm& t, const LocalTimeFunction& localTime)
{
    const int64_t minuteStart = now - t.tm_sec;
    // Clocks go back at most once a day, so a day earlier they kept the offset from before the change.
    std::tm dayBefore{};
    if (!localTime || !localTime(minuteStart - 86400, dayBefore))
        return minuteStart;
    const int64_t back = static_cast<int64_t>(dayBefore.tm_gmtoff) - t.tm_gmtoff;
    std::tm earlier{};
    if (back <= 0 || !localTime(minuteStart - back, earlier) || !sameLocalMinute(earlier, t))
        return minuteStart;
    return minuteStart - back;
}

// Whether a scheduled check at `time` already covered the local minute of `t`: it was made at or
// after the minute's first showing. In the repeated hour that includes the check at the first
// showing and a check of all sites that counted as scheduled since, which leaves the time of the
// first showing behind; otherwise it is a pass that ran twice in one minute. A period must not be
// checked twice then.
bool minuteCheckedAlready(int64_t time, int64_t now, const std::tm& t, const LocalTimeFunction& localTime)
{
    if (time == 0)
        return false;
    const int64_t minuteEnd = now - t.tm_sec + 60;
    return time < minuteEnd && time >= firstShowingOfMinute(now, t, localTime);
}

// The offset of the local clock from UTC at `time`, in seconds; false when it cannot be converted.
bool localOffset(int64_t time, const LocalTimeFunction& localTime, int64_t& offset)
{
    std::tm t{};
    if (!localTime || !localTime(time, t))
        return false;
    offset = t.tm_gmtoff;
    return true;
}

// The first moment at which the local clock shows `wall`, a local date and time written as seconds
// since 1970 as if it were UTC. In the hour the clock shows twice, that is its first showing; for a
// time the clock skips when it goes forward, the moment of the jump. False when local time cannot
// be worked out. The clock changes at most once a day, so the offsets a day either side of `wall`
// are the ones in force before and after any change near it.
bool firstMomentShowing(int64_t wall, const LocalTimeFunction& localTime, int64_t& moment)
{
    int64_t before = 0, after = 0;
    if (!localOffset(wall - 86400, localTime, before) || !localOffset(wall + 86400, localTime, after))
        return false;
    bool found = false;
    for (const int64_t offset : {before, after}) {
        const int64_t candidate = wall - offset;
        int64_t actual = 0;
        if (localOffset(candidate, localTime, actual) && candidate + actual == wall && (!found || candidate < moment)) {
            moment = candidate;
            found = true;
        }
    }
    if (found || after <= before)
        return found;
    // Skipped: before the jump the clock shows less than `wall`, after it more. Find the jump.
    int64_t shown = wall - after; // still on the old offset
    int64_t jumped = wall - before; // already on the new one
    while (jumped - shown > 1) {
        const int64_t middle = shown + (jumped - shown) / 2;
        int64_t offset = 0;
        if (!localOffset(middle, localTime, offset))
            return false;
        (offset == after ? jumped : shown) = middle;
    }
    moment = jumped;
    return true;
}

} // namespace

int64_t catchUpWindow(int type, int days)
{
    switch (type) {
    case 1: return 3600;
    case 2: return 86400;
    case 3: return 604800;
    case 4: return static_cast<int64_t>(days) * 86400;
    default: return 0;
    }
}

int64_t localCatchUpWindow(int type, int days, int64_t lastCheck, const LocalTimeFunction& localTime)
{
    const int64_t window = catchUpWindow(type, days);
    if (type < 2 || type > 4 || lastCheck == 0)
        return window;
    // The same local time of day, the window's number of days on in the local calendar.
    int64_t offset = 0, next = 0;
    if (!localOffset(lastCheck, localTime, offset) || !firstMomentShowing(lastCheck + offset + window, localTime, next))
        return window;
    return next - lastCheck;
}

DueDecision scheduleDue(const ScheduleFields& s, bool neverChecked, int64_t timeLastCheckedSchedule,
                        int64_t timeLastCheckedLocal, int64_t now, const std::tm& t, bool catchUp,
                        const LocalTimeFunction& localTime)
{
    DueDecision result;
    if (s.type == 0) {
        if (neverChecked || now >= timeLastCheckedSchedule + static_cast<int64_t>(s.minutes) * 60) {
            debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: YES - checking site. Using timestamp %lld",
                     static_cast<long long>(now));
            result.due = true;
            result.scheduledTime = now;
        }
        return result;
    }
    if (s.type < 1 || s.type > 4)
        return result;

    const int lastDayInMonth = daysInMonth(t);
    bool onTime = false;
    switch (s.type) {
    case 1:
        onTime = t.tm_min == s.minutes;
        if (onTime)
            debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: YES, Minutes match");
        break;
    case 2:
        onTime = t.tm_min == s.minutes && t.tm_hour == s.hours;
        if (onTime)
            debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: YES, Hours and minutes match");
        break;
    case 3: {
        const int dayOfWeekConverted = s.day_of_week == 6 ? 0 : s.day_of_week + 1;
        onTime = t.tm_wday == dayOfWeekConverted && t.tm_min == s.minutes && t.tm_hour == s.hours;
        if (onTime)
            debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: YES, day of week, hours and minutes match");
        break;
    }
    case 4: {
        const bool dayMatches = t.tm_mday == s.day_of_month + 1
            || (t.tm_mday == lastDayInMonth && s.day_of_month + 1 > lastDayInMonth);
        onTime = dayMatches && t.tm_min == s.minutes && t.tm_hour == s.hours;
        if (onTime)
            debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: YES, day of month, hours and minutes match");
        break;
    }
    }
    if (onTime && s.type >= 2 && minuteCheckedAlready(timeLastCheckedSchedule, now, t, localTime)) {
        debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: NO, this local time was checked already (the clock went back)");
        onTime = false;
    }
    if (onTime) {
        result.due = true;
        result.scheduledTime = now;
    } else {
        const int64_t window = catchUp ? localCatchUpWindow(s.type, lastDayInMonth, timeLastCheckedLocal, localTime)
                                       : catchUpWindow(s.type, lastDayInMonth);
        const int64_t age = now - timeLastCheckedLocal;
        if (catchUp && age >= window) {
            debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: NO, but now(%lld)-s->time_last_checked_local(%lld)=%lld >= %s(%lld)",
                     static_cast<long long>(now), static_cast<long long>(timeLastCheckedLocal),
                     static_cast<long long>(age), windowText(s.type), static_cast<long long>(window));
            result.due = true;
            result.catchUp = true;
            result.scheduledTime = 0;
        } else {
            debugLog(DBG_SCHEDULING,
                     "TFormMain::checkSchedule: NO, and no catch-up either. now(%lld)-s->time_last_checked_local(%lld)=%lld < %s(%lld)",
                     static_cast<long long>(now), static_cast<long long>(timeLastCheckedLocal),
                     static_cast<long long>(age), windowText(s.type), static_cast<long long>(window));
            return result;
        }
    }
    debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: Checking site. Using timestamp %lld",
             static_cast<long long>(result.scheduledTime));
    return result;
}

CheckScheduler::CheckScheduler(Configuration& config, MainWindowLocks& locks, platform::Timer& timer, Hooks hooks)
    : m_config(config), m_locks(locks), m_timer(timer), m_hooks(std::move(hooks))
{
    if (!m_hooks.localTime)
        m_hooks.localTime = systemLocalTime;
}

void CheckScheduler::rearm()
{
    const auto prefs = m_config.preferencesSnapshot();
    const bool visible = m_hooks.windowVisible ? m_hooks.windowVisible() : false;
    if (shouldRearm(visible, prefs->schedule_only_when_minimized))
        m_timer.start();
}

bool CheckScheduler::checkSchedule(TrackedSite* site, bool neverChecked, int64_t lastCheckReference,
                                   const ScheduleFields& schedule, int64_t now, const std::tm& nowLocal)
{
    const bool catchUp = m_config.preferencesSnapshot()->catch_up_on_missed_schedules;
    debugLog(DBG_SCHEDULING, "TFormMain::checkSchedule: now=%lld last=%lld catchUpOnMissedSchedules=%s time_last_checked_schedule=%lld",
             static_cast<long long>(now), static_cast<long long>(lastCheckReference), catchUp ? "yes" : "no",
             static_cast<long long>(site->time_last_checked_schedule));
    const DueDecision decision = scheduleDue(schedule, neverChecked, site->time_last_checked_schedule,
                                             site->time_last_checked_local, now, nowLocal, catchUp, m_hooks.localTime);
    if (!decision.due)
        return false;
    if (m_hooks.checkSite)
        m_hooks.checkSite(site, false, decision.scheduledTime);
    return true;
}

void CheckScheduler::BackgroundTimerTimer()
{
    debugLog(DBG_BASIC | DBG_SCHEDULING, "BackgroundTimer: BEGIN");
    if (m_hooks.isPaused && m_hooks.isPaused()) {
        debugLog(DBG_BASIC | DBG_SCHEDULING, "BackgroundTimer: END - checking is paused");
        return;
    }
    m_timer.stop();
    const int64_t now = m_hooks.now();
    debugLog(DBG_SCHEDULING, "BackgroundTimer: now: %lld", static_cast<long long>(now));

    const auto prefs = m_config.preferencesSnapshot();
    if (now < m_timeStarted + static_cast<int64_t>(prefs->delay_min_after_startup) * 60) {
        debugLog(DBG_SCHEDULING, "BackgroundTimer: Waiting. Pref.DelayMinAfterStartup=%d", prefs->delay_min_after_startup);
        rearm();
        debugLog(DBG_BASIC | DBG_SCHEDULING, "BackgroundTimer: END - waiting for startup delay to be completed");
        return;
    }
    if (m_hooks.otherFormActive && m_hooks.otherFormActive()) {
        rearm();
        debugLog(DBG_BASIC | DBG_SCHEDULING,
                 "BackgroundTimer: END - Screen->ActiveCustomForm is not Main, Splash or DropTarget");
        return;
    }
    std::tm nowLocal{};
    if (!m_hooks.localTime(now, nowLocal)) {
        rearm();
        debugLog(DBG_BASIC | DBG_SCHEDULING, "BackgroundTimer: END - could not convert now using localtime");
        return;
    }
    logLocal("NOW ", nowLocal);

    debugLog(DBG_BASIC | DBG_SCHEDULING, "BackgroundTimer: Checking sites");
    SitesLockGuard sitesLock(m_locks);
    for (TrackedSite* site = m_config.siteList; site; site = site->next) {
        if (site->deleted || !site->enabled)
            continue;
        bool neverChecked = false;
        int64_t reference = site->time_last_checked_schedule;
        if (reference == 0) {
            debugLog(DBG_SCHEDULING, "BackgroundTimer: Never checked before in a scheduled check");
            neverChecked = true;
            if (site->time_last_checked_local != 0) {
                debugLog(DBG_SCHEDULING, "BackgroundTimer: First scheduled check attempt, but previously checked manually");
                neverChecked = false;
                reference = site->time_last_checked_local;
            }
        }
        if (reference != 0) {
            std::tm last{};
            if (!m_hooks.localTime(reference, last)) {
                debugLog(DBG_BASIC | DBG_SCHEDULING, "BackgroundTimer: ERROR converting %lld to localtime",
                         static_cast<long long>(reference));
                reference = now - kFallbackAge;
                if (!m_hooks.localTime(reference, last)) {
                    debugLog(DBG_SCHEDULING, "BackgroundTimer: Could NOT get localtime of last check, skipping!");
                    rearm();
                    return;
                }
            }
            logLocal("LAST", last);
        }

        if (site->default_schedule_id == 0) {
            debugLog(DBG_SCHEDULING, "BackgroundTimer: Site %s using custom schedule", site->id.c_str());
            const ScheduleFields own{site->schedule_type, site->schedule_minutes, site->schedule_hours,
                                     site->schedule_day_of_week, site->schedule_day_of_month};
            checkSchedule(site, neverChecked, reference, own, now, nowLocal);
        } else {
            debugLog(DBG_SCHEDULING, "BackgroundTimer: Site %s using shared schedule %d", site->id.c_str(),
                     site->default_schedule_id);
            SchedulesLockGuard schedulesLock(m_locks);
            const Schedule* schedule = m_config.scheduleList;
            while (schedule && schedule->id != site->default_schedule_id)
                schedule = schedule->next;
            if (schedule && schedule->enabled) {
                const ScheduleFields shared{schedule->type, schedule->minutes, schedule->hours,
                                            schedule->day_of_week, schedule->day_of_month};
                checkSchedule(site, neverChecked, reference, shared, now, nowLocal);
            }
        }
    }
    debugLog(DBG_BASIC | DBG_SCHEDULING, "BackgroundTimer: Done");
    rearm();
}
