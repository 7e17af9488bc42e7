#pragma once
// The one guard for every write transaction of the store: begin in the constructor, commit()
// explicitly, and roll back in the destructor on every other way out (an early return or an
// exception), unless SQLite has already ended the transaction by itself. A failed commit throws,
// and the destructor then rolls back, so the connection never stays inside a dead transaction.

class CppSQLite3DB;

class DbTransaction {
public:
    // Commits an open write group of the connection, then runs "begin transaction;"; throws
    // CppSQLite3Exception when that fails.
    explicit DbTransaction(CppSQLite3DB& db);
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;
    ~DbTransaction();

    // Runs "commit transaction;"; throws CppSQLite3Exception when that fails.
    void commit();
    // Rolls back now; never throws. Does nothing after commit() or a rollback.
    void rollback() noexcept;
    bool active() const { return m_active; }

private:
    CppSQLite3DB& m_db;
    bool m_active;
};
