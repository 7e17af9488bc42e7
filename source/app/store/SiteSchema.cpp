/*
 * Builds the CREATE statements from two constant tables: the column names in row order and the
 * typed columns that upgrades add. For `site`, each name is first looked up among the upgrade
 * columns, so that a new table declares such a column with the type and default listed for an
 * upgrade. A name not found there is TEXT or INTEGER by a short list of text columns. The other
 * three tables are fixed strings. The statements end without a semicolon, which
 * writeTemplateDataFile() adds.
 */
#include "app/store/SiteSchema.h"

#include <cstring>

// Change this list and SITE_COLUMN_COUNT together. A longer list does not compile, but a shorter
// one leaves null pointers at its end, and the strcmp() in upgradeTypeOf() must not get one.
const char* const SITE_COLUMN_NAMES[SITE_COLUMN_COUNT] = {
    "id", "name", "url", "site_group", "unread", "schedule_type", "schedule_hours", "schedule_minutes",
    "schedule_day_of_week", "schedule_day_of_month", "notes", "time_last_checked_local", "time_last_updated_local",
    "time_last_viewed_local", "must_match", "must_not_match", "time_created", "time_last_checked_schedule",
    "auth_url", "auth_http_username", "auth_http_password", "auth_http_post_data", "enabled", "num_checks",
    "num_views", "num_updates", "default_schedule_id", "forced_encoding", "error_alert", "error_message",
    "error_status", "extra1", "url_post_data", "popups_allowed", "show_removed_text", "text_removed_not_tracked",
    "last_downloaded_hash", "removed_text_only_alert", "followup", "remove_javascript_all",
    "remove_javascript_by_keyword", "notify_by_email", "email_custom_options", "email_to_address", "email_to_name",
    "email_from_address", "email_from_name", "email_subject", "email_custom_body", "email_content_type",
    "email_attach_old_version", "email_attach_new_version", "email_attach_new_version_with_changes",
    "email_mark_site_as_read_after_email_sent", "save_to_disk", "save_custom_options", "save_folder",
    "save_changes_filename", "save_errors_filename", "save_mark_site_as_read_after_save", "follow_links",
    "follow_links_max_depth", "follow_links_curr_depth", "follow_links_blacklist", "follow_links_whitelist",
    "follow_links_use_parent_settings", "links", "notify_on_new_link", "notify_on_removed_link", "parent_id",
    "ignore_individual_changes_wordcount", "ignore_entire_changes_wordcount",
};

namespace {
// The default decides what SQLite shows in rows that exist when the column is added: 0 or 1 for
// the integers, NULL for a text, which has no default here.
const char* const T = "TEXT";
const char* const I0 = "INTEGER DEFAULT 0";
const char* const I1 = "INTEGER DEFAULT 1";
} // namespace

// Rows of one group stay together, with the probe first. `previous_viewed` is not in
// SITE_COLUMN_NAMES, so siteCreateSql() never looks it up and names it in its closing text
// instead.
const SiteUpgradeColumn SITE_UPGRADE_COLUMNS[SITE_UPGRADE_COLUMN_COUNT] = {
    {1, "previous_viewed", "BLOB"},
    {2, "show_removed_text", I0},
    {3, "text_removed_not_tracked", I0},
    {4, "last_downloaded_hash", T},
    {5, "removed_text_only_alert", I0},
    {6, "followup", I0},
    {7, "remove_javascript_all", I0},
    {8, "remove_javascript_by_keyword", I1},
    {9, "notify_by_email", I0},
    {9, "email_custom_options", I0},
    {9, "email_to_address", T},
    {9, "email_to_name", T},
    {9, "email_from_address", T},
    {9, "email_from_name", T},
    {9, "email_subject", T},
    {9, "email_content_type", I0},
    {9, "email_attach_old_version", I0},
    {9, "email_attach_new_version", I0},
    {10, "email_attach_new_version_with_changes", I0},
    {11, "email_custom_body", T},
    {12, "email_mark_site_as_read_after_email_sent", I1},
    {13, "save_to_disk", I0},
    {13, "save_custom_options", I0},
    {13, "save_folder", T},
    {13, "save_changes_filename", T},
    {13, "save_errors_filename", T},
    {13, "save_mark_site_as_read_after_save", I0},
    {14, "follow_links", I0},
    {14, "follow_links_max_depth", I0},
    {14, "follow_links_curr_depth", I0},
    {14, "follow_links_use_parent_settings", I0},
    {14, "follow_links_blacklist", T},
    {14, "follow_links_whitelist", T},
    {14, "links", T},
    {14, "notify_on_new_link", I0},
    {14, "notify_on_removed_link", I0},
    {14, "parent_id", I0},
    {15, "ignore_individual_changes_wordcount", I1},
    {15, "ignore_entire_changes_wordcount", I1},
};

