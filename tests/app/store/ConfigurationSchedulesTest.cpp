// Shared schedules through Configuration.

#include <gtest/gtest.h>

#include <vector>

#include "StoreFixture.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/Schedule.h"

using sitestoretest::StoreTest;

class ConfigurationSchedulesTest : public StoreTest {
protected:
    std::vector<int> listIds(const Configuration& c)
    {
        std::vector<int> ids;
        for (Schedule* s = c.scheduleList; s; s = s->next)
            ids.push_back(s->id);
        return ids;
    }
};

TEST_F(ConfigurationSchedulesTest, AddChangeDeleteAndLoad)
{
    Schedule a, b, c;
    for (Schedule* s : {&a, &b, &c})
        config->setNewScheduleDefaults(s);
    a.name = "Morning";
    b.name = "Odd";
    b.type = 7;
    ASSERT_TRUE(config->DB_insertScheduleInTransaction(&a));
    ASSERT_TRUE(config->DB_insertScheduleInTransaction(&b));
    ASSERT_TRUE(config->DB_insertScheduleInTransaction(&c));
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(c.id, 3);
    EXPECT_EQ(scalar("SELECT type FROM schedule WHERE id=2;"), "1");

    a.hours = 7;
    a.minutes = 45;
    a.enabled = false;
    ASSERT_TRUE(config->DB_updateSchedule(&a));
    EXPECT_EQ(scalar("SELECT hours || ':' || minutes || ' ' || enabled FROM schedule WHERE id=1;"), "7:45 0");

    ASSERT_TRUE(config->deleteSchedule(3));
    Schedule d;
    ASSERT_TRUE(config->DB_insertScheduleInTransaction(&d));
    EXPECT_EQ(d.id, 3); // the largest id is handed out again

    auto loaded = reopen();
    ASSERT_TRUE(loaded->DB_loadAllSchedules());
    EXPECT_EQ(listIds(*loaded), (std::vector<int>{3, 2, 1}));
    Schedule* first = loaded->scheduleList->next->next;
    EXPECT_EQ(first->name, "Morning");
    EXPECT_EQ(first->hours, 7);
    EXPECT_FALSE(first->enabled);
    EXPECT_TRUE(config->DB_updateSchedule(&a)); // still fine
    a.id = 99;
    EXPECT_TRUE(config->DB_updateSchedule(&a)); // no row: no failure
    EXPECT_TRUE(config->deleteSchedule(99));
}

TEST_F(ConfigurationSchedulesTest, LoadRepairsRows)
{
    struct Case {
        const char* values; // id,name,type,hours,minutes,day_of_week,day_of_month,enabled
        int type, hours, minutes, dayOfWeek, dayOfMonth;
        bool enabled;
    } cases[] = {
        {"1,'a',2,24,75,7,31,1", 2, 10, 0, 0, 0, true},
        {"2,'b',0,1,120,1,1,1", 0, 1, 120, 1, 1, true},
        {"3,'c',0,1,-5,1,1,2", 0, 1, -5, 1, 1, false},
        {"4,'d',9,3,3,3,3,''", 2, 3, 3, 3, 3, false},
        {"5,'e','x',3,3,3,3,NULL", 2, 3, 3, 3, 3, false},
        {"6,NULL,1,'no',3,3,3,'1'", 1, 10, 5, 1, 1, true},
        {"7,'g',4,22,'',3,3,1", 4, 22, 5, 1, 1, true},
    };
    for (const Case& c : cases)
        config->db->execDML((std::string("INSERT INTO schedule VALUES(") + c.values + ");").c_str());
    config->db->execDML("CREATE TABLE s2 AS SELECT * FROM schedule; DROP TABLE schedule;"
                        "CREATE TABLE schedule (id, name, type, hours, minutes, day_of_week, day_of_month, enabled);"
                        "INSERT INTO schedule SELECT * FROM s2; INSERT INTO schedule VALUES('x','bad id',1,1,1,1,1,1);");
    ASSERT_TRUE(config->DB_loadAllSchedules());
    std::vector<Schedule*> loaded;
    for (Schedule* s = config->scheduleList; s; s = s->next)
        loaded.insert(loaded.begin(), s);
    ASSERT_EQ(loaded.size(), std::size(cases)); // the row without a usable id is skipped
    for (size_t i = 0; i < loaded.size(); ++i) {
        const Case& c = cases[i];
        const Schedule& s = *loaded[i];
        SCOPED_TRACE(c.values);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.hours, c.hours);
        EXPECT_EQ(s.minutes, c.minutes);
        EXPECT_EQ(s.day_of_week, c.dayOfWeek);
        EXPECT_EQ(s.day_of_month, c.dayOfMonth);
        EXPECT_EQ(s.enabled, c.enabled);
    }
    EXPECT_EQ(loaded[5]->name, "");
}

TEST_F(ConfigurationSchedulesTest, FailuresAreReported)
{
    ASSERT_TRUE(config->DB_loadAllSchedules());
    EXPECT_EQ(config->scheduleList, nullptr);
    int id = 0;
    ASSERT_TRUE(config->DB_getNextScheduleId(id));
    EXPECT_EQ(id, 1);

    config->db->execDML("CREATE TRIGGER no_insert BEFORE INSERT ON schedule BEGIN SELECT RAISE(ABORT, 'no'); END;");
    Schedule s;
    EXPECT_FALSE(config->DB_insertScheduleInTransaction(&s));
    EXPECT_EQ(s.id, 0);
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("Schedule could not be updated in the database."), std::string::npos);
    EXPECT_TRUE(config->db->isAutocommit());

    config->db->execDML("DROP TABLE schedule;");
    EXPECT_FALSE(config->DB_getNextScheduleId(id));
    EXPECT_THROW(config->DB_loadAllSchedules(), CppSQLite3Exception);
}

TEST_F(ConfigurationSchedulesTest, FailedCommitOfInsertIsAFailure)
{
    config->db->execDML("PRAGMA foreign_keys=ON; CREATE TABLE p (id INTEGER PRIMARY KEY);"
                        "CREATE TABLE g (ref INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"
                        "CREATE TRIGGER t AFTER INSERT ON schedule BEGIN INSERT INTO g VALUES (5); END;");
    Schedule s;
    EXPECT_FALSE(config->DB_insertScheduleInTransaction(&s));
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM schedule;"), "0");
    EXPECT_TRUE(config->db->isAutocommit());
}
