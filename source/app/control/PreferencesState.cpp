// The Setup dialog's binding, column chooser and e-mail enabling rules (validation is in
// PreferencesValidation.cpp).

#include "app/control/PreferencesState.h"

#include <algorithm>

#include "app/control/GroupTreeLayout.h"
#include "app/control/LeadingNumber.h"
#include "app/store/AnalysisSettings.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace prefsdialog {

namespace {

// Column ids run from 0 to 9, and an order array passed to the functions below must have room for
// all ten slots.
constexpr int kColumnCount = 10;

// A number box: the empty text takes `emptyValue`, anything else its leading number.
int readNumber(const std::string& text, int emptyValue)
{
    return text.empty() ? emptyValue : readLeadingNumber(text);
}

// A stored 0 stands for "not set" and is shown as the usual value: an SMTP port of 0 appears as
// 25. Accepting the form then stores the 25.
std::string showNumber(int value, int shownForZero)
{
    return std::to_string(value == 0 ? shownForZero : value);
}

// The lists carry captions only, so the id is found by comparing them. The way back from caption
// to id works only while the captions differ; the first match wins.
int columnIdOf(const std::string& caption)
{
    for (int id = 0; id < kColumnCount; ++id)
        if (Configuration::getColumnCaption(id) == caption)
            return id;
    return -1;
}

} // namespace

// CR LF and a lone CR each become one LF, and a lone LF passes unchanged: "a\r\nb\rc" gives
// "a\nb\nc".
std::string textToMemo(const std::string& text)
{
    std::string memo;
    memo.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            memo += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            memo += text[i];
        }
    }
    return memo;
}

// Every line handed back by memoLines() gets a CR LF, the last one included, so a text that had no
// final break gains one on its way through the form.
std::string memoToText(const std::string& memo)
{
    std::string text;
    for (const std::string& line : siteeditor::memoLines(memo))
        text += line + "\r\n";
    return text;
}

std::string normalisedPageTypes(const std::string& text)
{
    // Only a truly empty text takes the default; one made of blanks is trimmed to nothing and
    // stays empty.
    if (text.empty())
        return DEFAULT_FOLLOW_LINKS_PAGE_TYPES;
    return std::string(trimWhite(toLowerAscii(text)));
}

// config.Pref must already hold the new settings, as they are compared with `before`. The return
// value tells whether the analysis settings differ, even when clearing failed; success is reported
// through `written`, which is also true when there was nothing to clear.
bool clearDigestsForChangedAnalysis(Configuration& config, const Preferences& before, bool* written)
{
    if (written)
        *written = true;
    if (!analysisSettingsDiffer(before, config.Pref))
        return false;
    const bool ok = config.DB_clearAllSiteDigests();
    if (written)
        *written = ok;
    return true;
}

const char* const kPreferencesNotSavedWarning =
    "Could not save the preferences in the database. The previous settings are kept.";

// The digests are cleared before the preferences are saved, and a failed clearing skips the save.
// Otherwise the new analysis settings could be stored beside digests made with the old ones.
bool storeAcceptedPreferences(Configuration& config, const Preferences& previous)
{
    bool stored = false;
    try {
        clearDigestsForChangedAnalysis(config, previous, &stored);
        if (stored)
            stored = config.DB_savePreferences();
    } catch (...) {
        // Needed because `stored` is already true from the clearing step when DB_savePreferences()
        // throws.
        stored = false;
    }
    if (stored)
        return true;
    debugLog(DBG_BASIC, "prefsdialog::storeAcceptedPreferences: not stored, the previous preferences are kept");
    // Putting the old values back in memory is not enough: they are also published again, and the
    // script error setting is applied anew from them.
    config.Pref = previous;
    config.publishPreferences();
    config.disableScriptErrors();
    return false;
}

