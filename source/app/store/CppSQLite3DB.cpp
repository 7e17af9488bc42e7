/*
 * Wraps one SQLite connection: it runs SQL, keeps compiled statements for reuse and bundles writes
 * into a group, which is one explicit transaction. SQLite can end that transaction by itself after
 * a failed statement, so the group flag is checked against the connection's autocommit state, and
 * the failure that ended it is kept until commitGroup() reports it. Where a commit happens without
 * a caller to throw to, as in close(), the failure is stored for takeSettleFailure(). Opening
 * comes first; running or compiling SQL without a connection throws.
 */
#include "app/store/CppSQLite3DB.h"

#include <climits>
#include <utility>

#include <sqlite3.h>

#include "app/store/CppSQLite3Exception.h"
#include "app/util/DebugLog.h"

CppSQLite3DB::CppSQLite3DB() : m_db(nullptr), m_busyTimeoutMs(60000) {}

CppSQLite3DB::~CppSQLite3DB()
{
    close();
}

void CppSQLite3DB::open(const char* fileName)
{
    close();
    // sqlite3_open can hand back a handle even when it fails; it supplies the message here and is
    // released by the next close().
    int rc = sqlite3_open(fileName, &m_db);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, m_db ? sqlite3_errmsg(m_db) : "out of memory");
    setBusyTimeout(m_busyTimeoutMs);
}

void CppSQLite3DB::close()
{
    settleGroup(); // closing would roll the group back
    // sqlite3_close refuses with SQLITE_BUSY while prepared statements exist, so the kept ones
    // must go first.
    finalizeKeptStatements();
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

void CppSQLite3DB::beginGroup()
{
    checkDB();
    if (inGroup())
        return;
    if (m_group)
        settleGroup(); // ended by SQLite: its failure is kept for takeSettleFailure()
    // IMMEDIATE takes the write lock now, so a busy database shows up here and not halfway through
    // the group. If this throws, m_group stays false.
    execDML("BEGIN IMMEDIATE;");
    m_group = true;
    m_groupEnded = false;
}

bool CppSQLite3DB::inGroup() const
{
    return m_group && m_db && !isAutocommit();
}

// True between SQLite's own rollback of the group and the commitGroup() or settleGroup() that
// acknowledges it.
bool CppSQLite3DB::groupAborted() const
{
    return m_group && m_db && isAutocommit();
}

void CppSQLite3DB::noteStatementFailure(int code, const char* message) noexcept
{
    // Autocommit being on again while m_group is set means the transaction is gone. Only the first
    // such failure is recorded, as later ones are not the cause.
    if (!m_group || m_groupEnded || !m_db || !sqlite3_get_autocommit(m_db))
        return;
    m_groupEnded = true;
    m_groupEndCode = code;
    try {
        m_groupEndMessage = message ? message : "";
    } catch (...) {
        m_groupEndMessage.clear();
    }
}

void CppSQLite3DB::commitGroup()
{
    if (!m_group)
        return;
    // Cleared before anything can throw, so the group is over whatever the outcome, and a failing
    // COMMIT below is not noted as a statement that ended it.
    m_group = false;
    if (!m_db)
        return;
    if (isAutocommit()) {
        // A failed statement made SQLite roll the whole group back.
        const bool known = std::exchange(m_groupEnded, false);
        if (known)
            throw CppSQLite3Exception(m_groupEndCode, m_groupEndMessage.c_str());
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "The write group was rolled back");
    }
    try {
        execDML("COMMIT;");
    } catch (CppSQLite3Exception&) {
        // A COMMIT that fails, with SQLITE_BUSY for example, can leave the transaction open. It is
        // rolled back so the next BEGIN works, and the COMMIT's error is the one rethrown.
        if (!isAutocommit()) {
            try {
                execDML("ROLLBACK;");
            } catch (CppSQLite3Exception& e) {
                debugLog(DBG_BASIC, "CppSQLite3DB: rollback of the write group failed: %d - %s", e.errorCode(),
                         e.errorMessage());
            }
        }
        throw;
    }
}

bool CppSQLite3DB::settleGroup() noexcept
{
    try {
        commitGroup();
        return true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "CppSQLite3DB: commit of the write group failed: %d - %s", e.errorCode(), e.errorMessage());
        noteSettleFailure(e.errorCode(), e.errorMessage());
    } catch (...) {
        debugLog(DBG_BASIC, "CppSQLite3DB: commit of the write group failed");
        noteSettleFailure(CPPSQLITE_ERROR, "unknown error");
    }
    return false;
}

void CppSQLite3DB::noteSettleFailure(int code, const char* message) noexcept
{
    m_settleFailed = true;
    m_settleCode = code;
    try {
        m_settleMessage = message;
    } catch (...) {
        m_settleMessage.clear();
    }
}

// Hands out the last stored failure once; a second call returns false until another settle fails.
bool CppSQLite3DB::takeSettleFailure(int* code, std::string* message)
{
    if (!m_settleFailed)
        return false;
    m_settleFailed = false;
    if (code)
        *code = m_settleCode;
    if (message)
        *message = std::move(m_settleMessage);
    m_settleMessage.clear();
    return true;
}

