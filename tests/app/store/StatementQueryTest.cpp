// Reading rows through a prepared statement with bound values.

#include <gtest/gtest.h>

#include <string>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "common/TestEnv.h"

TEST(StatementQueryTest, BoundQueryReadsRowsAndCanRunAgain)
{
    hwtest::TempDir dir;
    CppSQLite3DB db;
    db.open(dir.file("q.db").c_str());
    db.execDML("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
               "INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (2, NULL);");
    CppSQLite3Statement statement = db.compileStatement("SELECT name FROM t WHERE id>=? ORDER BY id;");
    struct Case {
        int from;
        int rows;
    } cases[] = {{1, 2}, {2, 1}, {3, 0}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        statement.reset();
        statement.bind(1, c.from);
        CppSQLite3Query query = statement.execQuery();
        int rows = 0;
        for (; !query.eof(); query.nextRow())
            ++rows;
        EXPECT_EQ(rows, c.rows);
    }
    statement.reset();
    statement.bind(1, std::string("1 OR 1=1")); // a value, never SQL text
    CppSQLite3Query none = statement.execQuery();
    EXPECT_TRUE(none.eof());

    CppSQLite3Statement failing = db.compileStatement("SELECT abs(-9223372036854775807-?);");
    failing.bind(1, 1);
    EXPECT_THROW(failing.execQuery(), CppSQLite3Exception);
}
