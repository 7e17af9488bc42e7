// The e-mail queue table `email_queue`: every outgoing mail is stored before it is sent and
// deleted once the mail queue has finished with it. Each write is a transaction of its own,
// never part of a result group: a mail reported stored or deleted stays so.

#include "app/store/Configuration.h"

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "app/store/Email.h"
#include "app/store/SiteRow.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

// Adds, reads back, rewrites and deletes rows through the shared `db` handle, with the row's id as
// the link between the table and an Email object. DB_insertEmail takes its id from
// DB_getNextEmailId and stores it in the object; loading, rewriting and deleting a single mail
// find the row by that id, and DB_loadAllEmails hands out the stored ids in ascending order. The
// methods that write call settleResultGroup before they touch the table. Failures come back as
// false, except that DB_loadAllEmails can also throw.
bool Configuration::DB_getNextEmailId(int& id)
{
    try {
        if (!db)
            return false;
        // max(id) over an empty table is NULL, which ifnull turns into 1; with 7 as the highest id
        // the result is 8. Once the row with the highest id is deleted, its number is given out
        // again, so an id is unique only among the rows now stored.
        id = db->execScalar("SELECT ifnull(max(id)+1,1) FROM email_queue;");
        return true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_getNextEmailId: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    return false;
}

// As the method is noexcept, an exception that got out would end the program; the catch clauses
// turn it into false instead.
bool Configuration::DB_insertEmail(Email* email) noexcept
{
    try {
        if (!db || !email)
            return false;
        // This has to come before the transaction is opened, so that the mail is not tied to the
        // outcome of a result group.
        settleResultGroup();
        DbTransaction transaction(*db);
        int id = 0;
        // The id is read inside the transaction that also inserts the row, so both steps belong to
        // one unit of work.
        if (!DB_getNextEmailId(id))
            return false;
        CppSQLite3Statement statement = db->compileStatement(
            "INSERT INTO email_queue(id,to_email,to_name,from_email,from_name,subject,body,charset,"
            "content_type,attach_old_version,attach_new_version,attach_new_version_with_changes) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?);");
        // Parameters count from 1 and follow the column list above; a new column needs a place in
        // the list, one more "?" and a bind with the matching number.
        statement.bind(1, id);
        statement.bind(2, email->to_email);
        statement.bind(3, email->to_name);
        statement.bind(4, email->from_email);
        statement.bind(5, email->from_name);
        statement.bind(6, email->subject);
        statement.bind(7, email->body);
        statement.bind(8, email->charset);
        statement.bind(9, email->content_type);
        statement.bind(10, email->attach_old_version);
        statement.bind(11, email->attach_new_version);
        statement.bind(12, email->attach_new_version_with_changes);
        statement.execDML();
        transaction.commit();
        // Set only after the commit, so the object never carries the id of a row that was not
        // stored.
        email->id = id;
        return true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_insertEmail: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_insertEmail: Caught exception");
    }
    return false;
}

// The caller sets email->id first and must pass a valid pointer, as it is not checked here. On
// false the object may already be partly filled, because the text fields are assigned before the
// content type is parsed.
bool Configuration::DB_loadEmail(Email* email)
{
    try {
        if (!db)
            return false;
        CppSQLite3Statement statement = db->compileStatement(
            "SELECT to_email,to_name,from_email,from_name,subject,body,charset,content_type,"
            "attach_old_version,attach_new_version,attach_new_version_with_changes FROM email_queue WHERE id=?;");
        statement.bind(1, email->id);
        CppSQLite3Query query = statement.execQuery();
        if (query.eof() || query.numFields() == 0)
            return false;
        // A NULL column comes as a null pointer, from which a std::string must not be built, so it
        // is read as empty text. Result fields count from 0, unlike the bound parameters.
        auto text = [&query](int field) {
            const char* value = query.fieldValue(field);
            return std::string(value ? value : "");
        };
        email->to_email = text(0);
        email->to_name = text(1);
        email->from_email = text(2);
        email->from_name = text(3);
        email->subject = text(4);
        email->body = text(5);
        email->charset = text(6);
        int contentType = 0;
        if (!siterow::parseInt32(query.fieldValue(7), contentType))
            return false;
        email->content_type = contentType;
        email->attach_old_version = text(8);
        email->attach_new_version = text(9);
        email->attach_new_version_with_changes = text(10);
        return true;
    } catch (...) {
        return false;
    }
}

// True means that the statement ran, not that a row was removed; an id that is not in the table
// gives true as well.
bool Configuration::deleteEmail(int id)
{
    debugLog(DBG_BASIC, "Configuration::deleteEmail BEGIN");
    bool result = false;
    try {
        // Thrown to the handler below, so that a closed database is logged in the same way as an
        // SQLite error.
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        settleResultGroup();
        // No explicit transaction is needed: outside one, SQLite commits a single statement by
        // itself.
        CppSQLite3Statement statement = db->compileStatement("DELETE FROM email_queue WHERE id=?;");
        debugLog(DBG_BASIC, "Configuration::deleteEmail: id [%d]", id);
        statement.bind(1, id);
        statement.execDML();
        result = true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::deleteEmail: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::deleteEmail: Caught exception");
    }
    debugLog(DBG_BASIC, "Configuration::deleteEmail END");
    return result;
}

bool Configuration::DB_rewriteEmail(int id) noexcept
{
    try {
        if (!db)
            return false;
        settleResultGroup();
        DbTransaction transaction(*db);
        // A change and its undo: SQLite skips a write that leaves the bytes of the row as they
        // are, so an unchanged row would prove nothing.
        for (int step = 0; step < 2; ++step) {
            // Two passes restore the value: 1 becomes -2 and then 1 again, 0 becomes -1 and then
            // 0. No integer equals its own -x-1, so each pass really changes a stored number. Both
            // passes share one transaction, so the changed value is never committed alone.
            CppSQLite3Statement statement =
                db->compileStatement("UPDATE email_queue SET content_type=-content_type-1 WHERE id=?;");
            statement.bind(1, id);
            statement.execDML();
        }
        transaction.commit();
        return true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_rewriteEmail: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_rewriteEmail: Caught exception");
    }
    return false;
}

// Also true when the table was already empty. Afterwards DB_getNextEmailId starts again at 1.
bool Configuration::deleteAllEmails()
{
    debugLog(DBG_BASIC, "Configuration::deleteAllEmails BEGIN");
    bool result = false;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        settleResultGroup();
        CppSQLite3Statement statement = db->compileStatement("DELETE FROM email_queue;");
        statement.execDML();
        result = true;
    } catch (...) {
    }
    debugLog(DBG_BASIC, "Configuration::deleteAllEmails END");
    return result;
}

