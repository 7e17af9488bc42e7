#pragma once
// One SQLite connection. Every failure throws CppSQLite3Exception; the layer never retries, but
// each connection waits up to its busy time-out (60000 ms) for a lock another connection holds.
// The object owns the connection and closes it when destroyed. It takes no lock: callers use it
// from one thread at a time (the configuration store holds dbUpdateLock around every use).

#include <cstdint>

#include "app/store/CppSQLite3Query.h"
#include "app/store/CppSQLite3Statement.h"

struct sqlite3;

class CppSQLite3DB {
public:
    CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Opens (creating when missing) the file. On failure throws; the failed handle stays until
    // close(). A second open closes whatever the object still holds first.
    void open(const char* fileName);
    void close();
    void setBusyTimeout(int milliseconds);

    // Runs every statement of `sql`; returns the rows changed by the last insert/update/delete.
    int execDML(const char* sql);
    // Runs the first statement of `sql` and returns a cursor on its first row (or at its end).
    CppSQLite3Query execQuery(const char* sql);
    // The first field of the first row as a decimal integer; throws "Invalid scalar query" when
    // there is no row or no field.
    int execScalar(const char* sql);
    CppSQLite3Statement compileStatement(const char* sql);

    bool isOpen() const { return m_db != nullptr; }
    // True while no transaction is open (SQLite rolls back by itself after some failures).
    bool isAutocommit() const;

private:
    struct sqlite3_stmt* compile(const char* sql);
    void checkDB();

    sqlite3* m_db;
    int m_busyTimeoutMs;
};

// Parses like the C library's atoi but without overflow: white space, an optional sign, digits
// up to the first other character; no digits give 0; values beyond 64 bits saturate.
int64_t parseLeadingInteger(const char* text);