// Fills everything but the schedule list and its chosen row, which need the configuration and come
// from fillSchedules().
void preferencesToForm(PreferencesFormState& s, const Preferences& p)
{
    s.autostart = p.autostart;
    s.notifyPopup = p.notify_popup;
    s.notifyAnimate = p.notify_animate;
    s.notifySound = p.notify_sound;
    s.customSound = p.notify_custom_sound_file;
    s.autoScroll = p.scroll_to_first_change;
    s.markAsReadDelay = std::to_string(p.mark_as_read_delay);
    s.dropTarget = p.show_drop_target;
    s.minimizeOnClose = p.minimize_on_close;
    s.minimizeToTray = p.minimize_to_tray;
    s.showSplashScreen = p.show_splash_screen;
    s.downloadNewSitesImmediately = p.download_new_sites_immediately;

    s.runScheduledChecksOnlyMinimized = p.schedule_only_when_minimized;
    s.catchUpMissed = p.catch_up_on_missed_schedules;
    s.schedulingDelay = std::to_string(p.delay_min_after_startup);

    s.readTimeout = std::to_string(p.dl_read_timeout);
    s.totalTimeout = std::to_string(p.dl_total_timeout);
    s.maxDownloads = std::to_string(p.dl_max_concurrent);
    s.onlineCheck = p.enable_online_check;
    s.proxyUsername = p.proxy_username;
    s.proxyPassword = p.proxy_password;
    s.customProxyHost = p.custom_proxy_host;
    // The port belongs to a custom host; without one the box stays empty.
    s.customProxyPort = p.custom_proxy_host.compare("0") > 0 ? std::to_string(p.custom_proxy_port) : std::string();

    s.smtpServer = p.smtp_server;
    s.smtpPort = showNumber(p.smtp_port, 25);
    s.smtpTimeout = showNumber(p.smtp_timeout, 30);
    s.smtpEhlo = p.smtp_ehlo;
    s.smtpSsl = p.smtp_ssl;
    s.smtpAuthentication = p.smtp_authentication;
    s.smtpSpa = p.smtp_spa;
    s.smtpUsername = p.smtp_username;
    s.smtpPassword = p.smtp_password;
    s.popBeforeSmtp = p.pop_before_smtp;
    s.pop3Server = p.pop3_server;
    s.pop3Port = showNumber(p.pop3_port, 110);
    s.pop3Timeout = showNumber(p.pop3_timeout, 30);
    s.pop3Ssl = p.pop3_ssl;
    s.pop3Spa = p.pop3_spa;
    s.pop3Username = p.pop3_username;
    s.pop3Password = p.pop3_password;

    // Unlike the ports and timeouts above, these limits are shown as stored, so a 0 appears as 0.
    s.maxEmailsInQueue = std::to_string(p.max_emails_in_queue);
    s.maxEmailsPerHour = std::to_string(p.max_emails_per_hour);
    s.maxEmailsBeforeLoggingOff = std::to_string(p.max_emails_before_logging_off);
    s.smtpReconnectDelay = std::to_string(p.smtp_reconnect_delay);
    s.maxSessionTime = std::to_string(p.smtp_max_session_time);
    s.delayBeforeRetrying = std::to_string(p.email_delay_before_retrying_after_error);
    s.maxSendErrors = std::to_string(p.max_number_of_email_send_errors);
    s.sendDelayAfterStartup = std::to_string(p.email_send_delay_after_startup);
    s.markReadAfterEmailSent = p.mark_site_as_read_after_email_sent;

    s.columns = columnListsFromOrder(p.site_list_order);
    s.userAgent = p.downloader_user_agent;
    s.referrer = p.downloader_referrer;
    s.followLinksPageTypes = p.follow_links_page_types;

    // An empty stored group is replaced for display, and accepting the form unchanged therefore
    // stores "Miscellaneous".
    s.defaultGroup = p.default_site_group.empty() ? std::string("Miscellaneous") : p.default_site_group;
    s.defaultLastGroup = p.default_site_use_last_group_when_adding;
    s.defaultNotifyOnError = p.default_site_notify_on_error;
    s.defaultNotifyOnRemovedTextOnly = p.default_site_notify_on_removed_text_only;
    s.defaultShowRemovedText = p.default_site_show_removed_text;
    s.defaultEnabled = p.default_site_enabled;
    s.sendEmail = p.default_site_send_email;
    s.savePage = p.default_site_save_to_disk;
    // A stored value outside 0 to 2 has no row, so the form keeps the row it had. The style sheet
    // row below follows the same rule.
    if (p.default_site_popups_allowed >= 0 && p.default_site_popups_allowed < 3)
        s.popupsRow = p.default_site_popups_allowed;
    s.removeJavascriptAll = p.default_site_remove_javascript_all;
    s.removeJavascriptByKeyword = p.default_site_remove_javascript_by_keyword;

    s.emailToAddress = p.email_to_address;
    s.emailToName = p.email_to_name;
    s.emailFromAddress = p.email_from_address;
    s.emailFromName = p.email_from_name;
    s.emailSubject = p.email_subject;
    // Any type other than 1 is shown as row 0 and becomes 0 when the form is accepted.
    s.emailContentTypeRow = p.email_content_type == 1 ? 1 : 0;
    s.attachOldVersion = p.email_attach_old_version;
    s.attachNewVersion = p.email_attach_new_version;
    s.attachNewVersionWithChanges = p.email_attach_new_version_with_changes;
    s.customBody = textToMemo(p.email_custom_body);

    s.saveFolder = p.save_folder;
    s.saveChangesFilename = p.save_changes_filename;
    s.saveErrorsFilename = p.save_errors_filename;
    s.saveMarkReadAfterSave = p.save_mark_site_as_read_after_save;

    s.scriptKeywords = textToMemo(p.ignore_javascript_keywords);
    s.ignoreScriptErrors = p.ignore_javascript_errors;

    if (p.blog_css_id >= 0 && p.blog_css_id < 3)
        s.blogCssRow = p.blog_css_id;
    s.blogCss = textToMemo(p.blog_css);
}

