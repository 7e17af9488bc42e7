// The shared-schedule editor's binding and checks, and the Setup dialog's schedule commands on a
// data file of their own.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/messages/MainWindowLocks.h"
#include "app/control/ScheduleEditorState.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/SiteSchema.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

using namespace scheduleeditor;

namespace {

// Compared whole with EXPECT_EQ, so this text and the one from validateScheduleForm must agree
// letter for letter. The daily, weekly and monthly rows share it; only the focused control tells
// them apart.
const std::string kTime = "Please enter the time as two digits for the hour and two digits for the minutes separated "
                          "by a colon, e.g. 14:00, and make sure that it is a vaild time.";
const std::string kMinutes = "Please enter the number of minutes between site checks (minimum 1)";
const std::string kHourly = "Please enter the number of minutes past the hour you want the site checked (00-59)";

// Dirties part of the form before clearing it, so that a field clearScheduleForm skips shows up as
// "junk", day 5 or Weekly instead of a default. The fields not dirtied here start from the
// struct's own initial values.
ScheduleFormState cleared()
{
    ScheduleFormState s;
    s.name = "junk";
    s.minutes = s.hourly = s.dailyTime = "junk";
    s.weeklyDay = 5;
    s.radio = Radio::Weekly;
    clearScheduleForm(s);
    return s;
}

} // namespace

// The other tables build on these defaults: a row of ChecksTable that sets no radio runs as Daily,
// and its 10:00 is a valid time.
TEST(ScheduleEditorTest, ClearedFormIsTheNewScheduleForm)
{
    const ScheduleFormState s = cleared();
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.minutes, "30");
    EXPECT_EQ(s.hourly, "1");
    EXPECT_EQ(s.dailyTime, "10:00");
    EXPECT_EQ(s.weeklyTime, "10:00");
    EXPECT_EQ(s.monthlyTime, "10:00");
    EXPECT_EQ(s.weeklyDay, 0);
    EXPECT_EQ(s.monthlyDay, 0);
    EXPECT_EQ(s.radio, Radio::Daily);
    EXPECT_TRUE(s.enabled);
}

// Type decides how the same two numbers are read. Type 0 takes minutes as an interval, type 1 as
// minutes past the hour, and types 2 to 4 join hours and minutes into a padded time, so 7 and 5
// become "07:05".
TEST(ScheduleEditorTest, DisplayTable)
{
    struct Row {
        int type, minutes, hours, dow, dom;
        Radio radio;
        // Looks at the fields that belong to the row's type; radio, name and enabled are the same
        // question for every row and are checked in the loop.
        std::function<void(const ScheduleFormState&)> check;
    };
    const std::vector<Row> rows = {
        {0, 15, 3, 0, 0, Radio::Minutes,
         [](const ScheduleFormState& s) {
             EXPECT_EQ(s.minutes, "15");
             // The row carries hours 3, yet the hourly and daily fields keep their cleared values:
             // a type fills its own fields and leaves the others at the defaults.
             EXPECT_EQ(s.hourly, "1");
             EXPECT_EQ(s.dailyTime, "10:00");
         }},
        {1, 45, 3, 0, 0, Radio::Hourly, [](const ScheduleFormState& s) { EXPECT_EQ(s.hourly, "45"); }},
        {2, 5, 7, 0, 0, Radio::Daily, [](const ScheduleFormState& s) { EXPECT_EQ(s.dailyTime, "07:05"); }},
        {3, 30, 18, 4, 0, Radio::Weekly,
         [](const ScheduleFormState& s) {
             EXPECT_EQ(s.weeklyTime, "18:30");
             EXPECT_EQ(s.weeklyDay, 4);
         }},
        {4, 0, 0, 0, 30, Radio::Monthly,
         [](const ScheduleFormState& s) {
             EXPECT_EQ(s.monthlyTime, "00:00");
             EXPECT_EQ(s.monthlyDay, 30);
         }},
        {9, 1, 1, 0, 0, Radio::Daily, [](const ScheduleFormState& s) { EXPECT_EQ(s.dailyTime, "10:00"); }},
    };
    // The last row has a type outside 0 to 4. It falls back to Daily, and its 1 and 1 are not
    // turned into "01:01": the time stays at the default 10:00.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        Schedule schedule;
        // Two blanks must come through untrimmed, as the name checks also accept a name made of
        // blanks.
        schedule.name = "  ";
        schedule.type = r.type;
        schedule.minutes = r.minutes;
        schedule.hours = r.hours;
        schedule.day_of_week = r.dow;
        schedule.day_of_month = r.dom;
        // The opposite of the cleared form's value, so the check below can pass only if the flag
        // was copied.
        schedule.enabled = false;
        ScheduleFormState s = cleared();
        displaySchedule(s, schedule);
        EXPECT_EQ(s.radio, r.radio);
        EXPECT_EQ(s.name, "  ");
        EXPECT_FALSE(s.enabled);
        r.check(s);
    }
}

