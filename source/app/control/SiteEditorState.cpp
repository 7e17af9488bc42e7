/*
 * Turns a site record into the texts, ticks and rows of the site editor's form and back, working
 * only on the form state and records passed in. clearSiteForm lays down the new-site values and
 * displaySite puts a record over them, leaving some in place where the record has nothing usable.
 * formToSite writes the form back; stampNewSite then finishes a new record, while applyEditChanges
 * compares an edited one with its earlier state. applyEditedFields finally carries the differences
 * onto the current record. The toggle functions and enabledStates keep the email, save and
 * follow-link parts consistent while the form is in use.
 */
#include "app/control/SiteEditorState.h"

#include <algorithm>

#include "app/control/GroupTreeLayout.h"
#include "app/control/LeadingNumber.h"
#include "app/control/ScheduleFields.h"
#include "app/store/Preferences.h"
#include "app/store/SiteFieldRanges.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "app/util/TimeUtils.h"

namespace siteeditor {

namespace {

std::string trimmed(const std::string& text)
{
    return std::string(trimWhite(text));
}

// Zero and negative times count as "did not happen" and give the caller's word, "N/A" or "Never".
// A positive time that formatTimestamp cannot format gives an empty text instead.
std::string dateText(int64_t time, const char* never)
{
    if (time <= 0)
        return never;
    std::string out;
    return formatTimestamp(time, out) ? out : std::string();
}

// Counterpart of memoLines: newlines go between the lines and none after the last. An empty last
// line therefore does not survive a round trip: {"a", ""} becomes "a\n", which memoLines reads as
// just {"a"}.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// An empty memo keeps the difference between an unset list and an empty one: an unset list stays
// unset, and one that exists is emptied but stays set. Opening and confirming a site without a
// list thus does not give it one. A memo holding only a newline is not empty here, since memoLines
// returns one blank line for it.
void readMemoInto(const std::string& memo, StringList& list)
{
    std::vector<std::string> lines = memoLines(memo);
    if (!lines.empty())
        list = std::move(lines);
    else if (list)
        list->clear();
}

// The numbers are the stored schedule types, and readSchedule writes the same ones back, so both
// switches must change together. An unknown type selects None; readSchedule then leaves the type
// and its time fields as they are in the record.
ScheduleRadio radioOfType(int type)
{
    switch (type) {
    case 0: return ScheduleRadio::Minutes;
    case 1: return ScheduleRadio::Hourly;
    case 2: return ScheduleRadio::Daily;
    case 3: return ScheduleRadio::Weekly;
    case 4: return ScheduleRadio::Monthly;
    default: return ScheduleRadio::None;
    }
}

// The prefix names the calling step, so the same six values can be compared in the log before and
// after the form was written.
void logSchedule(const char* prefix, const TrackedSite& site)
{
    debugLog(DBG_BASIC, "%s: scheduleId         [%2d]", prefix, site.default_schedule_id);
    debugLog(DBG_BASIC, "%s: scheduleType       [%2d]", prefix, site.schedule_type);
    debugLog(DBG_BASIC, "%s: scheduleMinutes    [%2d]", prefix, site.schedule_minutes);
    debugLog(DBG_BASIC, "%s: scheduleHours      [%2d]", prefix, site.schedule_hours);
    debugLog(DBG_BASIC, "%s: scheduleDayOfWeek  [%2d]", prefix, site.schedule_day_of_week);
    debugLog(DBG_BASIC, "%s: scheduleDayOfMonth [%2d]", prefix, site.schedule_day_of_month);
}

// Puts the record's own schedule into the field of its type; the fields of the other types keep
// what they show.
void showOwnScheduleField(SiteEditorState& state, const TrackedSite& site)
{
    // Hourly has no field of its own in the record: its number lives in schedule_minutes, as that
    // of Minutes does, and the type alone tells them apart. Type 1 with schedule_minutes 2 shows
    // "2" in the hourly box and leaves the minutes box alone.
    switch (site.schedule_type) {
    case 0: state.minutes = std::to_string(site.schedule_minutes); break;
    case 1: state.hourly = std::to_string(site.schedule_minutes); break;
    case 2: state.dailyTime = schedulefields::timeText(site.schedule_hours, site.schedule_minutes); break;
    case 3:
        state.weeklyTime = schedulefields::timeText(site.schedule_hours, site.schedule_minutes);
        state.weeklyDay = site.schedule_day_of_week;
        break;
    case 4:
        state.monthlyTime = schedulefields::timeText(site.schedule_hours, site.schedule_minutes);
        state.monthlyDay = site.schedule_day_of_month;
        break;
    default: break;
    }
}

// Looks up the site's shared schedule by id in the rows offered by the form. Without a match
// scheduleRow keeps its earlier value, but the radio moves to the site's own type, so readSchedule
// does not use that row.
void displaySchedule(SiteEditorState& state, const TrackedSite& site)
{
    logSchedule("TFormEditSite::DisplaySite", site);
    bool shared = false;
    if (site.default_schedule_id != 0) {
        debugLog(DBG_BASIC, "TFormEditSite::DisplaySite: Has a schedule id > 0");
        for (size_t row = 0; row < state.schedules.size(); ++row) {
            if (state.schedules[row].id == site.default_schedule_id) {
                debugLog(DBG_BASIC,
                         "TFormEditSite::DisplaySite: Found schedule, setting RadioSharedSchedule->Checked = true");
                state.scheduleRow = static_cast<int>(row);
                shared = true;
                break;
            }
        }
    } else {
        debugLog(DBG_BASIC, "TFormEditSite::DisplaySite: No schedule id");
        debugLog(DBG_BASIC, "TFormEditSite::DisplaySite: Setting RadioSharedSchedule->Checked = false");
    }
    // A site whose shared schedule is gone shows its own schedule rather than whatever the
    // previous use of the dialog left checked.
    state.radio = shared ? ScheduleRadio::Shared : radioOfType(site.schedule_type);
    // Runs for shared sites too, so their own value is ready when the user leaves the shared
    // schedule. A shared site stored with type 0 and schedule_minutes 45 has "45" waiting in the
    // minutes box.
    showOwnScheduleField(state, site);
}

// Writes only the fields of the chosen kind and leaves the others at the record's values. Going
// from Weekly to Daily keeps the old day of the week, for example. scheduleChanged relies on this:
// a field that no one touched compares equal.
void readSchedule(const SiteEditorState& state, TrackedSite* site)
{
    // The row must point into the list before it is used as an index; -1 or a row past the end
    // counts as no shared schedule. The id then becomes 0, and since the switch below has no case
    // for Shared, the record's own type and times stay.
    const bool shared = state.radio == ScheduleRadio::Shared && state.scheduleRow >= 0 &&
                        state.scheduleRow < static_cast<int>(state.schedules.size());
    if (shared) {
        debugLog(DBG_BASIC, "TFormEditSite::FormToSite: RadioSharedSchedule = true");
        site->default_schedule_id = state.schedules[state.scheduleRow].id;
        site->schedule_type = 0;
    } else {
        site->default_schedule_id = 0;
    }
    switch (state.radio) {
    case ScheduleRadio::Minutes:
        site->schedule_type = 0;
        site->schedule_minutes = readLeadingNumber(state.minutes);
        break;
    case ScheduleRadio::Hourly:
        site->schedule_type = 1;
        site->schedule_minutes = readLeadingNumber(state.hourly);
        break;
    case ScheduleRadio::Daily:
        site->schedule_type = 2;
        parseTimeOfDay(state.dailyTime, site->schedule_hours, site->schedule_minutes);
        break;
    case ScheduleRadio::Weekly:
        site->schedule_type = 3;
        site->schedule_day_of_week = state.weeklyDay;
        parseTimeOfDay(state.weeklyTime, site->schedule_hours, site->schedule_minutes);
        break;
    case ScheduleRadio::Monthly:
        site->schedule_type = 4;
        site->schedule_day_of_month = state.monthlyDay;
        parseTimeOfDay(state.monthlyTime, site->schedule_hours, site->schedule_minutes);
        break;
    default: break;
    }
}

// Compares only the fields that matter for the type of `a` and does not compare the types
// themselves; alignCheckTime picks the candidates first. Two weekly sites at 10:00 on different
// days differ, while two daily ones at 10:00 match whatever their day fields hold. An unknown type
// matches nothing.
bool sameSchedule(const TrackedSite& a, const TrackedSite& b)
{
    switch (a.schedule_type) {
    case 0: return a.schedule_minutes == b.schedule_minutes;
    case 1:
    case 2: return a.schedule_minutes == b.schedule_minutes && a.schedule_hours == b.schedule_hours;
    case 3:
        return a.schedule_minutes == b.schedule_minutes && a.schedule_hours == b.schedule_hours &&
               a.schedule_day_of_week == b.schedule_day_of_week;
    case 4:
        return a.schedule_minutes == b.schedule_minutes && a.schedule_hours == b.schedule_hours &&
               a.schedule_day_of_month == b.schedule_day_of_month;
    default: return false;
    }
}

// Whether `after` follows another schedule than `before`. The own fields of a site on a shared
// schedule are not what the scheduler follows (and OK stores them with type 0), so they count
// only while the site is on its own schedule.
bool scheduleChanged(const TrackedSite& before, const TrackedSite& after)
{
    if (before.default_schedule_id != after.default_schedule_id)
        return true;
    // Both ids are equal at this point. A site that stays on shared schedule 4 while its own type
    // goes from 3 to 0 is unchanged, so its scheduling timestamp is not reset.
    if (after.default_schedule_id != 0)
        return false;
    return before.schedule_type != after.schedule_type || before.schedule_minutes != after.schedule_minutes ||
           before.schedule_hours != after.schedule_hours ||
           before.schedule_day_of_week != after.schedule_day_of_week ||
           before.schedule_day_of_month != after.schedule_day_of_month;
}

} // namespace

// Trimming comes first, or blanks around the address would be stored as "%20". " my page " becomes
// "my%20page". An address already in this form passes through unchanged, so showing and storing it
// again does not count as a URL change.
std::string storedUrl(const std::string& text)
{
    return replaceAll(trimmed(text), " ", "%20");
}

// Splits at '\n' and keeps blank lines inside the text: "a\n\nb\n" gives "a", "" and "b". A final
// newline ends the last line and starts no further one, and an empty text gives no lines. A '\r'
// is not removed.
std::vector<std::string> memoLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A parent_id of 0 marks a top-level site, which gets no label.
std::string subPageLabel(const TrackedSite& site)
{
    if (site.parent_id == 0)
        return {};
    return "Sub page with link depth " + std::to_string(site.follow_links_curr_depth) +
           ". Using top level page settings.";
}

// Resets the form to the preferences and fixed starting values. The schedule list, its selected
// row, the radio and storedGroup are not touched; showNewSiteSchedule chooses the radio from the
// first two. Because displaySite leaves the schedule boxes of other types, an unusable link depth
// and an unusable popups value as they are, the form needs this reset first, or it would show what
// the previous site left there.
void clearSiteForm(SiteEditorState& state, const Preferences& pref)
{
    state.url.clear();
    state.name.clear();
    state.group.clear();
    state.notes.clear();
    state.enabled = pref.default_site_enabled;
    state.errorAlert = pref.default_site_notify_on_error;
    state.removedTextOnly = pref.default_site_notify_on_removed_text_only;
    state.showRemovedText = pref.default_site_show_removed_text;
    state.sendEmail = pref.default_site_send_email;
    state.savePage = pref.default_site_save_to_disk;
    state.ignoreRows.clear();
    state.mustMatchRows.clear();
    state.minutes = "30";
    state.hourly = "1";
    state.dailyTime = state.weeklyTime = state.monthlyTime = "10:00";
    state.weeklyDay = state.monthlyDay = 0;
    state.authUsername.clear();
    state.authPassword.clear();
    state.individualWordcount = state.entireWordcount = "1";
    state.followLinks = false;
    state.linksToFollowRow = 0;
    state.followLinksDepth = "3";
    state.whitelist.clear();
    state.blacklist.clear();
    state.followLinksChildLabel.clear();
    state.forcedEncoding.clear();
    const int popups = pref.default_site_popups_allowed;
    // The preference becomes a row of a list, so a value outside the permitted range is replaced
    // by the fallback.
    state.popupsRow = siteranges::POPUPS_ALLOWED.contains(popups) ? popups : siteranges::POPUPS_ALLOWED.fallback;
    state.removeJavascriptAll = pref.default_site_remove_javascript_all;
    state.removeJavascriptByKeyword = pref.default_site_remove_javascript_by_keyword;
    state.dateAdded = "N/A";
    state.dateLastView = state.dateLastCheck = state.dateLastUpdate = "Never";
    state.numberOfViews = state.numberOfChecks = state.numberOfUpdates = "0";
    state.emailCustomOptions = false;
    state.emailToAddress.clear();
    state.emailToName.clear();
    state.emailFromAddress.clear();
    state.emailFromName.clear();
    state.emailSubject.clear();
    state.emailContentType = 0;
    state.attachOldVersion = state.attachNewVersion = state.attachNewVersionWithChanges = false;
    state.markReadAfterEmail = false;
    state.customEmailBody.clear();
    state.saveCustomOptions = false;
    state.saveFolder.clear();
    state.saveChangesFilename.clear();
    state.saveErrorsFilename.clear();
    state.saveMarkReadAfterSave = false;
}

// Fills the form from a record but leaves the group box and storedGroup alone. Those must be set
// separately before formToSite runs, which takes the group from the form.
void displaySite(SiteEditorState& state, const TrackedSite& site)
{
    state.url = site.url;
    state.name = site.name;
    // Notes are stored on one line with "%0a" for each line break. Undoes what formToSite does:
    // "a%0ab" shows as two lines. A stored "%0d" is dropped, so a Windows line ending shows as a
    // single break.
    state.notes = replaceAll(replaceAll(site.notes, "%0a", "\n"), "%0d", "");
    state.enabled = site.enabled;
    state.errorAlert = site.error_alert;
    state.removedTextOnly = site.removed_text_only_alert;
    state.showRemovedText = site.show_removed_text;
    displaySchedule(state, site);
    state.authUsername = site.auth_http_username;
    state.authPassword = site.auth_http_password;
    state.ignoreRows = site.must_not_match;
    // A count below 1 (left by imports of earlier versions) ignores nothing, as 1 does; it shows
    // as the new-site 1 so that an OK is not refused for a value the user never typed.
    state.individualWordcount = std::to_string(std::max(1, site.ignore_individual_changes_wordcount));
    state.entireWordcount = std::to_string(std::max(1, site.ignore_entire_changes_wordcount));
    state.mustMatchRows = site.must_match;
    state.followLinks = site.follow_links != 0;
    // The record holds 0 for off and 1 to 4 for the kind of links, while the list rows start at 0.
    // A stored 3 selects row 2, and formToSite adds the 1 again. Off or an unknown value selects
    // the first row.
    state.linksToFollowRow = site.follow_links >= 1 && site.follow_links <= 4 ? site.follow_links - 1 : 0;
    // A depth the editor never stores (0, left by imports of earlier versions) keeps the new-site
    // depth, so ticking Follow Links is not refused for a value the user never typed.
    if (siteranges::FOLLOW_LINKS_DEPTH.contains(site.follow_links_max_depth))
        state.followLinksDepth = std::to_string(site.follow_links_max_depth);
    // An unset list and an empty one look the same in the memo; readMemoInto keeps them apart on
    // the way back.
    state.whitelist = site.follow_links_whitelist ? joinLines(*site.follow_links_whitelist) : std::string();
    state.blacklist = site.follow_links_blacklist ? joinLines(*site.follow_links_blacklist) : std::string();
    state.followLinksChildLabel = subPageLabel(site);
    state.forcedEncoding = site.forced_encoding;
    if (siteranges::POPUPS_ALLOWED.contains(site.popups_allowed))
        state.popupsRow = site.popups_allowed;
    state.removeJavascriptAll = site.remove_javascript_all;
    state.removeJavascriptByKeyword = site.remove_javascript_by_keyword;
    // The counts and dates are for display only. formToSite does not read them back, so their
    // formatted text cannot alter the record.
    state.numberOfViews = std::to_string(site.num_views);
    state.numberOfChecks = std::to_string(site.num_checks);
    state.numberOfUpdates = std::to_string(site.num_updates);
    state.dateAdded = dateText(site.time_created, "N/A");
    state.dateLastView = dateText(site.time_last_viewed_local, "Never");
    state.dateLastCheck = dateText(site.time_last_checked_local, "Never");
    state.dateLastUpdate = dateText(site.time_last_updated_local, "Never");
    state.sendEmail = site.notify_by_email;
    state.emailCustomOptions = site.email_custom_options;
    state.emailToAddress = site.email_to_address;
    state.emailToName = site.email_to_name;
    state.emailFromAddress = site.email_from_address;
    state.emailFromName = site.email_from_name;
    state.emailSubject = site.email_subject;
    state.emailContentType = siteranges::EMAIL_CONTENT_TYPE.contains(site.email_content_type)
                                 ? site.email_content_type
                                 : siteranges::EMAIL_CONTENT_TYPE.fallback;
    state.attachOldVersion = site.email_attach_old_version;
    state.attachNewVersion = site.email_attach_new_version;
    state.attachNewVersionWithChanges = site.email_attach_new_version_with_changes;
    state.markReadAfterEmail = site.email_mark_site_as_read_after_email_sent;
    state.customEmailBody = site.email_custom_body;
    state.savePage = site.save_to_disk;
    state.saveCustomOptions = site.save_custom_options;
    state.saveFolder = site.save_folder;
    state.saveChangesFilename = site.save_changes_filename;
    state.saveErrorsFilename = site.save_errors_filename;
    state.saveMarkReadAfterSave = site.save_mark_site_as_read_after_save;
}

// True only when a stored group was noted and the box still shows exactly that text. Without a
// noted group the answer is false, so the group goes through cleanGroupPath.
bool groupUntouched(const SiteEditorState& state)
{
    return state.storedGroup && state.group == *state.storedGroup;
}

// Writes the form into the record without judging it: nothing is refused here, and unusable
// choices fall back to a value. Fields that the form does not edit, such as the id, counters and
// page texts, keep what the record had, so `site` must already hold them.
void formToSite(const SiteEditorState& state, TrackedSite* site)
{
    // Sets the flag on the record given, which during an edit is the dialog's copy.
    // applyEditedFields does not carry this field over, so an edit cannot bring back a site
    // deleted in the meantime.
    site->deleted = false;
    site->url = storedUrl(state.url);
    site->name = trimmed(state.name);
    // An untouched group is stored letter for letter. Cleaning it could change an old path
    // slightly, and the site would move to another group although the user edited something else.
    site->site_group = groupUntouched(state) ? state.group : cleanGroupPath(state.group);
    // Trimming runs while the line breaks are still real characters, so blank lines at either end
    // go away. After the replacement they would be "%0a" text that trimming cannot see. "a\r\nb"
    // is stored as "a%0ab".
    site->notes = replaceAll(replaceAll(trimmed(state.notes), "\n", "%0a"), "\r", "");
    site->enabled = state.enabled;
    site->error_alert = state.errorAlert;
    site->removed_text_only_alert = state.removedTextOnly;
    site->show_removed_text = state.showRemovedText;
    readSchedule(state, site);
    // Unlike the URL and name, these are stored untrimmed, because a space can be part of either.
    site->auth_http_username = state.authUsername;
    site->auth_http_password = state.authPassword;
    // Rows keep their order: the list is stored and shown again exactly as the user arranged it.
    site->must_not_match = state.ignoreRows;
    site->must_match = state.mustMatchRows;
    // Validation reads the word counts by their leading number; storing the same value keeps a
    // count like "12 words" at 12 instead of 0.
    site->ignore_individual_changes_wordcount = readLeadingNumber(state.individualWordcount);
    site->ignore_entire_changes_wordcount = readLeadingNumber(state.entireWordcount);
    // Unticked is stored as 0 and the selected row is not kept: with row 2 still selected the
    // record gets 0, and the next display starts at the first row.
    site->follow_links = state.followLinks ? state.linksToFollowRow + 1 : 0;
    int depth = 1;
    // A text that is not accepted as a whole number gives depth 1. No range is checked here, and
    // displaySite shows a stored depth only when it lies within the permitted range.
    site->follow_links_max_depth = readWholeInteger(state.followLinksDepth, &depth) ? depth : 1;
    readMemoInto(state.whitelist, site->follow_links_whitelist);
    readMemoInto(state.blacklist, site->follow_links_blacklist);
    site->forced_encoding = state.forcedEncoding;
    // A list without a selection reports a negative row, which is stored as 0. The email content
    // type below is treated the same way.
    site->popups_allowed = state.popupsRow >= 0 ? state.popupsRow : 0;
    site->remove_javascript_all = state.removeJavascriptAll;
    site->remove_javascript_by_keyword = state.removeJavascriptByKeyword;
    site->notify_by_email = state.sendEmail;
    site->email_custom_options = state.emailCustomOptions;
    site->email_to_address = state.emailToAddress;
    site->email_to_name = state.emailToName;
    site->email_from_address = state.emailFromAddress;
    site->email_from_name = state.emailFromName;
    site->email_subject = state.emailSubject;
    site->email_content_type = state.emailContentType >= 0 ? state.emailContentType : 0;
    site->email_attach_old_version = state.attachOldVersion;
    site->email_attach_new_version = state.attachNewVersion;
    site->email_attach_new_version_with_changes = state.attachNewVersionWithChanges;
    site->email_mark_site_as_read_after_email_sent = state.markReadAfterEmail;
    site->email_custom_body = state.customEmailBody;
    site->save_to_disk = state.savePage;
    site->save_custom_options = state.saveCustomOptions;
    site->save_folder = state.saveFolder;
    site->save_changes_filename = state.saveChangesFilename;
    site->save_errors_filename = state.saveErrorsFilename;
    site->save_mark_site_as_read_after_save = state.saveMarkReadAfterSave;
}

// Takes over the last check time of another site with the same schedule, so that both count from
// the same moment. A daily 10:00 site gets the time of another daily 10:00 site. When nothing
// matches, or the list is empty, the time stays as it is.
void alignCheckTime(TrackedSite* site, const TrackedSite* siteList)
{
    bool found = false;
    for (const TrackedSite* other = siteList; other; other = other->next) {
        // An edited site may itself be in the list and would otherwise match its own schedule.
        if (other == site)
            continue;
        const bool candidate =
            (!found && site->default_schedule_id != 0 && site->default_schedule_id == other->default_schedule_id) ||
            other->schedule_type == site->schedule_type;
        if (candidate && sameSchedule(*site, *other)) {
            site->time_last_checked_local = other->time_last_checked_local;
            found = true;
        }
    }
}

std::string clipboardUrl(const std::string& clipboard)
{
    if (clipboard.find('\n') != std::string::npos || clipboard.find('\r') != std::string::npos)
        return {};
    const std::string lower = toLowerUtf8(clipboard);
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0)
        return clipboard;
    if (lower.rfind("www.", 0) == 0)
        return "http://" + clipboard;
    return {};
}

