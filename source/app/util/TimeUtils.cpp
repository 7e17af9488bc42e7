/*
 * Turns typed clock text into numbers and a count of seconds into readable local time, and answers
 * two calendar questions. The functions share no state; daysInMonth relies on the leap year test
 * for February.
 */
#include "app/util/TimeUtils.h"

#include <cstdio>

namespace {
bool inRange(char c, char low, char high)
{
    return c >= low && c <= high;
}
} // namespace

bool parseTimeOfDay(const std::string& text, int& hour, int& minute)
{
    hour = 0;
    minute = 0;
    const char* s = text.c_str();
    int h;
    // A one-digit hour must be 0 to 2: "2:30" gives 2 and 30, while "7:30" fails here and, being
    // four bytes long, the next test too. Both accepted forms leave s on the first minute digit.
    if (text.size() == 4 && inRange(s[0], '0', '2') && s[1] == ':') {
        h = s[0] - '0';
        s += 2;
    } else if (text.size() == 5 && inRange(s[0], '0', '9') && inRange(s[1], '0', '9') && s[2] == ':') {
        h = (s[0] - '0') * 10 + (s[1] - '0');
        if (h > 23)
            return false;
        s += 3;
    } else {
        return false;
    }
    if (!inRange(s[0], '0', '5') || !inRange(s[1], '0', '9'))
        return false;
    hour = h;
    minute = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

bool formatTimestamp(int64_t time, std::string& out)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // The cast back catches a time_t too narrow for the value. localtime_r fills the caller's own
    // struct, so threads share no buffer.
    if (static_cast<int64_t>(t) != time || localtime_r(&t, &local) == nullptr)
        return false;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    out = text;
    return true;
}

bool isLeapYear(int year)
{
    // The century rules come first: 2000 is a leap year, 1900 is not, 2024 falls through to the
    // last test.
    if (year % 400 == 0)
        return true;
    if (year % 100 == 0)
        return false;
    return year % 4 == 0;
}

int daysInMonth(const std::tm& t)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.tm_mon < 0 || t.tm_mon > 11)
        return -1;
    if (t.tm_mon == 1 && isLeapYear(t.tm_year + 1900))
        return 29;
    return days[t.tm_mon];
}
