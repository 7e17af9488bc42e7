// The schema check of every start: read the table definitions and add what an earlier version
// lacked. Only adds; the one data move (page texts into site_pages) keeps every text in at least
// one place. The whole upgrade is one transaction (SQLite's ALTER TABLE is transactional), so a
// start that is killed half-way leaves the file as it was, and every missing column is added, not
// only the groups whose first column is missing, so a file that an older start left half-upgraded
// is completed too.

#include "app/store/Configuration.h"

#include <set>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/SiteSchema.h"
#include "app/store/TemplateDataFile.h"
#include "app/store/UpgradeNotice.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"

namespace {

// The table's column names, lower-cased, as SQLite itself knows them. A search in the CREATE text
// would take a column for present when its name occurs inside another one (links inside
// follow_links) and never add it.
std::set<std::string> columnNames(CppSQLite3DB& db, const std::string& table)
{
    std::set<std::string> names;
    CppSQLite3Statement statement = db.compileStatement("SELECT name FROM pragma_table_info(?);");
    statement.bind(1, table);
    CppSQLite3Query query = statement.execQuery();
    while (!query.eof()) {
        const char* name = query.fieldValue(0);
        names.insert(toLowerAscii(name ? name : ""));
        query.nextRow();
    }
    return names;
}

// After a failed step: when SQLite has ended the upgrade's transaction by itself (a full disk, an
// I/O error), the remaining steps would commit one by one, so the upgrade stops here.
void requireUpgradeTransaction(CppSQLite3DB& db)
{
    if (db.isAutocommit())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "The database upgrade was rolled back");
}

// A column that cannot be added (its warning shown) stops the upgrade: the file keeps its old
// layout rather than a part of the new one, and the start ends.
void addMissingColumn(Configuration& config, const std::set<std::string>& present, const std::string& table,
                      const std::string& column, const std::string& type)
{
    if (present.count(column))
        return;
    if (!config.DB_addColumn(table, column, type))
        throw CppSQLite3Exception(CPPSQLITE_ERROR, ("Could not add the column " + column + " to " + table).c_str());
}

bool tableExists(CppSQLite3DB& db, const char* name)
{
    CppSQLite3Statement statement =
        db.compileStatement("SELECT count(*) FROM sqlite_master WHERE type='table' AND tbl_name=?;");
    statement.bind(1, name);
    CppSQLite3Query query = statement.execQuery();
    return !query.eof() && parseLeadingInteger(query.fieldValue(0)) > 0;
}

} // namespace

void Configuration::showUpgradeProgress(bool open)
{
    if (!m_upgradeNotice)
        return;
    try {
        if (open && !m_upgradeNotice->shown)
            m_upgradeNotice->show();
        else if (!open && m_upgradeNotice->shown && !m_upgradeNoticeClosed) {
            m_upgradeNoticeClosed = true;
            m_upgradeNotice->close();
        }
    } catch (...) {
    }
}

bool Configuration::DB_addColumn(const std::string& table, const std::string& column, const std::string& type)
{
    try {
        db->execDML(("ALTER TABLE " + table + " ADD COLUMN " + column + " " + type + ";").c_str());
        return true;
    } catch (CppSQLite3Exception& e) {
        showWarning("Error upgrading %s table with %s column\n\n%d - %s", table.c_str(), column.c_str(),
                    e.errorCode(), e.errorMessage());
    } catch (...) {
        showWarning("Error upgrading %s table with %s column", table.c_str(), column.c_str());
    }
    return false;
}

void Configuration::DB_upgradePreferencesTable(const DatabaseTable& table)
{
    if (table.sql.empty())
        return;
    const std::set<std::string> present = columnNames(*db, table.tbl_name);
    for (int group = 1; group <= PREFERENCE_UPGRADE_GROUPS; ++group) {
        std::vector<PreferenceUpgradeColumn> columns = preferenceUpgradeGroup(group);
        bool anyMissing = false;
        for (const PreferenceUpgradeColumn& c : columns)
            anyMissing = anyMissing || !present.count(c.name);
        if (!anyMissing)
            continue;
        // The load's resets follow the group's first column: only a group that was wholly
        // missing has values that need them.
        const bool probeMissing = !present.count(columns.front().name);
        if (probeMissing && (group == 9 || group == 10))
            resetJavascriptKeywords = true;
        showUpgradeProgress(true);
        for (const PreferenceUpgradeColumn& c : columns)
            addMissingColumn(*this, present, "preferences", c.name, c.type);
        if (probeMissing && group == 24)
            resetIdentificationStrings = true;
    }
}

void Configuration::DB_upgradeSiteTable(const DatabaseTable& table)
{
    if (table.sql.empty())
        return;
    const std::set<std::string> present = columnNames(*db, table.tbl_name);
    for (const SiteUpgradeColumn& c : SITE_UPGRADE_COLUMNS) {
        if (present.count(c.name))
            continue;
        showUpgradeProgress(true);
        addMissingColumn(*this, present, "site", c.name, c.type);
    }
}