// The group selected in the main window comes first, but only when the preference asks for it and
// a group is selected; then the default group; and last a fixed name, so the result is never
// empty.
std::string initialGroup(const Preferences& pref, const std::string& lastGroup)
{
    if (pref.default_site_use_last_group_when_adding && !lastGroup.empty())
        return lastGroup;
    if (!pref.default_site_group.empty())
        return pref.default_site_group;
    return "Miscellaneous";
}

// Expects the schedule list and scheduleRow to be set already, since a row inside the list is what
// selects the shared schedule. The bounds are the same as in readSchedule, so a Shared choice made
// here is also one that OK can store.
void showNewSiteSchedule(SiteEditorState& state, const TrackedSite& site)
{
    if (state.scheduleRow >= 0 && state.scheduleRow < static_cast<int>(state.schedules.size())) {
        debugLog(DBG_BASIC, "TFormEditSite::AddNewSite: Setting RadioSharedSchedule->Checked = true");
        state.radio = ScheduleRadio::Shared;
        return;
    }
    // No shared schedule to take (a fresh profile has none, or the default names none of them):
    // OK keeps the record's own schedule, so the page shows that one and not an empty choice.
    state.radio = radioOfType(site.schedule_type);
    showOwnScheduleField(state, site);
}

// Gives the record the history of a site that was never checked. It also zeroes
// time_last_checked_local, so alignCheckTime has to run after it; called the other way round, the
// time taken from the matching site would be lost.
void stampNewSite(TrackedSite* site, int64_t now)
{
    site->time_last_checked_local = 0;
    site->time_last_updated_local = 0;
    site->time_last_viewed_local = 0;
    site->scheduled_time = 0;
    site->time_created = now;
    site->time_last_checked_schedule = 0;
    site->num_checks = site->num_views = site->num_updates = 0;
    site->unread = false;
}

