#include "StoreTestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"

namespace storetest {

StoreEnv::StoreEnv(bool withTemplate, bool withAppData)
{
    if (withAppData)
        m_folders.appDataFolder = m_home.path() + "/.local/share/";
    m_folders.programFolder = m_programDir.path() + "/";
    if (withTemplate) {
        std::string data = hwtest::readFile(std::string(HW_DATA_DIR) + "/hrwick.def");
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
    return result == 0 ? std::move(config) : nullptr;
}

std::vector<std::string> StoreEnv::boxTexts() const
{
    std::vector<std::string> texts;
    for (const auto& box : m_sink.boxes())
        texts.push_back(box.text);
    return texts;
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
        const char* v = q.fieldValue(0);
        return v ? v : "";
    } catch (CppSQLite3Exception& e) {
        ADD_FAILURE() << e.errorMessage() << "\n" << sql;
    }
    return std::string();
}

std::string schemaOf(const std::string& file)
{
    return queryText(file, "SELECT group_concat(sql, ';\n') FROM (SELECT sql FROM sqlite_master ORDER BY name);");
}

int fileMode(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace storetest