void Configuration::DB_createSitePagesTable(const DatabaseTable* table)
{
    if (table)
        return;
    showUpgradeProgress(true);
    // Create, copy and empty inside a savepoint of the upgrade: until the copy is in place the
    // old columns keep the only copy of every page text, so they are emptied only after it, and
    // a failed create or copy drops the move alone while the rest of the upgrade goes on.
    const char* failure = "Error creating site_pages table";
    try {
        db->execDML("SAVEPOINT page_move;");
        try {
            db->execDML((sitePagesCreateSql() + ";").c_str());
            failure = "Error copy data from site to site_pages";
            db->execDML("INSERT INTO site_pages(id,last_diff,last_downloaded,last_viewed,previous_viewed) "
                        "SELECT id,last_diff,last_downloaded,last_viewed,previous_viewed FROM site;");
            failure = "Error updating obsolete columns in site table";
            try {
                db->execDML("UPDATE site SET last_diff=NULL,last_downloaded=NULL,last_viewed=NULL,"
                            "previous_viewed=NULL;");
            } catch (CppSQLite3Exception& e) {
                // The texts now live in both places, which loses nothing.
                showWarning("%s\n\n%d - %s", failure, e.errorCode(), e.errorMessage());
                requireUpgradeTransaction(*db);
            }
            failure = "Error creating site_pages table";
            db->execDML("RELEASE page_move;");
        } catch (...) {
            if (!db->isAutocommit())
                db->execDML("ROLLBACK TO page_move; RELEASE page_move;");
            throw;
        }
    } catch (CppSQLite3Exception& e) {
        requireUpgradeTransaction(*db);
        showWarning("%s\n\n%d - %s", failure, e.errorCode(), e.errorMessage());
    }
}

void Configuration::DB_createEmailQueueTable(const DatabaseTable* table)
{
    if (!table) {
        showUpgradeProgress(true);
        try {
            db->execDML((emailQueueCreateSql() + ";").c_str());
        } catch (CppSQLite3Exception& e) {
            showWarning("Error creating email_queue table\n\n%d - %s", e.errorCode(), e.errorMessage());
            throw;
        } catch (...) {
            showWarning("Error creating email_queue table");
            throw;
        }
    } else if (!table->sql.empty()) {
        const std::set<std::string> present = columnNames(*db, table->tbl_name);
        if (!present.count("charset")) {
            showUpgradeProgress(true);
            addMissingColumn(*this, present, "email_queue", "charset", "TEXT");
        }
    }
}

bool Configuration::DB_loadDatabaseDefinition()
{
    // The connection's settings are made by DB_Open, for every connection alike.
    databaseTables.clear();
    try {
        CppSQLite3Query query = db->execQuery("SELECT tbl_name, sql from sqlite_master where type='table';");
        while (!query.eof()) {
            const char* name = query.fieldValue(0);
            const char* sql = query.fieldValue(1);
            databaseTables.push_front(DatabaseTable{name ? name : "", sql ? sql : ""});
            query.nextRow();
        }
    } catch (CppSQLite3Exception& e) {
        showWarning("Error loading database definition.\n\n%d - %s", e.errorCode(), e.errorMessage());
        databaseTables.clear();
        return false;
    } catch (...) {
        databaseTables.clear();
        return false;
    }

    // A failed begin or commit, or a transaction that SQLite ended by itself, leaves the file as
    // it was; the exception ends the start-up with "Error accessing database".
    bool hadSitePages = false;
    {
        DbTransaction upgrade(*db);
        bool hasEmailQueue = false;
        for (const DatabaseTable& table : databaseTables) {
            if (table.tbl_name == "preferences") {
                DB_upgradePreferencesTable(table);
            } else if (table.tbl_name == "site") {
                DB_upgradeSiteTable(table);
            } else if (table.tbl_name == "site_pages") {
                DB_createSitePagesTable(&table);
                hadSitePages = true;
            } else if (table.tbl_name == "email_queue") {
                DB_createEmailQueueTable(&table);
                hasEmailQueue = true;
            }
        }
        if (!hadSitePages)
            DB_createSitePagesTable(nullptr);
        if (!hasEmailQueue)
            DB_createEmailQueueTable(nullptr);
        requireUpgradeTransaction(*db);
        upgrade.commit();
    }
    // The moved texts leave free pages behind; compaction gives them back to the file system,
    // and gives the file the page size of a new one (see kDataFilePageSize). It is housekeeping
    // only: the upgrade is committed, so a failure (a full disk) is logged and the start goes on.
    if (!hadSitePages && tableExists(*db, "site_pages"))
        compactDataFile();
    showUpgradeProgress(false);
    return true;
}

void Configuration::compactDataFile()
{
    try {
        db->execDML(("PRAGMA page_size=" + std::to_string(kDataFilePageSize) + "; vacuum;").c_str());
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_loadDatabaseDefinition: vacuum failed: %d - %s", e.errorCode(),
                 e.errorMessage());
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_loadDatabaseDefinition: vacuum failed");
    }
    if (!db->isAutocommit()) {
        try {
            db->execDML("rollback transaction;");
        } catch (...) {
        }
    }
}
