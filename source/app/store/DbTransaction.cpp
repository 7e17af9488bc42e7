/*
 * Brackets a scope's writes in one transaction, with m_active recording whether the destructor
 * still has anything to undo.
 */
#include "app/store/DbTransaction.h"

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/util/DebugLog.h"

DbTransaction::DbTransaction(CppSQLite3DB& db) : m_db(db), m_active(false)
{
    // SQLite does not nest transactions, so the "begin" below would fail inside an open group.
    m_db.settleGroup();
    m_db.execDML("begin transaction;");
    m_active = true;
}

DbTransaction::~DbTransaction()
{
    rollback();
}

void DbTransaction::commit()
{
    if (!m_active)
        return;
    m_db.execDML("commit transaction;");
    // Reached only when the commit succeeded; a throw leaves the flag set for the destructor's
    // rollback.
    m_active = false;
}

void DbTransaction::rollback() noexcept
{
    if (!m_active)
        return;
    m_active = false;
    if (m_db.isAutocommit())
        return; // SQLite ended the transaction itself
    try {
        m_db.execDML("rollback transaction;");
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "DbTransaction: rollback failed: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
        debugLog(DBG_BASIC, "DbTransaction: rollback failed");
    }
}
