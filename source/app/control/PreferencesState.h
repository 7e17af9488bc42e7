#pragma once
// The Setup dialog's contents as plain data, and everything the dialog decides about them: filling
// them from a Preferences record, reading them back into one, the checks before OK, the
// site-list column chooser and the enabled states of the e-mail pages. TFormPreferences only
// copies this state to and from its widgets and calls these functions, so all of it is tested
// without a display.
//
// Memo texts hold their lines separated by "\n" (as the widgets give them). Combo rows are
// indices, -1 for no row. No function keeps state.

#include <string>
#include <vector>

#include "app/control/SiteEditorState.h"
#include "app/store/Configuration.h"
#include "app/store/Preferences.h"

namespace prefsdialog {

// One row of a column list: its caption and whether it is selected.
struct ColumnRow {
    std::string caption;
    bool selected = false;
};

struct ColumnLists {
    std::vector<ColumnRow> available; // ListAvailable
    std::vector<ColumnRow> inUse;     // ListInUse
};

struct PreferencesFormState {
    // General
    bool autostart = false, notifyPopup = false, notifyAnimate = false, notifySound = false;
    std::string customSound;
    bool autoScroll = false;
    std::string markAsReadDelay;
    bool dropTarget = false, minimizeOnClose = false, minimizeToTray = false, showSplashScreen = false;
    bool downloadNewSitesImmediately = false;
    // Scheduling
    std::vector<Configuration::ScheduleChoice> schedules; // rows of ComboDefaultSchedule
    int defaultScheduleRow = -1;
    bool runScheduledChecksOnlyMinimized = false, catchUpMissed = false;
    std::string schedulingDelay;
    // Network
    std::string readTimeout, totalTimeout, maxDownloads;
    bool onlineCheck = false;
    std::string proxyUsername, proxyPassword, customProxyHost, customProxyPort;
    // E-mail servers
    std::string smtpServer, smtpPort, smtpTimeout;
    bool smtpEhlo = false, smtpSsl = false, smtpAuthentication = false, smtpSpa = false;
    std::string smtpUsername, smtpPassword;
    bool popBeforeSmtp = false;
    std::string pop3Server, pop3Port, pop3Timeout;
    bool pop3Ssl = false, pop3Spa = false;
    std::string pop3Username, pop3Password;
    // E-mail advanced
    std::string maxEmailsInQueue, maxEmailsPerHour, maxEmailsBeforeLoggingOff, smtpReconnectDelay;
    std::string maxSessionTime, delayBeforeRetrying, maxSendErrors, sendDelayAfterStartup;
    bool markReadAfterEmailSent = false;
    // Misc.
    ColumnLists columns;
    std::string userAgent, referrer, followLinksPageTypes;
    // Site defaults: options
    std::string defaultGroup;
    bool defaultLastGroup = false, defaultNotifyOnError = false, defaultNotifyOnRemovedTextOnly = false;
    bool defaultShowRemovedText = false, defaultEnabled = false, sendEmail = false, savePage = false;
    int popupsRow = 0;
    bool removeJavascriptAll = false, removeJavascriptByKeyword = false;
    // Site defaults: e-mail
    std::string emailToAddress, emailToName, emailFromAddress, emailFromName, emailSubject;
    int emailContentTypeRow = 0;
    bool attachOldVersion = false, attachNewVersion = false, attachNewVersionWithChanges = false;
    std::string customBody;
    // Site defaults: save to disk
    std::string saveFolder, saveChangesFilename, saveErrorsFilename;
    bool saveMarkReadAfterSave = false;
    // Scripts
    std::string scriptKeywords;
    bool ignoreScriptErrors = false;
    // Blog layout
    int blogCssRow = 0;
    std::string blogCss;
};

// ---- Binding ----

// Shows `pref` in `state`. The schedule rows and their selection are not touched (see
// fillSchedules). A stored custom proxy port is shown only with a custom proxy host; stored
// zero SMTP/POP3 ports and timeouts show "25", "30", "110", "30"; an empty default group shows
// "Miscellaneous"; a popups value outside 0..2 keeps the row the state had; a content type
// outside 0..1 selects row 0. The column lists are filled from `pref.site_list_order`.
void preferencesToForm(PreferencesFormState& state, const Preferences& pref);

// Fills the schedule rows from `config` (non-deleted schedules, list order) and selects the row
// of `defaultScheduleId`.
void fillSchedules(PreferencesFormState& state, const Configuration& config, int defaultScheduleId);

// The same after Add, Edit or Delete: the row of the schedule the user had chosen stays selected
// while that schedule exists; otherwise the row of `defaultScheduleId`.
void refillSchedulesKeepingChoice(PreferencesFormState& state, const Configuration& config, int defaultScheduleId);

// Writes every field the dialog edits into `target` (the other members are left alone),
// the column order included. Numbers are read by their leading digits; an empty box takes the
// dialog's empty value. Memo lines come back each followed by CR LF.
void formToPreferences(const PreferencesFormState& state, Preferences& target);

// How the store reads follow_links_page_types: an empty text is the default list, any other text
// is lower-cased and trimmed. Applied when the dialog's values are accepted.
std::string normalisedPageTypes(const std::string& text);

// A memo's lines ("\n"-separated, as the widget gives them) each followed by CR LF; an empty
// memo gives the empty text.
std::string memoToText(const std::string& memo);
// A stored text as memo lines: split at CR, LF or CR LF, joined by "\n".
std::string textToMemo(const std::string& text);

// After OK, once the accepted values are in force in `config.Pref`: when they differ from
// `before` in what the analysis of every page reads, every site's digest is cleared, in memory
// and in the data file with one statement (Configuration::DB_clearAllSiteDigests), so that the
// next check of each page analyses it under the new settings rather than ending at its unchanged
// digest. True when the digests were cleared (a failed write shows its box; `written`, when
// given, tells whether the file took it: true also when nothing had to be cleared). The caller
// holds dbUpdateLock.
bool clearDigestsForChangedAnalysis(Configuration& config, const Preferences& before, bool* written = nullptr);

// Shown when Setup's OK could not be stored.
extern const char* const kPreferencesNotSavedWarning;
// After OK, with the accepted values in force: the digests as clearDigestsForChangedAnalysis
// clears them, then the preferences stored (DB_savePreferences). When either write fails, the
// values in force go back to `previous` (published, the script-error switch written again) and
// false is returned: the caller shows kPreferencesNotSavedWarning once it holds no lock. A digest
// emptied in memory stays empty (the page is only analysed in full once more). The caller holds
// the sites lock and dbUpdateLock.
bool storeAcceptedPreferences(Configuration& config, const Preferences& previous);

// ---- Validation ----

// The 29 checks before the contents may become preferences; the first failure wins. Pages are
// object names, outer first; focus is the control's object name.
siteeditor::Refusal validatePreferences(const PreferencesFormState& state);

// ---- Site-list columns ----

// Fills the two lists from an order (slots 0 to 9; -1 or ids outside 0..9 are skipped).
ColumnLists columnListsFromOrder(const int* order);
// Writes the in-use rows as ids into slots 0 to 9 of `order`; the other slots of 0..9 get -1.
void columnOrderFromLists(const ColumnLists& lists, int* order);

struct ColumnButtons {
    bool add = false, remove = false, up = false, down = false;
};
ColumnButtons columnButtons(const ColumnLists& lists);

// A click in one list deselects every row of the other.
void clickAvailable(ColumnLists& lists);
void clickInUse(ColumnLists& lists);
// Add: passes from the top of the available list, appending each selected row met to the in-use
// list; the row that moves up is looked at in the next pass.
void addColumns(ColumnLists& lists);
// Remove: from the bottom of the in-use list upwards, appending each selected row to the
// available list.
void removeColumns(ColumnLists& lists);
// Up and Down: each selected row but the first (last) swaps with its neighbour and stays selected.
void moveColumnsUp(ColumnLists& lists);
void moveColumnsDown(ColumnLists& lists);

// ---- E-mail pages ----

struct EmailEnabledStates {
    bool smtpAuthentication = false; // CheckSMTPAuthentication
    bool smtpLogin = false;          // GroupBoxSMTPLogin and its controls
    bool pop3 = false;               // GroupBoxPOP3Server and its controls
    bool customBody = false;         // MemoEmailCustomBody, LabelEmailCustomBody
};
EmailEnabledStates emailEnabledStates(const PreferencesFormState& state);

// The outer page names whose display shows "Send test mail": TabEmail, or TabSiteDefaults while its
// inner page is TabSiteDefaultsEmail.
bool showsSendTestMail(const std::string& outerPage, const std::string& siteDefaultsInnerPage);

} // namespace prefsdialog