// Lets callers outside this file log the stored schedule through the file-local logSchedule.
void logScheduleAfterWrite(const TrackedSite& site)
{
    logSchedule("TFormEditSite::FormToSite", site);
}

// Needs `site` after formToSite and `before` as a separate copy from before it; with the same
// record for both, no change would be seen. Only the schedule and the URL have consequences beyond
// their own fields.
void applyEditChanges(const TrackedSite& before, TrackedSite* site)
{
    if (scheduleChanged(before, *site)) {
        debugLog(DBG_BASIC, "TFormEditSite::EditSite: Scheduling information has changed, resetting last scheduled "
                            "timestamp to 0");
        // The three arrays are read by one index, so their entries must stay in the same order and
        // the loop bound must match their length.
        const char* const names[] = {"scheduleId        ", "scheduleType      ", "scheduleMinutes   ",
                                     "scheduleHours     ", "scheduleDayOfWeek ", "scheduleDayOfMonth"};
        const int was[] = {before.default_schedule_id, before.schedule_type, before.schedule_minutes,
                           before.schedule_hours, before.schedule_day_of_week, before.schedule_day_of_month};
        const int now[] = {site->default_schedule_id, site->schedule_type, site->schedule_minutes,
                           site->schedule_hours, site->schedule_day_of_week, site->schedule_day_of_month};
        for (int i = 0; i < 6; ++i)
            debugLog(DBG_BASIC, "TFormEditSite::EditSite: %s [%2d] -> [%2d]", names[i], was[i], now[i]);
        // The old timestamp belongs to the schedule just left; 0 makes the new one start without
        // it.
        site->time_last_checked_schedule = 0;
    }
    if (before.url != site->url) {
        debugLog(DBG_BASIC, "TFormEditSite::EditSite: url changed [%s] -> [%s] - resetting cached pages",
                 before.url.c_str(), site->url.c_str());
        site->previous_url = before.url;
        // The page texts came from the old address. Comparing the new page with them would report
        // a change between two different pages.
        site->clearPageTexts();
    }
}

