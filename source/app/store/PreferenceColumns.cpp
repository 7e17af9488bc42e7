/*
 * Describes the stored preferences as data and builds the SQL text for them from that description.
 * Small constexpr builders each produce one table row, holding the kind, the member it loads into,
 * start-up and fallback values, a load rule and an upgrade group. The SELECT walks the table in
 * load order, while the UPDATE walks a reordered array of pointers into the same table. The
 * upgrade steps and the CREATE TABLE text also add columns that have no member. Nothing here runs
 * SQL, so callers must read results and bind parameters in the same orders these functions use.
 */
#include "app/store/PreferenceColumns.h"

#include <algorithm>

#include "app/util/ProgramVersion.h"

// These constants are visible to other source files only because the header declares them extern
// first; a namespace-scope const array is otherwise local to its file. The two mail templates are
// start-up values only: their columns have an empty load fallback, and PrefRule::DefaultWhenEmpty
// puts the template back.
const char DEFAULT_EMAIL_SUBJECT[] = "HW: %url% change found at %time%";
const char DEFAULT_EMAIL_BODY[] =
    "%url% (%name% in group %group%).\nChanged at %time%.\n\nDescription: %notes%\nError: %error%\n";
// Today's form of a Linux browser's agent, naming this program, so that sites answer with their
// current pages.
const char DEFAULT_USER_AGENT[] = "Mozilla/5.0 (X11; Linux " HW_BUILD_MACHINE ") Harrowick/" HW_PROGRAM_VERSION_TEXT;
// The default of earlier versions; a stored agent equal to it takes today's default at the load.
// The product has no web site built in; the reserved .invalid name stood in for its host.
const char OLD_DEFAULT_USER_AGENT[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; harrowick.invalid)";
// Serves as both the start-up value and the load fallback of downloader_referrer, so both paths
// give the same text.
const char DEFAULT_REFERRER[] = "http://harrowick.invalid/you-are-being-watched.html";
// One keyword per line, separated by a bare line feed and with none after the last, so code that
// splits the list gets no empty last entry. This is the start-up value only; the load fallback of
// the column is empty and PrefRule::Keywords brings the list back.
const char DEFAULT_JAVASCRIPT_KEYWORDS[] = "document.body.appendChild\n"
                                           "document.write\n"
                                           "lea_getter(\n"
                                           "location.replace\n"
                                           "google-analytics.com\n"
                                           ".sitemeter.com\n"
                                           "urchinTracker\n"
                                           "quantserve\n"
                                           "statcounter.com\n"
                                           "linktracker_init\n"
                                           "awstats\n"
                                           "addthis.com\n"
                                           "blogger.com\n"
                                           "/mint/\n"
                                           "doubleclick.net\n"
                                           "histats.com\n"
                                           "widgetbox.com/";
// Holds the first three keywords of the list above, but with CR LF after each one, including the
// last. Keep the bytes as they are: with the line ends changed, it would no longer equal a list
// stored in this form.
const char OLD_DEFAULT_JAVASCRIPT_KEYWORDS[] = "document.body.appendChild\r\ndocument.write\r\nlea_getter(\r\n";
// Separated by single spaces, with "/" as an entry of its own. The table starts
// follow_links_page_types as an empty text, so this default comes in through PrefRule::PageTypes
// and not through the start value.
const char DEFAULT_FOLLOW_LINKS_PAGE_TYPES[] = "/ .htm .html .php .php3 .shtm .shtml .xml .cfm .asp .aspx .jsp .xhtml";