void CppSQLite3DB::releaseCache() noexcept
{
    if (m_db)
        sqlite3_db_release_memory(m_db);
}

int64_t CppSQLite3DB::cacheBytes() const
{
    int current = 0;
    int highwater = 0;
    if (!m_db || sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_USED, &current, &highwater, 0) != SQLITE_OK)
        return 0;
    return current;
}

// Counts pages missing from the cache since the last reset; passing true starts the count again at
// zero.
int64_t CppSQLite3DB::pagesRead(bool reset)
{
    int current = 0;
    int highwater = 0;
    if (!m_db || sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_MISS, &current, &highwater, reset ? 1 : 0) != SQLITE_OK)
        return 0;
    return current;
}

// Gets the size in bytes from a read-only blob handle, without fetching the content. SQLite opens
// such handles only on text and blob values, so a NULL or a number throws.
int64_t CppSQLite3DB::valueLength(const char* table, const char* column, int64_t rowid)
{
    checkDB();
    sqlite3_blob* blob = nullptr;
    const int rc = sqlite3_blob_open(m_db, "main", table, column, rowid, 0, &blob);
    if (rc != SQLITE_OK) {
        CppSQLite3Exception error(rc, sqlite3_errmsg(m_db));
        sqlite3_blob_close(blob); // null is harmless
        throw error;
    }
    const int64_t length = sqlite3_blob_bytes(blob);
    sqlite3_blob_close(blob);
    return length;
}

void CppSQLite3DB::setBusyTimeout(int milliseconds)
{
    // Remembered even without a connection, because open() applies it to the next one.
    m_busyTimeoutMs = milliseconds;
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

int CppSQLite3DB::execDML(const char* sql)
{
    checkDB();
    char* error = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        noteStatementFailure(rc, error);
        throw CppSQLite3Exception(rc, error, true);
    }
    // SQLite leaves this count unchanged for statements other than INSERT, UPDATE and DELETE, so
    // after a BEGIN it still tells of an earlier write.
    return sqlite3_changes(m_db);
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* sql)
{
    checkDB();
    sqlite3_stmt* statement = compile(sql);
    // The first step runs here, so the query object starts on its first row or already at the end.
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(m_db, statement, true);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, statement, false);
    // Finalizing returns the error code of the failed step.
    rc = sqlite3_finalize(statement);
    noteStatementFailure(rc, sqlite3_errmsg(m_db));
    throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

int CppSQLite3DB::execScalar(const char* sql)
{
    CppSQLite3Query query = execQuery(sql);
    if (query.eof() || query.numFields() < 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid scalar query");
    // Values outside int are clamped: 3000000000 gives 2147483647.
    int64_t value = parseLeadingInteger(query.fieldValue(0));
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* sql)
{
    checkDB();
    std::string text(sql);
    {
        std::lock_guard<std::mutex> guard(m_keptLock);
        auto kept = m_kept.find(text);
        if (kept != m_kept.end()) {
            sqlite3_stmt* statement = kept->second;
            // Taken out of the map while in use, so two users of the same SQL never share a
            // statement; the second compiles its own.
            m_kept.erase(kept);
            return CppSQLite3Statement(m_db, statement, this, std::move(text));
        }
    }
    sqlite3_stmt* statement = compile(sql);
    return CppSQLite3Statement(m_db, statement, this, std::move(text));
}

void CppSQLite3DB::giveBack(std::string&& text, sqlite3_stmt* statement) noexcept
{
    // Ends a pending read (and its lock) and drops the bound values, large texts among them.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    {
        std::lock_guard<std::mutex> guard(m_keptLock);
        // Kept only if it belongs to the current connection and there is room. If the same text is
        // already kept, emplace inserts nothing and the statement is finalized below.
        if (m_db && sqlite3_db_handle(statement) == m_db && m_kept.size() < kKeptStatements) {
            try {
                if (m_kept.emplace(std::move(text), statement).second)
                    return;
            } catch (...) {
            }
        }
    }
    sqlite3_finalize(statement);
}

void CppSQLite3DB::finalizeKeptStatements() noexcept
{
    std::lock_guard<std::mutex> guard(m_keptLock);
    for (auto& [text, statement] : m_kept)
        sqlite3_finalize(statement);
    m_kept.clear();
}

bool CppSQLite3DB::isAutocommit() const
{
    return !m_db || sqlite3_get_autocommit(m_db) != 0;
}

sqlite3_stmt* CppSQLite3DB::compile(const char* sql)
{
    checkDB();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, &tail);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    if (!statement) // only white space or comments: nothing to run
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Empty statement");
    return statement;
}

void CppSQLite3DB::checkDB()
{
    if (!m_db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

// Reads an optional sign and digits after white space and ignores the rest: "-12abc" gives -12,
// and text without digits gives 0.
int64_t parseLeadingInteger(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = uint64_t(*p - '0');
        // Tests before multiplying, so value never overflows. At 922337203685477580 a next digit 7
        // still fits the positive limit, while 8 saturates to INT64_MAX.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    // The magnitude of INT64_MIN does not fit int64_t, so it cannot be converted and negated like
    // the others.
    if (negative)
        return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
    return int64_t(value);
}
