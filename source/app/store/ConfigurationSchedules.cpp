// Shared schedules: the `schedule` table and the Configuration's scheduleList.

#include "app/store/Configuration.h"

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "app/store/Schedule.h"
#include "app/store/SiteRow.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

namespace {

// Shown by the insert and the update; the delete and the load word their own warnings.
const char* const SCHEDULE_FAILED_TEXT =
    "Schedule could not be updated in the database. This most likely means that you have run out "
    "of disk space. Please shut down Harrowick, free up some space, and start Harrowick again.";

// Keeps the stored type within 0 to 4: 4 is written as 4, while -1 or 7 is written as 1. The
// record in memory keeps its own value.
int storedType(int type)
{
    return (type >= 0 && type <= 4) ? type : 1;
}

// Binds name, type, hours, minutes, day_of_week, day_of_month and enabled, in that order, to the
// parameters from `first` on.
void bindScheduleFields(CppSQLite3Statement& statement, int first, const Schedule& schedule)
{
    statement.bind(first, schedule.name);
    statement.bind(first + 1, storedType(schedule.type));
    statement.bind(first + 2, schedule.hours);
    statement.bind(first + 3, schedule.minutes);
    statement.bind(first + 4, schedule.day_of_week);
    statement.bind(first + 5, schedule.day_of_month);
    statement.bind(first + 6, schedule.enabled ? 1 : 0);
}

// A number column of a schedule row; throws when the text is no number.
struct BadNumber {};

int number(const char* text)
{
    int value = 0;
    if (!siterow::parseInt32(text, value))
        throw BadNumber();
    return value;
}

// Reads one schedule row over the defaults of `s`. Throws BadNumber for a broken id.
void readScheduleRow(CppSQLite3Query& query, Schedule& s)
{
    // Read outside both try blocks, so a broken id leaves the function and DB_loadAllSchedules
    // skips the row. The later fields fall back to usable values instead.
    s.id = number(query.fieldValue(0));
    const char* name = query.fieldValue(1);
    s.name = name ? name : "";
    try {
        int type = number(query.fieldValue(2));
        // A readable number outside 0 to 4, such as 9, becomes 2; text that is no number leaves
        // the type the defaults set.
        s.type = (type >= 0 && type <= 4) ? type : 2;
    } catch (BadNumber&) {
        // the type stays daily
    }
    // One try covers four numbers, so the first unreadable one also stops those after it: with
    // hours 7 and broken minutes, hours stay 7 while minutes and both day fields keep their
    // defaults. A readable number out of range is replaced alone, so 25 hours become 10 and
    // reading goes on.
    try {
        int hours = number(query.fieldValue(3));
        s.hours = (hours >= 0 && hours <= 23) ? hours : 10;
        int minutes = number(query.fieldValue(4));
        // Type 0 takes minutes without the 0 to 59 limit, so 90 is kept there but becomes 0 under
        // types 1 to 4. The type must therefore be read before the minutes.
        s.minutes = (s.type == 0 || (minutes >= 0 && minutes <= 59)) ? minutes : 0;
        int dayOfWeek = number(query.fieldValue(5));
        s.day_of_week = (dayOfWeek >= 0 && dayOfWeek <= 6) ? dayOfWeek : 0;
        int dayOfMonth = number(query.fieldValue(6));
        s.day_of_month = (dayOfMonth >= 0 && dayOfMonth <= 30) ? dayOfMonth : 0;
    } catch (BadNumber&) {
        // the rest of the timetable keeps its defaults
    }
    const char* enabled = query.fieldValue(7);
    s.enabled = enabled && std::string(enabled) == "1";
}

} // namespace

void Configuration::setNewScheduleDefaults(Schedule* schedule) const
{
    setScheduleDefaults(*schedule);
}

