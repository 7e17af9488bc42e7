// The SQLite object layer: results, error codes and messages, statement ownership.

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "common/TestEnv.h"

namespace {

// Runs `f` and returns the exception it throws; fails the test when it throws none.
template <typename F>
CppSQLite3Exception thrownBy(F f)
{
    try {
        f();
    } catch (CppSQLite3Exception& e) {
        // The handler's exception dies when it ends, so callers get a copy and can read its code
        // and message after the failed call is over. An exception of another type passes through
        // to the test framework.
        return e;
    }
    // Unlike the ASSERT macros, ADD_FAILURE works in a function that returns a value. It doesn't
    // stop the test, so the caller goes on with code -1 and its own checks fail too.
    ADD_FAILURE() << "no exception";
    return CppSQLite3Exception(-1, "none");
}

// Gives each test a new database file holding the rows (1, 'one', 10) and (2, 'two', 20). Many
// expected values follow from them: the sum of n is 30, and the next free id is 3.
class CppSQLite3Test : public testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.file("t.db").c_str());
        db.execDML("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                   "INSERT INTO t VALUES (1, 'one', 10);"
                   "INSERT INTO t VALUES (2, 'two', 20);");
    }

    // Declared before db so that db is destroyed first, while the directory object still exists.
    hwtest::TempDir dir;
    CppSQLite3DB db;
};

// execQuery() already stands on the first row, so the loop tests eof() before it reads and calls
// nextRow() last. Calling nextRow() first would lose the row 'one'.
TEST_F(CppSQLite3Test, QueryWalksRowsAndCopiesNothing)
{
    CppSQLite3Query q = db.execQuery("SELECT id, name, n FROM t ORDER BY id;");
    std::string seen;
    while (!q.eof()) {
        seen += std::string(q.fieldValue(1)) + "=" + q.fieldValue(2) + ";";
        q.nextRow();
    }
    EXPECT_EQ(seen, "one=10;two=20;");
    EXPECT_EQ(q.numFields(), 3);
}

TEST_F(CppSQLite3Test, EmptyQueryKeepsFieldCountAndGivesNull)
{
    CppSQLite3Query q = db.execQuery("SELECT id, name FROM t WHERE id = 99;");
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.numFields(), 2);
    // Index 1 is valid here, so a query without rows yields a null pointer instead of the
    // exception that an index outside the range gets.
    EXPECT_EQ(q.fieldValue(1), nullptr);
}

TEST_F(CppSQLite3Test, FieldIndexOutsideRangeThrows)
{
    CppSQLite3Query q = db.execQuery("SELECT id, name FROM t;");
    // Two columns make 0 and 1 the valid indexes; -1 and 2 are the nearest values on either side.
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        CppSQLite3Exception e = thrownBy([&] { q.fieldValue(index); });
        EXPECT_EQ(e.errorCode(), CPPSQLITE_ERROR);
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    }
}

TEST_F(CppSQLite3Test, ScalarReadsLeadingInteger)
{
    // The largest id is 2, so the expression yields 3; on an empty table max() is NULL and
    // ifnull() would give 1.
    EXPECT_EQ(db.execScalar("SELECT ifnull(max(id)+1,1) FROM t;"), 3);
    // Leading blanks are skipped and reading stops at the first character that is no digit, so the
    // text gives -42. Text with no leading number gives 0 and no error, as the next check shows.
    EXPECT_EQ(db.execScalar("SELECT '  -42abc';"), -42);
    EXPECT_EQ(db.execScalar("SELECT 'abc';"), 0);
    EXPECT_EQ(db.execScalar("SELECT '+7';"), 7);
}

// A scalar query needs a row: finding none is an error with the layer's own code 1000, not a
// result of 0. The DROP TABLE afterwards checks that the throwing path left nothing active on the
// table.
TEST_F(CppSQLite3Test, ScalarOfNoRowThrowsAndLeavesNoStatement)
{
    CppSQLite3Exception e = thrownBy([&] { db.execScalar("SELECT id FROM t WHERE id = 99;"); });
    EXPECT_EQ(e.errorCode(), 1000);
    EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
    // A statement left prepared would make close fail with SQLITE_BUSY; schema changes would
    // also be refused while a reader is active.
    EXPECT_NO_THROW(db.execDML("DROP TABLE t;"));
}