namespace {

using P = Preferences;

// `start` is the value before any load, `fallback` the one a load uses when the stored value is no
// use; they may differ, as for sort_column with 3 and 0. A group other than 0 needs a type text as
// well, because preferenceUpgradeGroup makes a std::string from it and a null pointer there is
// undefined behaviour.
constexpr PreferenceColumn integer(const char* name, int P::*member, int start, int fallback, int group = 0,
                                   const char* type = nullptr)
{
    // The values are positional and follow the member order of PreferenceColumn. A member added in
    // the middle of that struct shifts the values after it in this and the other three brace
    // lists, and neighbouring nulls and zeros may let that compile.
    return {name, PrefKind::Integer, 0, member, nullptr, nullptr, start, nullptr, false, fallback, nullptr,
            PrefRule::None, 0, 0, group, type};
}

// The start value doubles as the fallback, so it has to lie within the bounds itself. For
// dl_max_concurrent (5, 1 to 10) a stored 10 is kept, while a stored 11 becomes 5. Such a column
// is always one of the base table, as no group is passed on.
constexpr PreferenceColumn ranged(const char* name, int P::*member, int start, int low, int high)
{
    PreferenceColumn c = integer(name, member, start, start);
    c.rule = PrefRule::Range;
    c.rangeLow = low;
    c.rangeHigh = high;
    return c;
}

// Both values are kept as 1 or 0 in the integer fields. They differ on purpose in some rows:
// scroll_to_first_change starts on but falls back to off, and default_site_enabled starts off but
// falls back to on.
constexpr PreferenceColumn flag(const char* name, bool P::*member, bool start, bool fallback, int group = 0,
                                const char* type = nullptr)
{
    return {name, PrefKind::Flag, 0, nullptr, member, nullptr, start ? 1 : 0, nullptr, false, fallback ? 1 : 0,
            nullptr, PrefRule::None, 0, 0, group, type};
}

// Leaving out the defaults gives empty texts, not null pointers, so the start and fallback of a
// text column can be copied into a std::string directly.
constexpr PreferenceColumn text(const char* name, std::string P::*member, const char* start = "",
                                const char* fallback = "", int group = 0, const char* type = nullptr)
{
    return {name, PrefKind::Text, 0, nullptr, nullptr, member, 0, start, false, 0, fallback, PrefRule::None, 0, 0,
            group, type};
}

// Goes through text() and then changes the kind, so the member pointer and start text sit in the
// same fields as for plain text. The start text is given unencoded; the percent-encoding applies
// to the stored form only. The load fallback is always empty, which is why the mail templates need
// a rule to get their default back.
constexpr PreferenceColumn encoded(const char* name, std::string P::*member, const char* start, int group,
                                   PrefRule rule = PrefRule::None)
{
    PreferenceColumn c = text(name, member, start, "", group, "TEXT");
    c.kind = PrefKind::EncodedText;
    c.rule = rule;
    return c;
}

// The three member pointers and both texts are null for these columns. Code that walks the table
// must therefore look at the kind before it follows a member pointer or reads a start text.
constexpr PreferenceColumn list(const char* name, PrefKind kind, int group = 0, const char* type = nullptr)
{
    return {name, kind, 0, nullptr, nullptr, nullptr, 0, nullptr, false, 0, nullptr, PrefRule::None, 0, 0, group,
            type};
}

// Sets both the rule and keepOnFailure, so leaving out `keep` clears a flag set earlier:
// withRule(kept(c), rule) loses it. Pass true here instead, or put kept() outermost.
constexpr PreferenceColumn withRule(PreferenceColumn c, PrefRule rule, bool keep = false)
{
    c.rule = rule;
    c.keepOnFailure = keep;
    return c;
}

// For a column that needs no rule but whose member must survive a failed load step, where the
// fallback would otherwise be taken.
constexpr PreferenceColumn kept(PreferenceColumn c)
{
    c.keepOnFailure = true;
    return c;
}

// Type texts shared by many rows. They also decide what a row already in the table holds after the
// upgrade adds the column: NULL for "TEXT", the given number for the two with a DEFAULT.
const char* const T = "TEXT";
const char* const I0 = "INTEGER DEFAULT 0";
const char* const I1 = "INTEGER DEFAULT 1";

} // namespace