bool Configuration::DB_loadAllEmails(const std::function<void(int id)>& addMail)
{
    debugLog(DBG_BASIC, "Configuration::DB_loadAllEmails: BEGIN");
    bool result = true;
    int count = 0;
    // This check and the query stand outside the try block, so their exceptions reach the caller,
    // who must be ready for them.
    if (!db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    CppSQLite3Query query = db->execQuery("SELECT id FROM email_queue ORDER BY id;");
    try {
        while (!query.eof()) {
            try {
                int id = 0;
                // An id that does not parse is skipped without making the result false, as is one
                // for which addMail throws; `count` covers only those handed over.
                if (siterow::parseInt32(query.fieldValue(0), id)) {
                    addMail(id);
                    ++count;
                }
            } catch (...) {
                // this id is not handed over; the others are
            }
            // Stands outside the inner try block, so the loop moves on after a skipped id, and an
            // error while stepping reaches the outer handlers and ends the loading.
            query.nextRow();
        }
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_loadAllEmails: ERROR: %d - %s", e.errorCode(), e.errorMessage());
        showWarning("Error loading emails.\n\n%d - %s", e.errorCode(), e.errorMessage());
        result = false;
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_loadAllEmails: Unknown error");
        result = false;
    }
    debugLog(DBG_BASIC, "Configuration::DB_loadAllEmails: END - Read %d emails", count);
    return result;
}
