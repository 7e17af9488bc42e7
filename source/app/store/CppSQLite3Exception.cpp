/*
 * Formats an error into one owned message when the exception is built, so a catch site needs
 * neither the connection nor the thrower's text. The constructor looks up the code's name, and a
 * copy duplicates the string so that each object frees its own.
 */
#include "app/store/CppSQLite3Exception.h"

#include <sqlite3.h>

CppSQLite3Exception::CppSQLite3Exception(int code, const char* text, bool freeText)
    : m_code(code)
{
    // SQLITE_BUSY with "database is locked" gives "SQLITE_BUSY[5]: database is locked". This must
    // precede the free below, which releases `text` itself.
    m_message = sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(code), code, text ? text : "");
    if (freeText && text)
        sqlite3_free(const_cast<char*>(text));
}

CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other)
    : m_code(other.m_code), m_message(nullptr)
{
    // The "%s" keeps percent signs in the message from being read as format directives.
    if (other.m_message)
        m_message = sqlite3_mprintf("%s", other.m_message);
}

CppSQLite3Exception::~CppSQLite3Exception()
{
    if (m_message)
        sqlite3_free(m_message);
}

// Compares the whole value, so an extended code such as 2067 (SQLITE_CONSTRAINT_UNIQUE) reads
// "UNKNOWN_ERROR", not the name of its low byte.
const char* CppSQLite3Exception::errorCodeAsString(int code)
{
    switch (code) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
    }
}
