// OK on "Edit tracked site" while the site changed meanwhile: the dialog runs modally, so a check
// result or another window's command can change the live record between the opening and OK.
// What the user edited and what changed meanwhile must both be in the site, in memory and in the
// data file.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "app/control/SiteCommands.h"
#include "app/control/SiteEditorService.h"
#include "app/control/SiteEditorState.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

using namespace siteeditor;

namespace {

using F = TrackedSiteFields;

// The site editor on its contents as plain data: opens and ends as TFormEditSite::EditSite does,
// with the user's edit and the change made meanwhile in between.
class StateDialog : public SiteEditorService {
public:
    explicit StateDialog(Configuration& config) : m_config(config) {}

    // No test here adds a site, so a call means that the command took the wrong path. It is
    // reported as a failure, and false tells the caller that nothing was added.
    bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite*, const std::string&,
                    const std::string&) override
    {
        ADD_FAILURE() << "not an add";
        return false;
    }

    // The form is filled before meanwhile runs, so at OK it still holds the values of the opening.
    // That is the situation under test: writing such a form straight over the live record would
    // undo the change made in between. Returns true for OK and false for a refused form.
    bool EditSite(const std::vector<std::string>&, const std::string& group, TrackedSite* site) override
    {
        SiteEditorState state;
        clearSiteForm(state, m_config.Pref);
        state.group = group;
        state.schedules = m_config.fillScheduleCombo(&state.scheduleRow);
        // Needs state.schedules to be filled already, since a site on a shared schedule is shown
        // as a row of that list.
        displaySite(state, *site);
        if (userEdit)
            userEdit(state);
        if (meanwhile)
            meanwhile();
        const Refusal refusal = validateSiteForm(state, m_config, site);
        EXPECT_TRUE(refusal.ok) << refusal.message;
        // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used in one that
        // returns bool. Without this return a refused form would still be written to the site.
        if (!refusal.ok)
            return false;
        // Must be taken before formToSite overwrites the site: applyEditChanges needs the old
        // values to tell whether the schedule or the URL changed.
        const TrackedSite before(*site);
        formToSite(state, site);
        alignCheckTime(site, m_config.siteList);
        applyEditChanges(before, site);
        return true;
    }

    // There is no window, so the editor never reports itself as visible and closing it has nothing
    // to do.
    bool isEditorVisible() const override { return false; }
    void closeEditor() override {}

    // Both hooks may be left empty, and EditSite then skips them. userEdit sees just the form,
    // while meanwhile takes no argument and reaches the live record through what it captured.
    std::function<void(SiteEditorState&)> userEdit;
    std::function<void()> meanwhile;

private:
    // Held by reference, so the Configuration must outlive the dialog.
    Configuration& m_config;
};

// One field the dialog writes: how the user edits it, how it changes meanwhile, and whether a
// record holds either value. The two values differ from each other and from the opened record.
struct Field {
    std::string name;
    std::function<void(SiteEditorState&)> edit;
    std::function<void(TrackedSite&)> change;
    // Together with hasChange this looks at one member of a record, so the same predicates serve
    // for the record in memory and for the one loaded from the file.
    std::function<bool(const TrackedSite&)> hasEdit;
    std::function<bool(const TrackedSite&)> hasChange;
};

// Builds a table row from a pointer to member, so that the change and both predicates cannot refer
// to different members. Callers name T explicitly: a literal such as "edited" or a braced list
// then converts to the member's type, where deduction would fail or clash with the type of the
// member.
template <typename T>
Field field(const char* name, T F::*member, std::function<void(SiteEditorState&)> edit, T edited, T changed)
{
    // The lambdas copy the member pointer and the values, since the row is used long after the
    // arguments of this call are gone.
    return {name, std::move(edit), [member, changed](TrackedSite& s) { s.*member = changed; },
            [member, edited](const TrackedSite& s) { return s.*member == edited; },
            [member, changed](const TrackedSite& s) { return s.*member == changed; }};
}