TEST_F(CppSQLite3Test, NextRowFailureFinalizesAndLaterCallsThrowNullVm)
{
    // abs() of the smallest integer overflows on the second row, so the second step fails.
    db.execDML("INSERT INTO t VALUES (3, 'min', -9223372036854775808);");
    // execQuery() makes the first step itself and stands on the row with 10. The first nextRow()
    // reaches 20 and the second meets the row with id 3. Ordering by the integer primary key needs
    // no sort, so abs() runs row by row and not for all rows up front.
    CppSQLite3Query q = db.execQuery("SELECT abs(n) FROM t ORDER BY id;");
    ASSERT_FALSE(q.eof());
    q.nextRow();
    CppSQLite3Exception first = thrownBy([&] { q.nextRow(); });
    EXPECT_EQ(first.errorCode(), SQLITE_ERROR);
    EXPECT_NE(std::string(first.errorMessage()).find("integer overflow"), std::string::npos);
    const char* vm = "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer";
    // Once a step has failed the query holds no statement, and each of these calls must report
    // that instead of handing a finalized statement to SQLite.
    EXPECT_STREQ(thrownBy([&] { q.eof(); }).errorMessage(), vm);
    EXPECT_STREQ(thrownBy([&] { q.numFields(); }).errorMessage(), vm);
    EXPECT_STREQ(thrownBy([&] { q.fieldValue(0); }).errorMessage(), vm);
}

// execDML() expects a statement that finishes without a row. A SELECT that yields one makes it
// throw, but the code it carries is 0, because the reset that follows a row succeeds. Callers
// can't take code 0 in an exception to mean success.
TEST_F(CppSQLite3Test, StatementReturningRowThrowsResetCode)
{
    CppSQLite3Statement s = db.compileStatement("SELECT id FROM t;");
    CppSQLite3Exception e = thrownBy([&] { s.execDML(); });
    EXPECT_EQ(e.errorCode(), 0);
    // rfind() with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(e.errorMessage()).rfind("SQLITE_OK[0]: ", 0), 0u);
}

TEST_F(CppSQLite3Test, BindOutsideRangeThrowsRangeWithFixedText)
{
    CppSQLite3Statement s = db.compileStatement("INSERT INTO t (name, n) VALUES (?, ?);");
    const char* texts[] = {"Error binding string param", "Error binding int param",
                           "Error binding double param"};
    // SQLite numbers parameters from 1, so with two of them 0 and 3 lie just outside the range.
    for (int param : {0, 3}) {
        // The argument type picks the bind() overload: text, int, then double. The order must
        // match that of texts, since the loop below pairs them by index.
        CppSQLite3Exception e[] = {thrownBy([&] { s.bind(param, "x"); }),
                                   thrownBy([&] { s.bind(param, 5); }),
                                   thrownBy([&] { s.bind(param, 1.5); })};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(texts[i]);
            EXPECT_EQ(e[i].errorCode(), SQLITE_RANGE);
            EXPECT_EQ(std::string(e[i].errorMessage()), std::string("SQLITE_RANGE[25]: ") + texts[i]);
        }
    }
}

