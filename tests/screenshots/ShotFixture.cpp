/*
 * Builds a small data set on disk and hands out a Configuration loaded from it. The constructor
 * drives the work: writeDataFile() stores schedules and sites through one Configuration,
 * writeSideFiles() adds the extra files, and a second Configuration then opens the same data file
 * and reads it back. What callers get has therefore been through the store once, and is not the
 * set of objects used for filling. A failing step leaves its reason in m_error and ends the build,
 * and m_config is assigned last, so it is either complete or null.
 */
#include "ShotFixture.h"

#include <fstream>
#include <vector>

#include "app/control/CrashReport.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Schedule.h"
#include "app/store/TemplateDataFile.h"
#include "app/store/TrackedSite.h"

namespace {

// Fixed times (UTC) so that the statistics look the same on every run.
constexpr int64_t CREATED = 1764547200;      // 2025-12-01 00:00
constexpr int64_t LAST_CHECK = 1765540800;   // 2025-12-12 12:00
constexpr int64_t LAST_UPDATE = 1765459800;  // 2025-12-11 13:30
constexpr int64_t LAST_VIEW = 1765465200;    // 2025-12-11 15:00

// One line of the site table. When sharedSchedule is not 0, the row's own type, hours and minutes
// are still copied to the site, which is why such rows keep them at 0.
struct FixtureSite {
    const char* name;
    const char* url;
    const char* group;
    int sharedSchedule; // index into the schedules (1-based), 0: its own schedule
    int type, hours, minutes;
    const char* notes;
};

// The sharedSchedule numbers follow the order of the list that schedules() returns: "Bike parts
// sale" has 2 and so gets "Every two hours". Reordering that list silently moves sites to other
// schedules.
const FixtureSite SITES[] = {
    {"Harbour Town local news", ShotFixture::showcaseUrl(), "News", 1, 0, 0, 0,
     "Ferry times change here first.\r\nThe comment counter changes on every visit: ignored below."},
    {"Weather station north", "https://weather.example.org/stations/north", "News", 0, 1, 0, 15, ""},
    {"Bike parts sale", "https://shop.example.com/sale/bike-parts", "Shopping", 2, 0, 0, 0,
     "Looking for a 28\" rear wheel."},
    {"Second-hand books", "https://books.example.net/new-arrivals", "Shopping", 0, 2, 18, 0, ""},
    {"Library opening hours", "https://library.example.net/hours", "Work", 0, 3, 7, 45, ""},
    {"Project tracker", "https://tracker.example.com/project/42/changes", "Work\\Projects", 3, 0, 0, 0,
     "Release notes of the build tools."},
};

// Overwrites fields of a site that already has its defaults and table values, so it has to run
// after those and before the insert. The view time lies between the last update and the last
// check, in the same order as the constants above.
void dressShowcase(TrackedSite& site)
{
    site.must_not_match = {{"\\d+ comments?", "Comment counter"}, {"Updated \\d\\d:\\d\\d", "Time stamp"}};
    site.must_match = {{"(?i)ferry|harbour", "Ferry and harbour news only"}};
    site.ignore_individual_changes_wordcount = 2;
    site.ignore_entire_changes_wordcount = 3;
    site.notify_by_email = true;
    site.email_custom_options = true;
    site.email_to_address = "alex@example.net";
    site.email_to_name = "Alex";
    site.email_from_address = "harrowick@example.net";
    site.email_from_name = "Harrowick";
    site.email_subject = "Harbour news has changed";
    site.email_attach_new_version_with_changes = true;
    site.save_to_disk = true;
    site.save_custom_options = true;
    site.save_folder = "/home/alex/Documents/Harbour";
    site.save_changes_filename = "harbour-changes.html";
    site.save_errors_filename = "harbour-errors.txt";
    site.auth_http_username = "alex";
    site.auth_http_password = "not-a-real-password";
    site.follow_links = 2;
    site.follow_links_max_depth = 2;
    site.follow_links_whitelist = std::vector<std::string>{"*/local/*", "*/ferry/*"};
    site.follow_links_blacklist = std::vector<std::string>{"*/print/*", "*?share=*"};
    site.forced_encoding = "utf-8";
    site.remove_javascript_by_keyword = true;
    site.show_removed_text = true;
    site.error_alert = true;
    site.num_checks = 184;
    site.num_views = 37;
    site.num_updates = 29;
    site.time_last_checked_local = LAST_CHECK;
    site.time_last_updated_local = LAST_UPDATE;
    site.time_last_viewed_local = LAST_VIEW;
}

// The position in this list is what SITES refers to, and the name "Every two hours" is looked up
// again by the constructor for the default schedule. Renaming that entry here alone makes the
// lookup miss it.
std::vector<Schedule> schedules()
{
    std::vector<Schedule> list(3);
    list[0].name = "Weekday mornings";
    list[0].type = 2;
    list[0].hours = 8;
    list[0].minutes = 30;
    list[1].name = "Every two hours";
    list[1].type = 0;
    list[1].minutes = 120;
    list[2].name = "Monthly on the 1st";
    list[2].type = 4;
    list[2].day_of_month = 0;
    list[2].hours = 9;
    list[2].minutes = 0;
    return list;
}

// Binary mode keeps the "\r\n" of the text as written on every platform. The flush comes before
// the result is read, so a write error that shows up only when the buffer is emptied still gives
// false; a file that could not be opened gives false too.
bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

} // namespace

