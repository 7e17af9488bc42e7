#pragma once
// Configuration: the one settings-and-storage object of the program. It owns the connection to
// the SQLite data file, the two locks that guard it and the URL map, the user settings `Pref`,
// and the in-memory site model (sites, schedules, groups) that the main window, the dialogs, the
// import and the check engine work on.
//
// Construction only puts the members into their empty start state; startUp() then gives the
// settings their start-up values, finds (or migrates, or copies) the data file, and opens it.
// main() builds the one instance through startConfiguration() before any window or thread exists.
//
// Threads: every use of `db` is bracketed by DB_LockDB/DB_UnlockDB (or a DbLockGuard) by the
// caller; the DB_ methods take no lock themselves, except the start-up steps loadPreferences and
// loadSites. urlToSiteId is used on the user-interface thread only, under URLs_Lock. The site
// model belongs to the user-interface thread and the main window's locks. Workers read settings
// through preferencesSnapshot(), never through Pref.

#include <cstdint>
#include <forward_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/store/Preferences.h"
#include "app/store/StoreFolders.h"

class CppSQLite3DB;
class CppSQLite3Exception;
class TrackedSite;
struct Schedule;
class Email;
class QueuedEmail;
class UpgradeNotice;
class LayoutSource;

// One table definition read from sqlite_master by the schema check.
struct DatabaseTable {
    std::string tbl_name;
    std::string sql;
};

// Orders texts without regard to ASCII letter case.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Sorted group paths, each ending in "\"; a path differing only in case from one present is not
// added again.
using GroupList = std::set<std::string, CaseInsensitiveLess>;

class Configuration {
public:
    // Member start states only: no file is touched, no box is shown.
    explicit Configuration(StoreFolders folders = StoreFolders::fromEnvironment());
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The start-up sequence: start-up values of Pref and the log-file paths, the data-file
    // search, the open. Returns 0 when the object is ready for loadPreferences(); otherwise the
    // non-zero exit status with which the process must end, after the failing step's box.
    int startUp();

    // ---- Connection and locks ----
    // Opens dataFilePath on a new connection. With showErrors a failure shows its warning and
    // returns false (the caller then ends the process); without, it fails silently.
    bool DB_Open(bool showErrors);
    // Closes and deletes the connection object, if any.
    void DB_Close();
    // Takes dbUpdateLock (recursive), waiting in 500 ms slices; records the holder. Always true.
    bool DB_LockDB(const char* file, int line);
    // Releases dbUpdateLock; a release by a thread that does not hold it is logged and ignored.
    bool DB_UnlockDB(const char* file, int line);
    bool URLs_Lock();
    bool URLs_Unlock();
    // "Config locks locked by...\n" and the holder of dbUpdateLock. Any thread.
    std::string dumpConfigLocks() const;
    // A consistent copy of the holder text ("No-one" while free). Any thread.
    std::string dbUpdateLockOwner() const;

    // ---- Data file and home link ----
    // The data file's full path, found anew on every call (renames, copies and boxes included);
    // empty when none can be found or made.
    std::string getDatabaseFile();
    std::string oldGetDatabaseFile();
    std::string getHomeLinkFile() const;
    // Sets homeURL to the home-site prefix, then takes homeURL and affiliateID from the first
    // "url=" line of hrwick-home.url. Returns a copy of homeURL.
    std::string readHomeLink();

    // ---- Schema check (start-up, caller holds dbUpdateLock) ----
    bool DB_loadDatabaseDefinition();
    void DB_upgradePreferencesTable(const DatabaseTable& table);
    void DB_upgradeSiteTable(const DatabaseTable& table);
    void DB_createSitePagesTable(const DatabaseTable* table);
    void DB_createEmailQueueTable(const DatabaseTable* table);
    bool DB_addColumn(const std::string& table, const std::string& column, const std::string& type);
    void showUpgradeProgress(bool open);
    // The notice the schema check shows; not owned; null shows nothing.
    void setUpgradeNotice(UpgradeNotice* notice) { m_upgradeNotice = notice; }