using Lines = std::optional<std::vector<std::string>>;
using Matches = TrackedSiteMatchList;
using S = SiteEditorState;

// Every field the dialog writes, groups side by side. An edit on the Scheduling page also writes
// the schedule type; the field after it never changes the type meanwhile.
std::vector<Field> dialogFields()
{
    // The lambdas below take these by copy with [=]; a reference would dangle once the table has
    // been returned.
    const std::string edited = "edited";
    const std::string other = "other";
    // The edit is given as the form has it and the expected value as the record stores it: notes
    // "a\nb" become "a%0ab", the word count "5" becomes the number 5, and the whitelist "a*\nb*"
    // becomes two entries. The order of the rows matters, because the test pairs neighbours.
    return {
        field<std::string>("url", &F::url, [](S& s) { s.url = "http://127.0.0.1/edited"; },
                           "http://127.0.0.1/edited", "http://127.0.0.1/moved"),
        field<std::string>("name", &F::name, [](S& s) { s.name = "Edited name"; }, "Edited name", "Title"),
        field<std::string>("site_group", &F::site_group, [](S& s) { s.group = "Edited"; }, "Edited", "Renamed"),
        field<std::string>("notes", &F::notes, [](S& s) { s.notes = "a\nb"; }, "a%0ab", "noted elsewhere"),
        field<bool>("enabled", &F::enabled, [](S& s) { s.enabled = false; }, false, false),
        field<bool>("error_alert", &F::error_alert, [](S& s) { s.errorAlert = true; }, true, true),
        field<bool>("removed_text_only_alert", &F::removed_text_only_alert,
                    [](S& s) { s.removedTextOnly = true; }, true, true),
        field<bool>("show_removed_text", &F::show_removed_text, [](S& s) { s.showRemovedText = true; }, true, true),
        field<int>("schedule_type", &F::schedule_type,
                   [](S& s) {
                       s.radio = ScheduleRadio::Hourly;
                       // Set along with the radio, so the row does not depend on what the hourly
                       // field shows for a site that was opened as daily.
                       s.hourly = "0";
                   },
                   1, 4),
        field<int>("default_schedule_id", &F::default_schedule_id,
                   [](S& s) {
                       s.radio = ScheduleRadio::Shared;
                       // Row 0 is the schedule with id 7, because the fixture lists 7 before 9. Id
                       // 9, the value set meanwhile, exists as well.
                       s.scheduleRow = 0;
                   },
                   7, 9),
        field<int>("schedule_minutes", &F::schedule_minutes, [](S& s) { s.dailyTime = "10:45"; }, 45, 15),
        field<int>("schedule_hours", &F::schedule_hours, [](S& s) { s.dailyTime = "17:00"; }, 17, 8),
        field<int>("schedule_day_of_week", &F::schedule_day_of_week,
                   [](S& s) {
                       // The site opens as daily, so the radio has to move too for the day to
                       // belong to the chosen schedule. Day 4 differs from the 2 the site opens
                       // with and from the 6 set meanwhile.
                       s.radio = ScheduleRadio::Weekly;
                       s.weeklyDay = 4;
                   },
                   4, 6),
        field<int>("schedule_day_of_month", &F::schedule_day_of_month,
                   [](S& s) {
                       // As with the weekly row, the radio moves along with the day; 20 differs
                       // from the opened 5 and from the 27 set meanwhile.
                       s.radio = ScheduleRadio::Monthly;
                       s.monthlyDay = 20;
                   },
                   20, 27),
        field<std::string>("auth_http_username", &F::auth_http_username, [](S& s) { s.authUsername = "me"; }, "me",
                           "someone"),
        field<std::string>("auth_http_password", &F::auth_http_password, [](S& s) { s.authPassword = "pw1"; },
                           "pw1", "pw2"),
        field<Matches>("must_not_match", &F::must_not_match, [](S& s) { s.ignoreRows = {{"advert", "ads"}}; },
                       {{"advert", "ads"}}, {{"banner", "b"}}),
        field<Matches>("must_match", &F::must_match, [](S& s) { s.mustMatchRows = {{"price", "p"}}; },
                       {{"price", "p"}}, {{"stock", "s"}}),
        field<int>("ignore_individual_changes_wordcount", &F::ignore_individual_changes_wordcount,
                   [](S& s) { s.individualWordcount = "5"; }, 5, 9),
        field<int>("ignore_entire_changes_wordcount", &F::ignore_entire_changes_wordcount,
                   [](S& s) { s.entireWordcount = "7"; }, 7, 11),
        field<int>("follow_links", &F::follow_links,
                   [](S& s) {
                       // The tick and the row end up in one stored number: ticked with row 2 is
                       // stored as 3.
                       s.followLinks = true;
                       s.linksToFollowRow = 2;
                   },
                   3, 1),
        field<int>("follow_links_max_depth", &F::follow_links_max_depth, [](S& s) { s.followLinksDepth = "4"; }, 4,
                   6),
        field<Lines>("follow_links_whitelist", &F::follow_links_whitelist, [](S& s) { s.whitelist = "a*\nb*"; },
                     Lines{{"a*", "b*"}}, Lines{{"z*"}}),
        field<Lines>("follow_links_blacklist", &F::follow_links_blacklist, [](S& s) { s.blacklist = "x*"; },
                     Lines{{"x*"}}, Lines{{"y*"}}),
        field<std::string>("forced_encoding", &F::forced_encoding, [](S& s) { s.forcedEncoding = "utf-8"; },
                           "utf-8", "iso-8859-1"),
        field<int>("popups_allowed", &F::popups_allowed, [](S& s) { s.popupsRow = 2; }, 2, 1),
        field<bool>("remove_javascript_all", &F::remove_javascript_all, [](S& s) { s.removeJavascriptAll = true; },
                    true, true),
        field<bool>("remove_javascript_by_keyword", &F::remove_javascript_by_keyword,
                    [](S& s) { s.removeJavascriptByKeyword = true; }, true, true),
        field<bool>("notify_by_email", &F::notify_by_email, [](S& s) { s.sendEmail = true; }, true, true),
        field<bool>("email_custom_options", &F::email_custom_options, [](S& s) { s.emailCustomOptions = true; },
                    true, true),
        field<std::string>("email_to_address", &F::email_to_address, [=](S& s) { s.emailToAddress = edited; },
                           edited, other),
        field<std::string>("email_to_name", &F::email_to_name, [=](S& s) { s.emailToName = edited; }, edited, other),
        field<std::string>("email_from_address", &F::email_from_address, [=](S& s) { s.emailFromAddress = edited; },
                           edited, other),
        field<std::string>("email_from_name", &F::email_from_name, [=](S& s) { s.emailFromName = edited; }, edited,
                           other),
        field<std::string>("email_subject", &F::email_subject, [=](S& s) { s.emailSubject = edited; }, edited,
                           other),
        field<int>("email_content_type", &F::email_content_type, [](S& s) { s.emailContentType = 1; }, 1, 1),
        field<bool>("email_attach_old_version", &F::email_attach_old_version,
                    [](S& s) { s.attachOldVersion = true; }, true, true),
        field<bool>("email_attach_new_version", &F::email_attach_new_version,
                    [](S& s) { s.attachNewVersion = true; }, true, true),
        field<bool>("email_attach_new_version_with_changes", &F::email_attach_new_version_with_changes,
                    [](S& s) { s.attachNewVersionWithChanges = true; }, true, true),
        field<bool>("email_mark_site_as_read_after_email_sent", &F::email_mark_site_as_read_after_email_sent,
                    [](S& s) { s.markReadAfterEmail = true; }, true, true),
        field<std::string>("email_custom_body", &F::email_custom_body, [=](S& s) { s.customEmailBody = edited; },
                           edited, other),
        field<bool>("save_to_disk", &F::save_to_disk, [](S& s) { s.savePage = true; }, true, true),
        field<bool>("save_custom_options", &F::save_custom_options, [](S& s) { s.saveCustomOptions = true; }, true,
                    true),
        field<std::string>("save_folder", &F::save_folder, [=](S& s) { s.saveFolder = edited; }, edited, other),
        field<std::string>("save_changes_filename", &F::save_changes_filename,
                           [=](S& s) { s.saveChangesFilename = edited; }, edited, other),
        field<std::string>("save_errors_filename", &F::save_errors_filename,
                           [=](S& s) { s.saveErrorsFilename = edited; }, edited, other),
        field<bool>("save_mark_site_as_read_after_save", &F::save_mark_site_as_read_after_save,
                    [](S& s) { s.saveMarkReadAfterSave = true; }, true, true),
    };
}

