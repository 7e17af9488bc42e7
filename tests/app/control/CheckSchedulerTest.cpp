#include "app/control/CheckScheduler.h"

#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/control/SiteCommands.h"
#include "app/control/SiteEditorState.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "common/ScopedEnv.h"
#include "platform/Timer.h"

namespace {

// Seconds since 1970 of a UTC calendar time.
int64_t utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

// Pins the time zone to UTC for a test.
class PinnedZone {
public:
    PinnedZone() { tzset(); }
    ~PinnedZone() { tzset(); }

private:
    hwtest::ScopedEnv m_tz{"TZ", "UTC0"};
};

struct DueCase {
    const char* name;
    ScheduleFields schedule;
    bool neverChecked;
    int64_t lastSchedule;
    int64_t lastLocal;
    int64_t now;
    bool catchUp;
    bool due;
    bool viaCatchUp;
};

TEST(ScheduleDueTest, Table)
{
    PinnedZone zone;
    const int64_t t0 = utc(2024, 3, 5, 12, 0);
    const int64_t mar = utc(2024, 3, 20, 12, 0);
    const int64_t feb = utc(2024, 2, 20, 12, 0);
    const DueCase cases[] = {
        // MINUTES
        {"minutes never checked", {0, 10}, true, 0, 0, t0, false, true, false},
        {"minutes checked by hand only", {0, 10}, false, 0, t0 - 60, t0, false, true, false},
        {"minutes at the interval", {0, 10}, false, t0 - 600, t0 - 600, t0, false, true, false},
        {"minutes one second before", {0, 10}, false, t0 - 599, t0 - 599, t0, false, false, false},
        {"minutes has no catch-up", {0, 10}, false, t0 - 599, t0 - 9999999, t0, true, false, false},
        {"minutes beyond 2038 does not wrap", {0, 60}, false, 2147483000, 2147483000, 2147483600, false, false, false},
        {"minutes after 2038", {0, 60}, false, 2200000000, 2200000000, 2200003600, false, true, false},
        // HOURLY
        {"hourly on the minute", {1, 5}, false, t0, t0, utc(2024, 3, 5, 13, 5), false, true, false},
        {"hourly a minute late", {1, 5}, false, t0, t0, utc(2024, 3, 5, 13, 6), false, false, false},
        {"hourly on the minute after 2038", {1, 5}, false, 1, 1, utc(2040, 1, 1, 13, 5), false, true, false},
        // DAILY
        {"daily on time", {2, 5, 10}, false, t0, t0, utc(2024, 3, 6, 10, 5), false, true, false},
        {"daily other hour", {2, 5, 10}, false, t0, t0, utc(2024, 3, 6, 11, 5), false, false, false},
        // A scheduled check stamped ahead of the clock (the clock was set back) does not hold the site.
        {"daily, last check ahead of the clock", {2, 5, 10}, false, utc(2024, 3, 7, 10, 5), t0, utc(2024, 3, 6, 10, 5),
         false, true, false},
        // WEEKLY: 2024-03-04 is a Monday, 2024-03-10 a Sunday
        {"weekly 0 runs Monday", {3, 5, 10, 0}, false, t0, t0, utc(2024, 3, 4, 10, 5), false, true, false},
        {"weekly 0 not Sunday", {3, 5, 10, 0}, false, t0, t0, utc(2024, 3, 10, 10, 5), false, false, false},
        {"weekly 6 runs Sunday", {3, 5, 10, 6}, false, t0, t0, utc(2024, 3, 10, 10, 5), false, true, false},
        {"weekly 6 not Saturday", {3, 5, 10, 6}, false, t0, t0, utc(2024, 3, 9, 10, 5), false, false, false},
        // MONTHLY for day_of_month 30 (the 31st) at 10:05
        {"monthly 31st on Feb 29 leap", {4, 5, 10, 0, 30}, false, t0, t0, utc(2024, 2, 29, 10, 5), false, true, false},
        {"monthly 31st not Feb 28 leap", {4, 5, 10, 0, 30}, false, t0, t0, utc(2024, 2, 28, 10, 5), false, false, false},
        {"monthly 31st on Feb 28", {4, 5, 10, 0, 30}, false, t0, t0, utc(2023, 2, 28, 10, 5), false, true, false},
        {"monthly 31st on Apr 30", {4, 5, 10, 0, 30}, false, t0, t0, utc(2024, 4, 30, 10, 5), false, true, false},
        {"monthly 31st on May 31", {4, 5, 10, 0, 30}, false, t0, t0, utc(2024, 5, 31, 10, 5), false, true, false},
        {"monthly 31st not May 30", {4, 5, 10, 0, 30}, false, t0, t0, utc(2024, 5, 30, 10, 5), false, false, false},
        {"monthly 1st not at 10:06", {4, 5, 10, 0, 0}, false, t0, t0, utc(2024, 5, 1, 10, 6), false, false, false},
        // catch-up windows, on and off
        {"hourly catch-up at window", {1, 30}, false, t0, mar - 3600, mar, true, true, true},
        {"hourly catch-up short", {1, 30}, false, t0, mar - 3599, mar, true, false, false},
        {"daily catch-up at window", {2, 30, 3}, false, t0, mar - 86400, mar, true, true, true},
        {"daily catch-up short", {2, 30, 3}, false, t0, mar - 86399, mar, true, false, false},
        {"daily catch-up off", {2, 30, 3}, false, t0, mar - 86400, mar, false, false, false},
        {"weekly catch-up at window", {3, 30, 3, 2}, false, t0, mar - 604800, mar, true, true, true},
        {"weekly catch-up short", {3, 30, 3, 2}, false, t0, mar - 604799, mar, true, false, false},
        {"monthly catch-up March", {4, 30, 3, 0, 9}, false, t0, mar - 2678400, mar, true, true, true},
        {"monthly catch-up March short", {4, 30, 3, 0, 9}, false, t0, mar - 2678399, mar, true, false, false},
        {"monthly catch-up Feb 2024", {4, 30, 3, 0, 9}, false, t0, feb - 2505600, feb, true, true, true},
        {"monthly catch-up Feb 2024 short", {4, 30, 3, 0, 9}, false, t0, feb - 2505599, feb, true, false, false},
        {"monthly catch-up off", {4, 30, 3, 0, 9}, false, t0, feb - 2505600, feb, false, false, false},
        // unknown types
        {"type 5 never", {5, 0}, true, 0, 0, t0, true, false, false},
        {"type -1 never", {-1, 0}, true, 0, 0, t0, true, false, false},
    };
    for (const auto& c : cases) {
        std::tm local{};
        ASSERT_TRUE(systemLocalTime(c.now, local)) << c.name;
        const DueDecision d = scheduleDue(c.schedule, c.neverChecked, c.lastSchedule, c.lastLocal, c.now, local, c.catchUp);
        EXPECT_EQ(d.due, c.due) << c.name;
        EXPECT_EQ(d.catchUp, c.viaCatchUp) << c.name;
        if (d.due) {
            EXPECT_EQ(d.scheduledTime, c.viaCatchUp ? 0 : c.now) << c.name;
        }
    }
}

// Pins the time zone to a named zone for a test; the previous zone is back when it ends.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* tz) : m_tz(std::in_place, "TZ", tz) { tzset(); }
    ~ZoneForTest()
    {
        m_tz.reset();
        tzset();
    }

private:
    std::optional<hwtest::ScopedEnv> m_tz;
};