// The order is the load order, and positions are used as plain numbers elsewhere: 45 in the
// schema-only table, 60 and 61 in saveParameterOf. Adding or removing a row before those means
// changing them too, along with PREFERENCE_COLUMN_COUNT; with too few rows the rest would be
// zeroed and have null names. The DEFAULT in a type text is a third value, separate from start and
// fallback: sort_column has 3, 0 and 2. Rows of one upgrade group need not be adjacent, but their
// relative order is the order in which the upgrade adds them.
const PreferenceColumn PREFERENCE_COLUMNS[PREFERENCE_COLUMN_COUNT] = {
    withRule(integer("debug_log", &P::debug_log, 0, 0), PrefRule::InitDebugLog),
    kept(integer("default_schedule_id", &P::default_schedule_id, 0, 0)),
    flag("schedule_only_when_minimized", &P::schedule_only_when_minimized, true, true),
    flag("catch_up_on_missed_schedules", &P::catch_up_on_missed_schedules, true, true, 14, I1),
    text("blog_css", &P::blog_css),
    flag("autostart", &P::autostart, true, true),
    flag("notify_popup", &P::notify_popup, true, true),
    flag("notify_animate", &P::notify_animate, true, true),
    flag("notify_sound", &P::notify_sound, true, true),
    flag("scroll_to_first_change", &P::scroll_to_first_change, true, false),
    flag("show_drop_target", &P::show_drop_target, true, true),
    ranged("dl_max_concurrent", &P::dl_max_concurrent, 5, 1, 10),
    ranged("dl_read_timeout", &P::dl_read_timeout, 10, 10, 60),
    ranged("dl_total_timeout", &P::dl_total_timeout, 30, 5, 120),
    integer("mark_as_read_delay", &P::mark_as_read_delay, 3, 3),
    integer("delay_min_after_startup", &P::delay_min_after_startup, 5, 5),
    list("pos_main_form", PrefKind::PosMainForm),
    list("pos_drop_target_form", PrefKind::PosDropTargetForm),
    list("site_list_columns", PrefKind::SiteListColumns),
    list("site_list_order", PrefKind::SiteListOrder, 23, T),
    withRule(integer("site_list_layout", &P::site_list_layout, 0, 0), PrefRule::Discard, true),
    flag("view_internal_browser", &P::view_internal_browser, true, true),
    flag("update_scheduling_timestamps_on_manual_check", &P::update_scheduling_timestamps_on_manual_check, true,
         true),
    flag("enable_online_check", &P::enable_online_check, true, true),
    text("extra1", &P::extra1),
    text("extra2", &P::extra2),
    integer("extra3", &P::extra3, 0, 0),
    integer("extra4", &P::extra4, 0, 0),
    integer("extra5", &P::extra5, 0, 0),
    flag("minimize_on_close", &P::minimize_on_close, true, true, 1, I1),
    flag("show_splash_screen", &P::show_splash_screen, true, true, 2, I1),
    flag("download_new_sites_immediately", &P::download_new_sites_immediately, true, true, 15, I1),
    text("proxy_username", &P::proxy_username, "", "", 3, T),
    text("proxy_password", &P::proxy_password, "", "", 4, T),
    text("custom_proxy_host", &P::custom_proxy_host, "", "", 12, T),
    integer("custom_proxy_port", &P::custom_proxy_port, 0, 0, 13, I0),
    text("notify_custom_sound_file", &P::notify_custom_sound_file, "", "", 5, T),
    flag("ignore_javascript_errors", &P::ignore_javascript_errors, true, true, 6, I1),
    integer("sort_column", &P::sort_column, 3, 0, 7, "INTEGER DEFAULT 2"),
    flag("sort_ascending", &P::sort_ascending, true, true, 8, I1),
    withRule(text("ignore_javascript_keywords", &P::ignore_javascript_keywords, DEFAULT_JAVASCRIPT_KEYWORDS, "", 9,
                  T),
             PrefRule::Keywords, true),
    text("import_last_hw_export_folder", &P::import_last_hw_export_folder, "", "", 10, T),
    text("import_last_bookmarks_folder", &P::import_last_bookmarks_folder, "", "", 10, T),
    text("import_last_csv_folder", &P::import_last_csv_folder, "", "", 10, T),
    integer("import_schedule_id", &P::import_schedule_id, -1, -1, 10, "INTEGER"),
    text("import_group", &P::import_group, "Imported Sites", "", 10, T),
    flag("import_update_group", &P::import_update_group, true, true, 10, I1),
    flag("import_update_schedule", &P::import_update_schedule, true, true, 10, I1),
    flag("import_update_notes", &P::import_update_notes, true, true, 10, I1),
    flag("import_update_change_settings", &P::import_update_change_settings, true, true, 10, I1),
    flag("import_update_match_strings", &P::import_update_match_strings, true, true, 10, I1),
    flag("import_update_advanced_settings", &P::import_update_advanced_settings, true, true, 10, I1),
    text("export_last_export_folder", &P::export_last_export_folder, "", "", 10, T),
    integer("blog_css_id", &P::blog_css_id, 0, 0, 10, I0),
    flag("search_in_url", &P::search_in_url, true, true, 11, I1),
    flag("search_in_name", &P::search_in_name, true, true, 11, I1),
    flag("search_in_notes", &P::search_in_notes, true, true, 11, I1),
    flag("search_case_sensitive", &P::search_case_sensitive, false, false, 11, I0),
    text("smtp_server", &P::smtp_server, "", "", 16, T),
    integer("smtp_port", &P::smtp_port, 25, 25, 16, "INTEGER DEFAULT 25"),
    flag("smtp_ehlo", &P::smtp_ehlo, true, true, 21, I1),
    integer("smtp_timeout", &P::smtp_timeout, 30, 0, 21, "INTEGER DEFAULT 30"),
    flag("smtp_ssl", &P::smtp_ssl, false, false, 16, I0),
    flag("smtp_authentication", &P::smtp_authentication, false, false, 16, I0),
    flag("smtp_spa", &P::smtp_spa, false, false, 21, I0),
    text("smtp_username", &P::smtp_username, "", "", 16, T),
    text("smtp_password", &P::smtp_password, "", "", 16, T),
    flag("pop_before_smtp", &P::pop_before_smtp, false, false, 16, I0),
    text("pop3_server", &P::pop3_server, "", "", 16, T),
    integer("pop3_port", &P::pop3_port, 110, 110, 16, "INTEGER DEFAULT 110"),
    integer("pop3_timeout", &P::pop3_timeout, 30, 0, 21, "INTEGER DEFAULT 30"),
    flag("pop3_ssl", &P::pop3_ssl, false, false, 16, I0),
    flag("pop3_spa", &P::pop3_spa, false, false, 21, I0),
    text("pop3_username", &P::pop3_username, "", "", 16, T),
    text("pop3_password", &P::pop3_password, "", "", 16, T),
    integer("max_emails_in_queue", &P::max_emails_in_queue, 100, 100, 17, "INTEGER DEFAULT 100"),
    integer("max_emails_per_hour", &P::max_emails_per_hour, 50, 50, 17, "INTEGER DEFAULT 50"),
    integer("max_emails_before_logging_off", &P::max_emails_before_logging_off, 20, 20, 17, "INTEGER DEFAULT 20"),
    integer("smtp_reconnect_delay", &P::smtp_reconnect_delay, 5, 5, 17, "INTEGER DEFAULT 5"),
    integer("smtp_max_session_time", &P::smtp_max_session_time, 20, 20, 19, "INTEGER DEFAULT 20"),
    integer("email_delay_before_retrying_after_error", &P::email_delay_before_retrying_after_error, 30, 30, 22,
            "INTEGER DEFAULT 30"),
    integer("max_number_of_email_send_errors", &P::max_number_of_email_send_errors, 0, 0, 22, "INTEGER DEFAULT 3"),
    integer("email_send_delay_after_startup", &P::email_send_delay_after_startup, 1, 1, 22, I1),
    flag("mark_site_as_read_after_email_sent", &P::mark_site_as_read_after_email_sent, true, true, 17, I1),
    text("email_to_address", &P::email_to_address, "", "", 17, T),
    text("email_to_name", &P::email_to_name, "", "", 17, T),
    text("email_from_address", &P::email_from_address, "", "", 17, T),
    text("email_from_name", &P::email_from_name, "", "", 17, T),
    encoded("email_subject", &P::email_subject, DEFAULT_EMAIL_SUBJECT, 17, PrefRule::DefaultWhenEmpty),
    encoded("email_custom_body", &P::email_custom_body, DEFAULT_EMAIL_BODY, 20, PrefRule::DefaultWhenEmpty),
    integer("email_content_type", &P::email_content_type, 0, 0, 17, I0),
    flag("email_attach_old_version", &P::email_attach_old_version, false, false, 17, I0),
    flag("email_attach_new_version", &P::email_attach_new_version, false, false, 17, I0),
    flag("email_attach_new_version_with_changes", &P::email_attach_new_version_with_changes, false, false, 18, I0),
    withRule(text("downloader_user_agent", &P::downloader_user_agent, DEFAULT_USER_AGENT, DEFAULT_USER_AGENT, 24, T),
             PrefRule::UserAgent),
    text("downloader_referrer", &P::downloader_referrer, DEFAULT_REFERRER, DEFAULT_REFERRER, 24, T),
    encoded("save_folder", &P::save_folder, "", 25),
    encoded("save_changes_filename", &P::save_changes_filename, "", 25),
    encoded("save_errors_filename", &P::save_errors_filename, "", 25),
    flag("save_mark_site_as_read_after_save", &P::save_mark_site_as_read_after_save, false, false, 25, I0),
    text("default_site_group", &P::default_site_group, "", "", 26, T),
    flag("default_site_use_last_group_when_adding", &P::default_site_use_last_group_when_adding, false, true, 26,
         I1),
    flag("default_site_notify_on_error", &P::default_site_notify_on_error, false, true, 26, I1),
    flag("default_site_notify_on_removed_text_only", &P::default_site_notify_on_removed_text_only, false, false, 26,
         I0),
    flag("default_site_show_removed_text", &P::default_site_show_removed_text, false, false, 26, I0),
    flag("default_site_enabled", &P::default_site_enabled, false, true, 26, I1),
    flag("default_site_send_email", &P::default_site_send_email, false, false, 26, I0),
    flag("default_site_save_to_disk", &P::default_site_save_to_disk, false, false, 26, I0),
    integer("default_site_popups_allowed", &P::default_site_popups_allowed, 0, 0, 26, I0),
    flag("default_site_remove_javascript_all", &P::default_site_remove_javascript_all, false, false, 26, I0),
    flag("default_site_remove_javascript_by_keyword", &P::default_site_remove_javascript_by_keyword, false, true, 26,
         I1),
    encoded("follow_links_page_types", &P::follow_links_page_types, "", 27, PrefRule::PageTypes),
    flag("minimize_to_tray", &P::minimize_to_tray, false, false, 28, I0),
};