// Numbers are read from their leading digits: "5x" counts as 5, while "ab" and "" give no number
// and are refused. The interval runs from 1 to 2147483647, the minutes past the hour from 0 to 59.
TEST(ScheduleEditorTest, ChecksTable)
{
    struct Row {
        const char* name;
        // Spoils or changes single fields of a form that would otherwise pass.
        std::function<void(ScheduleFormState&)> arrange;
        // Empty means that the form is accepted; the focus is then empty too.
        std::string message;
        std::string focus;
    };
    const std::vector<Row> rows = {
        {"empty name", [](auto& s) { s.name = ""; }, "Please enter a schedule name", "EditName"},
        {"blank name passes", [](auto& s) { s.name = "   "; }, "", ""},
        {"every 0", [](auto& s) { s.radio = Radio::Minutes; s.minutes = "0"; }, kMinutes, "EditMinutes"},
        {"every letters", [](auto& s) { s.radio = Radio::Minutes; s.minutes = "ab"; }, kMinutes, "EditMinutes"},
        {"every empty", [](auto& s) { s.radio = Radio::Minutes; s.minutes = ""; }, kMinutes, "EditMinutes"},
        {"every 5x passes", [](auto& s) { s.radio = Radio::Minutes; s.minutes = "5x"; }, "", ""},
        // A value the field cannot hold is refused, not cut down to the largest one.
        {"every 99999999999", [](auto& s) { s.radio = Radio::Minutes; s.minutes = "99999999999"; }, kMinutes,
         "EditMinutes"},
        {"every 2147483648", [](auto& s) { s.radio = Radio::Minutes; s.minutes = "2147483648"; }, kMinutes,
         "EditMinutes"},
        {"every 2147483647 passes", [](auto& s) { s.radio = Radio::Minutes; s.minutes = "2147483647"; }, "", ""},
        {"hourly 99999999999", [](auto& s) { s.radio = Radio::Hourly; s.hourly = "99999999999"; }, kHourly,
         "EditHourly"},
        {"hourly 60", [](auto& s) { s.radio = Radio::Hourly; s.hourly = "60"; }, kHourly, "EditHourly"},
        {"hourly 0 passes", [](auto& s) { s.radio = Radio::Hourly; s.hourly = "0"; }, "", ""},
        {"hourly 59 passes", [](auto& s) { s.radio = Radio::Hourly; s.hourly = "59"; }, "", ""},
        {"hourly empty", [](auto& s) { s.radio = Radio::Hourly; s.hourly = ""; }, kHourly, "EditHourly"},
        {"daily empty", [](auto& s) { s.dailyTime = ""; }, kTime, "EditDailyTime"},
        {"daily 24:00", [](auto& s) { s.dailyTime = "24:00"; }, kTime, "EditDailyTime"},
        {"weekly", [](auto& s) { s.radio = Radio::Weekly; s.weeklyTime = "7"; }, kTime, "EditWeeklyTime"},
        {"monthly", [](auto& s) { s.radio = Radio::Monthly; s.monthlyTime = "x"; }, kTime, "EditMonthlyTime"},
        {"unselected field ignored", [](auto& s) { s.minutes = ""; s.hourly = "99"; s.weeklyTime = ""; }, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScheduleFormState s = cleared();
        // A cleared form has an empty name, which is itself refused. It is set before arrange
        // runs, so that a row can still empty it again and the other rows reach the check they are
        // about.
        s.name = "Name";
        row.arrange(s);
        const siteeditor::Refusal r = validateScheduleForm(s);
        EXPECT_EQ(r.ok, row.message.empty());
        EXPECT_EQ(r.message, row.message);
        EXPECT_EQ(r.focus, row.focus);
        // The refusal type comes from the site editor and can name pages; a refusal of the
        // schedule form leaves them empty.
        EXPECT_TRUE(r.pages.empty());
    }
}

// Converts twice onto one schedule, to show that fields the chosen type does not use, and those
// the form does not show, survive.
TEST(ScheduleEditorTest, FormToScheduleKeepsUnusedFields)
{
    Schedule schedule;
    schedule.id = 12;
    schedule.day_of_month = 17;
    schedule.hours = 3;
    Schedule other;
    // The link is only compared, never followed. A conversion that replaced the whole object would
    // lose it and cut the list the schedule hangs in.
    schedule.next = &other;

    ScheduleFormState s = cleared();
    s.name = " Fri ";
    s.radio = Radio::Weekly;
    s.weeklyDay = 4;
    s.weeklyTime = "07:05";
    s.enabled = false;
    formToSchedule(s, schedule);
    EXPECT_EQ(schedule.name, " Fri ");
    EXPECT_EQ(schedule.type, 3);
    EXPECT_EQ(schedule.day_of_week, 4);
    EXPECT_EQ(schedule.day_of_month, 17);
    EXPECT_EQ(schedule.hours, 7);
    EXPECT_EQ(schedule.minutes, 5);
    EXPECT_FALSE(schedule.enabled);
    EXPECT_EQ(schedule.id, 12);
    EXPECT_EQ(schedule.next, &other);

    // The schedule still holds 07:05 from the weekly conversion, so hours 7 below shows that the
    // minutes type left that field alone.
    s.radio = Radio::Minutes;
    s.minutes = "5x";
    formToSchedule(s, schedule);
    EXPECT_EQ(schedule.type, 0);
    EXPECT_EQ(schedule.minutes, 5);
    EXPECT_EQ(schedule.hours, 7); // not the minutes type's field
}

// ---- The Setup dialog's commands on a data file ----

class ScheduleCommandsTest : public testing::Test {
protected:
    // Leaves three stored schedules with ids 1, 2 and 3. The path has to be set before DB_Open,
    // and the schedule table has to exist before the first storeNewSchedule.
    ScheduleCommandsTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"}), locks(config)
    {
        config.dataFilePath = dir.file("hrwick.dat");
        EXPECT_TRUE(config.DB_Open(false));
        config.db->execDML((scheduleCreateSql() + ";").c_str());
        for (const char* name : {"One", "Two", "Three"}) {
            auto* s = new Schedule;
            // Gives the values the tests later read as "2,5,10,1": type 2, minutes 5, hours 10,
            // enabled. The name is set afterwards so that the defaults cannot replace it.
            config.setNewScheduleDefaults(s);
            s->name = name;
            EXPECT_TRUE(storeNewSchedule(config, locks, s));
        }
    }

    // Ids in list order, without the flagged schedules: a delete sets the flag and leaves the
    // object linked.
    std::vector<int> listIds()
    {
        std::vector<int> ids;
        for (Schedule* s = config.scheduleList; s; s = s->next)
            if (!s->deleted)
                ids.push_back(s->id);
        return ids;
    }

    // Unlike listIds, this also finds flagged schedules, which the delete test needs to read the
    // flag. Null when the id is not in the list.
    Schedule* find(int id)
    {
        for (Schedule* s = config.scheduleList; s; s = s->next)
            if (s->id == id)
                return s;
        return nullptr;
    }

    // Reads the data file, not the list, as one comma-joined text. An empty result stands for a
    // row that is gone.
    std::string row(int id)
    {
        // Declared before the query, so it is destroyed after it: the statement is finished before
        // the lock is let go.
        DbLockGuard lock(config, __FILE__, __LINE__);
        CppSQLite3Query q = config.db->execQuery(("SELECT name || ',' || type || ',' || minutes || ',' || hours || "
                                                  "',' || enabled FROM schedule WHERE id=" +
                                                  std::to_string(id) + ";")
                                                     .c_str());
        if (q.eof())
            return "";
        // In SQL, joining with a NULL column makes the whole text NULL, which must not reach the
        // std::string constructor.
        const char* value = q.fieldValue(0);
        return value ? value : "";
    }

    // Same field order and format as row(), with enabled as 1 or 0, so the two can be compared
    // directly. The id must be in the list, as the result of find is used without a test.
    std::string memory(int id)
    {
        const Schedule* s = find(id);
        return s->name + "," + std::to_string(s->type) + "," + std::to_string(s->minutes) + "," +
               std::to_string(s->hours) + "," + (s->enabled ? "1" : "0");
    }

    // Puts the site at the head of the list in memory and writes no row, so a use count that
    // includes it comes from memory.
    TrackedSite* addSite(int scheduleId, bool flagged = false)
    {
        auto* site = new TrackedSite;
        site->default_schedule_id = scheduleId;
        site->deleted = flagged;
        site->next = config.siteList;
        config.siteList = site;
        return site;
    }

    // The order of these members matters: config is built from the folder's path and locks from
    // config. Destruction runs the other way, so the store goes before the message sink and the
    // folder.
    hwtest::TempDir dir;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    Configuration config;
    MainWindowLocks locks;
};

TEST_F(ScheduleCommandsTest, AddGivesTheNextIdAndListsItFirst)
{
    EXPECT_EQ(listIds(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(row(3), "Three,2,5,10,1");
    EXPECT_EQ(memory(3), row(3));
}

TEST_F(ScheduleCommandsTest, EditStoresThenCopies)
{
    // A copy of the whole schedule, its link included, as the editor works on one. Hours stay 10
    // because only name, type and minutes are changed.
    Schedule edited = *find(2);
    edited.name = "Hourly";
    edited.type = 1;
    edited.minutes = 15;
    ASSERT_TRUE(storeEditedSchedule(config, find(2), edited));
    EXPECT_EQ(row(2), "Hourly,1,15,10,1");
    EXPECT_EQ(memory(2), row(2));
    EXPECT_EQ(listIds(), (std::vector<int>{3, 2, 1})); // links kept
}

TEST_F(ScheduleCommandsTest, RefusedUpdateLeavesMemoryAsTheTable)
{
    {
        // The inner block ends the lock before the store command and row() use the data file
        // themselves.
        DbLockGuard lock(config, __FILE__, __LINE__);
        // Makes every UPDATE of the table fail while reads still work, so the old row can be
        // compared afterwards.
        config.db->execDML("CREATE TRIGGER refuse BEFORE UPDATE ON schedule BEGIN SELECT RAISE(ABORT, 'no'); END;");
    }
    Schedule edited = *find(2);
    edited.name = "Changed";
    edited.minutes = 40;
    EXPECT_FALSE(storeEditedSchedule(config, find(2), edited));
    EXPECT_FALSE(sink.boxes().empty()); // the store's own warning
    // The user then cancels the editor: memory still equals the table.
    EXPECT_EQ(row(2), "Two,2,5,10,1");
    EXPECT_EQ(memory(2), row(2));
}

TEST_F(ScheduleCommandsTest, ScheduleInUseIsNeverDeleted)
{
    // The site is flagged as deleted and still counts as a user.
    addSite(2, /*flagged=*/true);
    DeleteOutcome check = checkScheduleDelete(config, locks, 2);
    EXPECT_EQ(check.result, DeleteResult::InUse);
    EXPECT_EQ(check.users, 1);
    EXPECT_EQ(inUseMessage(check.users), "This schedule is in use by 1 sites and cannot be deleted");
    int defaultId = 2;
    // Called without regard to the check's answer: the delete tests for users itself, and a
    // refusal must leave row, flag and default as they were.
    EXPECT_EQ(deleteSharedSchedule(config, locks, 2, &defaultId).result, DeleteResult::InUse);
    EXPECT_EQ(row(2), "Two,2,5,10,1");
    EXPECT_FALSE(find(2)->deleted);
    EXPECT_EQ(defaultId, 2);
}

TEST_F(ScheduleCommandsTest, DeletingTheDefaultMovesItToTheNewest)
{
    EXPECT_EQ(checkScheduleDelete(config, locks, 3).result, DeleteResult::Allowed);
    EXPECT_EQ(deleteQuestion(config, 3), "Are you sure you want to delete Three?");
    int defaultId = 3;
    EXPECT_EQ(deleteSharedSchedule(config, locks, 3, &defaultId).result, DeleteResult::Deleted);
    EXPECT_EQ(row(3), "");
    // The row is gone but the object stays in the list with its flag set.
    EXPECT_TRUE(find(3)->deleted);
    // With 3 flagged, the list 3, 2, 1 has 2 as its first remaining schedule, and that becomes the
    // default.
    EXPECT_EQ(defaultId, 2);
    // Another schedule than the default leaves the default alone.
    EXPECT_EQ(deleteSharedSchedule(config, locks, 1, &defaultId).result, DeleteResult::Deleted);
    EXPECT_EQ(defaultId, 2);
    // The last one: the default stays as it was.
    EXPECT_EQ(deleteSharedSchedule(config, locks, 2, &defaultId).result, DeleteResult::Deleted);
    EXPECT_EQ(defaultId, 2);
    EXPECT_TRUE(listIds().empty());
    // Schedule 2 is still linked in memory, but its flag makes it count as not found, just like an
    // id that was never stored.
    EXPECT_EQ(checkScheduleDelete(config, locks, 2).result, DeleteResult::NotFound);
    EXPECT_EQ(checkScheduleDelete(config, locks, 99).result, DeleteResult::NotFound);
}
