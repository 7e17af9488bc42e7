#pragma once
// Schedule: one shared check timetable, a row of table `schedule`. Any number of sites may follow
// it (their `default_schedule_id`). The Configuration's `scheduleList` links the records through
// `next` and owns them; a deleted schedule stays in the list with `deleted` set until the end.
// No lock of its own: the main window's schedules lock guards the list and its records.

#include <string>

struct Schedule {
    // A new record holds the new-schedule defaults (daily at 10:05, enabled).
    int id = 0;   // row id; 0 while the record has no row
    std::string name;
    int type = 2; // 0 every N minutes, 1 hourly, 2 daily, 3 weekly, 4 monthly
    int minutes = 5;     // type 0: interval; otherwise the minute, 0 to 59
    int hours = 10;      // types 2 to 4: the hour, 0 to 23
    int day_of_week = 1;  // type 3: 0 Monday to 6 Sunday
    int day_of_month = 1; // type 4: 0 is the 1st, 30 the 31st
    bool enabled = true;
    bool deleted = false; // the row was deleted during this run; no column
    Schedule* next = nullptr; // following record of `scheduleList`; not owned by the record
};

// Resets every member but `next` to the new-schedule defaults.
void setScheduleDefaults(Schedule& schedule);