// Merges three states: the record when the dialog opened, the record after OK, and the record now.
// A member goes over only when the first two differ. If the user renames the site while a check
// raises num_checks from 7 to 8, the new name arrives and the 8 stays. A field added to the form
// must be listed here as well as in displaySite and formToSite, or its edits will not reach the
// current record.
void applyEditedFields(const TrackedSite& opened, const TrackedSite& edited, TrackedSite& current)
{
    using F = TrackedSiteFields;
    // What the dialog shows and writes (formToSite), and what an edit resets (applyEditChanges).
    copyChangedMembers(opened, edited, current, &F::url, &F::name, &F::site_group, &F::notes, &F::enabled,
                       &F::error_alert, &F::removed_text_only_alert, &F::show_removed_text);
    // time_last_checked_local is no form field, but alignCheckTime may have changed it on the
    // edited copy.
    copyChangedMembers(opened, edited, current, &F::default_schedule_id, &F::schedule_type, &F::schedule_minutes,
                       &F::schedule_hours, &F::schedule_day_of_week, &F::schedule_day_of_month,
                       &F::time_last_checked_local);
    // The new schedule counts from now, also when a check taken in meanwhile wrote a scheduled
    // time under the old one (or the site had none when the dialog opened).
    if (scheduleChanged(opened, edited))
        current.time_last_checked_schedule = 0;
    copyChangedMembers(opened, edited, current, &F::auth_http_username, &F::auth_http_password, &F::must_not_match,
                       &F::must_match, &F::ignore_individual_changes_wordcount,
                       &F::ignore_entire_changes_wordcount);
    copyChangedMembers(opened, edited, current, &F::follow_links, &F::follow_links_max_depth,
                       &F::follow_links_whitelist, &F::follow_links_blacklist, &F::forced_encoding,
                       &F::popups_allowed, &F::remove_javascript_all, &F::remove_javascript_by_keyword);
    copyChangedMembers(opened, edited, current, &F::notify_by_email, &F::email_custom_options,
                       &F::email_to_address, &F::email_to_name, &F::email_from_address, &F::email_from_name,
                       &F::email_subject, &F::email_content_type, &F::email_attach_old_version,
                       &F::email_attach_new_version, &F::email_attach_new_version_with_changes,
                       &F::email_mark_site_as_read_after_email_sent, &F::email_custom_body);
    copyChangedMembers(opened, edited, current, &F::save_to_disk, &F::save_custom_options, &F::save_folder,
                       &F::save_changes_filename, &F::save_errors_filename, &F::save_mark_site_as_read_after_save);
    // Emptied on the current record itself, because a check taken in while the dialog was open may
    // have filled the texts from the old URL.
    if (edited.url != opened.url)
        current.clearPageTexts();
}

