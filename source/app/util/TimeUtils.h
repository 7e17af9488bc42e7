#pragma once
// Time helpers: the time of day typed by the user, the display form of a time, the calendar.
// Times are int64_t seconds since 1970-01-01 00:00 UTC. No state; any thread.

#include <cstdint>
#include <ctime>
#include <string>

// Reads "H:MM" (hour 0, 1 or 2) or "HH:MM" (hour 00..23), minute 00..59. Sets hour and minute to 0
// first; on success stores them and returns true; any other text returns false.
bool parseTimeOfDay(const std::string& text, int& hour, int& minute);

// Writes the local time of `time` as "YYYY-MM-DD hh:mm:ss" into `out` and returns true; returns
// false with `out` unchanged when the time cannot be converted.
bool formatTimestamp(int64_t time, std::string& out);

// Gregorian leap year.
bool isLeapYear(int year);

// The number of days of the month of `t` (tm_mon 0..11, tm_year counted from 1900); -1 for a
// month outside 0..11.
int daysInMonth(const std::tm& t);
