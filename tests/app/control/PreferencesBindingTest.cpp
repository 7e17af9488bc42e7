// The Setup dialog's binding: settings to form state and back.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "app/control/PreferencesState.h"
#include "app/store/Configuration.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferencesCompare.h"
#include "app/store/Schedule.h"

using namespace prefsdialog;

namespace {

// Columns the dialog neither shows nor writes back.
const std::vector<std::string> kNotEdited = {
    "debug_log", "pos_main_form", "pos_drop_target_form", "site_list_columns", "site_list_layout",
    "view_internal_browser", "update_scheduling_timestamps_on_manual_check", "extra1", "extra2", "extra3", "extra4",
    "extra5", "sort_column", "sort_ascending", "import_last_hw_export_folder", "import_last_bookmarks_folder",
    "import_last_csv_folder", "import_schedule_id", "import_group", "import_update_group", "import_update_schedule",
    "import_update_notes", "import_update_change_settings", "import_update_match_strings",
    "import_update_advanced_settings", "export_last_export_folder", "search_in_url", "search_in_name",
    "search_in_notes", "search_case_sensitive"};

// Start-up settings with every edited field moved off its start-up value, so that a field the
// binding forgets shows up as a difference.
Preferences changedPrefs(const Configuration& config)
{
    Preferences p = config.Pref;
    int n = 1;
    // Walks the column table instead of naming fields, so a column added to the table is covered
    // without a change here.
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS) {
        switch (c.kind) {
        case PrefKind::Flag: p.*c.flagMember = !(p.*c.flagMember); break;
        case PrefKind::Text:
        // Each text contains its own column name, so two fields swapped by the binding differ. The
        // closing CR LF is the form in which memos come back.
        case PrefKind::EncodedText: p.*c.textMember = std::string("value ") + c.name + "\r\n"; break;
        // Gives 2, 3, 4, 5, 1, 2 and so on: no value is zero, because a zero port or timeout would
        // be shown as its default, and neighbouring columns get different numbers.
        case PrefKind::Integer: p.*c.intMember = 1 + (n++ % 5); break;
        default: break;
        }
    }
    // Values the controls can hold as they stand.
    p.email_content_type = 1;
    p.default_site_popups_allowed = 2;
    p.blog_css_id = 2;
    p.custom_proxy_host = "proxy.test";
    p.smtp_server = "smtp.test";
    p.default_site_group = "value default_site_group"; // a group is kept without blanks around it
    // Reverses the ten column slots the dialog owns: slot 0 gets 9 and slot 9 gets 0.
    for (int slot = 0; slot < 10; ++slot)
        p.site_list_order[slot] = 9 - slot;
    return p;
}

// A text as memo lines each followed by CR LF (CR, LF and CR LF all end a line).
std::string crlfLines(const std::string& text)
{
    std::string lines;
    std::string line;
    // Tells an unfinished last line from text that ended with a break: "a\nb" becomes two lines,
    // "a\n" only one, and empty text stays empty instead of turning into a blank line.
    bool open = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines += line + "\r\n";
            line.clear();
            open = false;
        } else {
            line += text[i];
            open = true;
        }
    }
    if (open)
        lines += line + "\r\n";
    return lines;
}

// Holds a configuration with start-up settings and two schedules. Each test gets a fresh one, so a
// test may mark a schedule as deleted without touching the others.
class PreferencesBindingTest : public testing::Test {
protected:
    PreferencesBindingTest()
    {
        config.setStartupPreferences();
        for (int id : {4, 7}) {
            auto* s = new Schedule;
            s->id = id;
            s->name = "S" + std::to_string(id);
            // Each schedule is put in front, so the list runs 7, then 4. The row numbers in the
            // tests below depend on this: row 0 is id 7 and row 1 is id 4.
            s->next = config.scheduleList;
            config.scheduleList = s;
        }
    }

    Configuration config;
};

} // namespace

