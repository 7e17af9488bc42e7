/*
 * Prepares temporary folders and data files for the store tests and reads back what the store left
 * in them. A StoreEnv lays out its folders in the constructor, so a test can still change files
 * before start() runs a Configuration on them. earlyVersionSql supplies the statements for an old
 * data file, execSql writes them, and the query helpers inspect the result. The SQL helpers open
 * their own connection on each call and turn a database exception into a test failure.
 */
#include "StoreTestSupport.h"

#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/SiteSchema.h"

namespace storetest {

// Both folder strings need their closing slash, because the header's path methods append file
// names directly.
StoreEnv::StoreEnv(bool withTemplate, bool withAppData)
{
    if (withAppData)
        m_folders.appDataFolder = m_home.path() + "/.local/share/";
    m_folders.programFolder = m_programDir.path() + "/";
    if (withTemplate) {
        std::string data = hwtest::readFile(std::string(HW_DATA_DIR) + "/hrwick.def");
        // EXPECT is needed here: the ASSERT macros contain a return statement, which does not
        // compile in a constructor.
        EXPECT_FALSE(data.empty()) << "the build writes " HW_DATA_DIR "/hrwick.def";
        EXPECT_TRUE(hwtest::writeFile(templateFile(), data));
    }
}

std::unique_ptr<Configuration> StoreEnv::start(int* status)
{
    auto config = std::make_unique<Configuration>(m_folders);
    int result = config->startUp();
    if (status)
        *status = result;
    // The explicit move is required, since a conditional expression would otherwise try to copy
    // the unique_ptr. On failure the Configuration is destroyed here, and only the status code
    // survives.
    return result == 0 ? std::move(config) : nullptr;
}

std::vector<std::string> StoreEnv::boxTexts() const
{
    std::vector<std::string> texts;
    for (const auto& box : m_sink.boxes())
        texts.push_back(box.text);
    return texts;
}

std::string earlyVersionSql()
{
    std::string prefs = "CREATE TABLE preferences (id INTEGER PRIMARY KEY";
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS) {
        // Columns of a later upgrade group stay out, so an upgrade has something to add.
        if (c.upgradeGroup != 0)
            continue;
        bool number = c.kind == PrefKind::Integer || c.kind == PrefKind::Flag;
        prefs += std::string(", ") + c.name + (number ? " INTEGER" : " TEXT");
    }
    prefs += ");";
    static const std::set<std::string> texts = {"name", "url", "site_group", "notes", "must_match",
                                                "must_not_match", "auth_url", "auth_http_username",
                                                "auth_http_password", "auth_http_post_data", "forced_encoding",
                                                "error_message", "extra1", "url_post_data"};
    std::string site = "CREATE TABLE site (id INTEGER PRIMARY KEY";
    std::string earlyNumbers;
    for (int i = 1; i < 34; ++i) {
        site += std::string(", ") + SITE_COLUMN_NAMES[i] + " TEXT";
        // Collects one assignment per non-text column, with a comma before all but the first:
        // a='1', b='1'.
        if (!texts.count(SITE_COLUMN_NAMES[i]))
            earlyNumbers += std::string(earlyNumbers.empty() ? "" : ", ") + SITE_COLUMN_NAMES[i] + "='1'";
    }
    site += ", last_diff BLOB, last_downloaded BLOB, last_viewed BLOB);";
    // The UPDATE has no WHERE and so reaches both sites. The blob X'00FF41' starts with a zero
    // byte, which would cut it to nothing if it were read as a C string.
    return prefs + site +
           "CREATE TABLE schedule (id INTEGER PRIMARY KEY, name TEXT, type INTEGER, hours INTEGER, "
           "minutes INTEGER, day_of_week INTEGER, day_of_month INTEGER, enabled INTEGER);"
           "INSERT INTO preferences (id, debug_log, dl_max_concurrent, site_list_columns) VALUES (1, 0, 7, "
           "'30,30,30,200,300,90,120,120,120,100');"
           "INSERT INTO site (id, name, url, last_diff, last_downloaded, last_viewed) VALUES "
           "(3, 'three', 'http://a.test/', 'diff3', 'down3', 'view3'), "
           "(8, 'eight', 'http://b.test/', 'diff8', X'00FF41', NULL);" +
           // Every number the site reader needs, so that the rows load.
           "UPDATE site SET " + earlyNumbers + ";";
}

void execSql(const std::string& file, const std::string& sql)
{
    CppSQLite3DB db;
    try {
        db.open(file.c_str());
        db.execDML(sql.c_str());
    } catch (CppSQLite3Exception& e) {
        ADD_FAILURE() << e.errorMessage() << "\n" << sql;
    }
}

std::string queryText(const std::string& file, const std::string& sql)
{
    CppSQLite3DB db;
    try {
        db.open(file.c_str());
        CppSQLite3Query q = db.execQuery(sql.c_str());
        if (q.eof())
            return std::string();
        // The text is copied into the result before q and db are destroyed.
        const char* v = q.fieldValue(0);
        return v ? v : "";
    } catch (CppSQLite3Exception& e) {
        ADD_FAILURE() << e.errorMessage() << "\n" << sql;
    }
    return std::string();
}

std::string schemaOf(const std::string& file)
{
    // Sorting by name makes two schemas comparable whatever the order of creation. group_concat
    // skips the NULL sql of automatic indexes.
    return queryText(file, "SELECT group_concat(sql, ';\n') FROM (SELECT sql FROM sqlite_master ORDER BY name);");
}

int fileMode(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    // The mask leaves 0 to 0777, so -1 cannot be mistaken for a mode.
    return int(st.st_mode & 0777);
}

} // namespace storetest