// Keeps one site both in memory and in the data file, with opened as the copy that restore goes
// back to. The values set in the constructor must differ from the edit and change values in
// dialogFields, or the assertions before each edit stop the test.
class SiteEditorMergeTest : public sitestoretest::StoreTest {
protected:
    SiteEditorMergeTest()
    {
        // Each schedule goes to the head of the list, so the loop runs backwards: 9 first and 7
        // second gives the list 7, 9. Row 0 is therefore id 7 and row 1 is id 9, which both tests
        // count on.
        for (int id : {9, 7}) {
            auto* schedule = new Schedule;
            schedule->id = id;
            schedule->name = "Shared " + std::to_string(id);
            schedule->next = config->scheduleList;
            config->scheduleList = schedule;
        }
        // E-mail set up in the preferences, so that ticking "Send notification by email" passes.
        config->Pref.smtp_server = "127.0.0.1";
        config->Pref.smtp_port = 25;
        config->Pref.email_to_address = "to@example.org";
        config->Pref.email_from_address = "from@example.org";
        config->Pref.email_subject = "Changed: %name%";
        site = addSite("http://127.0.0.1/a");
        site->enabled = true;
        site->error_alert = site->removed_text_only_alert = site->show_removed_text = false;
        // With id 0 the site follows its own fields, so the daily schedule set below is the one
        // that counts.
        site->default_schedule_id = 0;
        site->schedule_type = 2; // daily at 10:00
        site->schedule_hours = 10;
        site->schedule_minutes = 0;
        site->schedule_day_of_week = 2;
        site->schedule_day_of_month = 5;
        // Differs from the word counts used in the table, 5 and 9 for single changes and 7 and 11
        // for entire ones.
        site->ignore_individual_changes_wordcount = site->ignore_entire_changes_wordcount = 1;
        site->follow_links_max_depth = 3;
        site->popups_allowed = 0;
        site->remove_javascript_all = site->remove_javascript_by_keyword = false;
        site->notify_by_email = site->save_to_disk = false;
        site->email_mark_site_as_read_after_email_sent = false;
        site->time_last_checked_local = 1000;
        // Not zero, so that a reset to 0 and a time that was kept can be told apart. The schedule
        // test expects this very 5000 where the schedule stays the same.
        site->time_last_checked_schedule = 5000;
        EXPECT_TRUE(config->DB_updateSite(site, false));
        // Copied after the write, so that whatever the store may have set in the record is part of
        // the state restore returns to.
        opened = *site;
    }