// The row is an index into the filled list, not into the configuration's, because deleted
// schedules are left out. With ids 5 (deleted), 7 and 9 and the default 9, the row is 1. It stays
// -1 when the default is deleted or unknown.
void fillSchedules(PreferencesFormState& s, const Configuration& config, int defaultScheduleId)
{
    s.schedules.clear();
    s.defaultScheduleRow = -1;
    for (const Schedule* schedule = config.scheduleList; schedule; schedule = schedule->next) {
        if (schedule->deleted)
            continue;
        // Must come before the push_back: the size at this point is the index the schedule is
        // about to get.
        if (schedule->id == defaultScheduleId && s.defaultScheduleRow < 0)
            s.defaultScheduleRow = static_cast<int>(s.schedules.size());
        s.schedules.push_back({schedule->name, schedule->id});
    }
}

void refillSchedulesKeepingChoice(PreferencesFormState& s, const Configuration& config, int defaultScheduleId)
{
    // The chosen id is read before the refill, which clears the list and the row. If that schedule
    // is gone, a second fill falls back to the default id, and the row is -1 if that one is gone
    // too.
    int chosenId = defaultScheduleId;
    if (s.defaultScheduleRow >= 0 && s.defaultScheduleRow < static_cast<int>(s.schedules.size()))
        chosenId = s.schedules[s.defaultScheduleRow].id;
    fillSchedules(s, config, chosenId);
    if (s.defaultScheduleRow < 0)
        fillSchedules(s, config, defaultScheduleId);
}

