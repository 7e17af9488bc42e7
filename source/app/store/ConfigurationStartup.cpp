// Opening the data file and the start-up sequence of the one Configuration.

#include "app/store/Configuration.h"

#include <new>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/ExportLeftovers.h"
#include "app/store/StoreFiles.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/OsVersion.h"
#include "app/util/ShellFolders.h"

namespace {

// Exit status of a start that could not get its data file or connection.
constexpr int EXIT_STARTUP_FAILED = 1;

// The settings of every connection to the data file, the first of a start as much as one
// reopened by the busy retry. synchronous=FULL with the rollback journal: a commit returns only
// after the journal and the file have reached the disk, so a committed change survives a power
// cut (at NORMAL the rollback journal can lose it). WAL is not used because its shared-memory
// index does not work on network file systems, where home folders often live. The cache size is
// the connection's own, 20,000 KiB whatever the file's page size (5000 pages of 4 KiB); the
// deprecated default_cache_size would rewrite the file header at every start. Temporary tables
// stay in memory. A failure costs speed only: it is logged and the connection is used as it is.
void configureConnection(CppSQLite3DB& db)
{
    try {
        db.execDML("PRAGMA synchronous=FULL; PRAGMA cache_size=-20000; PRAGMA temp_store=MEMORY;");
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_Open: connection settings failed: %d - %s", e.errorCode(),
                 e.errorMessage());
    }
}

} // namespace

bool Configuration::DB_Open(bool showErrors)
{
    try {
        db = std::make_unique<CppSQLite3DB>();
    } catch (const std::bad_alloc&) {
        if (showErrors)
            showWarning("Could not allocate database handler. Please free some resources and try again.");
        return false;
    }
    // Paths are UTF-8 already, so a second try with another encoding would open the same name.
    dbOpen = true;
    try {
        db->open(dataFilePath.c_str());
        configureConnection(*db);
    } catch (CppSQLite3Exception& e) {
        dbOpen = false;
        if (showErrors)
            showWarning("Could not open database '%s'\n\n%d - %s", dataFilePath.c_str(), e.errorCode(),
                        e.errorMessage());
    } catch (...) {
        dbOpen = false;
        if (showErrors)
            showWarning("Could not open database '%s'", dataFilePath.c_str());
    }
    return dbOpen;
}

int Configuration::startUp()
{
    setStartupPreferences();
    setDebugLogFiles(Pref.log_file, Pref.log_file_1, Pref.log_file_2);

    debugLog(DBG_BASIC, "Configuration::Configuration: Get database file");
    dataFilePath = getDatabaseFile();
    if (dataFilePath.empty()) {
        dbOpen = false;
        debugLog(DBG_BASIC, "Configuration::Configuration: Could not get database filename");
        return EXIT_STARTUP_FAILED;
    }

    debugLog(DBG_BASIC, "Configuration::Configuration: Open the database");
    try {
        if (!DB_Open(true))
            return EXIT_STARTUP_FAILED;
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::Configuration: Opening database failed");
        showWarning("Could not open database. Possibly the database file is damaged. Please move or rename this "
                    "file and try again:\n\n%s",
                    dataFilePath.c_str());
    }

    // The two locks are members and exist from construction on; creating them cannot fail.
    debugLog(DBG_BASIC, "Configuration::Configuration: Create dbUpdateLock mutex");
    debugLog(DBG_BASIC, "Configuration::Configuration: Create urlsUpdateLock mutex");
    getOSVersionText(osVersionText);
    colorDepth = getColorDepth();
    publishPreferences();
    // An export that the last run never ended (killed, or the machine went down) left its
    // temporary file beside its export file.
    removeUnendedExportLeftovers(m_folders);
    return 0;
}

std::unique_ptr<Configuration> startConfiguration(int* exitStatus)
{
    int status = 0;
    std::unique_ptr<Configuration> config;
    try {
        config = std::make_unique<Configuration>();
        status = config->startUp();
    } catch (const std::bad_alloc&) {
        showWarning("Could not allocate database handler. Please free some resources and try again.");
        status = EXIT_STARTUP_FAILED;
    }
    if (exitStatus)
        *exitStatus = status;
    if (status != 0)
        return nullptr;
    cfg = config.get();
    return config;
}
