#pragma once
// One SQLite connection. Every failure throws CppSQLite3Exception; the layer never retries, but
// each connection waits up to its busy time-out (60000 ms) for a lock another connection holds.
// The object owns the connection and closes it when destroyed. It takes no lock but the one
// around its kept statements: callers use it from one thread at a time (the configuration store
// holds dbUpdateLock around every use).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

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
    // A statement of its own for `sql`. When the statement is done with, it is reset, its values
    // are cleared and the connection keeps it for the next compileStatement of the same text,
    // which then skips the parse (up to kKeptStatements texts).
    CppSQLite3Statement compileStatement(const char* sql);
    static constexpr size_t kKeptStatements = 32;

    bool isOpen() const { return m_db != nullptr; }
    // True while no transaction is open (SQLite rolls back by itself after some failures).
    bool isAutocommit() const;

    // A write group: one transaction that several small writes join, each in a savepoint of its
    // own, so that they reach the disk with one commit. beginGroup() runs "BEGIN IMMEDIATE" (the
    // write lock is taken at once, so no later write in the group waits for another connection)
    // and throws when that fails; a group that SQLite ended by itself is settled first. Every
    // other transaction on the connection settles the group first: the store's transaction
    // guards and close() call settleGroup().
    void beginGroup();
    // True while a group is open and SQLite has not ended it by itself after a failure.
    bool inGroup() const;
    // True when SQLite has rolled an open group back by itself (a statement inside it failed so
    // that the whole transaction went, as a full disk can make it): the group's writes are gone,
    // and the next end of the group (commitGroup, settleGroup, beginGroup) fails with the error of
    // that statement.
    bool groupAborted() const;
    // Commits an open group; throws when the commit fails, after rolling back so that the
    // connection is never left inside a dead transaction, and when SQLite has already rolled the
    // group back by itself after a failed statement (with that statement's error). Nothing to do
    // without a group.
    void commitGroup();
    // commitGroup() for the guards that need a clean connection: never throws. A failed commit
    // is logged, its writes are gone, and its error is kept for takeSettleFailure(). False then.
    bool settleGroup() noexcept;
    // The error of a settleGroup() that failed since the last call (code and message); false
    // when none did. The store reports it and writes the lost results again.
    bool takeSettleFailure(int* code, std::string* message);

    // Gives the cache pages that hold no uncommitted change back to the heap (the cache still
    // grows up to cache_size inside a transaction). Never throws.
    void releaseCache() noexcept;
    // The bytes the connection's page cache holds now.
    int64_t cacheBytes() const;
    // Pages the connection read from the file (cache misses) since the last call that reset.
    int64_t pagesRead(bool reset);

    // The length in bytes of the text or blob in `column` of row `rowid` of `table`, taken from
    // the row's header: the value itself is not read (a page text spans many overflow pages).
    // Throws when the row is missing or holds no text or blob there.
    int64_t valueLength(const char* table, const char* column, int64_t rowid);

private:
    friend class CppSQLite3Statement;

    struct sqlite3_stmt* compile(const char* sql);
    void checkDB();
    // Takes back a statement of compileStatement(): kept under `text`, or finalized when the
    // text is kept already, the cache is full or the statement is not this connection's.
    void giveBack(std::string&& text, struct sqlite3_stmt* statement) noexcept;
    void finalizeKeptStatements() noexcept;
    void noteSettleFailure(int code, const char* message) noexcept;
    // Called with the error of every statement that fails: when it ended the open group, the
    // error is kept for the group's end.
    void noteStatementFailure(int code, const char* message) noexcept;

    sqlite3* m_db;
    int m_busyTimeoutMs;
    bool m_group = false;
    bool m_groupEnded = false; // SQLite rolled the group back; the statement's error follows
    int m_groupEndCode = 0;
    std::string m_groupEndMessage;
    bool m_settleFailed = false;
    int m_settleCode = 0;
    std::string m_settleMessage;
    std::mutex m_keptLock; // statements are given back by whichever thread ends them
    std::unordered_map<std::string, struct sqlite3_stmt*> m_kept;
};

// Parses like the C library's atoi but without overflow: white space, an optional sign, digits
// up to the first other character; no digits give 0; values beyond 64 bits saturate.
int64_t parseLeadingInteger(const char* text);