namespace {

// Asked only about names that upgradeTypeOf() does not know, so it answers false for
// `email_subject`, whose TEXT comes from there. A new text column missing from both lists would
// become INTEGER, and SQLite would then turn a stored "007" into the number 7.
bool isTextColumn(const char* name)
{
    static const char* const texts[] = {"name", "url", "site_group", "notes", "must_match", "must_not_match",
                                        "auth_url", "auth_http_username", "auth_http_password",
                                        "auth_http_post_data", "forced_encoding", "error_message", "extra1",
                                        "url_post_data"};
    for (const char* t : texts)
        if (strcmp(t, name) == 0)
            return true;
    return false;
}

// Null means that no upgrade group adds the column; the caller then picks the type.
const char* upgradeTypeOf(const char* name)
{
    for (const SiteUpgradeColumn& c : SITE_UPGRADE_COLUMNS)
        if (strcmp(c.name, name) == 0)
            return c.type;
    return nullptr;
}

} // namespace

std::string siteCreateSql()
{
    std::string sql = "CREATE TABLE site (id INTEGER PRIMARY KEY NOT NULL";
    // Starts at 1 because `id` is already in the opening text with its key clause.
    for (int i = 1; i < SITE_COLUMN_COUNT; ++i) {
        const char* name = SITE_COLUMN_NAMES[i];
        const char* type = upgradeTypeOf(name);
        // For example, `notify_on_new_link` has its type by now, "INTEGER DEFAULT 0"; `url` gets
        // TEXT and `unread` gets INTEGER.
        if (!type)
            type = isTextColumn(name) ? "TEXT" : "INTEGER";
        sql += std::string(", ") + name + " " + type;
    }
    // None of these four is in SITE_COLUMN_NAMES; a name added there too would appear twice, and
    // SQLite refuses such a table.
    return sql + ", last_diff BLOB, last_downloaded BLOB, last_viewed BLOB, previous_viewed BLOB)";
}

std::string scheduleCreateSql()
{
    return "CREATE TABLE schedule (id INTEGER PRIMARY KEY NOT NULL, name TEXT, type INTEGER, hours INTEGER, "
           "minutes INTEGER, day_of_week INTEGER, day_of_month INTEGER, enabled INTEGER)";
}

std::string sitePagesCreateSql()
{
    return "CREATE TABLE site_pages (id INTEGER PRIMARY KEY NOT NULL, last_diff BLOB, last_downloaded BLOB, "
           "last_viewed BLOB, previous_viewed BLOB)";
}

// No column refers to a site: a queued mail carries its own addresses, body and attachments.
std::string emailQueueCreateSql()
{
    return "CREATE TABLE email_queue (id INTEGER PRIMARY KEY NOT NULL, to_email TEXT, to_name TEXT, "
           "from_email TEXT, from_name TEXT, subject TEXT, body BLOB, content_type INTEGER, "
           "attach_old_version BLOB, attach_new_version BLOB, attach_new_version_with_changes BLOB, charset TEXT)";
}