    // ---- Preferences ----
    // Start-up step: schema check and preferences load under dbUpdateLock, then the home link,
    // the system proxy and the script-error switch. False when the start must end.
    bool loadPreferences();
    bool DB_loadPreferences();
    bool DB_savePreferences();
    // The window and grid placement that DB_savePreferences stores; not owned; may be null.
    void setLayoutSource(LayoutSource* source) { m_layoutSource = source; }
    // The settings as last published; any thread. Never null.
    std::shared_ptr<const Preferences> preferencesSnapshot() const;
    // Publishes a copy of Pref for the workers. User-interface thread.
    void publishPreferences();
    bool readSystemProxy();
    bool disableScriptErrors();

    // ==== Sites, page texts, schedules and e-mails ====
    // (declared by the site and e-mail storage files: ConfigurationSites.cpp and its siblings)
    // ==== end of sites, page texts, schedules and e-mails ====

    // ---- Members ----
    std::map<std::string, int64_t> scheduleCheckTimes;
    std::recursive_timed_mutex urlsUpdateLock;
    std::recursive_timed_mutex dbUpdateLock;
    std::unique_ptr<CppSQLite3DB> db; // guarded by dbUpdateLock
    bool dbOpen = false;
    bool sitesLoaded = false;
    bool resetJavascriptKeywords = false;
    bool resetIdentificationStrings = false;
    Preferences Pref; // user-interface thread
    std::map<std::string, std::string> urlToSiteId; // guarded by urlsUpdateLock
    std::string dataFilePath;
    std::multimap<int, int> childSiteIds;
    std::string affiliateID;
    std::string homeURL;
    std::forward_list<DatabaseTable> databaseTables; // newest read first
    TrackedSite* siteList = nullptr;                // owns the records, linked through next
    std::map<std::string, TrackedSite*> siteById;   // does not own
    std::set<std::string> unreadSiteIds;
    Schedule* scheduleList = nullptr; // owns the records, linked through next
    GroupList groupList;
    std::string osVersionText;
    int colorDepth = 0;
    bool hasUpdatesSite = false;
    bool hasPartnersSite = false;
    bool systemProxyEnabled = false;
    std::string systemProxyHttpHost;
    int systemProxyHttpPort = 0;
    std::string systemProxyHttpsHost;
    int systemProxyHttpsPort = 0;

    const StoreFolders& folders() const { return m_folders; }

private:
    void setOwner(std::string owner);
    void freeSiteModel();

    StoreFolders m_folders;
    mutable std::mutex m_ownerMutex; // guards m_dbUpdateLockOwner
    std::string m_dbUpdateLockOwner = "No-one";
    std::thread::id m_dbLockThread;  // guarded by dbUpdateLock
    int m_dbLockDepth = 0;           // guarded by dbUpdateLock
    UpgradeNotice* m_upgradeNotice = nullptr;
    LayoutSource* m_layoutSource = nullptr;
    mutable std::mutex m_snapshotMutex; // guards m_snapshot
    std::shared_ptr<const Preferences> m_snapshot;
};

// Holds dbUpdateLock for a scope: DbLockGuard lock(cfg, __FILE__, __LINE__);
class DbLockGuard {
public:
    DbLockGuard(Configuration& cfg, const char* file, int line);
    ~DbLockGuard();
    DbLockGuard(const DbLockGuard&) = delete;
    DbLockGuard& operator=(const DbLockGuard&) = delete;

private:
    Configuration& m_cfg;
    const char* m_file;
    int m_line;
};

// Holds urlsUpdateLock for a scope.
class UrlsLockGuard {
public:
    explicit UrlsLockGuard(Configuration& cfg);
    ~UrlsLockGuard();
    UrlsLockGuard(const UrlsLockGuard&) = delete;
    UrlsLockGuard& operator=(const UrlsLockGuard&) = delete;

private:
    Configuration& m_cfg;
    bool m_locked;
};

// The program's one instance; null until startConfiguration() has succeeded.
extern Configuration* cfg;

// Builds the one Configuration, runs its start-up sequence and sets `cfg`. On failure returns
// null and puts the process exit status (non-zero) into *exitStatus; the box has been shown.
std::unique_ptr<Configuration> startConfiguration(int* exitStatus);
