#include "app/store/TemplateDataFile.h"

#include <cstdio>
#include <string>

#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferenceRow.h"
#include "app/store/SiteSchema.h"

bool writeTemplateDataFile(const std::string& path, std::string* error)
{
    const std::string temporary = path + ".tmp";
    std::remove(temporary.c_str());
    try {
        {
            CppSQLite3DB db;
            db.open(temporary.c_str());
            // Set before the first table, while the file is empty: every data file made from the
            // template keeps it.
            db.execDML(("PRAGMA page_size=" + std::to_string(kDataFilePageSize) + ";").c_str());
            DbTransaction transaction(db);
            for (const std::string& sql : {preferencesCreateSql(), siteCreateSql(), scheduleCreateSql(),
                                           sitePagesCreateSql(), emailQueueCreateSql()})
                db.execDML((sql + ";").c_str());
            Configuration defaults{StoreFolders{}};
            defaults.setStartupPreferences();
            // A new site takes part in scheduled and batch checks, as the column's upgrade
            // default gives it in a file of an earlier version. With the start-up value (off) a
            // first start's sites would never be checked by F9 or their schedules.
            defaults.Pref.default_site_enabled = true;
            writePreferenceRow(db, defaults.Pref);
            transaction.commit();
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            if (error)
                *error = "cannot rename " + temporary + " to " + path;
            std::remove(temporary.c_str());
            return false;
        }
        return true;
    } catch (CppSQLite3Exception& e) {
        if (error)
            *error = e.errorMessage();
    }
    std::remove(temporary.c_str());
    return false;
}