    // Puts the site back as it was opened, in memory and in the file.
    void restore()
    {
        // Read before the record is overwritten, because the row before may have left another URL
        // in it.
        const std::string url = site->url;
        *site = opened;
        site->previous_url = url == opened.url ? std::string() : url;
        ASSERT_TRUE(config->DB_updateSite(site, false));
        // Cleared again after the write, so that the next row does not start with a URL change
        // that is already stored.
        site->previous_url.clear();
    }

    // Runs the edit command with the dialog's edit and the change made meanwhile (stored, as a
    // check result or another window's command stores it); returns the site as a fresh load of
    // the data file has it.
    std::unique_ptr<TrackedSite> editWhileChanged(std::function<void(SiteEditorState&)> userEdit,
                                                  std::function<void(TrackedSite&)> change)
    {
        StateDialog dialog(*config);
        dialog.userEdit = std::move(userEdit);
        // Takes change by copy. An empty function means that nothing happened meanwhile, and the
        // hook then returns without a write.
        dialog.meanwhile = [this, change] {
            if (!change)
                return;
            // Changes the live record and stores it at once, so memory and file agree on the new
            // value before OK is handled. A later loss on either side then comes from the edit
            // command.
            change(*site);
            EXPECT_TRUE(config->DB_updateSite(site, false));
        };
        EXPECT_TRUE(editSiteWithEditor(*config, dialog, {}, site));
        // Loading the file into a second Configuration shows what was really written; the live
        // record could look right while the file does not.
        auto loaded = reopen();
        EXPECT_TRUE(loaded->DB_loadAllSites());
        auto it = loaded->siteById.find(site->id);
        if (it == loaded->siteById.end()) {
            ADD_FAILURE() << "the site is not in the file";
            // The callers dereference the result without a check, so even the failure path returns
            // a record, an empty one.
            return std::make_unique<TrackedSite>();
        }
        // A copy, because loaded and the sites it holds are gone when this function returns.
        return std::make_unique<TrackedSite>(*it->second);
    }

