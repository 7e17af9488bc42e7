#pragma once
// The shared-schedule editor's contents as plain data, its checks and its binding to a Schedule,
// and the three list commands of the Setup dialog's "Scheduling" page (store, update and delete
// of a shared schedule). TFormSchedules and TFormPreferences only move this state to and from
// their widgets. User-interface thread.

#include <string>

#include "app/control/SiteEditorState.h"
#include "app/store/Schedule.h"

class Configuration;
class MainWindowLocks;

namespace scheduleeditor {

enum class Radio { None, Minutes, Hourly, Daily, Weekly, Monthly };

struct ScheduleFormState {
    std::string name;
    Radio radio = Radio::None;
    std::string minutes, hourly, dailyTime, weeklyTime, monthlyTime;
    int weeklyDay = 0;  // row of ComboWeeklyDay, 0 Monday
    int monthlyDay = 0; // row of ComboMonthlyDay, 0 the 1st
    bool enabled = false;
};

// The new-schedule form: "30", "1", "10:00" three times, Monday, 1st, daily, enabled.
void clearScheduleForm(ScheduleFormState& state);
// Shows `schedule` on top of the cleared form (an unknown type leaves daily at "10:00").
void displaySchedule(ScheduleFormState& state, const Schedule& schedule);
// The checks before OK: name, then the field of the checked radio only. Pages stay empty.
siteeditor::Refusal validateScheduleForm(const ScheduleFormState& state);
// Writes an accepted form into `schedule`; fields the chosen type does not use, `id`, `deleted`
// and `next` are kept.
void formToSchedule(const ScheduleFormState& state, Schedule& schedule);

// ---- The Setup dialog's schedule commands ----

// Sites of config.siteList (flagged ones included) that follow shared schedule `id`. The caller
// holds the sites lock.
int countScheduleUsers(const Configuration& config, int id);

// Stores a new schedule and links it at the head of the schedule list; on failure the record is
// not linked and the caller keeps it. Takes the schedules lock and the database lock.
bool storeNewSchedule(Configuration& config, MainWindowLocks& locks, Schedule* schedule);

// Stores `edited` (a copy of `live` with the user's values) and copies it into `live` only when
// the row was written, so the scheduler never follows values that are not stored. The caller
// holds the schedules lock.
bool storeEditedSchedule(Configuration& config, Schedule* live, const Schedule& edited);

enum class DeleteResult { NotFound, InUse, Allowed, Refused, Deleted };
struct DeleteOutcome {
    DeleteResult result = DeleteResult::NotFound;
    int users = 0; // InUse: how many sites follow the schedule
};
// The delete of shared schedule `id` after the user agreed (ask with deleteQuestion first, and
// only when checkScheduleDelete found no users). On success the record is flagged deleted and,
// when it was `*defaultScheduleId`, the default moves to the first remaining schedule of the
// list (unchanged when none remains). Takes the sites, schedules and database locks.
DeleteOutcome checkScheduleDelete(Configuration& config, MainWindowLocks& locks, int id);
DeleteOutcome deleteSharedSchedule(Configuration& config, MainWindowLocks& locks, int id, int* defaultScheduleId);
// "Are you sure you want to delete <name>?"
std::string deleteQuestion(const Configuration& config, int id);
// "This schedule is in use by N sites and cannot be deleted"
std::string inUseMessage(int users);

} // namespace scheduleeditor
