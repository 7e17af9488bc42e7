#pragma once
// A prepared statement with parameters, made by CppSQLite3DB::compileStatement and executed any
// number of times (bind calls, execDML, reset). It borrows the connection (which must outlive it)
// and owns its statement; destruction hands it back to the connection that made it (or finalizes
// it) and never throws. Assignment moves the statement over, so exactly one object owns a
// prepared statement at any time.

#include <cstdint>
#include <string>

#include "app/store/CppSQLite3Query.h"

class CppSQLite3DB;
struct sqlite3;
struct sqlite3_stmt;

class CppSQLite3Statement {
public:
    CppSQLite3Statement();
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement);
    // A statement of `owner`'s, given back to it under `text` when done with.
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement, CppSQLite3DB* owner, std::string text);
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    // Takes the other's connection and statement; a statement this object still held is
    // given back or finalized first (errors dropped). The other then holds nothing.
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    virtual ~CppSQLite3Statement();

    // Parameters count from 1. A text is bound up to its first zero byte and copied by SQLite.
    void bind(int param, const char* value);
    void bind(int param, const std::string& value) { bind(param, value.c_str()); }
    void bind(int param, int value);
    void bind(int param, int64_t value);
    void bind(int param, double value);
    // The bytes bind(param, value) stores (up to the first zero byte) as a blob, without the copy,
    // for page-sized texts: `value` must stay unchanged until the statement has run (execDML) or
    // is given back. A blob's length is kept in the row's header, where length() reads it without
    // the value; a text's length() reads the whole text to count its characters.
    void bindBorrowedBlob(int param, const std::string& value);

    // Runs the statement once and resets it; returns the rows changed. A step that gives
    // anything but "done" (a row included) throws with the code of the reset that follows.
    int execDML();
    // Steps the statement once and returns a cursor on its first row (or at its end). The cursor
    // borrows the statement, which must outlive it; a failed step throws.
    CppSQLite3Query execQuery();
    // Resets the statement; bound values stay.
    void reset();

private:
    // Gives the statement back to its owner or finalizes it; never throws.
    void release() noexcept;
    void checkDB();
    void checkVM();

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    CppSQLite3DB* m_owner = nullptr;
    std::string m_text;
};