// Position 45 is import_group, so the four import columns follow it within group 10, ahead of
// import_update_group. The position must belong to a column of the same group, otherwise
// preferenceUpgradeGroup never reaches it and leaves the column out. Group 29 consists of the last
// two entries alone, hence their -1.
const SchemaOnlyPreferenceColumn SCHEMA_ONLY_PREFERENCE_COLUMNS[6] = {
    {"import_notify_on_error", 10, 45, I1},
    {"import_notify_on_removed_text_only", 10, 45, I0},
    {"import_show_removed_text", 10, 45, I0},
    {"import_include_in_checks", 10, 45, I1},
    {"default_site_ignore_individual_changes_wordcount", 29, -1, I1},
    {"default_site_ignore_entire_changes_wordcount", 29, -1, I1},
};

namespace {

// The save names smtp_timeout before smtp_ehlo; every other column keeps its load position.
int saveParameterOf(int position)
{
    // These are the indexes of smtp_ehlo and smtp_timeout in PREFERENCE_COLUMNS, counted from 0.
    // They must stay neighbours and be updated when a row is added or removed before them, or the
    // swap hits two other columns.
    static const int ehlo = 60, timeout = 61;
    // Positions count from 0 and parameters from 1. So smtp_ehlo at 60 gets parameter 62 and
    // smtp_timeout at 61 gets parameter 61, while smtp_port at 59 keeps 60 and smtp_ssl at 62
    // keeps 63.
    if (position == ehlo)
        return timeout + 1;
    if (position == timeout)
        return ehlo + 1;
    return position + 1;
}

} // namespace

