// The per-hour count of the mail queue over minutes of a monotonic clock.

#include "app/mail/SentPerMinute.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(SentPerMinuteTest, SumsTheCurrentMinuteAndTheFiftyNineBefore)
{
    const int64_t m = 1'000'000; // a minute far from 0, as a monotonic clock gives them
    struct Case {
        const char* name;
        std::vector<int64_t> sends;
        int64_t asked;
        int expected;
    } cases[] = {
        {"two sends in one minute", {m, m}, m, 2},
        {"59 minutes later", {m}, m + 59, 1},
        {"60 minutes later", {m}, m + 60, 0},
        {"spread over the hour", {m, m + 10, m + 30, m + 59}, m + 59, 4},
        {"across the end of the slot ring", {m + 1439, m + 1440, m + 1441}, m + 1441, 3},
        {"a day later", {m}, m + 1440, 0},
        {"a day and a minute earlier", {m, m + 1441}, m + 1441, 1},
        {"weeks later", {m, m}, m + 40'000, 0},
        {"nothing sent", {}, m, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SentPerMinute counter;
        for (int64_t minute : c.sends)
            counter.count(minute);
        EXPECT_EQ(counter.sumLastHour(c.asked), c.expected);
    }
}

// A minute seen again after a whole day of other sends is counted afresh, not added to the old
// count that its slot held.
TEST(SentPerMinuteTest, SlotIsClearedWhenItsMinuteComesRoundAgain)
{
    const int64_t m = 7'200;
    SentPerMinute counter;
    counter.count(m);
    counter.count(m);
    for (int64_t minute = m + 60; minute < m + 1440; minute += 60)
        EXPECT_EQ(counter.sumLastHour(minute), 0) << minute;
    counter.count(m + 1440);
    EXPECT_EQ(counter.sumLastHour(m + 1440), 1);
}

// Should the clock ever go back, nothing counted leaves the window early.
TEST(SentPerMinuteTest, EarlierMinuteCountsInTheNewest)
{
    const int64_t m = 50'000;
    SentPerMinute counter;
    counter.count(m + 30);
    counter.count(m);
    EXPECT_EQ(counter.sumLastHour(m), 2);
    EXPECT_EQ(counter.sumLastHour(m + 89), 2);
    EXPECT_EQ(counter.sumLastHour(m + 90), 0);
}

} // namespace
