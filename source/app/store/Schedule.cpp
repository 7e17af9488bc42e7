/*
 * Resets a schedule by assigning a fresh record while preserving its list link.
 */
#include "app/store/Schedule.h"

void setScheduleDefaults(Schedule& schedule)
{
    Schedule* next = schedule.next;
    schedule = Schedule();
    schedule.next = next;
}
