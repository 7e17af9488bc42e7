// The schema check of every start: tune the connection, read the table definitions, add what an
// earlier version lacked. Only adds; the one data move (page texts into site_pages) runs in a
// transaction so that a failure loses no stored page.

#include "app/store/Configuration.h"

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/SiteSchema.h"
#include "app/store/UpgradeNotice.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"

namespace {

// A column counts as present when its name occurs anywhere in the lower-cased CREATE text.
bool hasColumn(const std::string& lowerSql, const std::string& column)
{
    return lowerSql.find(column) != std::string::npos;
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
    const std::string sql = toLowerAscii(table.sql);
    for (int group = 1; group <= PREFERENCE_UPGRADE_GROUPS; ++group) {
        std::vector<PreferenceUpgradeColumn> columns = preferenceUpgradeGroup(group);
        if (columns.empty() || hasColumn(sql, columns.front().name))
            continue;
        if (group == 9 || group == 10)
            resetJavascriptKeywords = true;
        showUpgradeProgress(true);
        for (const PreferenceUpgradeColumn& c : columns)
            DB_addColumn("preferences", c.name, c.type);
        if (group == 24)
            resetIdentificationStrings = true;
    }
}

void Configuration::DB_upgradeSiteTable(const DatabaseTable& table)
{
    if (table.sql.empty())
        return;
    const std::string sql = toLowerAscii(table.sql);
    for (int i = 0; i < SITE_UPGRADE_COLUMN_COUNT;) {
        const int group = SITE_UPGRADE_COLUMNS[i].group;
        int end = i;
        while (end < SITE_UPGRADE_COLUMN_COUNT && SITE_UPGRADE_COLUMNS[end].group == group)
            ++end;
        if (!hasColumn(sql, SITE_UPGRADE_COLUMNS[i].name)) {
            showUpgradeProgress(true);
            for (int k = i; k < end; ++k)
                DB_addColumn("site", SITE_UPGRADE_COLUMNS[k].name, SITE_UPGRADE_COLUMNS[k].type);
        }
        i = end;
    }
}

void Configuration::DB_createSitePagesTable(const DatabaseTable* table)
{
    if (table)
        return;
    showUpgradeProgress(true);
    // Create, copy and empty as one transaction: until the copy is committed the old columns
    // keep the only copy of every page text, so they are emptied only together with it.
    bool moved = false;
    const char* failure = "Error creating site_pages table";
    try {
        DbTransaction transaction(*db);
        db->execDML((sitePagesCreateSql() + ";").c_str());
        failure = "Error copy data from site to site_pages";
        db->execDML("INSERT INTO site_pages(id,last_diff,last_downloaded,last_viewed,previous_viewed) "
                    "SELECT id,last_diff,last_downloaded,last_viewed,previous_viewed FROM site;");
        failure = "Error updating obsolete columns in site table";
        try {
            db->execDML("UPDATE site SET last_diff=NULL,last_downloaded=NULL,last_viewed=NULL,"
                        "previous_viewed=NULL;");
        } catch (CppSQLite3Exception& e) {
            // The texts now live in both places; keep the copy unless SQLite dropped it.
            showWarning("%s\n\n%d - %s", failure, e.errorCode(), e.errorMessage());
            if (db->isAutocommit())
                return;
        }
        failure = "Error creating site_pages table";
        transaction.commit();
        moved = true;
    } catch (CppSQLite3Exception& e) {
        showWarning("%s\n\n%d - %s", failure, e.errorCode(), e.errorMessage());
    } catch (...) {
        showWarning("%s", failure);
    }
    if (moved)
        db->execDML("vacuum;");
}

void Configuration::DB_createEmailQueueTable(const DatabaseTable* table)
{
    try {
        if (!table) {
            showUpgradeProgress(true);
            db->execDML((emailQueueCreateSql() + ";").c_str());
        } else if (!table->sql.empty() && !hasColumn(toLowerAscii(table->sql), "charset")) {
            showUpgradeProgress(true);
            DB_addColumn("email_queue", "charset", "TEXT");
        }
    } catch (CppSQLite3Exception& e) {
        showWarning("Error creating email_queue table\n\n%d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
        showWarning("Error creating email_queue table");
    }
}

bool Configuration::DB_loadDatabaseDefinition()
{
    try {
        db->execDML("PRAGMA default_cache_size=5000;");
        db->execDML("PRAGMA synchronous=1;");
        db->execDML("PRAGMA temp_store=2;");
    } catch (...) {
    }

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

    bool hasSitePages = false;
    bool hasEmailQueue = false;
    for (const DatabaseTable& table : databaseTables) {
        if (table.tbl_name == "preferences") {
            DB_upgradePreferencesTable(table);
        } else if (table.tbl_name == "site") {
            DB_upgradeSiteTable(table);
        } else if (table.tbl_name == "site_pages") {
            DB_createSitePagesTable(&table);
            hasSitePages = true;
        } else if (table.tbl_name == "email_queue") {
            DB_createEmailQueueTable(&table);
            hasEmailQueue = true;
        }
    }
    if (!hasSitePages)
        DB_createSitePagesTable(nullptr);
    if (!hasEmailQueue)
        DB_createEmailQueueTable(nullptr);
    showUpgradeProgress(false);
    return true;
}