// A borrowed page text is stored as a blob of the bytes bind() stores as text: up to its first
// zero byte, empty as empty (not NULL), and read back the same.
TEST_F(CppSQLite3Test, BorrowedBlobHoldsTheBytesOfACopiedText)
{
    using namespace std::string_literals;
    // The s suffix builds each string with its full length, so "before\0after" keeps its zero
    // byte; from a plain char pointer it would end at "before".
    const std::string texts[] = {"a page \xc3\xbc"s, ""s, "before\0after"s, std::string(300 * 1024, 'p')};
    int id = 100;
    for (const std::string& text : texts) {
        {
            CppSQLite3Statement s = db.compileStatement("INSERT INTO t (id, name) VALUES (?, ?);");
            s.bind(1, id);
            // The bytes are borrowed, so text has to outlive the statement. It does: the strings
            // live in texts, and the inner block ends the statement before the loop moves on.
            s.bindBorrowedBlob(2, text);
            s.execDML();
        }
        {
            CppSQLite3Statement s = db.compileStatement("INSERT INTO t (id, name) VALUES (?, ?);");
            // The same text goes into the neighbouring row through the copying bind(), so the
            // query below can compare the two: ids 100 and 101 for the first text, 106 and 107 for
            // the last.
            s.bind(1, id + 1);
            s.bind(2, text);
            s.execDML();
        }
        const std::string where = " FROM t WHERE id=" + std::to_string(id);
        // SQLite never treats a TEXT and a BLOB value as equal, so the copied text is cast before
        // the comparison. length() of a blob counts bytes: the first text has 9, as its last
        // letter takes two.
        CppSQLite3Query q = db.execQuery(("SELECT typeof(name), length(name), name, (SELECT CAST(name AS BLOB) FROM t "
                                          "WHERE id=" + std::to_string(id + 1) + ") = name" + where + ";")
                                             .c_str());
        // find() returns npos, the largest size_t, when there is no zero byte, so min() then picks
        // the whole size. For "before\0after" it picks 6.
        const size_t bytes = std::min(text.find('\0'), text.size());
        EXPECT_STREQ(q.fieldValue(0), "blob") << id;
        EXPECT_EQ(std::stoul(q.fieldValue(1)), bytes) << id;
        EXPECT_EQ(std::string(q.fieldValue(2)), text.substr(0, bytes)) << id;
        EXPECT_STREQ(q.fieldValue(3), "1") << id;
        id += 2;
    }
}

TEST_F(CppSQLite3Test, StatementRunsManyRowsAndRecoversFromFailure)
{
    CppSQLite3Statement s = db.compileStatement("INSERT INTO t (id, name, n) VALUES (?, ?, ?);");
    // One statement runs three times with no reset by the caller: execDML() must leave it ready
    // for new values and returns the number of changed rows.
    for (int id = 10; id < 13; ++id) {
        s.bind(1, id);
        s.bind(2, std::string("row") + std::to_string(id));
        // The value is too large for 32 bits, so it checks that the 64-bit overload keeps it
        // whole.
        s.bind(3, int64_t(5000000000LL) + id);
        EXPECT_EQ(s.execDML(), 1);
    }
    s.bind(1, 10); // duplicate key
    CppSQLite3Exception e = thrownBy([&] { s.execDML(); });
    EXPECT_EQ(e.errorCode(), SQLITE_CONSTRAINT);
    // Only the id is bound anew after the failure. Name and number still come from the last pass
    // of the loop, id 12, hence "row12" and 5000000000 + 12 in the row with id 13.
    s.bind(1, 13); // the other bound values stay in place
    EXPECT_EQ(s.execDML(), 1);
    CppSQLite3Query q = db.execQuery("SELECT n, name FROM t WHERE id = 13;");
    EXPECT_STREQ(q.fieldValue(0), "5000000012");
    EXPECT_STREQ(q.fieldValue(1), "row12");
}

TEST_F(CppSQLite3Test, TextStoredUpToFirstZeroByte)
{
    CppSQLite3Statement s = db.compileStatement("INSERT INTO t (id, name) VALUES (5, ?);");
    // The explicit length 5 keeps the zero byte and "cd" in the string. bind() then stores just
    // the two bytes before the zero, so the length read back is 2.
    std::string withZero("ab\0cd", 5);
    s.bind(1, withZero);
    s.execDML();
    CppSQLite3Query q = db.execQuery("SELECT name, length(name) FROM t WHERE id = 5;");
    EXPECT_STREQ(q.fieldValue(0), "ab");
    EXPECT_STREQ(q.fieldValue(1), "2");
}