bool Configuration::DB_getNextScheduleId(int& id)
{
    try {
        if (!db)
            return false;
        // An empty table gives 1, since max(id) is null there; ids 1, 2 and 5 give 6. Once the
        // highest row is deleted, its id is handed out again.
        id = db->execScalar("SELECT ifnull(max(id)+1,1) FROM schedule;");
        return true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_getNextScheduleId: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    return false;
}

// Writes one row under the next id and begins no batch, so it can run inside a caller's. The
// record is not linked into scheduleList here.
bool Configuration::DB_insertSchedule(Schedule* schedule)
{
    settleResultGroup(); // none is open inside a batch; outside one this write is not a member
    try {
        int id = 0;
        if (!DB_getNextScheduleId(id))
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Could not get the next schedule id");
        CppSQLite3Statement statement = db->compileStatement(
            "INSERT INTO schedule(id,name,type,hours,minutes,day_of_week,day_of_month,enabled) "
            "VALUES(?,?,?,?,?,?,?,?);");
        statement.bind(1, id);
        bindScheduleFields(statement, 2, *schedule);
        statement.execDML();
        // Set after the insert has run, so a failed insert leaves the record with the id it came
        // with.
        schedule->id = id;
        return true;
    } catch (CppSQLite3Exception& e) {
        showWarning("%s\n\nError: %d - %s", SCHEDULE_FAILED_TEXT, e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    return false;
}

bool Configuration::DB_insertScheduleInTransaction(Schedule* schedule)
{
    // SQLite refuses a begin inside an open transaction, so with a caller's batch open this
    // returns false without inserting, and the test below keeps that batch from being ended here.
    if (!DB_updateSitesBegin()) {
        if (!m_siteBatch)
            DB_updateSitesEnd(false);
        return false;
    }
    const int oldId = schedule->id;
    bool result = DB_insertSchedule(schedule);
    // After a failed insert this call rolls back and can itself return true, so result is lowered
    // here but not raised.
    if (!DB_updateSitesEnd(result))
        result = false;
    if (!result)
        schedule->id = oldId; // the row was rolled back
    return result;
}

// Overwrites the seven other columns of the row with this id. The row count is not looked at, so
// an id without a row also returns true.
bool Configuration::DB_updateSchedule(Schedule* schedule)
{
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        DbTransaction transaction(*db);
        CppSQLite3Statement statement = db->compileStatement(
            "UPDATE schedule SET name=?,type=?,hours=?,minutes=?,day_of_week=?,day_of_month=?,enabled=? WHERE id=?;");
        bindScheduleFields(statement, 1, *schedule);
        statement.bind(8, schedule->id);
        statement.execDML();
        transaction.commit();
        return true;
    } catch (CppSQLite3Exception& e) {
        showWarning("%s\n\nError: %d - %s", SCHEDULE_FAILED_TEXT, e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    return false;
}

// Removes the table row; scheduleList and the sites whose default_schedule_id names this schedule
// keep what they hold.
bool Configuration::deleteSchedule(int id)
{
    debugLog(DBG_BASIC, "Configuration::deleteSchedule BEGIN");
    bool result = false;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        DbTransaction transaction(*db);
        CppSQLite3Statement statement = db->compileStatement("DELETE FROM schedule WHERE id=?;");
        debugLog(DBG_BASIC, "Configuration::deleteSchedule: id [%d]", id);
        statement.bind(1, id);
        statement.execDML();
        debugLog(DBG_BASIC, "Configuration::deleteSchedule: COMMIT");
        transaction.commit();
        result = true;
    } catch (CppSQLite3Exception& e) {
        showWarning("Error deleting schedule.\n\n%d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    debugLog(DBG_BASIC, "Configuration::deleteSchedule END");
    return result;
}

bool Configuration::DB_loadAllSchedules()
{
    if (!db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    bool result = true;
    // Started outside the try, so a query that cannot begin throws to the caller, as a closed
    // database does. A later error returns false and leaves the records read so far in
    // scheduleList.
    CppSQLite3Query query = db->execQuery(
        "SELECT id,name,type,hours,minutes,day_of_week,day_of_month,enabled FROM schedule ORDER BY id;");
    try {
        while (!query.eof()) {
            auto schedule = std::make_unique<Schedule>();
            setNewScheduleDefaults(schedule.get());
            try {
                readScheduleRow(query, *schedule);
                // Prepending reverses the query's order: rows 1, 2, 3 end up as 3, 2, 1. Ownership
                // passes to the list after the row was read, so a skipped row is freed by the
                // unique_ptr.
                schedule->next = scheduleList;
                scheduleList = schedule.release();
            } catch (BadNumber&) {
                // a row without a usable id is skipped
            }
            query.nextRow();
        }
    } catch (CppSQLite3Exception& e) {
        showWarning("Error loading schedules.\n\n%d - %s", e.errorCode(), e.errorMessage());
        result = false;
    } catch (...) {
        result = false;
    }
    return result;
}