    // Points at the record in config's list. restore assigns into it instead of replacing it, so
    // the pointer stays valid through both tests.
    TrackedSite* site = nullptr;
    TrackedSite opened;
};

} // namespace

// Each row: one field edited in the dialog, another changed meanwhile; both are kept. Rows pair
// each field with its neighbour (mostly of the same group) and with one half the table away.
TEST_F(SiteEditorMergeTest, OkKeepsTheEditAndTheChangeMadeMeanwhile)
{
    const std::vector<Field> fields = dialogFields();
    const size_t n = fields.size();
    // Neither offset pairs a row with itself, which lets a bool row use the same value for the
    // edit and the change: a bool has just one value besides the opened one, and the two roles
    // fall on different fields.
    for (size_t offset : {size_t(1), n / 2}) {
        for (size_t i = 0; i < n; ++i) {
            const Field& edited = fields[i];
            // The modulo wraps round, so the last row is paired with the first in the neighbour
            // round.
            const Field& changed = fields[(i + offset) % n];
            SCOPED_TRACE("edited " + edited.name + ", changed meanwhile " + changed.name);
            restore();
            // If the record already held the value, the checks after the edit would pass without
            // proving anything, so the test stops here instead.
            ASSERT_FALSE(edited.hasEdit(*site));
            ASSERT_FALSE(changed.hasChange(*site));
            // For example, the minutes row types "10:45" while the hour changes from 10 to 8. The
            // form still carries the hour 10, yet the record must end up with hour 8 and minute
            // 45.
            const std::unique_ptr<TrackedSite> stored = editWhileChanged(edited.edit, changed.change);
            EXPECT_TRUE(edited.hasEdit(*site)) << "the edit is lost";
            EXPECT_TRUE(changed.hasChange(*site)) << "the change made meanwhile is lost";
            // Memory and file are checked separately, since the merge could reach the live record
            // and still miss the write, or the other way round.
            EXPECT_TRUE(edited.hasEdit(*stored)) << "the edit is not in the file";
            EXPECT_TRUE(changed.hasChange(*stored)) << "the change made meanwhile is not in the file";
        }
    }
}

