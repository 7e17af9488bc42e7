#pragma once
// The one error type of the SQLite object layer. It carries a SQLite result code (or
// CPPSQLITE_ERROR for an error the layer detects itself) and the message
// "<code name>[<code>]: <text>". Thrown by value, caught by reference.

// Code of the errors that the layer detects itself ("Database not open" and the like).
constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception {
public:
    // Builds the message from `code` and `text` (null reads as ""). When `freeText` is set and a
    // text is given, the text is released with sqlite3_free once copied.
    CppSQLite3Exception(int code, const char* text, bool freeText = false);
    CppSQLite3Exception(const CppSQLite3Exception& other);
    CppSQLite3Exception& operator=(const CppSQLite3Exception&) = delete;
    virtual ~CppSQLite3Exception();

    int errorCode() const { return m_code; }
    // The formatted message; empty text in the rare copy that has none.
    const char* errorMessage() const { return m_message ? m_message : ""; }

    // The name of a result code, "UNKNOWN_ERROR" for a code the table lacks.
    static const char* errorCodeAsString(int code);

private:
    int m_code;
    char* m_message; // made by sqlite3_mprintf, owned
};
