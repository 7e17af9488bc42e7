/*
 * Checks the site editor's form logic without a window: a test fills a SiteEditorState,
 * TrackedSite or Preferences by hand, calls a free function of siteeditor and compares what comes
 * back. The schedule test needs shared schedules, so it runs on a fixture with a Configuration. It
 * takes one record through the Add form, OK and the Edit form, and compares the two forms. The
 * other tests use local objects and share no state, and most of them walk a table whose rows name
 * themselves with SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "SiteEditorFixture.h"
#include "app/control/SiteEditorState.h"
#include "app/store/Preferences.h"
#include "app/store/Schedule.h"

using namespace siteeditor;

namespace siteeditor {
// GoogleTest finds this by argument-dependent lookup when an assertion on a radio fails, so it has
// to stand in the enum's own namespace and not in the anonymous one below.
void PrintTo(ScheduleRadio radio, std::ostream* out)
{
    // The enumerator's value is the index, so the names must stay in the order of ScheduleRadio.
    // An enumerator added without a name here would read past the end of the array.
    static const char* const names[] = {"None", "Shared", "Minutes", "Hourly", "Daily", "Weekly", "Monthly"};
    *out << names[static_cast<int>(radio)];
}
} // namespace siteeditor

namespace {

// What the Scheduling page shows: the checked radio, the shared row and every custom field.
struct ShownSchedule {
    ScheduleRadio radio;
    int row;
    std::string minutes, hourly, daily, weekly, monthly;
    int weeklyDay, monthlyDay;
    // The defaulted comparison covers each member, so a field added to the struct takes part in
    // the Add and Edit comparison without further code.
    bool operator==(const ShownSchedule&) const = default;
};

// The braces fill the struct by position. Five neighbouring members are strings, so two of them
// swapped here would still compile but put the values under the wrong heading in the failure
// output.
ShownSchedule shownSchedule(const SiteEditorState& s)
{
    return {s.radio, s.scheduleRow, s.minutes, s.hourly, s.dailyTime, s.weeklyTime, s.monthlyTime,
            s.weeklyDay, s.monthlyDay};
}

// The text of the checked radio's field; for the shared schedule the name of its row.
std::string checkedField(const SiteEditorState& s)
{
    switch (s.radio) {
    case ScheduleRadio::Shared:
        // Both ends are checked before the index is used. A form with the shared radio checked but
        // no valid row then fails with the readable text "(no row)" instead of reading outside the
        // vector.
        return s.scheduleRow >= 0 && s.scheduleRow < static_cast<int>(s.schedules.size())
                   ? s.schedules[s.scheduleRow].name
                   : "(no row)";
    case ScheduleRadio::Minutes: return s.minutes;
    case ScheduleRadio::Hourly: return s.hourly;
    case ScheduleRadio::Daily: return s.dailyTime;
    case ScheduleRadio::Weekly: return s.weeklyTime;
    case ScheduleRadio::Monthly: return s.monthlyTime;
    default: return "(none)";
    }
}

// GoogleTest prints both sides with this when two ShownSchedule values differ. The radio goes
// through PrintTo so that it appears by name and not as a number.
std::ostream& operator<<(std::ostream& out, const ShownSchedule& s)
{
    PrintTo(s.radio, &out);
    return out << ", row " << s.row << ", " << s.minutes << " / "
               << s.hourly << " / " << s.daily << " / " << s.weekly << " day " << s.weeklyDay << " / "
               << s.monthly << " day " << s.monthlyDay;
}

class SiteEditorAddTest : public SiteEditorFixture {
protected:
    // Appends at the end, so the list keeps the order of the calls. The node passes to
    // config.scheduleList and must come from new, because the test empties the list with delete.
    void addSchedule(int id, const std::string& name)
    {
        auto* schedule = new Schedule;
        schedule->id = id;
        schedule->name = name;
        // Walking the address of the link instead of the node makes the empty list an ordinary
        // case: link then still points at the list head, and the new node is stored there.
        Schedule** link = &config.scheduleList;
        while (*link)
            link = &(*link)->next;
        *link = schedule;
    }

    // The dialog's contents with the shared schedules listed as the entry points list them.
    SiteEditorState withSchedules()
    {
        SiteEditorState state;
        clearSiteForm(state, config.Pref);
        // Runs after clearSiteForm, so the row written through the pointer is the one that stays
        // in the form.
        state.schedules = config.fillScheduleCombo(&state.scheduleRow);
        return state;
    }
};

} // namespace

// "Track new site" shows the schedule that OK stores for the new record, and "Edit tracked site"
// shows that stored site as Add showed it. A fresh profile has no shared schedule at all.
TEST_F(SiteEditorAddTest, NewSiteShowsTheScheduleThatOkStores)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> schedules; // the shared schedules that exist
        int defaultId;                                      // the preference default_schedule_id
        void (*record)(TrackedSite&);                       // changes to the new-site record, or none
        ScheduleRadio radio;
        std::string field; // the text of the checked radio's field (the shared row's name)
        // What the record must hold after OK. A custom schedule has id 0 and its own type, here 1
        // for hourly, 2 for daily and 3 for weekly; the shared one has its id, 9, and type 0.
        int storedId, storedType;
    };
    // The second and third rows cover a default that cannot be shown: id 4 while just 7 exists,
    // and id 0 while two schedules exist. Both must fall back to the hourly radio with "0" and not
    // to a shared schedule that nobody chose.
    const std::vector<Case> cases = {
        {"fresh profile: no shared schedule", {}, 0, nullptr, ScheduleRadio::Hourly, "0", 0, 1},
        {"the default names a deleted schedule", {{7, "Morning"}}, 4, nullptr, ScheduleRadio::Hourly, "0", 0, 1},
        {"no default among the schedules", {{7, "Morning"}, {9, "Night"}}, 0, nullptr, ScheduleRadio::Hourly, "0",
         0, 1},
        {"the default is listed", {{7, "Morning"}, {9, "Night"}}, 9, nullptr, ScheduleRadio::Shared, "Night", 9, 0},
        {"a record of the default constructor: daily at midnight", {}, 0,
         [](TrackedSite& s) { s = TrackedSite(); }, ScheduleRadio::Daily, "00:00", 0, 2},
        {"a weekly record", {}, 0,
         [](TrackedSite& s) {
             // Type 3 at 8 and 15 must appear zero-padded as "08:15". The day, 4, is not part of
             // that text; it is covered by the comparison of the whole page at the end.
             s.schedule_type = 3;
             s.schedule_hours = 8;
             s.schedule_minutes = 15;
             s.schedule_day_of_week = 4;
         },
         ScheduleRadio::Weekly, "08:15", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one config, so the schedules of the case before must go first. The head
        // moves on before the delete, because next cannot be read from a freed node.
        while (Schedule* first = config.scheduleList) {
            config.scheduleList = first->next;
            delete first;
        }
        for (const auto& [id, name] : c.schedules)
            addSchedule(id, name);
        // Set before the record and the form are made, so that both see the default of this case.
        config.Pref.default_schedule_id = c.defaultId;
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        // Comes after the defaults, so a case can change single fields or, as the daily case does,
        // replace the whole record.
        if (c.record)
            c.record(site);

        SiteEditorState add = withSchedules();
        showNewSiteSchedule(add, site);
        EXPECT_EQ(add.radio, c.radio);
        EXPECT_EQ(checkedField(add), c.field);

        // Nothing is edited between showing and storing, so this is an OK on an untouched schedule
        // page: what was shown must be what is stored.
        formToSite(add, &site);
        stampNewSite(&site, 1700000000);
        EXPECT_EQ(site.default_schedule_id, c.storedId);
        EXPECT_EQ(site.schedule_type, c.storedType);

        // A fresh form, so nothing can carry over from the Add form. The schedules are listed
        // before displaySite, since a shared site is shown as a row of that list.
        SiteEditorState edit = withSchedules();
        displaySite(edit, site);
        if (c.radio == ScheduleRadio::Shared) {
            // The custom fields of a shared site are not its schedule; the choice is.
            EXPECT_EQ(edit.radio, add.radio);
            EXPECT_EQ(edit.scheduleRow, add.scheduleRow);
        } else {
            // Compares the fields of the unchecked radios too: a weekly site must also show the
            // same minutes, hourly, daily and monthly values as Add did.
            EXPECT_EQ(shownSchedule(edit), shownSchedule(add));
        }
    }
}

TEST(SiteEditorEntryTest, ClipboardTable)
{
    struct Case {
        std::string clipboard, url;
    };
    const std::vector<Case> cases = {
        {"http://a.org/", "http://a.org/"},
        {"HTTP://A.ORG/Path", "HTTP://A.ORG/Path"},
        {"https://b.org", "https://b.org"},
        {"www.c.org", "http://www.c.org"},
        {"WWW.C.ORG", "http://WWW.C.ORG"},
        {"http://a.org/\n", ""},
        {"http://a.org/\r", ""},
        {"www.c.org\r\n", ""},
        {"ftp://x", ""},
        {" http://a.org/", ""},
        {"some words", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        EXPECT_EQ(clipboardUrl(c.clipboard), c.url);
    }
}

TEST(SiteEditorEntryTest, GroupChoiceTable)
{
    struct Case {
        bool useLast;
        std::string defaultGroup, lastGroup, shown;
    };
    // The choice falls through three steps: the last group if the preference asks for it and it is
    // not empty, then the default group, then "Miscellaneous". With the preference off, "Selected"
    // is ignored even when the default group is empty.
    const std::vector<Case> cases = {
        {true, "Default", "Selected", "Selected"},
        {true, "Default", "", "Default"},
        {true, "", "", "Miscellaneous"},
        {false, "Default", "Selected", "Default"},
        {false, "", "Selected", "Miscellaneous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultGroup + "|" + c.lastGroup);
        Preferences pref;
        pref.default_site_use_last_group_when_adding = c.useLast;
        pref.default_site_group = c.defaultGroup;
        EXPECT_EQ(initialGroup(pref, c.lastGroup), c.shown);
    }
}

TEST(SiteEditorEntryTest, NewSiteStamps)
{
    // The times and counters start at values other than zero and unread starts true, so a field
    // that stampNewSite left alone would show up below.
    TrackedSite site;
    site.time_last_checked_local = 5;
    site.time_last_updated_local = 6;
    site.time_last_viewed_local = 7;
    site.time_last_checked_schedule = 8;
    site.num_checks = site.num_views = site.num_updates = 3;
    site.unread = true;
    stampNewSite(&site, 1700000000);
    EXPECT_EQ(site.time_created, 1700000000);
    EXPECT_EQ(site.time_last_checked_local, 0);
    EXPECT_EQ(site.time_last_updated_local, 0);
    EXPECT_EQ(site.time_last_viewed_local, 0);
    EXPECT_EQ(site.time_last_checked_schedule, 0);
    // One sum stands for three counters: each starts at 3, so a single one left alone would give 3
    // instead of 0.
    EXPECT_EQ(site.num_checks + site.num_views + site.num_updates, 0);
    EXPECT_FALSE(site.unread);
}

TEST(SiteEditorEntryTest, EditChangesTable)
{
    struct Case {
        const char* name;
        void (*edit)(TrackedSite&);
        bool scheduleReset, urlChanged;
    };
    const std::vector<Case> cases = {
        {"notes only", [](TrackedSite& s) { s.notes = "new"; }, false, false},
        {"daily hour", [](TrackedSite& s) { s.schedule_hours = 11; }, true, false},
        {"shared schedule", [](TrackedSite& s) { s.default_schedule_id = 3; }, true, false},
        {"one letter's case in the URL", [](TrackedSite& s) { s.url = "http://A.org/"; }, false, true},
        {"blank inside the URL", [](TrackedSite& s) { s.url = "http://a.org/%20"; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite site;
        site.url = "http://a.org/";
        site.schedule_type = 2;
        site.schedule_hours = 10;
        site.time_last_checked_schedule = 1234;
        site.last_downloaded = SharedText(std::string("page"));
        site.last_diff = SharedText(std::string("diff"));
        site.last_downloaded_hash = "hash";
        // Has to be copied before the edit, because applyEditChanges finds out what changed by
        // comparing this copy with the site.
        const TrackedSite before = site;
        c.edit(site);
        applyEditChanges(before, &site);
        EXPECT_EQ(site.time_last_checked_schedule, c.scheduleReset ? 0 : 1234);
        EXPECT_EQ(site.previous_url, c.urlChanged ? "http://a.org/" : "");
        // The page and the diff belong to the old URL and go with it, while the hash checked below
        // stays in each case.
        EXPECT_EQ(site.last_downloaded.empty(), c.urlChanged);
        EXPECT_EQ(site.last_diff.empty(), c.urlChanged);
        EXPECT_EQ(site.last_downloaded_hash, "hash");
    }
}

TEST(SiteEditorEntryTest, CustomEmailOptionsFillAndEmpty)
{
    Preferences pref;
    pref.email_to_address = "to@example.org";
    pref.email_from_address = "from@example.org";
    pref.email_subject = "Subject";
    pref.email_content_type = 1;
    pref.email_attach_new_version = true;
    pref.email_custom_body = "Body";
    SiteEditorState state;
    // The function reads the tick from the state, so the box must be set before the call, as a
    // click on it would have done.
    state.emailCustomOptions = true;
    emailCustomOptionsToggled(state, pref);
    EXPECT_EQ(state.emailToAddress, "to@example.org");
    EXPECT_EQ(state.emailContentType, 1);
    EXPECT_TRUE(state.attachNewVersion);
    EXPECT_EQ(state.customEmailBody, "Body");
    state.emailCustomOptions = false;
    emailCustomOptionsToggled(state, pref);
    EXPECT_EQ(state.emailToAddress, "");
    EXPECT_EQ(state.emailContentType, 0);
    EXPECT_FALSE(state.attachNewVersion);
    EXPECT_EQ(state.customEmailBody, "");

    // An edited field keeps everything on unticking; a To address present is not overwritten.
    state.emailCustomOptions = true;
    emailCustomOptionsToggled(state, pref);
    state.emailSubject = "Mine";
    state.emailCustomOptions = false;
    emailCustomOptionsToggled(state, pref);
    EXPECT_EQ(state.emailToAddress, "to@example.org");
    EXPECT_EQ(state.emailSubject, "Mine");
    state.emailToAddress = "own@example.org";
    state.emailCustomOptions = true;
    emailCustomOptionsToggled(state, pref);
    EXPECT_EQ(state.emailToAddress, "own@example.org");
    // The preference still says "Subject", so a refill on ticking would have replaced the user's
    // text here.
    EXPECT_EQ(state.emailSubject, "Mine");
}

TEST(SiteEditorEntryTest, CustomSaveOptionsFillAndEmpty)
{
    Preferences pref;
    pref.save_folder = "/tmp/pages";
    pref.save_changes_filename = "changes.html";
    pref.save_mark_site_as_read_after_save = true;
    SiteEditorState state;
    state.saveCustomOptions = true;
    saveCustomOptionsToggled(state, pref);
    EXPECT_EQ(state.saveFolder, "/tmp/pages");
    EXPECT_TRUE(state.saveMarkReadAfterSave);
    state.saveCustomOptions = false;
    saveCustomOptionsToggled(state, pref);
    EXPECT_EQ(state.saveFolder, "");
    EXPECT_FALSE(state.saveMarkReadAfterSave);
    state.saveCustomOptions = true;
    saveCustomOptionsToggled(state, pref);
    // One edited field is enough: after this change unticking keeps the folder too, although the
    // folder itself still equals the preference.
    state.saveErrorsFilename = "e.txt";
    state.saveCustomOptions = false;
    saveCustomOptionsToggled(state, pref);
    EXPECT_EQ(state.saveFolder, "/tmp/pages");
}

TEST(SiteEditorEntryTest, EnabledStatesTable)
{
    struct Case {
        bool send, custom;
        int content;
        bool group, fields, body;
    };
    // The three levels nest: the group needs the send box, the fields also need the custom box,
    // and the body also needs content type 1. The first row shows that the inner settings count
    // for nothing while sending is off.
    const std::vector<Case> cases = {
        {false, true, 1, false, false, false},
        {true, false, 1, true, false, false},
        {true, true, 0, true, true, false},
        {true, true, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SiteEditorState state;
        state.sendEmail = c.send;
        state.emailCustomOptions = c.custom;
        state.emailContentType = c.content;
        const EnabledStates e = enabledStates(state, nullptr);
        EXPECT_EQ(e.emailGroup, c.group);
        EXPECT_EQ(e.emailFields, c.fields);
        EXPECT_EQ(e.emailBody, c.body);
    }
}

TEST(SiteEditorEntryTest, DeleteQuestionCutsLongDescriptions)
{
    EXPECT_EQ(deleteQuestion(""), "Are you sure you want to delete ''?");
    // 199 ASCII bytes then a two-byte letter: the letter would straddle the limit and goes whole.
    const std::string longText = std::string(199, 'x') + "\xc3\xa9" + std::string(50, 'y');
    // The text has 199 + 2 + 50 = 251 bytes. A plain cut after 200 would leave a lone \xc3, which
    // is not valid UTF-8, so 199 bytes remain, with no ellipsis after them.
    const std::string question = deleteQuestion(longText);
    EXPECT_EQ(question, "Are you sure you want to delete '" + std::string(199, 'x') + "'?");
}
