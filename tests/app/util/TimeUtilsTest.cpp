#include "app/util/TimeUtils.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/ScopedEnv.h"

namespace {

TEST(ParseTimeOfDayTest, Table)
{
    const struct { const char* text; bool ok; int hour; int minute; } cases[] = {
        {"14:00", true, 14, 0},
        {"2:05", true, 2, 5},
        {"0:59", true, 0, 59},
        {"9:30", false, 0, 0},
        {"23:59", true, 23, 59},
        {"00:00", true, 0, 0},
        {"24:00", false, 0, 0},
        {"14:60", false, 0, 0},
        {"1400", false, 0, 0},
        {"14:0", false, 0, 0},
        {"14:00 ", false, 0, 0},
        {"", false, 0, 0},
        {"a4:00", false, 0, 0},
        {"14-00", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int hour = 7, minute = 7;
        EXPECT_EQ(parseTimeOfDay(c.text, hour, minute), c.ok);
        EXPECT_EQ(hour, c.hour);
        EXPECT_EQ(minute, c.minute);
    }
}

class FormatTimestampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tz.emplace("TZ", "UTC");
        tzset();
    }
    void TearDown() override
    {
        m_tz.reset();
        tzset();
    }

private:
    std::optional<hwtest::ScopedEnv> m_tz;
};

TEST_F(FormatTimestampTest, FormatsLocalTime)
{
    const struct { int64_t time; const char* text; } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {951782400, "2000-02-29 00:00:00"},
        {4102444799, "2099-12-31 23:59:59"}, // beyond 2038
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(formatTimestamp(c.time, out));
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(FormatTimestampTest, LeavesTextOnFailure)
{
    std::string out = "unchanged";
    EXPECT_FALSE(formatTimestamp(INT64_MAX, out));
    EXPECT_EQ(out, "unchanged");
}

TEST(IsLeapYearTest, Table)
{
    EXPECT_TRUE(isLeapYear(2000));
    EXPECT_FALSE(isLeapYear(1900));
    EXPECT_TRUE(isLeapYear(2008));
    EXPECT_FALSE(isLeapYear(2007));
}

TEST(DaysInMonthTest, Table)
{
    const struct { int mon; int year; int days; } cases[] = {
        {1, 100, 29}, {1, 200, 28}, {1, 107, 28}, {0, 107, 31}, {3, 107, 30},
        {11, 107, 31}, {12, 107, -1}, {-1, 107, -1},
    };
    for (const auto& c : cases) {
        std::tm t{};
        t.tm_mon = c.mon;
        t.tm_year = c.year;
        EXPECT_EQ(daysInMonth(t), c.days) << c.mon << "/" << c.year;
    }
}

} // namespace