// Each inner level needs the outer one: with sending email off, the fields and the body are
// disabled even if custom options are still ticked. `editedSite` is null when a site is being
// added. A sub page cannot change the follow-link settings, since it uses those of its top-level
// page.
EnabledStates enabledStates(const SiteEditorState& state, const TrackedSite* editedSite)
{
    EnabledStates e;
    e.emailGroup = state.sendEmail;
    e.emailFields = state.sendEmail && state.emailCustomOptions;
    e.emailBody = e.emailFields && state.emailContentType == 1;
    e.saveGroup = state.savePage;
    e.saveFields = state.savePage && state.saveCustomOptions;
    e.followLinksCheck = !editedSite || editedSite->parent_id == 0;
    e.followLinksFields = e.followLinksCheck && state.followLinks;
    return e;
}

// Call it after the tick has reached `state`, as the new value decides the direction. Ticking
// fills the fields from the preferences; unticking removes them again if they are still just those
// values. Ticking and unticking without typing therefore leaves no copied preferences behind in
// the site.
void emailCustomOptionsToggled(SiteEditorState& state, const Preferences& pref)
{
    if (state.emailCustomOptions) {
        // The recipient address alone decides whether the site has its own values: if it is
        // filled, nothing is overwritten; if it is empty, all the fields below are replaced.
        if (!state.emailToAddress.empty())
            return;
        state.emailToAddress = pref.email_to_address;
        state.emailToName = pref.email_to_name;
        state.emailFromAddress = pref.email_from_address;
        state.emailFromName = pref.email_from_name;
        state.emailSubject = pref.email_subject;
        state.emailContentType = pref.email_content_type;
        state.attachOldVersion = pref.email_attach_old_version;
        state.attachNewVersion = pref.email_attach_new_version;
        state.attachNewVersionWithChanges = pref.email_attach_new_version_with_changes;
        state.markReadAfterEmail = pref.mark_site_as_read_after_email_sent;
        state.customEmailBody = pref.email_custom_body;
        return;
    }
    // One difference is enough to keep everything. If only the subject was edited, all the values
    // stay in the form, are stored with the site and are there when the box is ticked again.
    const bool same = state.emailToAddress == pref.email_to_address && state.emailToName == pref.email_to_name &&
                      state.emailFromAddress == pref.email_from_address &&
                      state.emailFromName == pref.email_from_name && state.emailSubject == pref.email_subject &&
                      state.emailContentType == pref.email_content_type &&
                      state.attachOldVersion == pref.email_attach_old_version &&
                      state.attachNewVersion == pref.email_attach_new_version &&
                      state.attachNewVersionWithChanges == pref.email_attach_new_version_with_changes &&
                      state.markReadAfterEmail == pref.mark_site_as_read_after_email_sent &&
                      state.customEmailBody == pref.email_custom_body;
    if (!same)
        return;
    state.emailToAddress.clear();
    state.emailToName.clear();
    state.emailFromAddress.clear();
    state.emailFromName.clear();
    state.emailSubject.clear();
    state.emailContentType = 0;
    state.attachOldVersion = state.attachNewVersion = state.attachNewVersionWithChanges = false;
    state.markReadAfterEmail = false;
    state.customEmailBody.clear();
}

