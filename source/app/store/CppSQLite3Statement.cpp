/*
 * Binds values to a prepared statement, steps it and turns SQLite's result codes into exceptions.
 * execDML resets the statement itself; after execQuery it stays stepped for the cursor, so the
 * caller must call reset() before binding again, as SQLite refuses a bind until then. Failed steps
 * are also reported to the owning connection, whose write group they may have ended.
 */
#include "app/store/CppSQLite3Statement.h"

#include <algorithm>
#include <climits>

#include <sqlite3.h>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"

CppSQLite3Statement::CppSQLite3Statement() : m_db(nullptr), m_statement(nullptr) {}

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement)
    : m_db(db), m_statement(statement)
{
}

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement, CppSQLite3DB* owner, std::string text)
    : m_db(db), m_statement(statement), m_owner(owner), m_text(std::move(text))
{
}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement), m_owner(other.m_owner), m_text(std::move(other.m_text))
{
    other.m_statement = nullptr;
    other.m_owner = nullptr;
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept
{
    if (this != &other) {
        // Must come before the members are overwritten, or the statement held here would be lost.
        // Without the self check above, it would give away the very statement being assigned.
        release();
        m_db = other.m_db;
        m_statement = other.m_statement;
        m_owner = other.m_owner;
        m_text = std::move(other.m_text);
        other.m_statement = nullptr;
        other.m_owner = nullptr;
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement()
{
    release();
}

void CppSQLite3Statement::release() noexcept
{
    if (!m_statement)
        return;
    sqlite3_stmt* statement = m_statement;
    // Cleared before the statement changes hands, so a second release() returns at once.
    m_statement = nullptr;
    if (m_owner)
        m_owner->giveBack(std::move(m_text), statement);
    else
        sqlite3_finalize(statement);
    m_owner = nullptr;
}

void CppSQLite3Statement::bind(int param, const char* value)
{
    checkVM();
    // Null becomes an empty text, not SQL NULL. The -1 lets SQLite measure up to the zero byte,
    // and SQLITE_TRANSIENT makes it copy, so the caller's buffer may go right after.
    int rc = sqlite3_bind_text(m_statement, param, value ? value : "", -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding string param");
}

void CppSQLite3Statement::bindBorrowedBlob(int param, const std::string& value)
{
    checkVM();
    // Up to the first zero byte, as bind() does.
    const size_t length = std::min(value.find('\0'), value.size());
    // find gives npos when there is no zero byte, so min picks the size: "abc" yields 3, the five
    // bytes "ab\0cd" yield 2. The check must precede the cast to int below, which cannot hold
    // more.
    if (length > static_cast<size_t>(INT_MAX))
        throw CppSQLite3Exception(SQLITE_TOOBIG, "Error binding string param");
    // A pointer even for no bytes: a null one would store NULL rather than an empty value.
    int rc = sqlite3_bind_blob(m_statement, param, length ? value.data() : "", static_cast<int>(length),
                               SQLITE_STATIC);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding string param");
}

void CppSQLite3Statement::bind(int param, int value)
{
    checkVM();
    int rc = sqlite3_bind_int(m_statement, param, value);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding int param");
}

void CppSQLite3Statement::bind(int param, int64_t value)
{
    checkVM();
    int rc = sqlite3_bind_int64(m_statement, param, value);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding int64 param");
}

void CppSQLite3Statement::bind(int param, double value)
{
    checkVM();
    int rc = sqlite3_bind_double(m_statement, param, value);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "Error binding double param");
}

int CppSQLite3Statement::execDML()
{
    checkDB();
    checkVM();
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_DONE) {
        int changes = sqlite3_changes(m_db);
        rc = sqlite3_reset(m_statement);
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
        return changes;
    }
    // The reset returns the failed step's code and readies the statement for another run. The
    // connection is told before the throw, so that an error that ended a write group is kept for
    // the group's end.
    rc = sqlite3_reset(m_statement);
    if (m_owner)
        m_owner->noteStatementFailure(rc, sqlite3_errmsg(m_db));
    throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

CppSQLite3Query CppSQLite3Statement::execQuery()
{
    checkDB();
    checkVM();
    int rc = sqlite3_step(m_statement);
    // Both cursors only borrow the statement (last argument false). The third argument tells
    // whether this first step already met the end; if not, its row is read before any nextRow().
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(m_db, m_statement, true, false);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, m_statement, false, false);
    rc = sqlite3_reset(m_statement);
    if (m_owner)
        m_owner->noteStatementFailure(rc, sqlite3_errmsg(m_db));
    throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

void CppSQLite3Statement::reset()
{
    if (m_statement) {
        int rc = sqlite3_reset(m_statement);
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    }
}

void CppSQLite3Statement::checkDB()
{
    if (!m_db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

void CppSQLite3Statement::checkVM()
{
    if (!m_statement)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}