const PreferenceColumn* const* preferenceColumnsInSaveOrder()
{
    // Built once, on the first call; the language makes that initialisation safe when several
    // threads arrive together. The vector is not changed afterwards, so the returned pointer stays
    // valid between calls and the caller must not free it.
    static const auto order = [] {
        // Starts as 113 null pointers. Each slot gets filled because saveParameterOf gives every
        // position a different parameter from 1 to 113; if two positions shared one, a null would
        // remain and preferencesUpdateSql would dereference it.
        std::vector<const PreferenceColumn*> v(PREFERENCE_COLUMN_COUNT);
        for (int i = 0; i < PREFERENCE_COLUMN_COUNT; ++i)
            v[saveParameterOf(i) - 1] = &PREFERENCE_COLUMNS[i];
        return v;
    }();
    return order.data();
}

// Result column i belongs to PREFERENCE_COLUMNS[i], so a reader can walk the table and the row
// with the same index. The names go into the text unquoted, which works because they are fixed
// plain identifiers from the table.
std::string preferencesSelectSql()
{
    std::string sql = "SELECT ";
    for (int i = 0; i < PREFERENCE_COLUMN_COUNT; ++i) {
        if (i)
            sql += ',';
        sql += PREFERENCE_COLUMNS[i].name;
    }
    return sql + " FROM preferences WHERE id=1";
}