TEST_F(PreferencesBindingTest, RoundTripGivesBackEveryEditedField)
{
    // Runs once with the start-up settings, where zeros and empty texts are replaced by what the
    // controls show, and once with values that should come back as they are.
    for (const Preferences& source : {config.Pref, changedPrefs(config)}) {
        PreferencesFormState state;
        preferencesToForm(state, source);
        // The schedule choice is filled by a call of its own, and the id given here, not the one
        // in the source, is what formToPreferences writes back. Hence the 4 in the expected
        // settings.
        fillSchedules(state, config, 4);
        Preferences back; // all zero: every edited column must be written
        formToPreferences(state, back);
        Preferences expected = source;
        expected.default_schedule_id = 4;
        // What the controls show for stored zeros and a port without host.
        for (auto [field, shown] : {std::pair{&Preferences::smtp_port, 25}, {&Preferences::smtp_timeout, 30},
                                    {&Preferences::pop3_port, 110}, {&Preferences::pop3_timeout, 30}})
            if (expected.*field == 0)
                expected.*field = shown;
        if (expected.custom_proxy_host.empty())
            expected.custom_proxy_port = 0;
        // Memos come back as lines, each followed by CR LF.
        for (std::string Preferences::*memo :
             {&Preferences::ignore_javascript_keywords, &Preferences::email_custom_body, &Preferences::blog_css})
            expected.*memo = crlfLines(expected.*memo);
        // The dialog owns slots 0 to 9 of the column order only.
        std::copy(expected.site_list_order + 10, expected.site_list_order + SITE_LIST_POSITIONS,
                  back.site_list_order + 10);
        if (expected.default_site_group.empty())
            expected.default_site_group = "Miscellaneous";
        // Since the target started out as zeros, a column the binding forgets differs here and is
        // named in the failure. Only the columns listed as not edited may differ.
        for (const std::string& column : differingPreferenceColumns(expected, back)) {
            const bool notEdited = std::find(kNotEdited.begin(), kNotEdited.end(), column) != kNotEdited.end();
            EXPECT_TRUE(notEdited) << column;
        }
    }
}

TEST_F(PreferencesBindingTest, EqualityHelperNamesTheDifferingColumns)
{
    Preferences a = config.Pref;
    Preferences b = config.Pref;
    EXPECT_TRUE(differingPreferenceColumns(a, b).empty());
    b.smtp_port = 26;
    b.pop3_ssl = !b.pop3_ssl;
    b.blog_css += "x";
    b.site_list_order[9] = -1;
    // This field is not in the column table, so changing it must not add a name to the result. The
    // order of the names is not part of the check, hence the sort.
    b.ca_file = "no column";
    std::vector<std::string> names = differingPreferenceColumns(a, b);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blog_css", "pop3_ssl", "site_list_order", "smtp_port"}));
}