// Overwrites only the preferences the form shows; the other fields of `p` keep their values, so it
// should be given a copy of the current preferences and not an empty object.
void formToPreferences(const PreferencesFormState& s, Preferences& p)
{
    p.autostart = s.autostart;
    p.notify_popup = s.notifyPopup;
    p.notify_animate = s.notifyAnimate;
    p.notify_sound = s.notifySound;
    p.notify_custom_sound_file = s.customSound;
    p.scroll_to_first_change = s.autoScroll;
    p.mark_as_read_delay = readNumber(s.markAsReadDelay, 0);
    p.show_drop_target = s.dropTarget;
    p.minimize_on_close = s.minimizeOnClose;
    p.minimize_to_tray = s.minimizeToTray;
    p.show_splash_screen = s.showSplashScreen;
    p.download_new_sites_immediately = s.downloadNewSitesImmediately;

    // The row may be -1 after fillSchedules(); no valid row is stored as schedule id 0.
    const bool haveRow = s.defaultScheduleRow >= 0 && s.defaultScheduleRow < static_cast<int>(s.schedules.size());
    p.default_schedule_id = haveRow ? s.schedules[s.defaultScheduleRow].id : 0;
    p.schedule_only_when_minimized = s.runScheduledChecksOnlyMinimized;
    p.catch_up_on_missed_schedules = s.catchUpMissed;
    p.delay_min_after_startup = readNumber(s.schedulingDelay, 0);

    p.dl_read_timeout = readNumber(s.readTimeout, 0);
    p.dl_total_timeout = readNumber(s.totalTimeout, 0);
    p.dl_max_concurrent = readNumber(s.maxDownloads, 0);
    p.enable_online_check = s.onlineCheck;
    p.proxy_username = s.proxyUsername;
    p.proxy_password = s.proxyPassword;
    p.custom_proxy_host = s.customProxyHost;
    p.custom_proxy_port = readNumber(s.customProxyPort, 0);

    p.smtp_server = s.smtpServer;
    // An emptied port is stored as 0, which preferencesToForm() shows as 25 again (110 for POP3).
    // An emptied timeout becomes 30 right here.
    p.smtp_port = readNumber(s.smtpPort, 0);
    p.smtp_timeout = readNumber(s.smtpTimeout, 30);
    p.smtp_ehlo = s.smtpEhlo;
    p.smtp_ssl = s.smtpSsl;
    p.smtp_authentication = s.smtpAuthentication;
    p.smtp_spa = s.smtpSpa;
    p.smtp_username = s.smtpUsername;
    p.smtp_password = s.smtpPassword;
    p.pop_before_smtp = s.popBeforeSmtp;
    p.pop3_server = s.pop3Server;
    p.pop3_port = readNumber(s.pop3Port, 0);
    p.pop3_timeout = readNumber(s.pop3Timeout, 30);
    p.pop3_ssl = s.pop3Ssl;
    p.pop3_spa = s.pop3Spa;
    p.pop3_username = s.pop3Username;
    p.pop3_password = s.pop3Password;

    // In this group an emptied box takes its own fallback, while a typed 0 is kept as 0.
    p.max_emails_in_queue = readNumber(s.maxEmailsInQueue, 100);
    p.max_emails_per_hour = readNumber(s.maxEmailsPerHour, 50);
    p.max_emails_before_logging_off = readNumber(s.maxEmailsBeforeLoggingOff, 20);
    p.smtp_reconnect_delay = readNumber(s.smtpReconnectDelay, 5);
    p.smtp_max_session_time = readNumber(s.maxSessionTime, 20);
    p.email_delay_before_retrying_after_error = readNumber(s.delayBeforeRetrying, 30);
    p.max_number_of_email_send_errors = readNumber(s.maxSendErrors, 3);
    p.email_send_delay_after_startup = readNumber(s.sendDelayAfterStartup, 1);
    p.mark_site_as_read_after_email_sent = s.markReadAfterEmailSent;

    columnOrderFromLists(s.columns, p.site_list_order);
    p.downloader_user_agent = s.userAgent;
    p.downloader_referrer = s.referrer;
    p.follow_links_page_types = s.followLinksPageTypes;

    // Kept as the site editor stores a group: no leading, trailing or doubled "\".
    p.default_site_group = cleanGroupPath(s.defaultGroup);
    p.default_site_use_last_group_when_adding = s.defaultLastGroup;
    p.default_site_notify_on_error = s.defaultNotifyOnError;
    p.default_site_notify_on_removed_text_only = s.defaultNotifyOnRemovedTextOnly;
    p.default_site_show_removed_text = s.defaultShowRemovedText;
    p.default_site_enabled = s.defaultEnabled;
    p.default_site_send_email = s.sendEmail;
    p.default_site_save_to_disk = s.savePage;
    p.default_site_popups_allowed = s.popupsRow;
    p.default_site_remove_javascript_all = s.removeJavascriptAll;
    p.default_site_remove_javascript_by_keyword = s.removeJavascriptByKeyword;

    p.email_to_address = s.emailToAddress;
    p.email_to_name = s.emailToName;
    p.email_from_address = s.emailFromAddress;
    p.email_from_name = s.emailFromName;
    p.email_subject = s.emailSubject;
    p.email_content_type = s.emailContentTypeRow;
    p.email_attach_old_version = s.attachOldVersion;
    p.email_attach_new_version = s.attachNewVersion;
    p.email_attach_new_version_with_changes = s.attachNewVersionWithChanges;
    p.email_custom_body = memoToText(s.customBody);

    p.save_folder = s.saveFolder;
    p.save_changes_filename = s.saveChangesFilename;
    p.save_errors_filename = s.saveErrorsFilename;
    p.save_mark_site_as_read_after_save = s.saveMarkReadAfterSave;

    p.ignore_javascript_keywords = memoToText(s.scriptKeywords);
    p.ignore_javascript_errors = s.ignoreScriptErrors;

    p.blog_css_id = s.blogCssRow;
    p.blog_css = memoToText(s.blogCss);
}

// ---- Site-list columns ----

ColumnLists columnListsFromOrder(const int* order)
{
    // Slots with an id outside 0 to 9, such as the -1 of an unused slot, are skipped. Whatever no
    // slot names goes to the available list in id order, so no column gets lost.
    ColumnLists lists;
    bool used[kColumnCount] = {};
    for (int slot = 0; slot < kColumnCount; ++slot) {
        const int id = order[slot];
        if (id < 0 || id >= kColumnCount)
            continue;
        used[id] = true;
        lists.inUse.push_back({Configuration::getColumnCaption(id), false});
    }
    for (int id = 0; id < kColumnCount; ++id)
        if (!used[id])
            lists.available.push_back({Configuration::getColumnCaption(id), false});
    return lists;
}

