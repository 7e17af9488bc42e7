/*
 * Builds the data file a benchmark run starts from and counts rows in it afterwards. The generator
 * opens a Configuration of its own, stores the preferences, one schedule and then the sites
 * between a begin and an end call, all under the data file's lock. The counting functions work on
 * the running program's Configuration instead, so they show what a command really stored.
 */
#include "CommandData.h"

#include <cstdio>
#include <cstdlib>

#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/CppSQLite3Statement.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

// Of ten sites in a row, three go to Big A, two to Big B and five to the small groups. The formula
// numbers those five on without gaps: site 27 gives (2*5 + 7 - 5) % 48 = 12, "Topic 12"; site 95
// gives 45, "Topic 13\Section 1\Detail".
std::string benchGroupOf(int i)
{
    const int tenth = i % 10;
    if (tenth < 3)
        return "Shop\\Big A";
    if (tenth < 5)
        return "Shop\\Big B";
    const int k = ((i / 10) * 5 + tenth - 5) % 48;
    char name[64];
    if (k < 16)
        std::snprintf(name, sizeof name, "Topic %02d", k);
    else if (k < 32)
        std::snprintf(name, sizeof name, "Topic %02d\\Section 1", k - 16);
    else
        std::snprintf(name, sizeof name, "Topic %02d\\Section 1\\Detail", k - 32);
    return name;
}

bool generateBenchData(const StoreFolders& folders, int sites, int port, SiteMarks marks)
{
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    DbLockGuard lock(config, __FILE__, __LINE__);
    config.Pref.extra3 = 1; // an established installation: no welcome page
    Schedule every3Hours;
    every3Hours.name = "Every 3 hours";
    every3Hours.type = 0;
    every3Hours.minutes = 180;
    if (!config.DB_savePreferences() || !config.DB_insertSchedule(&every3Hours) || !config.DB_updateSitesBegin())
        return false;
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/site-";
    bool ok = true;
    for (int i = 0; i < sites && ok; ++i) {
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        site.name = "Site " + std::to_string(i);
        site.url = base + std::to_string(i) + ".html";
        site.site_group = benchGroupOf(i);
        site.unread = marks.unread == SiteMarks::AllUnread || (marks.unread == SiteMarks::SomeUnread && i % 7 == 0);
        site.followup = marks.followUp;
        site.time_last_checked_local = 1700000000 + i;
        ok = config.DB_insertMultipleSites(&site);
    }
    // The end call stands first so that it also runs after a failed insert, and is told of the
    // failure through `ok`.
    return config.DB_updateSitesEnd(ok) && ok;
}

namespace {

// A template so that text and numbers are each bound as their own type.
template <typename Value>
int count(Configuration& config, const char* column, const Value& value)
{
    DbLockGuard lock(config, __FILE__, __LINE__);
    try {
        // The column is one of the benchmark's own names; the value is bound.
        CppSQLite3Statement statement =
            config.db->compileStatement(("SELECT count(*) FROM site WHERE " + std::string(column) + "=?;").c_str());
        statement.bind(1, value);
        CppSQLite3Query query = statement.execQuery();
        return query.eof() ? -1 : std::atoi(query.fieldValue(0));
    } catch (CppSQLite3Exception&) {
        return -1;
    }
}

} // namespace

int storedCount(Configuration& config, const char* column, const std::string& value)
{
    return count(config, column, value);
}

int storedCount(Configuration& config, const char* column, int value) { return count(config, column, value); }