ShotFixture::ShotFixture(const std::string& folder) : m_folder(folder)
{
    const std::string data = folder + "/hrwick.dat";
    if (!writeDataFile(data) || !writeSideFiles())
        return;
    // Held in a local until everything has worked: an early return below destroys it and leaves
    // m_config null.
    auto config = std::make_unique<Configuration>(StoreFolders{folder + "/", folder + "/"});
    config->dataFilePath = data;
    config->db = std::make_unique<CppSQLite3DB>();
    config->db->open(data.c_str());
    {
        // The inner block limits the lock to reading the preferences; it is released before
        // loadSites() runs, and also on the early return.
        DbLockGuard lock(*config, __FILE__, __LINE__);
        if (!config->DB_loadPreferences()) {
            m_error = "the preferences of " + data + " cannot be read";
            return;
        }
    }
    if (!config->loadSites()) {
        m_error = "the sites of " + data + " cannot be loaded";
        return;
    }
    // A mail server and addresses, so that the mail pages show what a set-up program holds.
    Preferences& pref = config->Pref;
    pref.smtp_server = "mail.example.net";
    pref.smtp_authentication = true;
    pref.smtp_username = "alex";
    pref.email_to_address = "alex@example.net";
    pref.email_to_name = "Alex";
    pref.email_from_address = "harrowick@example.net";
    pref.email_from_name = "Harrowick";
    // A default shared schedule, as a set-up program has one: Setup's "Default schedule" and the
    // import's schedule box show it instead of staying blank.
    for (const Schedule* schedule = config->scheduleList; schedule; schedule = schedule->next)
        if (schedule->name == "Every two hours" && !schedule->deleted)
            pref.default_schedule_id = schedule->id;
    // An id of 0 stands for no default schedule, as it does for a site in writeDataFile().
    if (pref.default_schedule_id == 0) {
        m_error = "the default schedule is missing from " + data;
        return;
    }
    {
        DbLockGuard lock(*config, __FILE__, __LINE__);
        if (!config->DB_savePreferences()) {
            m_error = "the preferences cannot be stored";
            return;
        }
    }
    config->publishPreferences();
    m_config = std::move(config);
}

// Defined here and not in the header, because destroying the unique_ptr needs the complete
// Configuration type, which the header only declares.
ShotFixture::~ShotFixture() = default;

// Uses a Configuration of its own that is gone when the function returns, so the constructor
// starts its load with a new one. The lock is declared after the writer and is therefore released
// before the writer is destroyed; until then it covers every insert.
bool ShotFixture::writeDataFile(const std::string& path)
{
    if (!writeTemplateDataFile(path, &m_error))
        return false;
    Configuration writer(StoreFolders{m_folder + "/", m_folder + "/"});
    writer.dataFilePath = path;
    writer.db = std::make_unique<CppSQLite3DB>();
    writer.db->open(path.c_str());
    DbLockGuard lock(writer, __FILE__, __LINE__);
    if (!writer.DB_loadPreferences()) {
        m_error = "the template preferences cannot be read";
        return false;
    }
    std::vector<Schedule> shared = schedules();
    // Taken by reference, since the ids that the sites need below are read from this same list
    // after the inserts.
    for (Schedule& schedule : shared)
        if (!writer.DB_insertScheduleInTransaction(&schedule)) {
            m_error = "schedule '" + schedule.name + "' cannot be stored";
            return false;
        }
    for (const FixtureSite& row : SITES) {
        TrackedSite site;
        // Defaults come first, so that the table values below replace them and not the other way
        // round.
        writer.setNewSiteDefaults(&site);
        site.name = row.name;
        site.url = row.url;
        site.site_group = row.group;
        site.notes = row.notes;
        // The table counts from 1 and the vector from 0: 3 for "Project tracker" reads shared[2],
        // "Monthly on the 1st", while 0 stays 0 and leaves the site on its own schedule.
        site.default_schedule_id = row.sharedSchedule ? shared[row.sharedSchedule - 1].id : 0;
        site.schedule_type = row.type;
        site.schedule_hours = row.hours;
        site.schedule_minutes = row.minutes;
        site.enabled = true; // every site takes part in the checks
        site.time_created = CREATED;
        site.time_last_checked_local = LAST_CHECK;
        // Made a std::string so that the text is compared; two const char pointers would compare
        // addresses.
        if (std::string(row.url) == showcaseUrl())
            dressShowcase(site);
        if (!writer.DB_insertSite(&site)) {
            m_error = std::string("site '") + row.name + "' cannot be stored";
            return false;
        }
    }
    return true;
}

bool ShotFixture::writeSideFiles()
{
    // The second data line repeats the showcase address, so the import list holds one site that is
    // already in the data file, and the last line has an empty notes field. The crash report is
    // written only when the text file succeeded.
    const bool ok =
        writeText(textFile(), "Name;Address;Notes\r\n"
                              "Sailing club results;https://sailing.example.org/results;Summer series\r\n"
                              "Harbour Town local news;https://news.harbour.example/local/;Already tracked\r\n"
                              "Tide tables;https://tides.example.org/harbour-town;\r\n") &&
        writeExceptionReport(crashFile(), "std::length_error", "basic_string::_M_create", LAST_CHECK);
    if (!ok)
        m_error = "the side files cannot be written in " + m_folder;
    return ok;
}
