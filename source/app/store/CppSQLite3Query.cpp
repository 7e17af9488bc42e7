/*
 * Walks the rows of a statement that its maker has already stepped once. Callers read fields while
 * eof() is false and advance with nextRow(); each of these calls first checks that a statement is
 * still held. The ownership flag decides whether the end of the cursor finalizes the statement or
 * leaves it to its owner.
 */
#include "app/store/CppSQLite3Query.h"

#include <sqlite3.h>

#include "app/store/CppSQLite3Exception.h"

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownStatement)
    : m_db(db), m_statement(statement), m_eof(eof), m_numFields(sqlite3_column_count(statement)),
      m_ownStatement(ownStatement)
{
}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement), m_eof(other.m_eof),
      m_numFields(other.m_numFields), m_ownStatement(other.m_ownStatement)
{
    // The ownership flag is copied too, so only this null keeps the source's destructor from
    // finalizing the statement a second time.
    other.m_statement = nullptr;
}

CppSQLite3Query::~CppSQLite3Query()
{
    try {
        finalize();
    } catch (...) {
    }
}

bool CppSQLite3Query::eof()
{
    checkVM();
    return m_eof;
}

int CppSQLite3Query::numFields()
{
    checkVM();
    return m_numFields;
}

const char* CppSQLite3Query::fieldValue(int field)
{
    checkVM();
    // With three fields, 0 to 2 pass; a statement without columns rejects every index.
    if (field < 0 || field > m_numFields - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
    return reinterpret_cast<const char*>(sqlite3_column_text(m_statement, field));
}

bool CppSQLite3Query::fieldIsText(int field)
{
    checkVM();
    if (field < 0 || field > m_numFields - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
    return sqlite3_column_type(m_statement, field) == SQLITE_TEXT;
}

void CppSQLite3Query::nextRow()
{
    checkVM();
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_DONE) {
        m_eof = true;
    } else if (rc != SQLITE_ROW) {
        // The cursor ends here. A borrowed statement stays with its owner, which resets it and
        // may run it again (or keep it on the connection); only a statement of our own goes.
        rc = m_ownStatement ? sqlite3_finalize(m_statement) : sqlite3_reset(m_statement);
        // From here on eof() throws instead of reporting an end, so a failed read cannot pass for
        // a complete result.
        m_statement = nullptr;
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    }
}

void CppSQLite3Query::finalize()
{
    if (m_statement && m_ownStatement) {
        int rc = sqlite3_finalize(m_statement);
        m_statement = nullptr;
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    }
}

void CppSQLite3Query::checkVM()
{
    if (!m_statement)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}
