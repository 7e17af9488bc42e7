#pragma once
// A forward-only cursor over one prepared statement, made by CppSQLite3DB::execQuery (which hands
// it the statement) or CppSQLite3Statement::execQuery (which lends it). It borrows the connection
// (which must outlive it) and finalizes a statement of its own when destroyed; a lent statement
// is never finalized here. Destruction never throws. Every failure throws CppSQLite3Exception.
// One thread uses a query at a time.

struct sqlite3;
struct sqlite3_stmt;

class CppSQLite3Query {
public:
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownStatement = true);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(CppSQLite3Query&&) = delete;
    virtual ~CppSQLite3Query();

    // True when the last step gave no row.
    bool eof();
    int numFields();
    // The field's text in the current row, null for SQL NULL. Valid until the next step.
    // Throws "Invalid field index requested" outside 0 .. numFields()-1.
    const char* fieldValue(int field);
    // Whether the field in the current row holds text (not NULL, a number or a blob). Ask before
    // fieldValue: reading a value as text converts it. Throws as fieldValue does.
    bool fieldIsText(int field);
    // Steps to the next row or to the end. A failed step ends the cursor and throws: a statement
    // of its own is finalized, a lent one only reset (its owner still holds it).
    void nextRow();

private:
    void finalize();
    void checkVM();

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    bool m_eof;
    int m_numFields;
    bool m_ownStatement;
};
