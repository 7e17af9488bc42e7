#pragma once
// The site editor's contents as plain data, and everything the editor decides about them: filling
// them for a new site or from a record, writing them back, the checks before OK, the entry
// points' stamps, the enabled states and the custom-option fills. The form (TFormEditSite) only
// copies this state to and from its widgets and calls these functions, so all of it is tested
// without a display.
//
// Memo texts hold their lines separated by "\n" (as the widgets give them). Combo rows are
// indices, -1 for no row. No function keeps state; user-interface thread (they read the
// configuration's site list, which the caller guards with the main window's sites lock).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"

struct Preferences;

namespace siteeditor {

enum class ScheduleRadio { None, Shared, Minutes, Hourly, Daily, Weekly, Monthly };

struct SiteEditorState {
    // Site info
    std::string url, name, group, notes;
    bool enabled = false, errorAlert = false, removedTextOnly = false, showRemovedText = false;
    // Scheduling
    ScheduleRadio radio = ScheduleRadio::None;
    std::vector<Configuration::ScheduleChoice> schedules; // rows of ComboSchedule
    int scheduleRow = -1;
    std::string minutes, hourly, dailyTime, weeklyTime, monthlyTime;
    int weeklyDay = 0, monthlyDay = 0;
    // Login
    std::string authUsername, authPassword;
    // Matching
    TrackedSiteMatchList ignoreRows, mustMatchRows;
    std::string individualWordcount, entireWordcount;
    // Advanced
    bool followLinks = false;
    int linksToFollowRow = 0;
    std::string followLinksDepth, whitelist, blacklist, followLinksChildLabel;
    std::string forcedEncoding;
    int popupsRow = 0;
    bool removeJavascriptAll = false, removeJavascriptByKeyword = false;
    // Statistics (shown only)
    std::string dateAdded, dateLastView, dateLastCheck, dateLastUpdate;
    std::string numberOfViews, numberOfChecks, numberOfUpdates;
    // Alerts: e-mail
    bool sendEmail = false, emailCustomOptions = false;
    std::string emailToAddress, emailToName, emailFromAddress, emailFromName, emailSubject;
    int emailContentType = 0;
    bool attachOldVersion = false, attachNewVersion = false, attachNewVersionWithChanges = false;
    bool markReadAfterEmail = false;
    std::string customEmailBody;
    // Alerts: save to disk
    bool savePage = false, saveCustomOptions = false;
    std::string saveFolder, saveChangesFilename, saveErrorsFilename;
    bool saveMarkReadAfterSave = false;
    // An edited site's group as stored, shown in the group box when the editor opened; none for a
    // new site. While the box still holds exactly this text the group is kept as it is stored.
    std::optional<std::string> storedGroup;
};

// ---- Binding ----

// The new-site state, partly from the site defaults of `pref`. The radios, the schedule rows and
// their selection are left as they are (the entry points set them). An invalid
// default_site_popups_allowed selects row 0.
void clearSiteForm(SiteEditorState& state, const Preferences& pref);

// What the editor's Add stores for a new site, given to `site` for everything but its address,
// name, group, notes and schedule, which the maker of the site sets itself: the new-site form of
// clearSiteForm written into the record by formToSite. Sites made elsewhere (imports) take these
// values, so that they open in the editor as a site added there would.
void applyNewSiteFormValues(TrackedSite* site, const Preferences& pref);

// Shows `site` on top of the new-site state. `state.schedules` must hold the shared schedules.
// A site whose shared schedule is gone shows the radio of its own schedule_type.
void displaySite(SiteEditorState& state, const TrackedSite& site);

// Whether the group box holds exactly the stored group of the site being edited (storedGroup):
// OK then keeps that group as it is stored, neither cleaned nor refused, so an OK that changes
// nothing moves the site nowhere. Any other group text is cleaned (cleanGroupPath).
bool groupUntouched(const SiteEditorState& state);

// Writes the state into `site` (validation has passed); fields the editor does not show are kept.
// The group is stored cleaned unless it is untouched (groupUntouched). The check-time alignment is
// alignCheckTime's work.
void formToSite(const SiteEditorState& state, TrackedSite* site);

// Gives `site` the last check time of the last other site in `siteList` order (deleted ones too)
// with the same shared schedule or the same own schedule. The caller holds the sites lock.
void alignCheckTime(TrackedSite* site, const TrackedSite* siteList);

// Writes the six schedule fields to the debug log, as after FormToSite and its alignment.
void logScheduleAfterWrite(const TrackedSite& site);

// The URL as it will be stored: trimmed, each blank as "%20".
std::string storedUrl(const std::string& text);
// The lines of a memo text: split at "\n", without the empty line after a final break; an
// empty text has none.
std::vector<std::string> memoLines(const std::string& text);
// "Sub page with link depth N. Using top level page settings." for a sub page, else empty.
std::string subPageLabel(const TrackedSite& site);

// ---- Validation ----

struct Refusal {
    bool ok = true;
    std::string message;            // the warning text (empty when ok)
    std::vector<std::string> pages; // object names of the pages to bring forward, outer first
    std::string focus;              // object name of the control to focus
};

// The checks before the contents may be stored, first failure wins. May add "http://" to the
// URL, put "Miscellaneous" into an empty group and untick sendEmail (see the form's notes).
// `editedSite` is the stored site being edited, null for a new one. An edited site outside every
// group may keep an empty group, and an untouched group (groupUntouched) is not refused. The duplicate scan walks config.siteList (caller holds the sites
// lock) and skips `editedSite` by identity and by id; it compares the URL as it will be stored,
// without regard to case.
Refusal validateSiteForm(SiteEditorState& state, const Configuration& config, const TrackedSite* editedSite);

// The warning for an address with a scheme other than http:// and https:// (`scheme` as
// nonWebScheme gives it), shown by the editor's check and for a dropped link.
std::string nonWebAddressMessage(const std::string& scheme);

// ---- Entry points ----

// The URL picked up from the clipboard text for a new site, or empty.
std::string clipboardUrl(const std::string& clipboard);
// The group a new site starts in.
std::string initialGroup(const Preferences& pref, const std::string& lastGroup);
// The schedule choice of "Track new site", once `state.schedules` holds the shared schedules and
// `state.scheduleRow` the preferences' default among them (-1: none listed). A listed default is
// chosen; otherwise the radio and field of the record's own schedule, which is what OK stores
// for `site` then.
void showNewSiteSchedule(SiteEditorState& state, const TrackedSite& site);
// After OK on a new site: created now, never checked, viewed or updated, no counts, read.
void stampNewSite(TrackedSite* site, int64_t now);
// After OK on an edit: a change of the schedule the site follows (another shared schedule, or
// another own schedule while it has no shared one) resets time_last_checked_schedule, so the new
// schedule counts from now; a changed URL (exact comparison) keeps the old one in previous_url
// and empties the four page texts.
void applyEditChanges(const TrackedSite& before, TrackedSite* site);

// OK on an edit: the members the dialog changed (`edited` differs from `opened`, the record the
// dialog was opened with) go onto `current`, the site as it is now; every other member keeps the
// current value, so a check result taken in while the dialog was open stays. A changed URL also
// empties the page texts of `current` (they belong to the old address); a changed schedule (as
// applyEditChanges sees it) resets its time_last_checked_schedule, whatever a check wrote there
// meanwhile.
void applyEditedFields(const TrackedSite& opened, const TrackedSite& edited, TrackedSite& current);

// ---- Handlers ----

struct EnabledStates {
    bool emailGroup = false;  // GroupEmailOptions, CheckEmailCustomOptions
    bool emailFields = false; // the custom e-mail fields
    bool emailBody = false;   // ButtonEmailEditCustomBody
    bool saveGroup = false;   // GroupSaveOptions, CheckSaveCustomOptions
    bool saveFields = false;  // the custom save fields
    bool followLinksCheck = false;
    bool followLinksFields = false;
};

// `editedSite` may be null (its parent_id decides whether follow-links can be ticked).
EnabledStates enabledStates(const SiteEditorState& state, const TrackedSite* editedSite);

// After "Override default email options" was ticked or unticked (state.emailCustomOptions is the
// new value): ticked with an empty To address fills the fields from `pref`; unticked with fields
// still equal to `pref` empties them. Otherwise nothing changes.
void emailCustomOptionsToggled(SiteEditorState& state, const Preferences& pref);
// The same for "Override default save options" (filled when the folder is empty).
void saveCustomOptionsToggled(SiteEditorState& state, const Preferences& pref);

// The delete question for a match row, its description cut to 200 bytes.
std::string deleteQuestion(const std::string& description);

} // namespace siteeditor