// Each row changes the stored settings, fills the form, checks it, edits it as a user would and
// then checks the settings written back. The order matters, because the last check sees the result
// of the edit.
TEST_F(PreferencesBindingTest, Specials)
{
    struct Row {
        const char* name;
        std::function<void(Preferences&)> stored;
        std::function<void(PreferencesFormState&)> check;
        std::function<void(PreferencesFormState&)> edit;
        std::function<void(const Preferences&)> back;
    };
    // A generic lambda, so that one name can stand in for any of the four callbacks, including the
    // one that takes its argument as const.
    auto none = [](auto&) {};
    const std::vector<Row> rows = {
        {"zero ports and timeouts",
         [](Preferences& p) { p.smtp_port = p.smtp_timeout = p.pop3_port = p.pop3_timeout = 0; },
         [](PreferencesFormState& s) {
             EXPECT_EQ(s.smtpPort, "25");
             EXPECT_EQ(s.smtpTimeout, "30");
             EXPECT_EQ(s.pop3Port, "110");
             EXPECT_EQ(s.pop3Timeout, "30");
         },
         none,
         [](const Preferences& p) {
             EXPECT_EQ(p.smtp_port, 25);
             EXPECT_EQ(p.pop3_port, 110);
             EXPECT_EQ(p.smtp_timeout, 30);
         }},
        {"advanced zero shows 0", [](Preferences& p) { p.max_emails_in_queue = 0; },
         [](PreferencesFormState& s) { EXPECT_EQ(s.maxEmailsInQueue, "0"); }, none, none},
        {"empty boxes take the empty values", none, none,
         [](PreferencesFormState& s) {
             // Empties every number box. An empty port box gives 0, unlike a stored 0, which is
             // shown as 25 or 110. The timeouts and the mail limits have fallback values of their
             // own.
             for (std::string* box :
                  {&s.markAsReadDelay, &s.schedulingDelay, &s.readTimeout, &s.totalTimeout, &s.maxDownloads,
                   &s.customProxyPort, &s.smtpPort, &s.smtpTimeout, &s.pop3Port, &s.pop3Timeout, &s.maxEmailsInQueue,
                   &s.maxEmailsPerHour, &s.maxEmailsBeforeLoggingOff, &s.smtpReconnectDelay, &s.maxSessionTime,
                   &s.delayBeforeRetrying, &s.maxSendErrors, &s.sendDelayAfterStartup})
                 box->clear();
         },
         [](const Preferences& p) {
             // The order here must follow the expected list below item by item: for example, the
             // eighth value is smtp_timeout with 30 and the eleventh is max_emails_in_queue with
             // 100.
             const int got[] = {p.mark_as_read_delay, p.delay_min_after_startup, p.dl_read_timeout,
                                p.dl_total_timeout, p.dl_max_concurrent, p.custom_proxy_port, p.smtp_port,
                                p.smtp_timeout, p.pop3_port, p.pop3_timeout, p.max_emails_in_queue,
                                p.max_emails_per_hour, p.max_emails_before_logging_off, p.smtp_reconnect_delay,
                                p.smtp_max_session_time, p.email_delay_before_retrying_after_error,
                                p.max_number_of_email_send_errors, p.email_send_delay_after_startup};
             EXPECT_EQ(std::vector<int>(std::begin(got), std::end(got)),
                       (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 30, 0, 30, 100, 50, 20, 5, 20, 30, 3, 1}));
         }},
        {"leading numbers", none, none,
         [](PreferencesFormState& s) {
             // Only the number at the front is read: "12abc" gives 12, "abc" gives 0, and " -3"
             // skips the blank and stays negative, since no lower limit is applied.
             s.smtpPort = "12abc";
             s.pop3Port = "abc";
             s.maxDownloads = " -3";
         },
         [](const Preferences& p) {
             EXPECT_EQ(p.smtp_port, 12);
             EXPECT_EQ(p.pop3_port, 0);
             EXPECT_EQ(p.dl_max_concurrent, -3);
         }},
        {"proxy port without host", [](Preferences& p) { p.custom_proxy_host.clear(); p.custom_proxy_port = 8080; },
         [](PreferencesFormState& s) { EXPECT_EQ(s.customProxyPort, ""); }, none,
         [](const Preferences& p) { EXPECT_EQ(p.custom_proxy_port, 0); }},
        {"proxy port with host", [](Preferences& p) { p.custom_proxy_host = "h"; p.custom_proxy_port = 8080; },
         [](PreferencesFormState& s) { EXPECT_EQ(s.customProxyPort, "8080"); }, none,
         [](const Preferences& p) { EXPECT_EQ(p.custom_proxy_port, 8080); }},
        {"empty group", [](Preferences& p) { p.default_site_group.clear(); },
         [](PreferencesFormState& s) { EXPECT_EQ(s.defaultGroup, "Miscellaneous"); }, none,
         [](const Preferences& p) { EXPECT_EQ(p.default_site_group, "Miscellaneous"); }},
        {"default group with empty names", none, none,
         [](PreferencesFormState& s) { s.defaultGroup = " \\Lead\\\\Sub\\ "; },
         [](const Preferences& p) { EXPECT_EQ(p.default_site_group, "Lead\\Sub"); }},
        {"default group with a sub-group", none, none, [](PreferencesFormState& s) { s.defaultGroup = "A\\B"; },
         [](const Preferences& p) { EXPECT_EQ(p.default_site_group, "A\\B"); }},
        {"content type 2", [](Preferences& p) { p.email_content_type = 2; },
         [](PreferencesFormState& s) { EXPECT_EQ(s.emailContentTypeRow, 0); }, none,
         [](const Preferences& p) { EXPECT_EQ(p.email_content_type, 0); }},
        {"pop-ups 3 keeps the previous row", [](Preferences& p) { p.default_site_popups_allowed = 3; },
         [](PreferencesFormState& s) { EXPECT_EQ(s.popupsRow, 1); }, none,
         [](const Preferences& p) { EXPECT_EQ(p.default_site_popups_allowed, 1); }},
        {"memo without final break", [](Preferences& p) { p.email_custom_body = "a\nb\r\nc\rd"; },
         [](PreferencesFormState& s) { EXPECT_EQ(s.customBody, "a\nb\nc\nd"); }, none,
         [](const Preferences& p) { EXPECT_EQ(p.email_custom_body, "a\r\nb\r\nc\r\nd\r\n"); }},
        {"empty memo", [](Preferences& p) { p.blog_css.clear(); }, none, none,
         [](const Preferences& p) { EXPECT_EQ(p.blog_css, ""); }},
        {"no schedule row", none, [](PreferencesFormState& s) { s.defaultScheduleRow = -1; }, none,
         [](const Preferences& p) { EXPECT_EQ(p.default_schedule_id, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Preferences p = config.Pref;
        row.stored(p);
        PreferencesFormState state;
        // Must be set before preferencesToForm: a stored value of 3 has no row of its own and
        // leaves this one standing, which is the 1 that row expects.
        state.popupsRow = 1; // the combo's previous selection
        preferencesToForm(state, p);
        fillSchedules(state, config, 7);
        row.check(state);
        row.edit(state);
        // Starts from the stored settings and not from zeros, so here a field the form does not
        // write keeps its stored value. The round trip test covers forgotten fields.
        Preferences back = p;
        formToPreferences(state, back);
        row.back(back);
    }
}

// The choice is kept by schedule id and not by row, because the rows move when a schedule
// disappears from the list.
TEST_F(PreferencesBindingTest, DefaultScheduleChoice)
{
    PreferencesFormState state;
    fillSchedules(state, config, 4);
    ASSERT_EQ(state.schedules.size(), 2u);
    EXPECT_EQ(state.schedules[0].id, 7); // newest first
    EXPECT_EQ(state.defaultScheduleRow, 1);

    // An unsaved choice survives a refill while its schedule exists.
    state.defaultScheduleRow = 0;
    refillSchedulesKeepingChoice(state, config, 4);
    EXPECT_EQ(state.schedules[state.defaultScheduleRow].id, 7);
    // Once it is gone, the stored default is selected.
    config.scheduleList->deleted = true;
    refillSchedulesKeepingChoice(state, config, 4);
    ASSERT_EQ(state.schedules.size(), 1u);
    EXPECT_EQ(state.schedules[state.defaultScheduleRow].id, 4);
}

// Empty text stands for the default list. Otherwise outer blanks are cut and the letters are made
// lower case, while the blank between two types stays.
TEST_F(PreferencesBindingTest, PageTypesTakeTheStoredForm)
{
    EXPECT_EQ(normalisedPageTypes(""), DEFAULT_FOLLOW_LINKS_PAGE_TYPES);
    EXPECT_EQ(normalisedPageTypes("  .HTM .Php "), ".htm .php");
    EXPECT_EQ(normalisedPageTypes(".asp"), ".asp");
}

TEST_F(PreferencesBindingTest, EmailEnabling)
{
    struct Row {
        bool ehlo, auth, pop;
        int contentRow;
        EmailEnabledStates want;
    };
    // The login fields need both EHLO and authentication: in the first row authentication is
    // ticked without EHLO, and both stay off. POP3 follows its own box alone, and the custom body
    // is open only for content row 1, not for 0 or for no selection.
    const Row rows[] = {
        {false, true, false, 0, {false, false, false, false}},
        {true, false, false, 1, {true, false, false, true}},
        {true, true, true, 0, {true, true, true, false}},
        {false, false, true, -1, {false, false, true, false}},
    };
    for (const Row& r : rows) {
        PreferencesFormState s;
        s.smtpEhlo = r.ehlo;
        s.smtpAuthentication = r.auth;
        s.popBeforeSmtp = r.pop;
        s.emailContentTypeRow = r.contentRow;
        const EmailEnabledStates e = emailEnabledStates(s);
        EXPECT_EQ(e.smtpAuthentication, r.want.smtpAuthentication);
        EXPECT_EQ(e.smtpLogin, r.want.smtpLogin);
        EXPECT_EQ(e.pop3, r.want.pop3);
        EXPECT_EQ(e.customBody, r.want.customBody);
    }
    // The mail tab shows the button whatever sub-tab is selected, and the site defaults tab shows
    // it only with its e-mail sub-tab in front. That sub-tab being selected has no effect while
    // another main tab is shown.
    EXPECT_TRUE(showsSendTestMail("TabEmail", "TabSiteDefaultsOptions"));
    EXPECT_TRUE(showsSendTestMail("TabSiteDefaults", "TabSiteDefaultsEmail"));
    EXPECT_FALSE(showsSendTestMail("TabSiteDefaults", "TabSiteDefaultsSave"));
    EXPECT_FALSE(showsSendTestMail("TabGeneral", "TabSiteDefaultsEmail"));
}