void columnOrderFromLists(const ColumnLists& lists, int* order)
{
    // Slots that are not filled must read as unused. With three columns in use, slots 0 to 2 get
    // their ids and 3 to 9 stay -1. An unknown caption takes no slot, so the ids stay without
    // gaps.
    std::fill(order, order + kColumnCount, -1);
    int slot = 0;
    for (const ColumnRow& row : lists.inUse) {
        const int id = columnIdOf(row.caption);
        if (id >= 0 && slot < kColumnCount)
            order[slot++] = id;
    }
}

ColumnButtons columnButtons(const ColumnLists& lists)
{
    const auto anySelected = [](const std::vector<ColumnRow>& rows) {
        return std::any_of(rows.begin(), rows.end(), [](const ColumnRow& r) { return r.selected; });
    };
    ColumnButtons b;
    const bool inUseSelected = anySelected(lists.inUse);
    // A selection in the in-use list wins, so Add and Remove are never on together, even before a
    // click handler has cleared the other list.
    b.add = anySelected(lists.available) && !inUseSelected;
    b.remove = b.up = b.down = inUseSelected;
    return b;
}

// Clicking one list clears the selection in the other, which leaves columnButtons() with a single
// list to judge.
void clickAvailable(ColumnLists& lists)
{
    for (ColumnRow& row : lists.inUse)
        row.selected = false;
}

void clickInUse(ColumnLists& lists)
{
    for (ColumnRow& row : lists.available)
        row.selected = false;
}

// Erasing moves the following row to i, and ++i then passes over it, so the outer loop repeats
// until no selected row is left. With A, B and C selected, the first pass takes A and C and the
// second B; they are appended in that order.
void addColumns(ColumnLists& lists)
{
    auto& from = lists.available;
    while (std::any_of(from.begin(), from.end(), [](const ColumnRow& r) { return r.selected; })) {
        for (size_t i = 0; i < from.size(); ++i) {
            if (!from[i].selected)
                continue;
            lists.inUse.push_back({from[i].caption, false});
            from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
            // The row now at i moved up; the next pass looks at it.
        }
    }
}

void removeColumns(ColumnLists& lists)
{
    auto& from = lists.inUse;
    // Running backwards keeps the rows still to be visited in place when one is erased. The moved
    // rows are appended last first: A and B arrive as B, A.
    for (size_t i = from.size(); i-- > 0;) {
        if (!from[i].selected)
            continue;
        lists.available.push_back({from[i].caption, false});
        from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void moveColumnsUp(ColumnLists& lists)
{
    auto& rows = lists.inUse;
    // Going upwards moves each row a single step, as a swapped row lands behind i. With B and C
    // selected in A, B, C, the steps give B, A, C and then B, C, A.
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].selected)
            std::swap(rows[i], rows[i - 1]);
}

void moveColumnsDown(ColumnLists& lists)
{
    auto& rows = lists.inUse;
    // Runs from the end for the same reason: going forwards, a row moved down would be met again
    // and carried to the bottom. The loop does not run for fewer than two rows.
    for (size_t i = rows.size(); i-- > 1;)
        if (rows[i - 1].selected)
            std::swap(rows[i], rows[i - 1]);
}

// ---- E-mail pages ----

EmailEnabledStates emailEnabledStates(const PreferencesFormState& s)
{
    // The login fields depend on a chain: authentication is offered only with EHLO, and a box
    // still ticked while EHLO is off does not enable them. The custom body needs a content type
    // row other than 0.
    EmailEnabledStates e;
    e.smtpAuthentication = s.smtpEhlo;
    e.smtpLogin = s.smtpAuthentication && e.smtpAuthentication;
    e.pop3 = s.popBeforeSmtp;
    e.customBody = s.emailContentTypeRow > 0;
    return e;
}

bool showsSendTestMail(const std::string& outerPage, const std::string& siteDefaultsInnerPage)
{
    // The inner page counts only while the site defaults are in front, since it keeps its own
    // choice when another outer page is shown.
    return outerPage == "TabEmail" || (outerPage == "TabSiteDefaults" && siteDefaultsInnerPage == "TabSiteDefaultsEmail");
}

} // namespace prefsdialog