struct NightCase {
    const char* name;
    ScheduleFields schedule;
    bool catchUp;
    int64_t lastCheck;              // the scheduled and the local check before the night
    std::vector<int64_t> expected;  // the checks of the night, in UTC
};

// Walks a night minute by minute as the background timer does, taking each check as the worker
// does (both check times move to the pass's time for an on-time check, the local one for a
// catch-up), and returns the times at which the site was due.
std::vector<int64_t> walkNight(const NightCase& c, int64_t from, int64_t to)
{
    std::vector<int64_t> checks;
    int64_t lastSchedule = c.lastCheck;
    int64_t lastLocal = c.lastCheck;
    for (int64_t now = from; now < to; now += 60) {
        std::tm local{};
        if (!systemLocalTime(now, local))
            ADD_FAILURE() << c.name << ": no local time for " << now;
        const DueDecision d = scheduleDue(c.schedule, false, lastSchedule, lastLocal, now, local, c.catchUp);
        if (!d.due)
            continue;
        checks.push_back(now);
        if (d.scheduledTime != 0)
            lastSchedule = d.scheduledTime;
        lastLocal = now;
    }
    return checks;
}

TEST(ScheduleDueTest, SummerTimeEndChecksEachPeriodOnce)
{
    ZoneForTest zone("Europe/Berlin");
    // 2026-10-25: at 03:00 CEST (01:00 UTC) the clock goes back to 02:00 CET, so 02:00-02:59 local
    // happens twice. The night before the change is a Saturday; the 25th is a Sunday.
    const int64_t before = utc(2026, 10, 24, 0, 30);  // 02:30 CEST on the 24th
    const NightCase cases[] = {
        {"daily 02:30", {2, 30, 2}, false, before, {utc(2026, 10, 25, 0, 30)}},
        {"daily 02:30 with catch-up", {2, 30, 2}, true, before, {utc(2026, 10, 25, 0, 30)}},
        {"weekly Sunday 02:30", {3, 30, 2, 6}, false, utc(2026, 10, 18, 0, 30), {utc(2026, 10, 25, 0, 30)}},
        {"monthly 25th 02:30", {4, 30, 2, 0, 24}, false, utc(2026, 9, 25, 0, 30), {utc(2026, 10, 25, 0, 30)}},
        {"daily 03:30 after the change", {2, 30, 3}, false, before, {utc(2026, 10, 25, 2, 30)}},
        // An hourly site is due in every hour that passes, the repeated one included.
        {"hourly :30", {1, 30}, false, utc(2026, 10, 24, 23, 30),
         {utc(2026, 10, 25, 0, 30), utc(2026, 10, 25, 1, 30), utc(2026, 10, 25, 2, 30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walkNight(c, utc(2026, 10, 24, 23, 45), utc(2026, 10, 25, 3, 0)), c.expected);
    }
}

TEST(ScheduleDueTest, SummerTimeStartSkipsTheMissingHour)
{
    ZoneForTest zone("Europe/Berlin");
    // 2026-03-29: at 02:00 CET (01:00 UTC) the clock jumps to 03:00 CEST; 02:30 never happens.
    const int64_t before = utc(2026, 3, 28, 1, 30);  // 02:30 CET on the 28th
    const NightCase cases[] = {
        {"daily 02:30 without catch-up", {2, 30, 2}, false, before, {}},
        // The catch-up takes it once, when the clock jumps over 02:30 a local day after the last check.
        {"daily 02:30 with catch-up", {2, 30, 2}, true, before, {utc(2026, 3, 29, 1, 0)}},
        {"daily 03:30", {2, 30, 3}, false, utc(2026, 3, 28, 2, 30), {utc(2026, 3, 29, 1, 30)}},
        {"daily 01:30", {2, 30, 1}, false, utc(2026, 3, 28, 0, 30), {utc(2026, 3, 29, 0, 30)}},
        {"hourly :30", {1, 30}, false, utc(2026, 3, 28, 23, 30), {utc(2026, 3, 29, 0, 30), utc(2026, 3, 29, 1, 30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walkNight(c, utc(2026, 3, 28, 23, 45), utc(2026, 3, 29, 2, 0)), c.expected);
    }
}

struct WindowCase {
    const char* name;
    const char* zone;
    int type;
    int daysInMonth;
    int64_t lastCheck;
    int64_t nextLocal;  // the moment the window ends
};

// The catch-up window runs from the last check to the same local time of day a day, a week or the
// pass's month's days later: the first showing of a time the clock shows twice, the jump for one it
// skips.
TEST(ScheduleDueTest, CatchUpWindowCountsLocalDays)
{
    const int64_t mar = utc(2024, 3, 20, 12, 0);
    const int64_t ldnBack = utc(2026, 10, 24, 8, 0);     // 09:00 BST, the day before the clock goes back
    const int64_t ldn0130Bst = utc(2026, 10, 24, 0, 30);  // 01:30 BST, the day before
    const int64_t ldnSkipped = utc(2026, 3, 28, 1, 30);   // 01:30 GMT, the day before 01:30 is skipped
    const int64_t nyBack = utc(2026, 10, 25, 13, 0);      // Sunday 09:00 EDT, a week before the change
    const WindowCase cases[] = {
        {"daily in UTC", "UTC0", 2, 31, mar, mar + 86400},
        {"weekly in UTC", "UTC0", 3, 31, mar, mar + 604800},
        {"monthly in UTC, 29 days", "UTC0", 4, 29, mar, mar + 29 * 86400},
        {"hourly stays an hour", "Europe/London", 1, 31, utc(2026, 10, 25, 0, 30), utc(2026, 10, 25, 1, 30)},
        {"never checked: the fixed window", "Europe/London", 2, 31, 0, 86400},
        {"London daily, 25-hour day", "Europe/London", 2, 31, ldnBack, ldnBack + 90000},
        {"London monthly over the change", "Europe/London", 4, 31, ldnBack - 30 * 86400, ldnBack + 90000},
        {"London daily into the repeated hour: first showing", "Europe/London", 2, 31, ldn0130Bst, ldn0130Bst + 86400},
        {"London daily into the skipped hour: the jump", "Europe/London", 2, 31, ldnSkipped, utc(2026, 3, 29, 1, 0)},
        {"London daily from the jump, 24 hours on", "Europe/London", 2, 31, utc(2026, 3, 29, 1, 0),
         utc(2026, 3, 30, 1, 0)},
        {"New York weekly, 7 days and an hour", "America/New_York", 3, 30, nyBack, nyBack + 604800 + 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneForTest zone(c.zone);
        EXPECT_EQ(c.lastCheck + localCatchUpWindow(c.type, c.daysInMonth, c.lastCheck), c.nextLocal);
    }
    // Without local time the window is the fixed one.
    const LocalTimeFunction none = [](int64_t, std::tm&) { return false; };
    EXPECT_EQ(localCatchUpWindow(2, 31, mar, none), 86400);
    EXPECT_EQ(localCatchUpWindow(4, 30, mar, none), 30 * 86400);
}

struct Queued {
    std::string id;
    bool force;
    int64_t time;
};

class SchedulerPassTest : public testing::Test {
protected:
    SchedulerPassTest()
    {
        timer.setInterval(60000);
        timer.start();
    }
    ~SchedulerPassTest() override { clearLists(); }

    void clearLists()
    {
        while (config.siteList) {
            TrackedSite* next = config.siteList->next;
            delete config.siteList;
            config.siteList = next;
        }
        while (config.scheduleList) {
            Schedule* next = config.scheduleList->next;
            delete config.scheduleList;
            config.scheduleList = next;
        }
    }

    TrackedSite* site(int id, int type = 0, int minutes = 10)
    {
        auto* s = new TrackedSite;
        s->id = std::to_string(id);
        s->url = "http://127.0.0.1/" + s->id;
        s->schedule_type = type;
        s->schedule_minutes = minutes;
        s->next = config.siteList;
        config.siteList = s;
        return s;
    }
    Schedule* schedule(int id, bool enabled)
    {
        auto* s = new Schedule;
        s->id = id;
        s->type = 0;
        s->minutes = 1;
        s->enabled = enabled;
        s->next = config.scheduleList;
        config.scheduleList = s;
        return s;
    }
    CheckScheduler make()
    {
        CheckScheduler::Hooks hooks;
        hooks.now = [this] { return now; };
        hooks.isPaused = [this] { return paused; };
        hooks.otherFormActive = [this] { return dialogActive; };
        hooks.windowVisible = [this] { return visible; };
        hooks.checkSite = [this](TrackedSite* s, bool force, int64_t time) {
            // The queue holds each site once, as DownloadQueue::addSite does.
            for (const auto& q : queued)
                if (q.id == s->id)
                    return;
            queued.push_back({s->id, force, time});
        };
        CheckScheduler scheduler(config, locks, timer, hooks);
        scheduler.setTimeStarted(started);
        return scheduler;
    }
    std::vector<std::string> queuedIds() const
    {
        std::vector<std::string> ids;
        for (const auto& q : queued)
            ids.push_back(q.id);
        return ids;
    }

    PinnedZone zone;
    Configuration config{StoreFolders{}};
    MainWindowLocks locks{config};
    platform::ManualTimer timer;
    int64_t started = utc(2024, 3, 5, 9, 0);
    int64_t now = utc(2024, 3, 5, 10, 0);
    bool paused = false;
    bool dialogActive = false;
    bool visible = false;
    std::vector<Queued> queued;
};

TEST_F(SchedulerPassTest, QueuesDueSitesAndSkipsTheOthers)
{
    site(1);                            // own schedule, never checked: due
    site(2)->enabled = false;           // disabled
    site(3)->deleted = true;            // deleted
    TrackedSite* recent = site(4);      // checked 5 minutes ago with a 10-minute interval
    recent->time_last_checked_schedule = now - 300;
    recent->time_last_checked_local = now - 300;
    schedule(7, true);
    schedule(8, false);
    site(5)->default_schedule_id = 7;   // enabled shared schedule: due
    TrackedSite* offShared = site(6);   // disabled shared schedule, own fields say due
    offShared->default_schedule_id = 8;
    site(9)->default_schedule_id = 99;  // unknown shared schedule
    make().BackgroundTimerTimer();
    EXPECT_EQ(queuedIds(), (std::vector<std::string>{"5", "1"}));
    for (const auto& q : queued) {
        EXPECT_FALSE(q.force);
        EXPECT_EQ(q.time, now);
    }
    EXPECT_TRUE(timer.isActive());
}

TEST_F(SchedulerPassTest, SiteAlreadyQueuedIsNotQueuedTwice)
{
    site(1);
    auto scheduler = make();
    scheduler.BackgroundTimerTimer();
    now += 60;
    scheduler.BackgroundTimerTimer();
    EXPECT_EQ(queuedIds(), (std::vector<std::string>{"1"}));
}

struct GateCase {
    const char* name;
    bool paused;
    int delayMinutes;
    int64_t sinceStart;
    bool dialog;
    bool queues;
};

TEST_F(SchedulerPassTest, GatesOfThePass)
{
    const GateCase cases[] = {
        {"paused", true, 0, 3600, false, false},
        {"start-up delay not over", false, 5, 299, false, false},
        {"start-up delay over", false, 5, 300, false, true},
        {"dialog active", false, 0, 3600, true, false},
        {"nothing in the way", false, 0, 3600, false, true},
    };
    site(1);
    for (const auto& c : cases) {
        queued.clear();
        paused = c.paused;
        dialogActive = c.dialog;
        config.Pref.delay_min_after_startup = c.delayMinutes;
        config.publishPreferences();
        now = started + c.sinceStart;
        timer.start();
        make().BackgroundTimerTimer();
        EXPECT_EQ(!queued.empty(), c.queues) << c.name;
        // Every pass leaves the hidden window's timer armed; a paused pass does not touch it.
        EXPECT_TRUE(timer.isActive()) << c.name;
    }
}

TEST_F(SchedulerPassTest, PausedPassLeavesAStoppedTimerAlone)
{
    site(1);
    paused = true;
    timer.stop();
    make().BackgroundTimerTimer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(queued.empty());
}

TEST_F(SchedulerPassTest, RearmRule)
{
    struct Case {
        bool visible;
        bool onlyMinimized;
        bool armed;
    } cases[] = {{false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(CheckScheduler::shouldRearm(c.visible, c.onlyMinimized), c.armed);
        visible = c.visible;
        config.Pref.schedule_only_when_minimized = c.onlyMinimized;
        config.publishPreferences();
        timer.start();
        make().BackgroundTimerTimer();
        EXPECT_EQ(timer.isActive(), c.armed) << c.visible << c.onlyMinimized;
    }
}

TEST_F(SchedulerPassTest, CatchUpQueuesWithTimeZeroAndHandCheckedMinutesSiteIsDue)
{
    config.Pref.catch_up_on_missed_schedules = true;
    config.publishPreferences();
    TrackedSite* daily = site(1, 2, 30); // daily at 00:30, last checked a day ago
    daily->time_last_checked_schedule = now - 86400;
    daily->time_last_checked_local = now - 86400;
    TrackedSite* hand = site(2, 0, 10); // checked by hand only
    hand->time_last_checked_local = now - 30;
    make().BackgroundTimerTimer();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].id, "2");
    EXPECT_EQ(queued[0].time, now);
    EXPECT_EQ(queued[1].id, "1");
    EXPECT_EQ(queued[1].time, 0);
}

TEST_F(SchedulerPassTest, UnconvertibleLastCheckFallsBackAndFailedFallbackEndsThePass)
{
    site(1);
    TrackedSite* odd = site(2);
    odd->time_last_checked_schedule = 12345;
    odd->time_last_checked_local = 12345;
    auto scheduler = [&](bool fallbackWorks) {
        CheckScheduler::Hooks hooks;
        hooks.now = [this] { return now; };
        hooks.localTime = [this, fallbackWorks](int64_t t, std::tm& out) {
            if (t == 12345 || (!fallbackWorks && t != now))
                return false;
            return systemLocalTime(t, out);
        };
        hooks.checkSite = [this](TrackedSite* s, bool, int64_t time) { queued.push_back({s->id, false, time}); };
        return CheckScheduler(config, locks, timer, hooks);
    };
    scheduler(true).BackgroundTimerTimer();
    EXPECT_EQ(queuedIds(), (std::vector<std::string>{"2", "1"}));
    queued.clear();
    timer.stop();
    scheduler(false).BackgroundTimerTimer();
    EXPECT_TRUE(queued.empty()); // site 2 ends the pass before site 1 is reached
    EXPECT_TRUE(timer.isActive());
}

// ---- The pass in a real time zone, over hours of passes ----

// One check of a walk: when it was queued and the time the queue got (0 for a catch-up or a check
// by hand that keeps the scheduled-check time).
struct WalkCheck {
    int64_t at;
    int64_t scheduledTime;
    bool byHand = false;
    bool operator==(const WalkCheck&) const = default;
};

std::string utcText(int64_t time)
{
    const time_t t = static_cast<time_t>(time);
    std::tm tm{};
    char text[32] = "?";
    if (gmtime_r(&t, &tm))
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

void PrintTo(const WalkCheck& c, std::ostream* os)
{
    *os << (c.byHand ? "by hand at " : "scheduler at ") << utcText(c.at) << " with "
        << (c.scheduledTime ? utcText(c.scheduledTime) : std::string("0"));
}

// Passes fall 17 seconds into their minute, as a timer started at an odd moment does.
constexpr int64_t kPassSecond = 17;

WalkCheck onTime(int64_t minute)
{
    return {minute + kPassSecond, minute + kPassSecond};
}
WalkCheck catchUp(int64_t minute)
{
    return {minute + kPassSecond, 0};
}
WalkCheck byHand(int64_t minute, bool stamped)
{
    return {minute + kPassSecond, stamped ? minute + kPassSecond : 0, true};
}

// Walks the background timer through hours of a day in one time zone: a pass every minute, and
// every site it queues checked at once, as the worker and the window's intake do (an on-time
// check moves both check times to its scheduled time, a catch-up only the local one).
class SchedulerWalkTest : public SchedulerPassTest {
protected:
    using Step = std::function<void(int64_t now)>;

    // Passes from `from` (a whole minute) up to `to`; `before` runs ahead of each pass with its time.
    std::vector<WalkCheck> walk(int64_t from, int64_t to, const Step& before = {})
    {
        started = from - 3600;
        auto scheduler = make();
        for (now = from + kPassSecond; now < to; now += 60) {
            if (before)
                before(now);
            scheduler.BackgroundTimerTimer();
            for (const auto& q : queued) {
                check(find(q.id), q.time, now);
                checks.push_back({now, q.time});
            }
            queued.clear();
        }
        return checks;
    }

    // A check by hand through the site commands, checked at once: the selected site, or all sites
    // (stamped with the scheduled-check time when `updateTimestamps` is on).
    void checkByHand(bool allSites, bool updateTimestamps, int64_t at)
    {
        const CheckContext ctx{false, false, true, updateTimestamps, at};
        const QueueSiteFunction queue = [this, at](TrackedSite* s, bool, int64_t time) {
            check(s, time, at);
            checks.push_back({at, time, true});
        };
        if (allSites)
            checkAllSites(config, ctx, queue);
        else
            checkSelectedSites({config.siteList}, false, ctx, queue);
    }

    // What a check writes into the site: the worker's check times, copied back by the intake.
    static void check(TrackedSite* s, int64_t scheduledTime, int64_t start)
    {
        if (scheduledTime != 0)
            s->time_last_checked_schedule = scheduledTime;
        s->time_last_checked_local = scheduledTime != 0 ? scheduledTime : start;
    }
    TrackedSite* find(const std::string& id)
    {
        for (TrackedSite* s = config.siteList; s; s = s->next)
            if (s->id == id)
                return s;
        ADD_FAILURE() << "no site " << id;
        return config.siteList;
    }
    TrackedSite* site(const ScheduleFields& f, int64_t lastCheck)
    {
        TrackedSite* s = SchedulerPassTest::site(1, f.type, f.minutes);
        s->schedule_hours = f.hours;
        s->schedule_day_of_week = f.day_of_week;
        s->schedule_day_of_month = f.day_of_month;
        s->time_last_checked_schedule = lastCheck;
        s->time_last_checked_local = lastCheck;
        return s;
    }
    void setCatchUp(bool on)
    {
        config.Pref.catch_up_on_missed_schedules = on;
        config.publishPreferences();
    }
    void reset()
    {
        clearLists();
        checks.clear();
        queued.clear();
    }

    std::vector<WalkCheck> checks;
};

// Pins a named zone and makes sure it was found: without its data the C library quietly uses UTC.
class NamedZone {
public:
    explicit NamedZone(const char* tz) : m_zone(tz)
    {
        std::tm july{};
        loaded = systemLocalTime(utc(2026, 7, 1, 12, 0), july) && july.tm_isdst > 0;
    }
    bool loaded = false;

private:
    ZoneForTest m_zone;
};

struct FirstCheckCase {
    const char* name;
    const char* zone;
    ScheduleFields schedule;
    bool catchUp;
    int64_t handCheck;  // the only check before the walk, by hand (0: none at all)
    int64_t from, to;   // the walk
    std::vector<WalkCheck> expected;
};

// A site that never had a scheduled check is checked at its time that day, not only caught up.
TEST_F(SchedulerWalkTest, SiteWithoutScheduledCheckIsCheckedAtItsTimeThatDay)
{
    // 2026-07-08 is a Wednesday. London keeps UTC+1 in summer, New York UTC-4.
    const int64_t ldnFrom = utc(2026, 7, 8, 7, 0), ldnTo = utc(2026, 7, 8, 11, 0);  // 08:00-12:00 BST
    const int64_t ldnSlot = utc(2026, 7, 8, 9, 5);                                 // 10:05 BST
    const int64_t nyFrom = utc(2026, 7, 8, 12, 0), nyTo = utc(2026, 7, 8, 16, 0);  // 08:00-12:00 EDT
    const int64_t nySlot = utc(2026, 7, 8, 14, 5);                                 // 10:05 EDT
    const ScheduleFields daily{2, 5, 10}, weekly{3, 5, 10, 2}, monthly{4, 5, 10, 0, 7};
    const int64_t ldnHand = utc(2026, 7, 8, 6, 0), nyHand = utc(2026, 7, 8, 11, 0); // 07:00 local
    const FirstCheckCase cases[] = {
        {"daily, never checked", "Europe/London", daily, false, 0, ldnFrom, ldnTo, {onTime(ldnSlot)}},
        {"weekly, never checked", "Europe/London", weekly, false, 0, ldnFrom, ldnTo, {onTime(ldnSlot)}},
        {"monthly, never checked", "Europe/London", monthly, false, 0, ldnFrom, ldnTo, {onTime(ldnSlot)}},
        {"daily, checked by hand that morning", "Europe/London", daily, false, ldnHand, ldnFrom, ldnTo, {onTime(ldnSlot)}},
        {"weekly, checked by hand, catch-up on", "Europe/London", weekly, true, ldnHand, ldnFrom, ldnTo, {onTime(ldnSlot)}},
        // Catch-up takes a site that was never checked at the first pass; its time still comes.
        {"daily, never checked, catch-up on", "Europe/London", daily, true, 0, ldnFrom, ldnTo,
         {catchUp(ldnFrom), onTime(ldnSlot)}},
        {"monthly, never checked, catch-up on", "America/New_York", monthly, true, 0, nyFrom, nyTo,
         {catchUp(nyFrom), onTime(nySlot)}},
        {"daily, New York", "America/New_York", daily, false, 0, nyFrom, nyTo, {onTime(nySlot)}},
        {"weekly, New York, checked by hand", "America/New_York", weekly, false, nyHand, nyFrom, nyTo, {onTime(nySlot)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedZone zone(c.zone);
        ASSERT_TRUE(zone.loaded) << c.zone;
        reset();
        setCatchUp(c.catchUp);
        TrackedSite* s = site(c.schedule, 0);
        s->time_last_checked_local = c.handCheck;
        EXPECT_EQ(walk(c.from, c.to), c.expected);
        EXPECT_EQ(s->time_last_checked_schedule, c.expected.back().scheduledTime);
    }
}

struct ScheduleChangeCase {
    const char* name;
    bool shared;               // the site follows a shared schedule, and that schedule is edited
    ScheduleFields before, after;
    std::vector<WalkCheck> expected;
};

// A schedule moved to a later hour or minute after that day's check still checks the site that day.
TEST_F(SchedulerWalkTest, ScheduleChangedTheSameDayStillChecksThatDay)
{
    NamedZone zone("Europe/London");
    ASSERT_TRUE(zone.loaded);
    // 2026-07-08, a Wednesday; local time is UTC+1. The walk runs 10:00-13:00 BST, the change is
    // made at 10:20 BST, after the 10:05 check.
    const int64_t from = utc(2026, 7, 8, 9, 0), to = utc(2026, 7, 8, 12, 0), edit = utc(2026, 7, 8, 9, 20);
    const int64_t at1005 = utc(2026, 7, 8, 9, 5), at1030 = utc(2026, 7, 8, 9, 30), at1105 = utc(2026, 7, 8, 10, 5);
    const int64_t at1105Past = utc(2026, 7, 8, 10, 45); // 11:45 BST
    const ScheduleChangeCase cases[] = {
        {"own daily, later hour", false, {2, 5, 10}, {2, 5, 11}, {onTime(at1005), onTime(at1105)}},
        {"own daily, later minute", false, {2, 5, 10}, {2, 30, 10}, {onTime(at1005), onTime(at1030)}},
        {"own daily, later hour and minute", false, {2, 5, 10}, {2, 45, 11}, {onTime(at1005), onTime(at1105Past)}},
        {"own weekly, later minute", false, {3, 5, 10, 2}, {3, 30, 10, 2}, {onTime(at1005), onTime(at1030)}},
        {"own monthly, later hour", false, {4, 5, 10, 0, 7}, {4, 5, 11, 0, 7}, {onTime(at1005), onTime(at1105)}},
        {"shared daily, later hour", true, {2, 5, 10}, {2, 5, 11}, {onTime(at1005), onTime(at1105)}},
        {"shared daily, later minute", true, {2, 5, 10}, {2, 30, 10}, {onTime(at1005), onTime(at1030)}},
        {"shared monthly, later minute", true, {4, 5, 10, 0, 7}, {4, 30, 10, 0, 7}, {onTime(at1005), onTime(at1030)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        TrackedSite* s = site(c.before, from - 86400);
        Schedule* shared = nullptr;
        if (c.shared) {
            shared = schedule(7, true);
            shared->type = c.before.type;
            shared->minutes = c.before.minutes;
            shared->hours = c.before.hours;
            shared->day_of_week = c.before.day_of_week;
            shared->day_of_month = c.before.day_of_month;
            s->default_schedule_id = 7;
            s->schedule_type = 9; // the own fields are never read for a shared schedule
        }
        const auto change = [&](int64_t t) {
            if (t != edit + kPassSecond)
                return;
            if (shared) {
                // The schedules dialog changes the shared record; the sites keep their check times.
                shared->minutes = c.after.minutes;
                shared->hours = c.after.hours;
                return;
            }
            // The site editor's OK: a changed schedule forgets the last scheduled check.
            const TrackedSite opened = *s;
            s->schedule_minutes = c.after.minutes;
            s->schedule_hours = c.after.hours;
            siteeditor::applyEditChanges(opened, s);
        };
        EXPECT_EQ(walk(from, to, change), c.expected);
    }
}

struct NightCaseInZone {
    const char* name;
    const char* zone;
    ScheduleFields schedule;
    bool catchUp;
    int64_t lastCheck;  // the scheduled and the local check before the night
    int64_t from, to;
    std::vector<WalkCheck> expected;
};

// The end of summer time shows an hour twice. Through the pass, a daily, weekly or monthly time in
// that hour is checked once; an hourly site is checked once in each real hour, the repeated one too.
TEST_F(SchedulerWalkTest, RepeatedHourChecksEachPeriodOnce)
{
    // London, 2026-10-25 (a Sunday): 02:00 BST (01:00 UTC) becomes 01:00 GMT, so 01:00-01:59 is shown
    // at 00:00-00:59 UTC and again at 01:00-01:59 UTC.
    const int64_t ldnFrom = utc(2026, 10, 24, 23, 0), ldnTo = utc(2026, 10, 25, 3, 0);
    const int64_t ldn0130Bst = utc(2026, 10, 25, 0, 30), ldn0130Gmt = utc(2026, 10, 25, 1, 30);
    // New York, 2026-11-01 (a Sunday): 02:00 EDT (06:00 UTC) becomes 01:00 EST; 01:15 is shown at
    // 05:15 and at 06:15 UTC.
    const int64_t nyFrom = utc(2026, 11, 1, 4, 0), nyTo = utc(2026, 11, 1, 8, 0);
    const int64_t ny0115Edt = utc(2026, 11, 1, 5, 15), ny0115Est = utc(2026, 11, 1, 6, 15);
    const NightCaseInZone cases[] = {
        {"London daily 01:30", "Europe/London", {2, 30, 1}, false, ldn0130Bst - 86400, ldnFrom, ldnTo, {onTime(ldn0130Bst)}},
        {"London daily 01:30, catch-up on", "Europe/London", {2, 30, 1}, true, ldn0130Bst - 86400, ldnFrom, ldnTo,
         {onTime(ldn0130Bst)}},
        {"London weekly Sunday 01:30", "Europe/London", {3, 30, 1, 6}, false, ldn0130Bst - 7 * 86400, ldnFrom, ldnTo,
         {onTime(ldn0130Bst)}},
        {"London monthly 25th 01:30", "Europe/London", {4, 30, 1, 0, 24}, true, utc(2026, 9, 25, 0, 30), ldnFrom, ldnTo,
         {onTime(ldn0130Bst)}},
        {"London hourly :30", "Europe/London", {1, 30}, false, utc(2026, 10, 24, 22, 30), ldnFrom, ldnTo,
         {onTime(utc(2026, 10, 24, 23, 30)), onTime(ldn0130Bst), onTime(ldn0130Gmt), onTime(utc(2026, 10, 25, 2, 30))}},
        {"London hourly :30, catch-up on", "Europe/London", {1, 30}, true, utc(2026, 10, 24, 22, 30), ldnFrom, ldnTo,
         {onTime(utc(2026, 10, 24, 23, 30)), onTime(ldn0130Bst), onTime(ldn0130Gmt), onTime(utc(2026, 10, 25, 2, 30))}},
        {"New York daily 01:15", "America/New_York", {2, 15, 1}, false, ny0115Edt - 86400, nyFrom, nyTo, {onTime(ny0115Edt)}},
        {"New York daily 01:15, catch-up on", "America/New_York", {2, 15, 1}, true, ny0115Edt - 86400, nyFrom, nyTo,
         {onTime(ny0115Edt)}},
        {"New York hourly :15", "America/New_York", {1, 15}, false, utc(2026, 11, 1, 3, 15), nyFrom, nyTo,
         {onTime(utc(2026, 11, 1, 4, 15)), onTime(ny0115Edt), onTime(ny0115Est), onTime(utc(2026, 11, 1, 7, 15))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedZone zone(c.zone);
        ASSERT_TRUE(zone.loaded) << c.zone;
        reset();
        setCatchUp(c.catchUp);
        site(c.schedule, c.lastCheck);
        EXPECT_EQ(walk(c.from, c.to), c.expected);
    }
}

struct HandCheckCase {
    const char* name;
    const char* zone;
    ScheduleFields schedule;
    bool allSites;          // check all sites, else the selected one
    bool updateTimestamps;  // update_scheduling_timestamps_on_manual_check
    int64_t handAt;
    int64_t lastCheck, from, to;
    std::vector<WalkCheck> expected;
    int64_t dialogAt = 0;   // a dialog is open at this pass, which then queues nothing
};

// A check by hand in the repeated hour, whether or not it counts as a scheduled check, leaves the
// period with one scheduled check: the second showing of the time does not check the site again.
TEST_F(SchedulerWalkTest, CheckByHandInTheRepeatedHourLeavesOneScheduledCheck)
{
    // London, 2026-10-25: local 01:00-01:59 is shown at 00:00-00:59 UTC (BST) and 01:00-01:59 UTC (GMT).
    const int64_t from = utc(2026, 10, 24, 23, 0), to = utc(2026, 10, 25, 3, 0);
    const int64_t bst0130 = utc(2026, 10, 25, 0, 30), gmt0130 = utc(2026, 10, 25, 1, 30);
    const int64_t bst0110 = utc(2026, 10, 25, 0, 10), bst0145 = utc(2026, 10, 25, 0, 45);
    const int64_t gmt0110 = utc(2026, 10, 25, 1, 10), gmt0145 = utc(2026, 10, 25, 1, 45);
    const int64_t yesterday = bst0130 - 86400;
    const ScheduleFields daily{2, 30, 1}, weekly{3, 30, 1, 6}, monthly{4, 30, 1, 0, 24};
    // New York, 2026-11-01: 01:15 is shown at 05:15 UTC (EDT) and 06:15 UTC (EST).
    const int64_t nyFrom = utc(2026, 11, 1, 4, 0), nyTo = utc(2026, 11, 1, 8, 0);
    const int64_t edt0115 = utc(2026, 11, 1, 5, 15), est0105 = utc(2026, 11, 1, 6, 5);
    const HandCheckCase cases[] = {
        {"selected site at 01:10 GMT", "Europe/London", daily, false, true, gmt0110, yesterday, from, to,
         {onTime(bst0130), byHand(gmt0110, false)}},
        {"all sites at 01:10 GMT, not stamped", "Europe/London", daily, true, false, gmt0110, yesterday, from, to,
         {onTime(bst0130), byHand(gmt0110, false)}},
        {"all sites at 01:10 GMT, stamped", "Europe/London", daily, true, true, gmt0110, yesterday, from, to,
         {onTime(bst0130), byHand(gmt0110, true)}},
        {"all sites at 01:45 BST, stamped", "Europe/London", daily, true, true, bst0145, yesterday, from, to,
         {onTime(bst0130), byHand(bst0145, true)}},
        {"all sites at 01:10 BST, stamped", "Europe/London", daily, true, true, bst0110, yesterday, from, to,
         {byHand(bst0110, true), onTime(bst0130)}},
        {"weekly, all sites at 01:10 GMT, stamped", "Europe/London", weekly, true, true, gmt0110, bst0130 - 7 * 86400,
         from, to, {onTime(bst0130), byHand(gmt0110, true)}},
        {"monthly, all sites at 01:10 GMT, stamped", "Europe/London", monthly, true, true, gmt0110,
         utc(2026, 9, 25, 0, 30), from, to, {onTime(bst0130), byHand(gmt0110, true)}},
        // After both showings nothing is left to check.
        {"all sites at 01:45 GMT, stamped", "Europe/London", daily, true, true, gmt0145, yesterday, from, to,
         {onTime(bst0130), byHand(gmt0145, true)}},
        // A dialog kept the first showing from checking: the second one is the period's check.
        {"first showing missed, selected site at 01:10 GMT", "Europe/London", daily, false, true, gmt0110, yesterday,
         from, to, {byHand(gmt0110, false), onTime(gmt0130)}, bst0130},
        {"New York, all sites at 01:05 EST, stamped", "America/New_York", {2, 15, 1}, true, true, est0105,
         edt0115 - 86400, nyFrom, nyTo, {onTime(edt0115), byHand(est0105, true)}},
        // An hourly site keeps its check in the real hour of the hand check.
        {"hourly, selected site at 01:10 GMT", "Europe/London", {1, 30}, false, true, gmt0110,
         utc(2026, 10, 24, 22, 30), from, to,
         {onTime(utc(2026, 10, 24, 23, 30)), onTime(bst0130), byHand(gmt0110, false), onTime(gmt0130),
          onTime(utc(2026, 10, 25, 2, 30))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedZone zone(c.zone);
        ASSERT_TRUE(zone.loaded) << c.zone;
        reset();
        site(c.schedule, c.lastCheck);
        const auto hand = [&](int64_t t) {
            dialogActive = c.dialogAt != 0 && t == c.dialogAt + kPassSecond;
            if (t == c.handAt + kPassSecond)
                checkByHand(c.allSites, c.updateTimestamps, t);
        };
        EXPECT_EQ(walk(c.from, c.to, hand), c.expected);
    }
}

struct ClockChangeCase {
    const char* name;
    const char* zone;
    ScheduleFields schedule;
    int64_t lastCheck;      // the scheduled and the local check before the walk
    int64_t from, to;       // the walk
    std::vector<WalkCheck> expected;
    int64_t dialogAt = 0;   // a dialog is open at this pass, which then queues nothing
};

// With catch-up on, a missed period counts in local days: the day the clock goes back is 25 hours
// long, so the catch-up does not come an hour ahead of the time itself, and the day it goes forward
// is 23 hours long, so a time the clock skips counts at the moment of the jump.
TEST_F(SchedulerWalkTest, CatchUpCountsLocalDaysAcrossTheClockChange)
{
    // London, 2026-10-25 (a Sunday): from 02:00 BST (01:00 UTC) on, local time is UTC. 09:00 BST on
    // the 24th is 08:00 UTC; 09:00 GMT on the 25th is 09:00 UTC.
    const int64_t ldnBackFrom = utc(2026, 10, 25, 3, 0), ldnBackTo = utc(2026, 10, 25, 12, 0);
    const int64_t ldn0900Gmt = utc(2026, 10, 25, 9, 0), ldn0900BstBefore = utc(2026, 10, 24, 8, 0) + kPassSecond;
    // New York, 2026-11-01 (a Sunday): 09:00 EDT on October 31st is 13:00 UTC, 09:00 EST on the 1st 14:00 UTC.
    const int64_t nyBackFrom = utc(2026, 11, 1, 8, 0), nyBackTo = utc(2026, 11, 1, 17, 0);
    const int64_t ny0900Est = utc(2026, 11, 1, 14, 0), ny0900EdtBefore = utc(2026, 10, 31, 13, 0) + kPassSecond;
    // London, 2026-03-29: at 01:00 GMT (01:00 UTC) the clock jumps to 02:00 BST; 01:30 never shows.
    const int64_t ldnJump = utc(2026, 3, 29, 1, 0);
    const int64_t ldnFwdFrom = utc(2026, 3, 28, 23, 0), ldnFwdTo = utc(2026, 3, 29, 10, 0);
    // New York, 2026-03-08: at 02:00 EST (07:00 UTC) the clock jumps to 03:00 EDT; 02:30 never shows.
    const int64_t nyJump = utc(2026, 3, 8, 7, 0);
    const int64_t nyFwdFrom = utc(2026, 3, 8, 4, 0), nyFwdTo = utc(2026, 3, 8, 9, 0);
    const ScheduleFields daily0900{2, 0, 9}, sunday0900{3, 0, 9, 6}, monthly25th0900{4, 0, 9, 0, 24};
    const ScheduleFields daily0130{2, 30, 1}, sunday0130{3, 30, 1, 6}, daily0230{2, 30, 2};
    const ClockChangeCase cases[] = {
        // The clock went back: one check, at the time itself.
        {"London daily 09:00", "Europe/London", daily0900, ldn0900BstBefore, ldnBackFrom, ldnBackTo, {onTime(ldn0900Gmt)}},
        {"London weekly Sunday 09:00", "Europe/London", sunday0900, ldn0900BstBefore - 6 * 86400, ldnBackFrom, ldnBackTo,
         {onTime(ldn0900Gmt)}},
        // October has 31 days: a site last checked a day before its date keeps its date.
        {"London monthly 25th 09:00, last checked on the 24th", "Europe/London", monthly25th0900,
         utc(2026, 9, 24, 8, 0) + kPassSecond, ldnBackFrom, ldnBackTo, {onTime(ldn0900Gmt)}},
        {"New York daily 09:00", "America/New_York", daily0900, ny0900EdtBefore, nyBackFrom, nyBackTo, {onTime(ny0900Est)}},
        {"New York weekly Sunday 09:00", "America/New_York", sunday0900, ny0900EdtBefore - 6 * 86400, nyBackFrom, nyBackTo,
         {onTime(ny0900Est)}},
        // A dialog kept the time from checking: the catch-up comes at the next pass, not earlier.
        {"London daily 09:00, a dialog at 09:00 GMT", "Europe/London", daily0900, ldn0900BstBefore, ldnBackFrom, ldnBackTo,
         {catchUp(ldn0900Gmt + 60)}, ldn0900Gmt + kPassSecond},
        // The clock went forward: a time it skips counts at the jump.
        {"London daily 01:30", "Europe/London", daily0130, utc(2026, 3, 28, 1, 30) + kPassSecond, ldnFwdFrom, ldnFwdTo,
         {catchUp(ldnJump)}},
        {"London weekly Sunday 01:30", "Europe/London", sunday0130, utc(2026, 3, 22, 1, 30) + kPassSecond, ldnFwdFrom,
         ldnFwdTo, {catchUp(ldnJump)}},
        {"New York daily 02:30", "America/New_York", daily0230, utc(2026, 3, 7, 7, 30) + kPassSecond, nyFwdFrom, nyFwdTo,
         {catchUp(nyJump)}},
        // A time after the jump is checked at that time, 23 hours after the day before's.
        {"London daily 09:00 on the day the clock goes forward", "Europe/London", daily0900,
         utc(2026, 3, 28, 9, 0) + kPassSecond, ldnFwdFrom, ldnFwdTo, {onTime(utc(2026, 3, 29, 8, 0))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedZone zone(c.zone);
        ASSERT_TRUE(zone.loaded) << c.zone;
        reset();
        setCatchUp(true);
        site(c.schedule, c.lastCheck);
        const auto dialog = [&](int64_t t) { dialogActive = c.dialogAt != 0 && t == c.dialogAt; };
        EXPECT_EQ(walk(c.from, c.to, dialog), c.expected);
    }
    dialogActive = false;
}

struct DayAfterCase {
    const char* name;
    const char* zone;
    ScheduleFields schedule;
    int64_t lastCheck;   // the scheduled and the local check before the walk
    int64_t handAt;      // a check of all sites, stamped as scheduled (0: none)
    int64_t from, to;
    std::vector<WalkCheck> expected;
};

// In the day after the clock went back, the offset a day earlier differs from today's, yet only the
// repeated hour counts as already checked: a scheduled check earlier that day does not cover a later
// time an hour on.
TEST_F(SchedulerWalkTest, DayAfterTheClockGoesBackOnlyTheRepeatedHourCountsAsChecked)
{
    // London, 2026-10-25: GMT (UTC) from 01:00 UTC on. New York, 2026-11-01: EST (UTC-5) from 06:00 UTC on.
    const int64_t ldn0930 = utc(2026, 10, 25, 9, 30), ldn1000 = utc(2026, 10, 25, 10, 0);
    const int64_t ny0930 = utc(2026, 11, 1, 14, 30), ny1000 = utc(2026, 11, 1, 15, 0);
    const int64_t ldn2345 = utc(2026, 10, 25, 23, 45), ldn0030 = utc(2026, 10, 26, 0, 30);
    const ScheduleFields daily1000{2, 0, 10}, daily0030{2, 30, 0}, sunday1000{3, 0, 10, 6};
    const DayAfterCase cases[] = {
        {"London daily 10:00, last scheduled check 09:30", "Europe/London", daily1000, ldn0930 + kPassSecond, 0,
         ldn0930 + 60, ldn1000 + 3600, {onTime(ldn1000)}},
        {"London daily 10:00, all sites checked at 09:30", "Europe/London", daily1000, ldn1000 - 86400 - 3600 + kPassSecond, ldn0930,
         ldn0930 - 1800, ldn1000 + 3600, {byHand(ldn0930, true), onTime(ldn1000)}},
        {"London weekly Sunday 10:00, last scheduled check 09:30", "Europe/London", sunday1000, ldn0930 + kPassSecond, 0,
         ldn0930 + 60, ldn1000 + 3600, {onTime(ldn1000)}},
        {"London daily 00:30 next day, last scheduled check 23:45", "Europe/London", daily0030, ldn2345 + kPassSecond, 0,
         ldn2345 + 60, ldn0030 + 1800, {onTime(ldn0030)}},
        {"New York daily 10:00, last scheduled check 09:30", "America/New_York", daily1000, ny0930 + kPassSecond, 0,
         ny0930 + 60, ny1000 + 3600, {onTime(ny1000)}},
    };
    for (const bool catchUpOn : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (catchUpOn ? ", catch-up on" : ""));
            NamedZone zone(c.zone);
            ASSERT_TRUE(zone.loaded) << c.zone;
            reset();
            setCatchUp(catchUpOn);
            site(c.schedule, c.lastCheck);
            const auto hand = [&](int64_t t) {
                if (c.handAt != 0 && t == c.handAt + kPassSecond)
                    checkByHand(true, true, t);
            };
            EXPECT_EQ(walk(c.from, c.to, hand), c.expected);
        }
    }
}

} // namespace
