/*
 * Sets up a Configuration on a new SQLite file for each storage test and gives tests ways to add
 * sites and look at the file from outside. The constructor creates folders, connection, tables and
 * hooks in that order; addSite() then writes through the configuration, while scalar() and
 * reopen() read over connections of their own and so see only what was committed. The hooks point
 * back into the fixture, which must outlive every Configuration it hands out.
 */
#include "StoreFixture.h"

#include <sys/stat.h>

#include "app/store/CppSQLite3Query.h"

namespace sitestoretest {

// The site literals break in the middle of words and rely on the compiler joining them, so an edit
// must not add separators at the seams. The statements have no IF NOT EXISTS and fail on a file
// that already has the tables, so they run once, in the constructor.
std::string schemaSql()
{
    return
        "CREATE TABLE site (id INTEGER PRIMARY KEY NOT NULL, name TEXT, url TEXT, site_group TEXT, "
        "unread INTEGER, schedule_type INTEGER, schedule_hours INTEGER, schedule_minutes INTEGER, s"
        "chedule_day_of_week INTEGER, schedule_day_of_month INTEGER, notes TEXT, time_last_checked_"
        "local INTEGER, time_last_updated_local INTEGER, time_last_viewed_local INTEGER, must_match"
        " TEXT, must_not_match TEXT, time_created INTEGER, time_last_checked_schedule INTEGER, auth"
        "_url TEXT, auth_http_username TEXT, auth_http_password TEXT, auth_http_post_data TEXT, ena"
        "bled INTEGER, num_checks INTEGER, num_views INTEGER, num_updates INTEGER, default_schedule"
        "_id INTEGER, forced_encoding TEXT, error_alert INTEGER, error_message TEXT, error_status I"
        "NTEGER, extra1 TEXT, url_post_data TEXT, popups_allowed INTEGER, show_removed_text INTEGER"
        ", text_removed_not_tracked INTEGER, last_downloaded_hash TEXT, removed_text_only_alert INT"
        "EGER, followup INTEGER, remove_javascript_all INTEGER, remove_javascript_by_keyword INTEGE"
        "R, notify_by_email INTEGER, email_custom_options INTEGER, email_to_address TEXT, email_to_"
        "name TEXT, email_from_address TEXT, email_from_name TEXT, email_subject TEXT, email_custom"
        "_body TEXT, email_content_type INTEGER, email_attach_old_version INTEGER, email_attach_new"
        "_version INTEGER, email_attach_new_version_with_changes INTEGER, email_mark_site_as_read_a"
        "fter_email_sent INTEGER, save_to_disk INTEGER, save_custom_options INTEGER, save_folder TE"
        "XT, save_changes_filename TEXT, save_errors_filename TEXT, save_mark_site_as_read_after_sa"
        "ve INTEGER, follow_links INTEGER, follow_links_max_depth INTEGER, follow_links_curr_depth "
        "INTEGER, follow_links_blacklist TEXT, follow_links_whitelist TEXT, follow_links_use_parent"
        "_settings INTEGER, links TEXT, notify_on_new_link INTEGER, notify_on_removed_link INTEGER,"
        " parent_id INTEGER, ignore_individual_changes_wordcount INTEGER, ignore_entire_changes_wor"
        "dcount INTEGER);"
        "CREATE TABLE site_pages (id INTEGER PRIMARY KEY NOT NULL, last_diff BLOB, last_downloaded BLOB, "
        "last_viewed BLOB, previous_viewed BLOB);"
        "CREATE TABLE schedule (id INTEGER PRIMARY KEY NOT NULL, name TEXT, type INTEGER, hours INTEGER, "
        "minutes INTEGER, day_of_week INTEGER, day_of_month INTEGER, enabled INTEGER);"
        "CREATE TABLE email_queue (id INTEGER PRIMARY KEY NOT NULL, to_email TEXT, to_name TEXT, "
        "from_email TEXT, from_name TEXT, subject TEXT, body BLOB, charset TEXT, content_type INTEGER, "
        "attach_old_version BLOB, attach_new_version BLOB, attach_new_version_with_changes BLOB);";
}

StoreTest::StoreTest() : path(dir.file("Harrowick/hrwick.dat"))
{
    // The data file lies where the data-file search looks first: the per-user folder.
    mkdir(dir.file("Harrowick").c_str(), 0700);
    mkdir(dir.file("program").c_str(), 0700);
    config = std::make_unique<Configuration>(folders());
    config->dataFilePath = path;
    config->db = std::make_unique<CppSQLite3DB>();
    // SQLite creates the file but not its folder, which therefore has to exist by now.
    config->db->open(path.c_str());
    // With no waiting inside SQLite, a locked file is reported at once and the retry hook comes
    // into play.
    config->db->setBusyTimeout(0);
    config->db->execDML(schemaSql().c_str());
    // The pause hook only counts, so retries cost no time. The clock hook reads now at each call,
    // so a test can move time by assigning to it.
    config->setStoreHooks([this](int) { ++sleeps; }, [this] { reconnect(); }, [this] { return now; });
}

// The busy time-out belongs to a connection, so it has to be set again on the new one.
void StoreTest::reconnect()
{
    config->DB_Close();
    config->db = std::make_unique<CppSQLite3DB>();
    config->db->open(path.c_str());
    config->db->setBusyTimeout(0);
}

StoreTest::~StoreTest() = default;

StoreFolders StoreTest::folders() const
{
    return StoreFolders{dir.path() + "/", dir.path() + "/program/"};
}

std::unique_ptr<CppSQLite3DB> StoreTest::openSecond() const
{
    auto db = std::make_unique<CppSQLite3DB>();
    db->open(path.c_str());
    db->setBusyTimeout(0);
    return db;
}

std::unique_ptr<TrackedSite> StoreTest::newSite(const std::string& url, const std::string& group)
{
    auto site = std::make_unique<TrackedSite>();
    // Defaults go in first so that they can't overwrite the values set below.
    config->setNewSiteDefaults(site.get());
    site->url = url;
    site->name = "Site " + url;
    site->site_group = group;
    site->time_created = 1600000000;
    return site;
}

TrackedSite* StoreTest::addSite(const std::string& url, const std::string& group)
{
    auto site = newSite(url, group);
    if (!config->DB_insertSite(site.get())) {
        // ADD_FAILURE() records the failure and lets the function return a value, which a fatal
        // assertion can't do here. The unique_ptr still owns the record and frees it.
        ADD_FAILURE() << "insert of " << url << " failed";
        return nullptr;
    }
    // Ownership is given up only after the insert succeeded. New records go to the head, so adding
    // A and then B leaves B before A.
    TrackedSite* raw = site.release();
    raw->next = config->siteList;
    config->siteList = raw;
    return raw;
}

std::string StoreTest::scalar(const std::string& sql) const
{
    auto db = openSecond();
    // Declared after db, the query is destroyed before its connection closes.
    CppSQLite3Query query = db->execQuery(sql.c_str());
    if (query.eof())
        return std::string();
    // The text belongs to the query, so it is copied into the returned string before the query
    // goes away.
    const char* value = query.fieldValue(0);
    return value ? value : "";
}

std::unique_ptr<Configuration> StoreTest::reopen() const
{
    auto other = std::make_unique<Configuration>(folders());
    other->dataFilePath = path;
    other->db = std::make_unique<CppSQLite3DB>();
    other->db->open(path.c_str());
    // Pauses aren't counted in sleeps and reconnecting does nothing here, but the clock is shared
    // with the fixture.
    other->setStoreHooks([](int) {}, [] {}, [this] { return now; });
    return other;
}

} // namespace sitestoretest
