// Reading rows through a prepared statement with bound values.

#include <gtest/gtest.h>

#include <cstdlib>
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

// A step that fails on a later row (abs() of the smallest integer overflows) ends the cursor, but
// the statement stays its owner's: reset, bound again and run, it reads rows as before, and the
// connection can keep it and close cleanly. Run in a child process, since a statement freed
// twice may take the whole process down.
TEST(StatementQueryTest, AFailedStepLeavesTheStatementToItsOwner)
{
    hwtest::TempDir dir;
    const std::string file = dir.file("q.db");
    EXPECT_EXIT(
        {
            CppSQLite3DB db;
            db.open(file.c_str());
            db.execDML("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER);"
                       "INSERT INTO t VALUES (1, -5); INSERT INTO t VALUES (2, -9223372036854775808);");
            const char* sql = "SELECT abs(v) FROM t WHERE id>=? ORDER BY id;";
            bool threw = false;
            std::string first;
            for (int round = 0; round < 3; ++round) {
                CppSQLite3Statement statement = db.compileStatement(sql); // kept after the first round
                statement.bind(1, 1);
                CppSQLite3Query query = statement.execQuery();
                first = query.fieldValue(0);
                try {
                    query.nextRow();
                } catch (CppSQLite3Exception&) {
                    threw = true;
                }
                statement.reset();
                statement.bind(1, 2);
                try {
                    statement.execQuery();
                    threw = false; // the overflowing row must fail again
                } catch (CppSQLite3Exception&) {
                }
            }
            db.close();
            std::exit(threw && first == "5" ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}