// A changed schedule counts from now: OK resets the scheduled-check time, also one that a check
// wrote meanwhile. An OK that leaves the schedule the site follows as it was keeps the time, also
// one that a check wrote meanwhile.
TEST_F(SiteEditorMergeTest, ScheduleChangeResetsTheScheduledCheckTime)
{
    struct Case {
        const char* name;
        void (*before)(TrackedSite&); // the stored site the dialog opens on; null: daily at 10:00
        void (*edit)(SiteEditorState&);
        int64_t checkedMeanwhile; // time_last_checked_schedule of a scheduled check meanwhile; 0: none
        int64_t expected;
    };
    // The opened time is already 0 here, so the reset by OK looks like no change against the
    // opened record. A merge that just compares field by field would keep the 6000 written
    // meanwhile; the expected result is 0.
    auto neverScheduled = [](TrackedSite& s) { s.time_last_checked_schedule = 0; };
    // The site keeps type 2 in its own fields while id 7 decides. OK on a shared schedule stores
    // type 0, so the type changes although the schedule followed does not, and the time must stay
    // at 5000.
    auto sharedWithOwnType = [](TrackedSite& s) { s.default_schedule_id = 7; }; // own fields: daily
    auto dailyAt11 = [](SiteEditorState& s) { s.dailyTime = "11:00"; };
    auto notesOnly = [](SiteEditorState& s) { s.notes = "new notes"; };
    // The expected times tell the outcomes apart: 0 is a reset, 5000 is the time from the fixture,
    // and 6000 is the one a check wrote while the dialog was open. Typing "10:00" again keeps
    // 5000, because the values count and not the typing.
    const std::vector<Case> cases = {
        {"daily hour changed", nullptr, dailyAt11, 0, 0},
        {"daily hour changed while a scheduled check came in", nullptr, dailyAt11, 6000, 0},
        {"never scheduled yet, changed to every 15 minutes while a scheduled check came in", neverScheduled,
         [](SiteEditorState& s) {
             s.radio = ScheduleRadio::Minutes;
             s.minutes = "15";
         },
         6000, 0},
        {"a shared schedule chosen",
         nullptr,
         [](SiteEditorState& s) {
             s.radio = ScheduleRadio::Shared;
             // Row 0 is id 7, so the site goes from its own daily schedule to a shared one.
             s.scheduleRow = 0;
         },
         0, 0},
        {"another shared schedule chosen", sharedWithOwnType, [](SiteEditorState& s) { s.scheduleRow = 1; }, 0, 0},
        {"notes only", nullptr, notesOnly, 0, 5000},
        {"notes only while a scheduled check came in", nullptr, notesOnly, 6000, 6000},
        {"the same time typed again", nullptr, [](SiteEditorState& s) { s.dailyTime = "10:00"; }, 0, 5000},
        {"notes only of a site on a shared schedule whose own type is not 0", sharedWithOwnType, notesOnly, 0,
         5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        // Applied after restore and stored before the dialog opens, so memory and file start from
        // the same record; the next restore takes it back.
        if (c.before) {
            c.before(*site);
            ASSERT_TRUE(config->DB_updateSite(site, false));
        }
        std::function<void(TrackedSite&)> check;
        // Without a check the function stays empty, and editWhileChanged then leaves the record
        // alone while the dialog is open.
        if (c.checkedMeanwhile != 0)
            check = [&c](TrackedSite& s) {
                // Capturing c by reference is enough, because check is not used beyond this pass
                // of the loop.
                s.time_last_checked_schedule = c.checkedMeanwhile;
                s.time_last_checked_local = c.checkedMeanwhile;
            };
        const std::unique_ptr<TrackedSite> stored = editWhileChanged(c.edit, check);
        // The reset must win over the time written meanwhile in the live record and in the file
        // alike.
        EXPECT_EQ(site->time_last_checked_schedule, c.expected);
        EXPECT_EQ(stored->time_last_checked_schedule, c.expected);
    }
}