TEST_F(CppSQLite3Test, AssignmentMovesStatementOwnership)
{
    CppSQLite3Statement a = db.compileStatement("UPDATE t SET n = n + 1 WHERE id = 1;");
    {
        CppSQLite3Statement b = db.compileStatement("UPDATE t SET n = n + 100 WHERE id = 2;");
        // After the move a holds the statement for id 2 and b holds none. When b's block ends, its
        // destructor must not finalize the statement that a now owns.
        a = std::move(b);
        EXPECT_STREQ(thrownBy([&] { b.execDML(); }).errorMessage(),
                     "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    }
    EXPECT_EQ(a.execDML(), 1);
    // 20 + 100 shows that the moved statement ran; the one a held at first would have changed id 1
    // instead.
    EXPECT_EQ(db.execScalar("SELECT n FROM t WHERE id = 2;"), 120);
}

TEST_F(CppSQLite3Test, AStatementUsedAgainStartsClean)
{
    const char* insert = "INSERT INTO t (id, name, n) VALUES (?, ?, ?);";
    {
        CppSQLite3Statement s = db.compileStatement(insert);
        s.bind(1, 3);
        s.bind(2, "three");
        s.bind(3, 30);
        EXPECT_EQ(s.execDML(), 1);
    }
    {
        // The same text again: none of the values bound before is left.
        CppSQLite3Statement s = db.compileStatement(insert);
        // Only the id is bound here. If the values of the block before were kept, this row would
        // get 'three' and 30, and the count below would be 0.
        s.bind(1, 4);
        EXPECT_EQ(s.execDML(), 1);
    }
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t WHERE id = 4 AND name IS NULL AND n IS NULL;"), 1);

    // A read left after its first row ends with its statement: the next one starts at the first
    // row, and the file is not held for reading meanwhile.
    const char* select = "SELECT name FROM t ORDER BY id;";
    {
        CppSQLite3Statement s = db.compileStatement(select);
        // The query stands on the first of two rows when the block ends, so its read is cut off
        // halfway and must be ended by the destructors.
        CppSQLite3Query q = s.execQuery();
        EXPECT_STREQ(q.fieldValue(0), "one");
    }
    CppSQLite3DB other;
    other.open(dir.file("t.db").c_str());
    // Without a waiting time, a lock still held by the first connection would fail the update at
    // once instead of being waited for.
    other.setBusyTimeout(0);
    EXPECT_EQ(other.execDML("UPDATE t SET n = 11 WHERE id = 1;"), 1);
    CppSQLite3Statement s = db.compileStatement(select);
    CppSQLite3Query q = s.execQuery();
    EXPECT_STREQ(q.fieldValue(0), "one");

    // Two statements of one text at once are two statements.
    CppSQLite3Statement a = db.compileStatement("SELECT n FROM t WHERE id = ?;");
    CppSQLite3Statement b = db.compileStatement("SELECT n FROM t WHERE id = ?;");
    a.bind(1, 1);
    b.bind(1, 2);
    // Both reads are open at the same time, each with its own bound id. If the two shared one
    // statement, the later binding of 2 would replace the 1 and both would read the same row.
    CppSQLite3Query qa = a.execQuery();
    CppSQLite3Query qb = b.execQuery();
    EXPECT_STREQ(qa.fieldValue(0), "11");
    EXPECT_STREQ(qb.fieldValue(0), "20");
}

TEST_F(CppSQLite3Test, AStatementUsedAgainFollowsTheSchemaAndTheConnection)
{
    const char* select = "SELECT * FROM t WHERE id = 1;";
    {
        CppSQLite3Statement s = db.compileStatement(select);
        // The temporary query is gone at the end of this line, so no read is open when the table
        // is altered below.
        EXPECT_EQ(s.execQuery().numFields(), 3);
    }
    db.execDML("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x';");
    {
        CppSQLite3Statement s = db.compileStatement(select);
        CppSQLite3Query q = s.execQuery();
        // SELECT * fixes its columns when it is prepared, so a count of 4 shows that the same text
        // was prepared against the new schema. The old row reads the default 'x' for the added
        // column.
        EXPECT_EQ(q.numFields(), 4);
        EXPECT_STREQ(q.fieldValue(3), "x");
    }
    // Another file has no table t: nothing the first connection kept is handed out.
    db.open(dir.file("other.db").c_str());
    // The text is the one compiled twice on the first file, so a statement kept from there would
    // succeed here instead of throwing.
    EXPECT_STREQ(thrownBy([&] { db.compileStatement(select); }).errorMessage(), "SQLITE_ERROR[1]: no such table: t");
}

TEST_F(CppSQLite3Test, CompileErrorCarriesConnectionText)
{
    // One read and one write, each sent through execQuery() and compileStatement(): both ways must
    // report SQLite's own text for the error, not a general one.
    for (const char* sql : {"SELECT nosuch FROM t;", "UPDATE t SET n = nosuch;"}) {
        SCOPED_TRACE(sql);
        CppSQLite3Exception q = thrownBy([&] { db.execQuery(sql); });
        EXPECT_EQ(q.errorCode(), SQLITE_ERROR);
        EXPECT_STREQ(q.errorMessage(), "SQLITE_ERROR[1]: no such column: nosuch");
        CppSQLite3Exception s = thrownBy([&] { db.compileStatement(sql); });
        EXPECT_STREQ(s.errorMessage(), q.errorMessage());
    }
    CppSQLite3Exception d = thrownBy([&] { db.execDML("UPDATE nosuch SET a = 1;"); });
    EXPECT_STREQ(d.errorMessage(), "SQLITE_ERROR[1]: no such table: nosuch");
}

TEST(CppSQLite3DBClosed, EveryEntryThrowsDatabaseNotOpen)
{
    hwtest::TempDir dir;
    CppSQLite3DB never;
    CppSQLite3DB closed;
    closed.open(dir.file("c.db").c_str());
    closed.close();
    // An object that was never opened and one that was closed must behave alike: each entry point
    // checks for a connection before it does anything with the SQL.
    for (CppSQLite3DB* db : {&never, &closed}) {
        const char* text = "CPPSQLITE_ERROR[1000]: Database not open";
        EXPECT_STREQ(thrownBy([&] { db->execDML("SELECT 1;"); }).errorMessage(), text);
        EXPECT_STREQ(thrownBy([&] { db->execQuery("SELECT 1;"); }).errorMessage(), text);
        EXPECT_STREQ(thrownBy([&] { db->execScalar("SELECT 1;"); }).errorMessage(), text);
        EXPECT_STREQ(thrownBy([&] { db->compileStatement("SELECT 1;"); }).errorMessage(), text);
    }
}

TEST(CppSQLite3DBOpen, FailedOpenThrowsCantOpen)
{
    hwtest::TempDir dir;
    CppSQLite3DB db;
    // Nothing creates the folder "missing", and SQLite creates the database file but not the
    // folders above it, so the open fails.
    CppSQLite3Exception e = thrownBy([&] { db.open(dir.file("missing/x.db").c_str()); });
    EXPECT_EQ(e.errorCode(), SQLITE_CANTOPEN);
    // A second open on the same object replaces the failed handle.
    EXPECT_NO_THROW(db.open(dir.file("x.db").c_str()));
    EXPECT_EQ(db.execScalar("SELECT 2;"), 2);
}

TEST(CppSQLite3ExceptionText, NamesCodesAndCopies)
{
    struct Case { int code; const char* text; const char* message; };
    // A null text and an empty one both leave the message ending after the colon and blank. A code
    // without a known name keeps its number under UNKNOWN_ERROR.
    const Case cases[] = {
        {5, "database is locked", "SQLITE_BUSY[5]: database is locked"},
        {25, nullptr, "SQLITE_RANGE[25]: "},
        {101, "", "SQLITE_DONE[101]: "},
        {42, "odd", "UNKNOWN_ERROR[42]: odd"},
        {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CppSQLite3Exception e(c.code, c.text);
        CppSQLite3Exception copy(e);
        EXPECT_STREQ(e.errorMessage(), c.message);
        EXPECT_STREQ(copy.errorMessage(), c.message);
        // Different addresses show that the copy has its own buffer, so destroying one exception
        // can't invalidate the message of the other.
        EXPECT_NE(copy.errorMessage(), e.errorMessage());
        EXPECT_EQ(copy.errorCode(), c.code);
    }
    char* owned = sqlite3_mprintf("%s", "freed by the exception");
    // Passing true hands the sqlite3_mprintf() buffer to the exception, so the test must not free
    // it as well.
    CppSQLite3Exception freeing(1, owned, true);
    EXPECT_STREQ(freeing.errorMessage(), "SQLITE_ERROR[1]: freed by the exception");
}

TEST(ParseLeadingInteger, ReadsLikeAtoiWithoutOverflow)
{
    struct Case { const char* text; int64_t value; };
    // A sign counts only directly before a digit, so "- 1" gives 0. Values beyond 64 bits stop at
    // the nearest limit instead of wrapping, and the two limits themselves are read exactly.
    const Case cases[] = {
        {"12", 12}, {" \t-3x", -3}, {"+0009", 9}, {"", 0}, {"x1", 0}, {"- 1", 0},
        {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseLeadingInteger(c.text), c.value);
    }
    EXPECT_EQ(parseLeadingInteger(nullptr), 0);
}

TEST_F(CppSQLite3Test, TransactionRollsBackUnlessCommitted)
{
    {
        // The block ends without commit(), so the destructor rolls back and the sum stays 10 + 20.
        DbTransaction tx(db);
        db.execDML("UPDATE t SET n = 0;");
    }
    EXPECT_TRUE(db.isAutocommit());
    EXPECT_EQ(db.execScalar("SELECT sum(n) FROM t;"), 30);
    try {
        DbTransaction tx(db);
        db.execDML("UPDATE t SET n = 1;");
        // Id 1 exists, so this throws and commit() is skipped. The UPDATE before it had succeeded;
        // the sum of 30 shows that unwinding tx undid it too.
        db.execDML("INSERT INTO t (id) VALUES (1);"); // fails
        tx.commit();
    } catch (CppSQLite3Exception&) {
    }
    EXPECT_TRUE(db.isAutocommit());
    EXPECT_EQ(db.execScalar("SELECT sum(n) FROM t;"), 30);
    {
        DbTransaction tx(db);
        db.execDML("UPDATE t SET n = 2;");
        tx.commit();
    }
    EXPECT_EQ(db.execScalar("SELECT sum(n) FROM t;"), 4);
}

TEST_F(CppSQLite3Test, FailedCommitThrowsAndRollsBack)
{
    // A deferred foreign key violation makes COMMIT itself fail.
    db.execDML("PRAGMA foreign_keys = ON;"
               "CREATE TABLE p (id INTEGER PRIMARY KEY);"
               "CREATE TABLE c (pid INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);");
    {
        DbTransaction tx(db);
        db.execDML("INSERT INTO c VALUES (7);");
        CppSQLite3Exception e = thrownBy([&] { tx.commit(); });
        EXPECT_EQ(e.errorCode(), SQLITE_CONSTRAINT);
        // A COMMIT refused for this reason leaves the transaction open. Ending it is the job of
        // tx's destructor, which the checks after the block confirm.
        EXPECT_FALSE(db.isAutocommit());
    }
    EXPECT_TRUE(db.isAutocommit());
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM c;"), 0);
}

// A statement inside a write group that makes SQLite roll the whole transaction back (a full disk
// can, and so can RAISE(ROLLBACK)): the group is over, and whichever way it is ended next, its
// end fails with the error of that statement, not with a made-up one.
TEST_F(CppSQLite3Test, AGroupThatSQLiteRolledBackFailsWithTheErrorOfTheStatementThatEndedIt)
{
    struct Case {
        const char* name;
        std::function<void(CppSQLite3DB&)> failingStatement;
        // Ends the group in one of three ways. On failure it also fills in the code and the
        // message, so the loop can compare them with the statement's own error whichever way was
        // taken.
        std::function<bool(CppSQLite3DB&, int*, std::string*)> end; // false: the end failed
    };
    const auto compiled = [](CppSQLite3DB& d) {
        CppSQLite3Statement statement = d.compileStatement("UPDATE t SET n = ? WHERE id = 2;");
        statement.bind(1, 5);
        statement.execDML();
    };
    const auto commit = [](CppSQLite3DB& d, int* code, std::string* message) {
        try {
            d.commitGroup();
            return true;
        } catch (CppSQLite3Exception& e) {
            *code = e.errorCode();
            *message = e.errorMessage();
            return false;
        }
    };
    const auto settle = [](CppSQLite3DB& d, int* code, std::string* message) {
        // settleGroup() reports failure by its result and keeps the details for
        // takeSettleFailure(). This returns false only when the settling failed and an error was
        // there to collect.
        return d.settleGroup() || !d.takeSettleFailure(code, message);
    };
    // A new group opened on top of the dead one ends the dead one first.
    const auto begin = [](CppSQLite3DB& d, int* code, std::string* message) {
        // beginGroup() doesn't throw for the dead group; its error waits to be collected while the
        // new group is already open. That group is committed empty, so the autocommit check in the
        // loop holds.
        d.beginGroup();
        const bool ended = !d.takeSettleFailure(code, message);
        EXPECT_TRUE(d.inGroup());
        d.commitGroup();
        return ended;
    };
    const Case cases[] = {
        {"execDML, commit", [](CppSQLite3DB& d) { d.execDML("UPDATE t SET n = 5 WHERE id = 2;"); }, commit},
        {"statement, commit", compiled, commit},
        {"statement, settle", compiled, settle},
        {"statement, new group", compiled, begin},
    };
    // The trigger fires for id 2 only, so the update of id 1 goes through first and the rollback
    // has something to undo. It is created outside the group and thus survives each case.
    db.execDML("CREATE TRIGGER refuse BEFORE UPDATE ON t WHEN NEW.id = 2 "
               "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.beginGroup();
        db.execDML("UPDATE t SET n = 11 WHERE id = 1;");
        EXPECT_FALSE(db.groupAborted());
        CppSQLite3Exception failed = thrownBy([&] { c.failingStatement(db); });
        EXPECT_EQ(failed.errorCode(), SQLITE_CONSTRAINT);
        EXPECT_TRUE(db.isAutocommit());
        EXPECT_FALSE(db.inGroup());
        // Between the failing statement and the end call, SQLite has no transaction any more and
        // inGroup() is already false; groupAborted() alone still tells that a group awaits its
        // end.
        EXPECT_TRUE(db.groupAborted());

        int code = 0;
        std::string message;
        EXPECT_FALSE(c.end(db, &code, &message));
        EXPECT_EQ(code, SQLITE_CONSTRAINT);
        EXPECT_EQ(message, failed.errorMessage());
        EXPECT_FALSE(db.groupAborted());
        EXPECT_TRUE(db.isAutocommit());
        // The group had set this to 11, so 10 shows that the rollback took the earlier write as
        // well.
        EXPECT_EQ(db.execScalar("SELECT n FROM t WHERE id = 1;"), 10);
    }
    // A failed statement that leaves the group alive is not taken for its end.
    db.beginGroup();
    // A plain constraint failure undoes just its own statement and leaves the transaction open, so
    // the group can go on and commit.
    thrownBy([&] { db.execDML("INSERT INTO t (id) VALUES (1);"); });
    EXPECT_TRUE(db.inGroup());
    db.execDML("UPDATE t SET n = 12 WHERE id = 1;");
    db.commitGroup();
    EXPECT_FALSE(db.takeSettleFailure(nullptr, nullptr));
    EXPECT_EQ(db.execScalar("SELECT n FROM t WHERE id = 1;"), 12);
}

} // namespace
