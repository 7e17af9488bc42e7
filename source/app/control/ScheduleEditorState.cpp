// The shared-schedule editor's binding and checks, and the Setup dialog's schedule commands.

#include "app/control/ScheduleEditorState.h"

#include "app/control/LeadingNumber.h"
#include "app/messages/MainWindowLocks.h"
#include "app/control/ScheduleFields.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "app/util/TimeUtils.h"

namespace scheduleeditor {

namespace {

siteeditor::Refusal refuse(const char* message, const char* focus)
{
    siteeditor::Refusal r;
    r.ok = false;
    r.message = message;
    r.focus = focus;
    return r;
}

// Reads a validated time; the record keeps its values when the text is no time.
void readTime(const std::string& text, Schedule& schedule)
{
    int hour = 0;
    int minute = 0;
    if (parseTimeOfDay(text, hour, minute)) {
        schedule.hours = hour;
        schedule.minutes = minute;
    }
}

// Returns a record flagged deleted as well, so both delete functions test the flag themselves.
Schedule* findSchedule(Configuration& config, int id)
{
    for (Schedule* s = config.scheduleList; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

} // namespace

// Sets every field, also the texts of the kinds not chosen, because displaySchedule then
// overwrites only the fields of the schedule's own type. Without this call first, the others would
// still show the previous schedule.
void clearScheduleForm(ScheduleFormState& s)
{
    s.name.clear();
    s.minutes = "30";
    s.hourly = "1";
    s.dailyTime = s.weeklyTime = s.monthlyTime = "10:00";
    s.weeklyDay = 0;
    s.monthlyDay = 0;
    s.radio = Radio::Daily;
    s.enabled = true;
}

void displaySchedule(ScheduleFormState& s, const Schedule& schedule)
{
    s.name = schedule.name;
    s.enabled = schedule.enabled;
    switch (schedule.type) {
    case 0:
        s.minutes = std::to_string(schedule.minutes);
        s.radio = Radio::Minutes;
        break;
    case 1:
        // For type 1 the record's minutes field holds the minute past the hour, for type 0 the
        // interval: a stored 15 shows up in hourly here but in minutes above.
        s.hourly = std::to_string(schedule.minutes);
        s.radio = Radio::Hourly;
        break;
    case 2:
        s.dailyTime = schedulefields::timeText(schedule.hours, schedule.minutes);
        s.radio = Radio::Daily;
        break;
    case 3:
        s.weeklyTime = schedulefields::timeText(schedule.hours, schedule.minutes);
        s.radio = Radio::Weekly;
        if (schedule.day_of_week >= 0 && schedule.day_of_week < 7)
            s.weeklyDay = schedule.day_of_week;
        break;
    case 4:
        s.monthlyTime = schedulefields::timeText(schedule.hours, schedule.minutes);
        s.radio = Radio::Monthly;
        // The stored day counts from 0, so 30 is the 31st; a value outside 0 to 30 leaves the row
        // as it was.
        if (schedule.day_of_month >= 0 && schedule.day_of_month < 31)
            s.monthlyDay = schedule.day_of_month;
        break;
    default:
        break;
    }
}

siteeditor::Refusal validateScheduleForm(const ScheduleFormState& s)
{
    if (s.name.empty())
        return refuse("Please enter a schedule name", "EditName");
    // Radio runs Minutes … Monthly after None: Minutes is stored type 0.
    const int kind = static_cast<int>(s.radio) - static_cast<int>(Radio::Minutes);
    // Daily gives 3 - 1 = 2, the stored daily type. None gives -1, for which checkField has no
    // field to check, so the name alone decides.
    return schedulefields::checkField(kind, schedulefields::textsOf(s), {});
}

// Expects a form that validateScheduleForm accepted: the numbers are read here without a range
// check, and a time that does not parse leaves the old hours and minutes beside the new type.
void formToSchedule(const ScheduleFormState& s, Schedule& schedule)
{
    schedule.name = s.name;
    schedule.enabled = s.enabled;
    switch (s.radio) {
    case Radio::Minutes:
        schedule.type = 0;
        schedule.minutes = readLeadingNumber(s.minutes);
        break;
    case Radio::Hourly:
        schedule.type = 1;
        schedule.minutes = readLeadingNumber(s.hourly);
        break;
    case Radio::Daily:
        schedule.type = 2;
        readTime(s.dailyTime, schedule);
        break;
    case Radio::Weekly:
        schedule.type = 3;
        schedule.day_of_week = s.weeklyDay;
        readTime(s.weeklyTime, schedule);
        break;
    case Radio::Monthly:
        schedule.type = 4;
        schedule.day_of_month = s.monthlyDay;
        readTime(s.monthlyTime, schedule);
        break;
    case Radio::None:
        break;
    }
}

// ---- Schedule commands ----

int countScheduleUsers(const Configuration& config, int id)
{
    int users = 0;
    for (const TrackedSite* site = config.siteList; site; site = site->next)
        if (site->default_schedule_id == id)
            ++users;
    return users;
}

bool storeNewSchedule(Configuration& config, MainWindowLocks& locks, Schedule* schedule)
{
    // Held until return, so storing and linking are one step for other holders of this lock. The
    // database lock is taken inside it and released before the list changes.
    SchedulesLockGuard schedules(locks);
    bool stored = false;
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        try {
            stored = config.DB_insertScheduleInTransaction(schedule);
        } catch (...) {
            stored = false;
        }
    }
    if (stored) {
        schedule->deleted = false;
        schedule->next = config.scheduleList;
        config.scheduleList = schedule;
    }
    return stored;
}

bool storeEditedSchedule(Configuration& config, Schedule* live, const Schedule& edited)
{
    Schedule row = edited;
    // The id comes from the live record, so the update names that record's row whatever id the
    // copy carries.
    row.id = live->id;
    row.next = nullptr;
    bool stored = false;
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        try {
            stored = config.DB_updateSchedule(&row);
        } catch (...) {
            stored = false;
        }
    }
    if (stored) {
        // The assignment below replaces the whole record, and the copy's null next would cut off
        // the rest of the list. The link and the deleted flag are therefore saved here and put
        // back afterwards.
        Schedule* next = live->next;
        const bool deleted = live->deleted;
        *live = row;
        live->next = next;
        live->deleted = deleted;
    }
    return stored;
}

DeleteOutcome checkScheduleDelete(Configuration& config, MainWindowLocks& locks, int id)
{
    SitesLockGuard sites(locks);
    SchedulesLockGuard schedules(locks);
    DeleteOutcome outcome;
    const Schedule* schedule = findSchedule(config, id);
    if (!schedule || schedule->deleted)
        return outcome;
    outcome.users = countScheduleUsers(config, id);
    outcome.result = outcome.users ? DeleteResult::InUse : DeleteResult::Allowed;
    return outcome;
}

DeleteOutcome deleteSharedSchedule(Configuration& config, MainWindowLocks& locks, int id, int* defaultScheduleId)
{
    // Locks are taken in the order sites, schedules, database, as in the functions above; two
    // threads taking them in opposite orders could block each other. The sites lock keeps the site
    // list still for the count.
    SitesLockGuard sites(locks);
    SchedulesLockGuard schedules(locks);
    DeleteOutcome outcome;
    Schedule* schedule = findSchedule(config, id);
    if (!schedule || schedule->deleted)
        return outcome;
    // Checked again under the locks: a site may have taken the schedule since the question.
    outcome.users = countScheduleUsers(config, id);
    if (outcome.users) {
        outcome.result = DeleteResult::InUse;
        return outcome;
    }
    bool deleted = false;
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        deleted = config.deleteSchedule(id);
    }
    if (!deleted) {
        outcome.result = DeleteResult::Refused;
        return outcome;
    }
    // Flagged before the search below, which skips flagged records, so the deleted schedule cannot
    // follow itself as default. The record stays linked. With the list 7, 5, 2 and default 5,
    // deleting 5 makes 7 the default; had 7 been deleted earlier, it would be 2.
    schedule->deleted = true;
    if (defaultScheduleId && *defaultScheduleId == id) {
        for (const Schedule* s = config.scheduleList; s; s = s->next) {
            if (!s->deleted) {
                *defaultScheduleId = s->id;
                break;
            }
        }
    }
    outcome.result = DeleteResult::Deleted;
    return outcome;
}

// Takes no lock itself. The name is found even for a record flagged deleted; an id not in the list
// leaves it empty.
std::string deleteQuestion(const Configuration& config, int id)
{
    std::string name;
    for (const Schedule* s = config.scheduleList; s; s = s->next)
        if (s->id == id) {
            name = s->name;
            break;
        }
    return "Are you sure you want to delete " + name + "?";
}

std::string inUseMessage(int users)
{
    return "This schedule is in use by " + std::to_string(users) + " sites and cannot be deleted";
}

} // namespace scheduleeditor