// Works like emailCustomOptionsToggled for the save settings, with the folder as the field that
// tells whether own values exist.
void saveCustomOptionsToggled(SiteEditorState& state, const Preferences& pref)
{
    if (state.saveCustomOptions) {
        if (!state.saveFolder.empty())
            return;
        state.saveFolder = pref.save_folder;
        state.saveChangesFilename = pref.save_changes_filename;
        state.saveErrorsFilename = pref.save_errors_filename;
        state.saveMarkReadAfterSave = pref.save_mark_site_as_read_after_save;
        return;
    }
    if (state.saveFolder == pref.save_folder && state.saveChangesFilename == pref.save_changes_filename &&
        state.saveErrorsFilename == pref.save_errors_filename &&
        state.saveMarkReadAfterSave == pref.save_mark_site_as_read_after_save) {
        state.saveFolder.clear();
        state.saveChangesFilename.clear();
        state.saveErrorsFilename.clear();
        state.saveMarkReadAfterSave = false;
    }
}

// The shortening works on a copy, so the caller's description stays whole and a very long name
// cannot blow up the message box.
std::string deleteQuestion(const std::string& description)
{
    std::string shown = description;
    cutUtf8(shown, 200);
    return "Are you sure you want to delete '" + shown + "'?";
}

} // namespace siteeditor