// Parameter n must be bound from element n-1 of preferenceColumnsInSaveOrder, not from the load
// table: the text runs "smtp_port=?,smtp_timeout=?,smtp_ehlo=?" for parameters 60 to 62. The
// statement only updates, so without a row of id 1 it changes nothing.
std::string preferencesUpdateSql()
{
    const PreferenceColumn* const* order = preferenceColumnsInSaveOrder();
    std::string sql = "UPDATE preferences SET ";
    for (int i = 0; i < PREFERENCE_COLUMN_COUNT; ++i) {
        if (i)
            sql += ',';
        sql += order[i]->name;
        sql += "=?";
    }
    return sql + " WHERE id=1;";
}

// Group 0 must not be asked for: base columns have a null type text, which cannot be made into a
// std::string. A number above the last group simply gives an empty list.
std::vector<PreferenceUpgradeColumn> preferenceUpgradeGroup(int group)
{
    std::vector<PreferenceUpgradeColumn> columns;
    // Called once for each load column of the group and once with -1, so a schema-only column is
    // added at its own place and not a second time.
    auto addSchemaOnly = [&](int after) {
        for (const SchemaOnlyPreferenceColumn& s : SCHEMA_ONLY_PREFERENCE_COLUMNS)
            if (s.upgradeGroup == group && s.afterLoadPosition == after)
                columns.push_back({s.name, s.upgradeType});
    };
    for (int i = 0; i < PREFERENCE_COLUMN_COUNT; ++i) {
        const PreferenceColumn& c = PREFERENCE_COLUMNS[i];
        if (c.upgradeGroup != group)
            continue;
        columns.push_back({c.name, c.upgradeType});
        addSchemaOnly(i);
    }
    // For group 29 the loop above finds nothing, and this call alone supplies its two columns. It
    // has to come last, since -1 stands for the end of the group.
    addSchemaOnly(-1);
    return columns;
}

// Makes the table only, not the row of id 1 that the SELECT and the UPDATE address.
std::string preferencesCreateSql()
{
    std::string sql = "CREATE TABLE preferences (id INTEGER PRIMARY KEY NOT NULL";
    auto add = [&](const std::string& name, const std::string& type) { sql += ", " + name + " " + type; };
    for (int i = 0; i < PREFERENCE_COLUMN_COUNT; ++i) {
        const PreferenceColumn& c = PREFERENCE_COLUMNS[i];
        // An upgrade type text takes precedence, so a new table has the same column types and
        // defaults as an upgraded one. Base columns have no such text and get a bare type by kind:
        // whole numbers and flags become INTEGER, while the position and list kinds are stored as
        // TEXT.
        if (c.upgradeType)
            add(c.name, c.upgradeType);
        else if (c.kind == PrefKind::Integer || c.kind == PrefKind::Flag)
            add(c.name, "INTEGER");
        else
            add(c.name, "TEXT");
    }
    // These go at the end here, whereas an upgrade adds the import ones in the middle of group 10.
    // The differing column order does no harm to the SELECT and the UPDATE, as both name their
    // columns.
    for (const SchemaOnlyPreferenceColumn& s : SCHEMA_ONLY_PREFERENCE_COLUMNS)
        add(s.name, s.upgradeType);
    return sql + ")";
}
