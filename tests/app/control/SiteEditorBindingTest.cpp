/*
 * Checks how a site record becomes the editor's form state and is read back from it, mostly with
 * tables whose rows give an input and the result expected from it. The usual path is clearSiteForm
 * for the defaults, displaySite to copy the record in, an edit made straight on the state, then
 * formToSite to write the record. Tests that need only the final record go through roundTrip;
 * those that also check what the form shows make the calls themselves. The remaining tests cover
 * which controls are enabled, the sub page label, and alignCheckTime, which takes over a check
 * time from a site with the same schedule.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SiteEditorFixture.h"
#include "app/util/TimeUtils.h"

using namespace siteeditor;

namespace {

// Binds `site` to a fresh state, lets `edit` change it, and writes it back into a copy.
template <typename Edit>
TrackedSite roundTrip(const TrackedSite& site, const std::vector<Configuration::ScheduleChoice>& schedules,
                      Edit edit)
{
    // The order matters: clearSiteForm gives the state its defaults, and the schedule list has to
    // be in place before displaySite looks up the row for the site's shared schedule id. `edit`
    // runs last before the read-back, so it overrides whatever was displayed.
    SiteEditorState state;
    Preferences pref;
    clearSiteForm(state, pref);
    state.schedules = schedules;
    displaySite(state, site);
    edit(state);
    // Starts as a copy of the input because formToSite leaves some fields alone; the schedule
    // table below relies on hours and days surviving this way.
    TrackedSite out = site;
    formToSite(state, &out);
    return out;
}

// A row is an index into this list: row 0 stands for id 7 and row 1 for id 9. An id outside the
// list, such as 4, has no row and shows as -1.
const std::vector<Configuration::ScheduleChoice> kSchedules = {{"Morning", 7}, {"Night", 9}};

} // namespace

TEST(SiteEditorBindingTest, UrlNameGroupAndNotesForms)
{
    struct Case {
        const char* name;
        std::string url, stored;
    };
    // Trimming comes before encoding, so blanks at the ends vanish while each inner one becomes
    // its own %20: two inner blanks give "%20%20", not one code.
    const std::vector<Case> cases = {
        {"outer blanks cut, inner blank encoded", "  http://a.org/x y  ", "http://a.org/x%20y"},
        {"tabs and line breaks are blanks too", "\thttp://a.org/\r\n", "http://a.org/"},
        {"two inner blanks", "http://a/b  c", "http://a/b%20%20c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite out = roundTrip(TrackedSite(), {}, [&](SiteEditorState& s) {
            s.url = c.url;
            s.name = "  Name ";
            s.group = " G ";
        });
        EXPECT_EQ(out.url, c.stored);
        EXPECT_EQ(out.name, "Name");
        EXPECT_EQ(out.site_group, "G");
    }
}

// The group box's text is stored without empty names: leading, trailing and doubled "\" go, and
// A\B stays a sub-group B under A.
TEST(SiteEditorBindingTest, TheGroupIsStoredWithoutEmptyNames)
{
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"\\Lead", "Lead"}, {"Trail\\", "Trail"}, {"A\\\\B", "A\\B"},   {"A\\B", "A\\B"},
        {" \\A\\ ", "A"},   {"\\", ""},           {"A\\ \\B", "A\\B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TrackedSite out = roundTrip(TrackedSite(), {}, [&](SiteEditorState& s) { s.group = c.typed; });
        EXPECT_EQ(out.site_group, c.stored);
    }
}

// An edit whose group box still holds the group as stored keeps that group as it is, empty names
// and all: an OK that changes nothing files the site nowhere else. A group box the user changed is
// stored cleaned, as a new site's is.
TEST(SiteEditorBindingTest, AnUntouchedGroupIsKeptAsStored)
{
    struct Case {
        const char* stored;
        const char* shown; // the group box's text at OK
        const char* after;
    };
    const Case cases[] = {
        {"\\Lead", "\\Lead", "\\Lead"},
        {"A\\\\B", "A\\\\B", "A\\\\B"},
        {"Trail\\", "Trail\\", "Trail\\"},
        {"\\", "\\", "\\"},
        {" News ", " News ", " News "},
        // Changed by the user: cleaned.
        {"\\Lead", "\\Lead\\Sub", "Lead\\Sub"},
        {"\\Lead", "Lead", "Lead"},
        {"Trail\\", "Trail\\\\", "Trail"},
        {"\\", "\\News", "News"},
        {"News", "News\\", "News"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " shown as " + c.shown);
        TrackedSite site;
        site.site_group = c.stored;
        // Sets both sides of the comparison by hand: `storedGroup` is the text the form was opened
        // with, `group` the text at OK. Only when the two are equal is the cleaning skipped, which
        // is why " News " keeps its blanks here although a typed " G " is stored as "G".
        const TrackedSite out = roundTrip(site, {}, [&](SiteEditorState& s) {
            s.group = c.shown;
            s.storedGroup = c.stored;
        });
        EXPECT_EQ(out.site_group, c.after);
    }
    // A new site has no stored group: what its box holds is cleaned.
    const TrackedSite added = roundTrip(TrackedSite(), {}, [](SiteEditorState& s) { s.group = "\\Lead"; });
    EXPECT_EQ(added.site_group, "Lead");
}

TEST(SiteEditorBindingTest, NotesTable)
{
    struct Case {
        const char* name;
        std::string stored, shown, typed, storedAgain;
    };
    // Line breaks are stored as the code %0a. A typed "\r\n" is stored as one %0a, and a stored
    // %0d is dropped on display, so carriage returns survive in neither direction.
    const std::vector<Case> cases = {
        {"two lines", "a%0ab", "a\nb", "a\nb", "a%0ab"},
        {"stored CR code vanishes", "a%0d%0ab", "a\nb", "a\r\nb", "a%0ab"},
        {"outer blank lines trimmed", "", "", "\n  a\nb \n\n", "a%0ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite site;
        site.notes = c.stored;
        // Done step by step instead of through roundTrip, because the text shown has to be checked
        // before the typed text replaces it.
        SiteEditorState state;
        clearSiteForm(state, Preferences());
        displaySite(state, site);
        EXPECT_EQ(state.notes, c.shown);
        state.notes = c.typed;
        formToSite(state, &site);
        EXPECT_EQ(site.notes, c.storedAgain);
    }
}

TEST(SiteEditorBindingTest, ScheduleDisplayTable)
{
    // Types 0 to 4 are minutes, hourly, daily, weekly and monthly. The hourly type keeps its
    // number in schedule_minutes, not schedule_hours: the "hourly" row has minutes 7 and hours 0
    // and shows "7" in the hourly box.
    struct Case {
        const char* name;
        int scheduleId, type, minutes, hours, dow, dom;
        ScheduleRadio radio;
        int row;
        std::string minutesText, hourlyText, daily, weekly, monthly;
        int weeklyDay, monthlyDay;
    };
    // Boxes that don't belong to the site's type keep the defaults from clearSiteForm: "30", "1"
    // and "10:00". The shared row still fills the box of the site's own type, here minutes "5".
    // Times are padded to two digits, so hour 8 and minute 30 show as "08:30".
    const std::vector<Case> cases = {
        {"shared", 9, 0, 5, 0, 0, 0, ScheduleRadio::Shared, 1, "5", "1", "10:00", "10:00", "10:00", 0, 0},
        {"shared gone shows own type", 4, 2, 30, 8, 0, 0, ScheduleRadio::Daily, -1, "30", "1", "08:30", "10:00",
         "10:00", 0, 0},
        {"every N minutes", 0, 0, 45, 0, 0, 0, ScheduleRadio::Minutes, -1, "45", "1", "10:00", "10:00", "10:00", 0, 0},
        {"hourly", 0, 1, 7, 0, 0, 0, ScheduleRadio::Hourly, -1, "30", "7", "10:00", "10:00", "10:00", 0, 0},
        {"daily", 0, 2, 5, 14, 0, 0, ScheduleRadio::Daily, -1, "30", "1", "14:05", "10:00", "10:00", 0, 0},
        {"weekly", 0, 3, 0, 9, 4, 0, ScheduleRadio::Weekly, -1, "30", "1", "10:00", "09:00", "10:00", 4, 0},
        {"monthly", 0, 4, 15, 23, 0, 30, ScheduleRadio::Monthly, -1, "30", "1", "10:00", "10:00", "23:15", 0, 30},
        {"unknown type", 0, 9, 1, 1, 1, 1, ScheduleRadio::None, -1, "30", "1", "10:00", "10:00", "10:00", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite site;
        site.default_schedule_id = c.scheduleId;
        site.schedule_type = c.type;
        site.schedule_minutes = c.minutes;
        site.schedule_hours = c.hours;
        site.schedule_day_of_week = c.dow;
        site.schedule_day_of_month = c.dom;
        SiteEditorState state;
        clearSiteForm(state, Preferences());
        state.schedules = kSchedules;
        // Set after the clearing so that displaySite has to overwrite it. The "unknown type" row
        // expects None and would fail if an unrecognised type left the radio as it was.
        state.radio = ScheduleRadio::Monthly; // left from an earlier use
        displaySite(state, site);
        EXPECT_EQ(state.radio, c.radio);
        EXPECT_EQ(state.scheduleRow, c.row);
        EXPECT_EQ(state.minutes, c.minutesText);
        EXPECT_EQ(state.hourly, c.hourlyText);
        EXPECT_EQ(state.dailyTime, c.daily);
        EXPECT_EQ(state.weeklyTime, c.weekly);
        EXPECT_EQ(state.monthlyTime, c.monthly);
        EXPECT_EQ(state.weeklyDay, c.weeklyDay);
        EXPECT_EQ(state.monthlyDay, c.monthlyDay);
    }
}

TEST(SiteEditorBindingTest, ScheduleReadBackTable)
{
    struct Case {
        const char* name;
        ScheduleRadio radio;
        int row;
        std::string text;
        int day;
        int id, type, minutes, hours, dow, dom;
    };
    // The record starts as weekly, Wednesday 11:22, day of month 5; untouched fields stay.
    const std::vector<Case> cases = {
        {"shared keeps the own fields", ScheduleRadio::Shared, 0, "", 0, 7, 0, 22, 11, 2, 5},
        {"shared without a row", ScheduleRadio::Shared, -1, "", 0, 0, 3, 22, 11, 2, 5},
        {"minutes", ScheduleRadio::Minutes, -1, "15min", 0, 0, 0, 15, 11, 2, 5},
        {"hourly", ScheduleRadio::Hourly, -1, "05", 0, 0, 1, 5, 11, 2, 5},
        {"daily", ScheduleRadio::Daily, -1, "2:30", 0, 0, 2, 30, 2, 2, 5},
        {"daily, nine without its zero is no time", ScheduleRadio::Daily, -1, "9:30", 0, 0, 2, 0, 0, 2, 5},
        {"daily with a rejected time", ScheduleRadio::Daily, -1, "24:00", 0, 0, 2, 0, 0, 2, 5},
        {"weekly", ScheduleRadio::Weekly, -1, "18:45", 6, 0, 3, 45, 18, 6, 5},
        {"monthly", ScheduleRadio::Monthly, -1, "07:00", 30, 0, 4, 0, 7, 2, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite site;
        site.default_schedule_id = 9;
        site.schedule_type = 3;
        site.schedule_minutes = 22;
        site.schedule_hours = 11;
        site.schedule_day_of_week = 2;
        site.schedule_day_of_month = 5;
        TrackedSite out = roundTrip(site, kSchedules, [&](SiteEditorState& s) {
            s.radio = c.radio;
            s.scheduleRow = c.row;
            // The same text goes into all five boxes, so the result shows that the radio alone
            // decides which fields are written. With Weekly, "18:45" and day 6 set hours, minutes
            // and day of week, and day of month stays 5.
            s.minutes = s.hourly = s.dailyTime = s.weeklyTime = s.monthlyTime = c.text;
            s.weeklyDay = s.monthlyDay = c.day;
        });
        EXPECT_EQ(out.default_schedule_id, c.id);
        EXPECT_EQ(out.schedule_type, c.type);
        EXPECT_EQ(out.schedule_minutes, c.minutes);
        EXPECT_EQ(out.schedule_hours, c.hours);
        EXPECT_EQ(out.schedule_day_of_week, c.dow);
        EXPECT_EQ(out.schedule_day_of_month, c.dom);
    }
}

TEST(SiteEditorBindingTest, FollowLinksTable)
{
    struct Case {
        const char* name;
        int stored;
        bool shownTicked;
        int shownRow;
        bool tick;
        int row;
        int storedAgain;
    };
    // Stored 0 means off; otherwise the stored value is the row plus one. Stored 3 shows row 2,
    // and ticking with row 3 stores 4.
    const std::vector<Case> cases = {
        {"same domain shown", 3, true, 2, true, 2, 3},
        {"unticking stores 0 whatever the row", 3, true, 2, false, 3, 0},
        {"off shows row 0", 0, false, 0, true, 0, 1},
        {"all links", 4, true, 3, true, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite site;
        site.follow_links = c.stored;
        SiteEditorState state;
        clearSiteForm(state, Preferences());
        displaySite(state, site);
        EXPECT_EQ(state.followLinks, c.shownTicked);
        EXPECT_EQ(state.linksToFollowRow, c.shownRow);
        state.followLinks = c.tick;
        state.linksToFollowRow = c.row;
        formToSite(state, &site);
        EXPECT_EQ(site.follow_links, c.storedAgain);
    }
}

TEST(SiteEditorBindingTest, PatternListsFollowTheMemos)
{
    // A list that was absent stays absent when its memo is empty. Compare the blacklist below,
    // which existed and had its memo cleared: it stays present, with no entries.
    TrackedSite noLists;
    TrackedSite out = roundTrip(noLists, {}, [](SiteEditorState&) {});
    EXPECT_FALSE(out.follow_links_whitelist.has_value());
    EXPECT_FALSE(out.follow_links_blacklist.has_value());

    TrackedSite withLists;
    withLists.follow_links_whitelist = std::vector<std::string>{"a*", "b*"};
    withLists.follow_links_blacklist = std::vector<std::string>{"x"};
    out = roundTrip(withLists, {}, [](SiteEditorState& s) {
        // Runs inside the edit, after displaySite and before formToSite, so it sees the text as
        // displayed, one pattern to a line.
        EXPECT_EQ(s.whitelist, "a*\nb*");
        // The blank line in the middle becomes an empty entry, but the final line break does not
        // add one: three entries, "c*", "" and "d*".
        s.whitelist = "c*\n\nd*\n";
        s.blacklist.clear();
    });
    ASSERT_TRUE(out.follow_links_whitelist.has_value());
    EXPECT_EQ(*out.follow_links_whitelist, (std::vector<std::string>{"c*", "", "d*"}));
    ASSERT_TRUE(out.follow_links_blacklist.has_value());
    EXPECT_TRUE(out.follow_links_blacklist->empty());
}

TEST(SiteEditorBindingTest, NumberFallbacksTable)
{
    struct Case {
        const char* name;
        std::string words, depth;
        int storedWords, storedDepth;
    };
    // The two kinds of number are read differently. Word counts take the leading digits and fall
    // back to 0, so "12ab" gives 12. The depth must be a number throughout and falls back to 1, so
    // even "3 " with its trailing blank gives 1.
    const std::vector<Case> cases = {
        {"plain", "5", "7", 5, 7},
        {"empty", "", "", 0, 1},
        {"letters", "abc", "x2", 0, 1},
        {"digits then letters", "12ab", "3 ", 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite out = roundTrip(TrackedSite(), {}, [&](SiteEditorState& s) {
            s.individualWordcount = s.entireWordcount = c.words;
            s.followLinksDepth = c.depth;
        });
        EXPECT_EQ(out.ignore_individual_changes_wordcount, c.storedWords);
        EXPECT_EQ(out.ignore_entire_changes_wordcount, c.storedWords);
        EXPECT_EQ(out.follow_links_max_depth, c.storedDepth);
    }
}

TEST(SiteEditorBindingTest, DatesAndCounters)
{
    // A record without times shows "N/A" for the date added but "Never" for the other three.
    TrackedSite never;
    SiteEditorState state;
    clearSiteForm(state, Preferences());
    displaySite(state, never);
    EXPECT_EQ(state.dateAdded, "N/A");
    EXPECT_EQ(state.dateLastView, "Never");
    EXPECT_EQ(state.dateLastCheck, "Never");
    EXPECT_EQ(state.dateLastUpdate, "Never");

    TrackedSite seen;
    seen.time_created = 1700000000;
    seen.time_last_checked_local = 1700000100;
    seen.num_checks = 12;
    // Shown over the previous site without clearing the form in between, so displaySite has to
    // replace the earlier "N/A" and "Never" itself.
    displaySite(state, seen);
    std::string expected;
    // The expected text comes from formatTimestamp, so the test fixes which time feeds which label
    // and not how a date is written.
    ASSERT_TRUE(formatTimestamp(1700000000, expected));
    EXPECT_EQ(state.dateAdded, expected);
    ASSERT_TRUE(formatTimestamp(1700000100, expected));
    EXPECT_EQ(state.dateLastCheck, expected);
    EXPECT_EQ(state.dateLastView, "Never");
    EXPECT_EQ(state.numberOfChecks, "12");
    EXPECT_EQ(state.numberOfViews, "0");
}

TEST(SiteEditorBindingTest, SubPageLabel)
{
    TrackedSite top;
    EXPECT_EQ(subPageLabel(top), "");
    TrackedSite sub;
    // A non-zero parent_id is what makes this a sub page; `top` keeps the default and gets an
    // empty label.
    sub.parent_id = 4;
    sub.follow_links_curr_depth = 2;
    EXPECT_EQ(subPageLabel(sub), "Sub page with link depth 2. Using top level page settings.");
    // The second argument is the site being edited, or null when there is none yet. Null counts as
    // a top level page, so the follow links box stays enabled.
    EXPECT_FALSE(enabledStates(SiteEditorState(), &sub).followLinksCheck);
    EXPECT_TRUE(enabledStates(SiteEditorState(), &top).followLinksCheck);
    EXPECT_TRUE(enabledStates(SiteEditorState(), nullptr).followLinksCheck);
}

TEST(SiteEditorBindingTest, MatchListsKeepTheirOrder)
{
    TrackedSite site;
    site.must_match = {{"a", "A"}, {"b", "B"}};
    TrackedSite out = roundTrip(site, {}, [](SiteEditorState& s) {
        // Appends to the rows displaySite filled in, so the record must end up with a, b and then
        // c. The ignore rows are replaced outright and land in must_not_match.
        s.mustMatchRows.push_back({"c", "C"});
        s.ignoreRows = {{"x", "X"}};
    });
    EXPECT_EQ(out.must_match, (TrackedSiteMatchList{{"a", "A"}, {"b", "B"}, {"c", "C"}}));
    EXPECT_EQ(out.must_not_match, (TrackedSiteMatchList{{"x", "X"}}));
}

TEST(SiteEditorBindingTest, NewSiteStateFromPreferences)
{
    Preferences pref;
    pref.default_site_enabled = true;
    pref.default_site_send_email = true;
    pref.default_site_save_to_disk = true;
    pref.default_site_popups_allowed = 2;
    SiteEditorState state;
    clearSiteForm(state, pref);
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.popupsRow, 2);
    EXPECT_EQ(state.minutes, "30");
    EXPECT_EQ(state.dailyTime, "10:00");
    EXPECT_EQ(state.followLinksDepth, "3");
    const EnabledStates e = enabledStates(state, nullptr);
    EXPECT_TRUE(e.emailGroup);
    EXPECT_TRUE(e.saveGroup);
    EXPECT_FALSE(e.emailFields);
    // 7 is outside the accepted range and falls back to row 0. The state still holds row 2 from
    // the first call, so the 0 has to be written by this one.
    pref.default_site_popups_allowed = 7;
    clearSiteForm(state, pref);
    EXPECT_EQ(state.popupsRow, 0);
}

// The fixture supplies addSite and config.siteList, the list alignCheckTime searches.
class AlignCheckTimeTest : public SiteEditorFixture {};

TEST_F(AlignCheckTimeTest, LastMatchInListOrderWinsAndDeletedSitesCount)
{
    // The pointers are kept and written through after further sites are added, so addSite must not
    // move records it has already handed out.
    TrackedSite* first = addSite("1", "http://a/");
    TrackedSite* other = addSite("2", "http://b/");
    TrackedSite* edited = addSite("3", "http://c/");
    TrackedSite* deleted = addSite("4", "http://d/");
    for (TrackedSite* s : {first, other, edited, deleted}) {
        s->schedule_type = 2;
        s->schedule_hours = 10;
        s->schedule_minutes = 0;
    }
    // At 11:00 `other` no longer shares the 10:00 schedule, so its 200 must not be taken. `first`
    // with 100 and `deleted` with 400 both match, and the later one in the list gives 400.
    other->schedule_hours = 11;
    first->time_last_checked_local = 100;
    other->time_last_checked_local = 200;
    edited->time_last_checked_local = 300;
    deleted->time_last_checked_local = 400;
    deleted->deleted = true;
    alignCheckTime(edited, config.siteList);
    EXPECT_EQ(edited->time_last_checked_local, 400);

    // Now only `first` matches, and the time goes back from 400 to 100: a match is taken over even
    // when it is older than the time already there.
    deleted->schedule_hours = 12;
    alignCheckTime(edited, config.siteList);
    EXPECT_EQ(edited->time_last_checked_local, 100);

    first->schedule_hours = 13;
    edited->time_last_checked_local = 300;
    alignCheckTime(edited, config.siteList);
    EXPECT_EQ(edited->time_last_checked_local, 300) << "no match leaves the time alone";
}

TEST_F(AlignCheckTimeTest, SharedScheduleSitesAlign)
{
    TrackedSite* a = addSite("1", "http://a/");
    a->default_schedule_id = 5;
    a->schedule_type = 0;
    a->time_last_checked_local = 77;
    // This record is not in the list, so alignCheckTime has to work from the pointer alone. Both
    // sites use shared schedule 5, and the 77 is carried over.
    TrackedSite edited;
    edited.default_schedule_id = 5;
    edited.schedule_type = 0;
    alignCheckTime(&edited, config.siteList);
    EXPECT_EQ(edited.time_last_checked_local, 77);
}
