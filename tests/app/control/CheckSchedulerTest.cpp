#include "app/control/CheckScheduler.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
        // The catch-up takes it once, a day after the last check.
        {"daily 02:30 with catch-up", {2, 30, 2}, true, before, {utc(2026, 3, 29, 1, 30)}},
        {"daily 03:30", {2, 30, 3}, false, utc(2026, 3, 28, 2, 30), {utc(2026, 3, 29, 1, 30)}},
        {"daily 01:30", {2, 30, 1}, false, utc(2026, 3, 28, 0, 30), {utc(2026, 3, 29, 0, 30)}},
        {"hourly :30", {1, 30}, false, utc(2026, 3, 28, 23, 30), {utc(2026, 3, 29, 0, 30), utc(2026, 3, 29, 1, 30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walkNight(c, utc(2026, 3, 28, 23, 45), utc(2026, 3, 29, 2, 0)), c.expected);
    }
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
    ~SchedulerPassTest() override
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

} // namespace
