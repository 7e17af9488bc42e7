// The four stored page texts of a site (table `site_pages`) and the read state, with the retry
// rule for a busy, read-only or unreachable data file.

#include "app/store/Configuration.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/UrlUtils.h"

namespace {

constexpr int MAX_TRIES = 10;
constexpr int RETRY_PAUSE_MS = 500;

const char* const UPDATE_FAILED_TEXT = "Site could not be updated in the database.";

bool isDiskFull(int code)
{
    return (code & 0xff) == 13; // SQLITE_FULL
}

// The first line of the box of a failed site write: what failed, with the cause when it is known.
std::string updateFailedText(int code)
{
    return std::string(UPDATE_FAILED_TEXT) + (isDiskFull(code) ? " The disk is full." : "");
}

// "Sat Dec 12 15:21:48 2026\n" in local time, as the error boxes report it.
std::string timeText(int64_t seconds)
{
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %04d\n", DAYS[tm.tm_wday % 7],
                  MONTHS[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buffer;
}

bool isRetryable(int code)
{
    return code == 5 || code == 8 || code == 14; // SQLITE_BUSY, SQLITE_READONLY, SQLITE_CANTOPEN
}

// Every site has its site_pages row, but a file written by another tool (or an older version
// that failed half-way) may lack it, and an UPDATE alone would then store nothing while
// reporting success. Creates the empty row when the site row exists; false when the site itself
// has no row, so there is nowhere to store anything.
bool ensurePagesRow(CppSQLite3DB& db, const std::string& id, const char* logName)
{
    bool siteExists = false;
    {
        CppSQLite3Statement site = db.compileStatement("SELECT count(*) FROM site WHERE id=?;");
        site.bind(1, id);
        CppSQLite3Query found = site.execQuery();
        siteExists = !found.eof() && parseLeadingInteger(found.fieldValue(0)) > 0;
    }
    if (!siteExists) {
        if (logName)
            debugLog(DBG_BASIC, "Configuration::%s: No site row for id %s, nothing stored", logName, id.c_str());
        return false;
    }
    CppSQLite3Statement pages = db.compileStatement(
        "INSERT OR IGNORE INTO site_pages(id,last_diff,last_downloaded,last_viewed,previous_viewed) "
        "VALUES(?,'','','','');");
    pages.bind(1, id);
    if (pages.execDML() > 0 && logName)
        debugLog(DBG_BASIC, "Configuration::%s: Created the missing site_pages row", logName);
    return true;
}

} // namespace

void Configuration::setStoreHooks(std::function<void(int)> sleep, std::function<void()> reconnect,
                                  std::function<int64_t()> now)
{
    m_retrySleep = std::move(sleep);
    m_reconnect = std::move(reconnect);
    m_now = std::move(now);
}

int64_t Configuration::storeNow() const
{
    if (m_now)
        return m_now();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Configuration::DB_loadSiteLastDownloaded(TrackedSite* site, bool* readFailed, int* readError)
{
    if (readFailed)
        *readFailed = false;
    if (readError)
        *readError = 0;
    const char* p = "Configuration::DB_loadSiteLastDownloaded: ";
    debugLog(DBG_BASIC, "%sBEGIN", p);
    debugLog(DBG_BASIC, "%sGot dbUpdateLock", p);
    bool result = false;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        CppSQLite3Statement statement = db->compileStatement(
            "SELECT last_downloaded,last_diff,last_viewed,previous_viewed FROM site_pages WHERE id=?;");
        statement.bind(1, site->id);
        debugLog(DBG_BASIC, "%sExecuting query", p);
        CppSQLite3Query query = statement.execQuery();
        debugLog(DBG_BASIC, "%sQuery done", p);
        if (!query.eof()) {
            debugLog(DBG_BASIC, "%s%d fields selected", p, query.numFields());
            auto text = [&query](int field) {
                const char* value = query.fieldValue(field);
                return std::string(value ? value : "");
            };
            site->last_downloaded = text(0);
            site->last_diff = text(1);
            site->last_viewed = text(2);
            site->previous_viewed = text(3);
            result = true;
        } else {
            debugLog(DBG_BASIC, "%sNO rows returned", p);
        }
    } catch (const CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "%sCaught exception: %s", p, e.errorMessage());
        result = false;
        if (readFailed)
            *readFailed = true;
        if (readError)
            *readError = e.errorCode();
    } catch (...) {
        debugLog(DBG_BASIC, "%sCaught exception", p);
        result = false;
        if (readFailed)
            *readFailed = true;
        if (readError)
            *readError = -1;
    }
    if (!result)
        site->clearPageTexts();
    // A result not yet written is newer than the file.
    if (overlayUnsavedTexts(*site))
        result = true;
    // Kept, these pages would stay in the heap of the worker that read them long after the
    // check, ten workers' worth of page texts.
    if (db)
        db->releaseCache();
    debugLog(DBG_BASIC, "%sEND. Released dbUpdateLock", p);
    return result;
}

bool Configuration::DB_siteHasLastDiff(const std::string& id, bool* readFailed)
{
    if (readFailed)
        *readFailed = false;
    bool present = false;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        // Asked for every unchanged page: the text itself stays unread, which would cost more than
        // the rest of such a check. typeof() and the length of a blob come from the row's header;
        // a text (as older versions wrote the page texts) has its length read with a blob handle,
        // which costs a statement of its own.
        int64_t rowid = -1;
        {
            CppSQLite3Statement statement = db->compileStatement(
                "SELECT id, CASE typeof(last_diff) WHEN 'blob' THEN length(last_diff) WHEN 'text' THEN -1 END "
                "FROM site_pages WHERE id=?;");
            statement.bind(1, id);
            CppSQLite3Query query = statement.execQuery();
            // No row, or NULL: none stored.
            if (!query.eof() && query.fieldValue(1)) {
                const int64_t length = parseLeadingInteger(query.fieldValue(1));
                if (length >= 0)
                    present = length > 0;
                else
                    rowid = parseLeadingInteger(query.fieldValue(0));
            }
        }
        if (rowid >= 0)
            present = db->valueLength("site_pages", "last_diff", rowid) > 0;
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_siteHasLastDiff: Caught exception");
        present = false;
        if (readFailed)
            *readFailed = true;
    }
    // A result not yet written is newer than the file.
    {
        std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
        auto unsaved = m_unsavedResults.find(id);
        if (unsaved != m_unsavedResults.end() && unsaved->second.pages &&
            (unsaved->second.texts & PageTextFlags::LastDiff))
            present = !unsaved->second.last_diff.empty();
    }
    return present;
}

// One transaction of `statements`, tried up to 10 times while the file is busy, read-only or
// cannot be opened; between two tries the connection is closed, the pause waited and the file
// opened again. Every failed try is rolled back before the next step, so the connection is never
// left inside a dead transaction.
bool Configuration::runPageWrite(const char* name, const std::function<void()>& statements, bool logged)
{
    auto log = [&](const char* format, auto... args) {
        if (logged) {
            std::string line = std::string("Configuration::") + name + ": " + format;
            debugLog(DBG_BASIC, line.c_str(), args...);
        }
    };
    bool result = true;
    int tries = MAX_TRIES;
    while (tries != 0) {
        log("retry_count=%d", tries);
        result = true;
        const int64_t at = storeNow();
        try {
            if (!db)
                throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
            DbTransaction transaction(*db);
            statements();
            transaction.commit();
            tries = 0;
            log("Committed OK");
        } catch (CppSQLite3Exception& e) {
            log("@@@ ERROR: %d", e.errorCode());
            if (isRetryable(e.errorCode())) {
                log("Error code influences retry count");
                --tries;
                if (tries == 0) {
                    log("No more retries");
                    result = false;
                } else {
                    log("Closing database and sleeping");
                    // Each hook replaces its own step only: a test that watches the reconnection
                    // still gets the real pause, and the other way round.
                    if (!m_reconnect)
                        DB_Close();
                    if (m_retrySleep)
                        m_retrySleep(RETRY_PAUSE_MS);
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_PAUSE_MS));
                    log("Re-open database after error");
                    if (m_reconnect)
                        m_reconnect();
                    else
                        DB_Open(false);
                    continue;
                }
            } else {
                log("Other error");
                result = false;
            }
            if (!collectWriteFailure(e.errorCode(), e.errorMessage(), at))
                showError("%s\n\nError: %d - %s\n\nOccurred at: %s", updateFailedText(e.errorCode()).c_str(),
                          e.errorCode(), e.errorMessage(), timeText(at).c_str());
            tries = 0;
        } catch (...) {
            log("Unknown exception, fail");
            tries = 0;
            if (!collectWriteFailure(0, "", at, false))
                showError("%s\n\nOccurred at: %s", UPDATE_FAILED_TEXT, timeText(at).c_str());
            result = false;
        }
    }
    log("END - return %s", result ? "true" : "false");
    return result;
}

bool Configuration::writePageTexts(const TrackedSite& site, const char* logName, unsigned texts)
{
    if (!ensurePagesRow(*db, site.id, logName))
        return false;
    // Only the texts named: a row holds up to four page-sized texts, and one already stored
    // would otherwise go to the journal and the file once more.
    struct Column {
        unsigned flag;
        const char* name;
        const SharedText& text;
    };
    const Column columns[] = {
        {PageTextFlags::LastDownloaded, "last_downloaded", site.last_downloaded},
        {PageTextFlags::LastDiff, "last_diff", site.last_diff},
        {PageTextFlags::LastViewed, "last_viewed", site.last_viewed},
        {PageTextFlags::PreviousViewed, "previous_viewed", site.previous_viewed},
    };
    std::string sql;
    for (const Column& column : columns)
        if (texts & column.flag)
            sql += std::string(sql.empty() ? "" : ",") + column.name + "=?";
    if (sql.empty()) {
        debugLog(DBG_BASIC, "Configuration::%s: Page texts as stored, none written", logName);
        return true;
    }
    CppSQLite3Statement pages = db->compileStatement(("UPDATE site_pages SET " + sql + " WHERE id=?;").c_str());
    // Blobs, as the columns are declared: whether a difference page is stored is then read from
    // the row's header (see DB_siteHasLastDiff). They read back as the same bytes.
    int field = 1;
    for (const Column& column : columns)
        if (texts & column.flag)
            pages.bindBorrowedBlob(field++, column.text.str());
    pages.bind(field, site.id);
    const int rows = pages.execDML();
    debugLog(DBG_BASIC, "Configuration::%s: Updated %d rows in site_pages table", logName, rows);
    return true;
}

bool Configuration::writeSiteViewed(const std::string& id, const char* logName)
{
    if (!ensurePagesRow(*db, id, logName))
        return false;
    CppSQLite3Statement statement = db->compileStatement("UPDATE site_pages SET last_viewed=last_downloaded WHERE id=?;");
    statement.bind(1, id);
    const int rows = statement.execDML();
    debugLog(DBG_BASIC, "Configuration::%s: Updated %d rows", logName, rows);
    return true;
}

void Configuration::markUnsavedViewed(const std::string& id)
{
    settleResultGroup();
    // A revision read now is the one a lost group held, once that is written again.
    std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
    auto unsaved = m_unsavedResults.find(id);
    if (unsaved != m_unsavedResults.end())
        unsaved->second.markViewed = true;
}

bool Configuration::DB_updateSiteLastDownloaded(TrackedSite* site, unsigned texts)
{
    debugLog(DBG_BASIC, "Configuration::DB_updateSiteLastDownloaded: BEGIN");
    debugLog(DBG_BASIC, "Configuration::DB_updateSiteLastDownloaded: Id=%s, URL=%s", site->id.c_str(),
             urlForLog(site->url).c_str());
    settleResultGroup();
    std::unique_lock<platform::CheckedMutex> unsavedLock(m_unsavedMutex);
    auto unsaved = m_unsavedResults.find(site->id);
    if (unsaved != m_unsavedResults.end()) {
        // The texts written now replace those a lost group held; the others it held are written
        // again with its row.
        GroupedResult& lostResult = unsaved->second;
        lostResult.texts &= ~texts;
        lostResult.pages = lostResult.pages && lostResult.texts != 0;
        lostResult.markViewed = false;
        if (texts & PageTextFlags::LastDownloaded)
            lostResult.last_downloaded.clear();
        if (texts & PageTextFlags::LastDiff)
            lostResult.last_diff.clear();
        if (texts & PageTextFlags::LastViewed)
            lostResult.last_viewed.clear();
        if (texts & PageTextFlags::PreviousViewed)
            lostResult.previous_viewed.clear();
    }
    unsavedLock.unlock();
    bool stored = false;
    const bool written = runPageWrite("DB_updateSiteLastDownloaded", [this, site, texts, &stored] {
        stored = writePageTexts(*site, "DB_updateSiteLastDownloaded", texts);
        if (!stored)
            return;
        CppSQLite3Statement hash = db->compileStatement("UPDATE site SET last_downloaded_hash=? WHERE id=?;");
        hash.bind(1, site->last_downloaded_hash);
        hash.bind(2, site->id);
        const int rows = hash.execDML();
        debugLog(DBG_BASIC, "Configuration::DB_updateSiteLastDownloaded: Updated %d rows in site table", rows);
    }, true);
    return written && stored;
}

bool Configuration::DB_updateSiteAsViewed(const std::string& id)
{
    debugLog(DBG_BASIC, "Configuration::DB_updateSiteAsViewed: BEGIN");
    debugLog(DBG_BASIC, "Configuration::DB_updateSiteAsViewed: Id=%s", id.c_str());
    markUnsavedViewed(id);
    bool stored = false;
    const bool written = runPageWrite("DB_updateSiteAsViewed", [this, &id, &stored] {
        stored = writeSiteViewed(id, "DB_updateSiteAsViewed");
    }, true);
    return written && stored;
}

bool Configuration::DB_markSiteAsRead(TrackedSite* site, bool pageRead)
{
    if (pageRead)
        markUnsavedViewed(site->id);
    else
        settleResultGroup();
    bool stored = false;
    const bool written = runPageWrite("DB_markSiteAsRead", [this, site, pageRead, &stored] {
        stored = ensurePagesRow(*db, site->id, nullptr);
        if (!stored)
            return;
        CppSQLite3Statement row =
            db->compileStatement("UPDATE site SET unread=?,error_status=?,text_removed_not_tracked=?,num_views=?,"
                                 "time_last_viewed_local=? WHERE id=?;");
        row.bind(1, site->unread ? 1 : 0);
        row.bind(2, site->error_status);
        row.bind(3, site->text_removed_not_tracked ? 1 : 0);
        row.bind(4, site->num_views);
        row.bind(5, site->time_last_viewed_local);
        row.bind(6, site->id);
        row.execDML();
        if (!pageRead)
            return;
        CppSQLite3Statement pages =
            db->compileStatement("UPDATE site_pages SET last_viewed=last_downloaded WHERE id=?;");
        pages.bind(1, site->id);
        pages.execDML();
    }, false);
    return written && stored;
}

// ---- Check results ----

void Configuration::settleResultGroup() noexcept
{
    if (!db)
        return;
    db->settleGroup();
    try {
        noteGroupOutcome();
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::settleResultGroup: Caught exception");
    }
}

void Configuration::noteGroupOutcome()
{
    if (!db)
        return;
    // Gone without a commit: its end fails with the error of the statement that ended it.
    if (db->groupAborted())
        db->settleGroup();
    int code = 0;
    std::string message;
    if (db->takeSettleFailure(&code, &message)) {
        keepGroupUnsaved();
        // One report for the groups lost before the next commit: the first one's error.
        if (!m_lostGroup.failed)
            m_lostGroup = WriteFailure{true, true, code, std::move(message), storeNow()};
    } else if (!db->inGroup()) {
        m_groupResults.clear(); // committed
    }
}

std::string Configuration::resultWriteFailureText(const WriteFailure& failure)
{
    std::string text = UPDATE_FAILED_TEXT;
    if (failure.withCode && isDiskFull(failure.code))
        text += " The disk is full.\n\nThe check results are kept and will be written as soon as there is space on "
                "the disk again.";
    else
        text += " Writing to the data file failed.\n\nThe check results are kept and will be written as soon as the "
                "data file can be written again.";
    if (failure.withCode)
        text += "\n\nError: " + std::to_string(failure.code) + " - " + failure.message;
    return text + "\n\nOccurred at: " + timeText(failure.at);
}

void Configuration::reportResultWriteFailure(const WriteFailure& failure)
{
    debugLog(DBG_BASIC, "Configuration::reportResultWriteFailure: %d - %s", failure.code, failure.message.c_str());
    // Only the spell's first failure shows the box: a full disk fails every commit, a few seconds
    // apart, and a box for each would bury the window while the results wait in memory anyway.
    if (!m_resultWritesFailing.exchange(true))
        showError("%s", resultWriteFailureText(failure).c_str());
    // The status bar says it until the results are written (the box is gone once read).
    if (m_writeFailureNotice) {
        std::string text = "Check results not saved";
        if (failure.withCode)
            text += " (" + failure.message + ")";
        m_writeFailureNotice(text + "; they are kept until they can be written", true);
        m_failureNoticeShown = true;
    }
}

void Configuration::endResultWriteSpell()
{
    // Only once every kept result has reached the file. A commit of other results does not end
    // it: on an almost full disk the rows of unchanged pages still fit where a big page's texts
    // do not, and neither the results handed to the writer thread nor a result about to be
    // written alone are written by the commit of the group before them.
    if (!m_resultWritesFailing.load() || m_resultsHeldBack || m_writer || hasUnsavedResults())
        return;
    m_resultWritesFailing = false;
    debugLog(DBG_BASIC, "Configuration::endResultWriteSpell: Check results written again");
    // The notice would otherwise stay in the status bar after the results have been written.
    if (std::exchange(m_failureNoticeShown, false) && m_writeFailureNotice)
        m_writeFailureNotice("Check results saved", false);
}

bool Configuration::collectWriteFailure(int code, const char* message, int64_t at, bool withCode)
{
    if (!m_failureCollector)
        return false;
    if (!m_failureCollector->failed)
        *m_failureCollector = WriteFailure{true, withCode, code, message ? message : "", at};
    return true;
}

void Configuration::keepGroupUnsaved()
{
    // Newest first: a site checked twice in one group keeps the later result's texts, with the
    // earlier one's beneath them.
    for (auto result = m_groupResults.rbegin(); result != m_groupResults.rend(); ++result)
        keepUnsaved(std::move(*result));
    m_groupResults.clear();
}

size_t Configuration::writtenTextBytes(const GroupedResult& result)
{
    return result.pages ? namedPageTextBytes(result, result.texts) : 0;
}

void Configuration::mergeOlderResult(GroupedResult& newer, GroupedResult&& older)
{
    // The newer record holds all four texts as its check left them, so a text the older result
    // named is written from it even where its check found it unchanged. Without new texts the
    // older ones are written with the newer row.
    if (newer.pages) {
        newer.texts |= older.texts;
    } else {
        newer.texts = older.texts;
        newer.pages = older.pages;
        newer.markViewed = newer.markViewed || older.markViewed;
        newer.last_downloaded = std::move(older.last_downloaded);
        newer.last_diff = std::move(older.last_diff);
        newer.last_viewed = std::move(older.last_viewed);
        newer.previous_viewed = std::move(older.previous_viewed);
    }
}

void Configuration::keepUnsaved(GroupedResult&& result)
{
    std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
    auto unsaved = m_unsavedResults.find(result.id);
    if (unsaved == m_unsavedResults.end()) {
        const std::string id = result.id;
        m_unsavedResults.emplace(id, std::move(result));
        return;
    }
    // The one kept already is newer (taken in while this one was being written).
    mergeOlderResult(unsaved->second, std::move(result));
}

bool Configuration::overlayUnsavedTexts(TrackedSite& site)
{
    std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
    auto unsaved = m_unsavedResults.find(site.id);
    if (unsaved == m_unsavedResults.end())
        return false;
    const GroupedResult& result = unsaved->second;
    bool changed = false;
    if (result.pages) {
        const struct {
            unsigned flag;
            SharedText& into;
            const SharedText& from;
        } texts[] = {
            {PageTextFlags::LastDownloaded, site.last_downloaded, result.last_downloaded},
            {PageTextFlags::LastDiff, site.last_diff, result.last_diff},
            {PageTextFlags::LastViewed, site.last_viewed, result.last_viewed},
            {PageTextFlags::PreviousViewed, site.previous_viewed, result.previous_viewed},
        };
        for (const auto& text : texts)
            if (result.texts & text.flag) {
                text.into = text.from;
                changed = true;
            }
    }
    if (result.markViewed) {
        site.last_viewed = site.last_downloaded;
        changed = true;
    }
    return changed;
}

void Configuration::DB_keepCheckResult(TrackedSite* site, bool pages, bool markViewed, unsigned texts)
{
    debugLog(DBG_BASIC, "Configuration::DB_keepCheckResult: Id=%s, pages=%d, viewed=%d", site->id.c_str(),
             pages ? 1 : 0, markViewed ? 1 : 0);
    keepNewestUnsaved(GroupedResult::of(*site, pages, markViewed, texts));
}

void Configuration::keepNewestUnsaved(GroupedResult&& result)
{
    std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
    auto unsaved = m_unsavedResults.find(result.id);
    if (unsaved != m_unsavedResults.end()) {
        mergeOlderResult(result, std::move(unsaved->second));
        unsaved->second = std::move(result);
    } else {
        const std::string id = result.id;
        m_unsavedResults.emplace(id, std::move(result));
    }
}

size_t Configuration::unsavedTextBytes() const
{
    std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
    size_t bytes = 0;
    for (const auto& [id, result] : m_unsavedResults)
        bytes += writtenTextBytes(result);
    return bytes;
}

bool Configuration::hasUnsavedResults() const
{
    std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
    return !m_unsavedResults.empty();
}

struct Configuration::BackgroundWrite {
    struct Item {
        TrackedSite row; // the site's row as memory held it at the start, without texts
        GroupedResult result;
    };
    std::vector<Item> items;
    std::function<void()> ended;
    std::thread thread;
    std::atomic<bool> done{false};
    // Set by the writer before `done`.
    bool failed = false;
    int code = 0;
    std::string message;
    int64_t at = 0;
};

void Configuration::BackgroundWriteDeleter::operator()(BackgroundWrite* write) const
{
    if (write->thread.joinable())
        write->thread.join();
    delete write;
}

bool Configuration::DB_startBackgroundWrite(std::function<void()> ended)
{
    if (m_writer || !db)
        return false;
    std::map<std::string, GroupedResult> unsaved;
    {
        std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
        unsaved.swap(m_unsavedResults);
    }
    if (unsaved.empty())
        return false;
    // The open group first: what it holds was taken in before these results, which are not
    // written by this commit (a spell of failures goes on).
    if (db->inGroup() || db->groupAborted()) {
        m_resultsHeldBack = true;
        DB_commitResultGroup();
        m_resultsHeldBack = false;
    }
    std::unique_ptr<BackgroundWrite, BackgroundWriteDeleter> write(new BackgroundWrite);
    write->ended = std::move(ended);
    write->at = storeNow();
    for (auto& [id, result] : unsaved) {
        TrackedSite* site = findSiteById(id);
        if (!site || site->deleted)
            continue; // gone with its rows
        // The entry moves now, as a write of the row would move it; the copy (texts shared, not
        // duplicated) is what the writer puts in the row.
        moveUrlEntry(*site);
        BackgroundWrite::Item item{*site, std::move(result)};
        item.row.clearPageTexts();
        item.row.next = nullptr;
        write->items.push_back(std::move(item));
    }
    if (write->items.empty())
        return false;
    debugLog(DBG_BASIC, "Configuration::DB_startBackgroundWrite: Writing %zu results", write->items.size());
    {
        std::lock_guard<std::mutex> turn(m_writerTurnMutex);
        m_writerWaiting = true;
    }
    try {
        write->thread = std::thread([this, started = write.get()] { runBackgroundWrite(*started); });
    } catch (const std::system_error& e) {
        debugLog(DBG_BASIC, "Configuration::DB_startBackgroundWrite: no thread: %s", e.what());
        {
            std::lock_guard<std::mutex> turn(m_writerTurnMutex);
            m_writerWaiting = false;
        }
        m_writerTurn.notify_all();
        for (BackgroundWrite::Item& item : write->items)
            keepUnsaved(std::move(item.result)); // written by the next commit, on this thread
        return false;
    }
    m_writer = std::move(write);
    return true;
}

void Configuration::runBackgroundWrite(BackgroundWrite& write)
{
    takeDbLock(__FILE__, __LINE__);
    {
        std::lock_guard<std::mutex> turn(m_writerTurnMutex);
        m_writerWaiting = false;
    }
    m_writerTurn.notify_all();
    std::vector<GroupedResult> refused;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        settleResultGroup(); // none is open; one opened by another write would go first
        db->beginGroup();
        for (BackgroundWrite::Item& item : write.items) {
            if (!writeResultInGroup(item.row, item.result, true))
                refused.push_back(item.result); // written again with the next commit
        }
        db->commitGroup();
        db->releaseCache();
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_startBackgroundWrite: %d - %s", e.errorCode(), e.errorMessage());
        try {
            if (db && !db->isAutocommit())
                db->execDML("ROLLBACK;");
        } catch (CppSQLite3Exception& rollback) {
            debugLog(DBG_BASIC, "Configuration::DB_startBackgroundWrite: rollback: %d - %s", rollback.errorCode(),
                     rollback.errorMessage());
        }
        if (db)
            db->releaseCache();
        write.failed = true;
        write.code = e.errorCode();
        write.message = e.errorMessage();
        refused.clear();
        for (BackgroundWrite::Item& item : write.items)
            refused.push_back(std::move(item.result));
    }
    // Back among the unsaved before the connection is free: the next user of it sees them.
    for (GroupedResult& result : refused)
        keepUnsaved(std::move(result));
    write.items.clear();
    DB_UnlockDB(__FILE__, __LINE__);
    write.done = true;
    if (write.ended)
        write.ended();
}

bool Configuration::backgroundWriteDone() const
{
    return !m_writer || m_writer->done;
}

bool Configuration::DB_endBackgroundWrite()
{
    if (!m_writer)
        return true;
    std::unique_ptr<BackgroundWrite, BackgroundWriteDeleter> write = std::move(m_writer);
    write->thread.join();
    if (!write->failed) {
        endResultWriteSpell();
        return true;
    }
    reportResultWriteFailure(WriteFailure{true, true, write->code, write->message, write->at});
    return false;
}

void Configuration::GroupedResult::putTextsFrom(const TrackedSite& site)
{
    last_downloaded = site.last_downloaded;
    last_diff = site.last_diff;
    last_viewed = site.last_viewed;
    previous_viewed = site.previous_viewed;
}

Configuration::GroupedResult Configuration::GroupedResult::of(const TrackedSite& site, bool pages, bool markViewed,
                                                              unsigned texts)
{
    GroupedResult result;
    result.id = site.id;
    result.pages = pages;
    result.markViewed = markViewed;
    result.texts = texts;
    if (pages)
        result.putTextsFrom(site);
    return result;
}

void Configuration::GroupedResult::putTextsInto(TrackedSite& site) const
{
    site.last_downloaded = last_downloaded;
    site.last_diff = last_diff;
    site.last_viewed = last_viewed;
    site.previous_viewed = previous_viewed;
}

bool Configuration::writeResultInGroup(TrackedSite& site, const GroupedResult& result, bool rowOnly)
{
    // After SQLite has ended the group, a savepoint would open a transaction of its own, whose
    // release would commit this result apart from the group.
    if (!db->inGroup())
        return false;
    bool ok = false;
    try {
        // Kept statements: every result of a round runs them, and they are parsed once.
        db->compileStatement("SAVEPOINT check_result;").execDML();
        try {
            if (result.pages) {
                // The texts as the check left them: the record itself may have given them up.
                TrackedSite texts;
                texts.id = site.id;
                result.putTextsInto(texts);
                writePageTexts(texts, "DB_storeCheckResult", result.texts); // the row below holds the digest
            }
            if (result.markViewed)
                writeSiteViewed(site.id, "DB_storeCheckResult");
            // The row, with the digest of the texts above, in the same savepoint.
            writeSiteRow(site, true);
            db->compileStatement("RELEASE check_result;").execDML();
            ok = true;
            // Last: a rollback would not put the URL map entry back.
            if (!rowOnly)
                moveUrlEntry(site);
        } catch (CppSQLite3Exception& e) {
            debugLog(DBG_BASIC, "Configuration::DB_storeCheckResult: %d - %s", e.errorCode(), e.errorMessage());
            ok = false;
        }
        if (!ok && !db->isAutocommit())
            db->execDML("ROLLBACK TO check_result; RELEASE check_result;");
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_storeCheckResult: savepoint: %d - %s", e.errorCode(),
                 e.errorMessage());
        ok = false;
    }
    return ok;
}

bool Configuration::DB_beginResultGroup()
{
    try {
        if (!db || !db->isOpen())
            return false;
        noteGroupOutcome();
        if (db->inGroup())
            return true;
        if (!db->isAutocommit())
            return false; // a transaction of someone else's is open
        db->beginGroup();
        return true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_beginResultGroup: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_beginResultGroup: Caught exception");
    }
    return false;
}

void Configuration::rewriteUnsavedResults()
{
    if (m_unsavedResults.empty())
        return;
    try {
        if (!db->inGroup()) {
            if (!db->isAutocommit())
                return; // a transaction of someone else's is open: the next commit tries again
            db->beginGroup();
        }
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_commitResultGroup: %d - %s", e.errorCode(), e.errorMessage());
        return;
    }
    std::map<std::string, GroupedResult> unsaved;
    {
        std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
        unsaved.swap(m_unsavedResults);
    }
    for (auto& [id, result] : unsaved) {
        TrackedSite* site = findSiteById(id);
        if (!site || site->deleted)
            continue; // gone with its rows
        if (!db->inGroup()) {
            keepUnsaved(std::move(result)); // SQLite ended the group: the commit fails, they wait
            continue;
        }
        debugLog(DBG_BASIC, "Configuration::DB_commitResultGroup: Writing the unsaved result of site %s", id.c_str());
        if (writeResultInGroup(*site, result))
            m_groupResults.push_back(std::move(result));
        else
            keepUnsaved(std::move(result));
    }
}

bool Configuration::DB_commitResultGroup()
{
    if (!db)
        return true;
    const int64_t at = storeNow();
    noteGroupOutcome();
    const WriteFailure lost = std::exchange(m_lostGroup, WriteFailure{});
    WriteFailure failed;
    rewriteUnsavedResults();
    // Only results that reach the file end a spell of failures: an empty group commits on a
    // full disk too.
    const bool writing = !m_groupResults.empty();
    try {
        db->commitGroup();
        m_groupResults.clear();
        db->releaseCache();
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_commitResultGroup: %d - %s", e.errorCode(), e.errorMessage());
        keepGroupUnsaved();
        failed = WriteFailure{true, true, e.errorCode(), e.errorMessage(), at};
    }
    // Reported after the rollback, so that nothing written while a box is open joins a group.
    if (lost.failed)
        reportResultWriteFailure(lost);
    if (failed.failed)
        reportResultWriteFailure(failed);
    else if (writing)
        endResultWriteSpell();
    return !failed.failed;
}

bool Configuration::DB_storeCheckResult(TrackedSite* site, bool pages, bool markViewed, unsigned texts)
{
    debugLog(DBG_BASIC, "Configuration::DB_storeCheckResult: Id=%s, pages=%d, viewed=%d", site->id.c_str(),
             pages ? 1 : 0, markViewed ? 1 : 0);
    noteGroupOutcome();
    GroupedResult result = GroupedResult::of(*site, pages, markViewed, texts);
    {
        // New texts replace the lost ones.
        std::lock_guard<platform::CheckedMutex> lock(m_unsavedMutex);
        auto unsaved = m_unsavedResults.find(site->id);
        if (unsaved != m_unsavedResults.end()) {
            mergeOlderResult(result, std::move(unsaved->second));
            m_unsavedResults.erase(unsaved);
        }
    }
    if (db && db->inGroup()) {
        if (writeResultInGroup(*site, result)) {
            m_groupResults.push_back(std::move(result));
            return true;
        }
        // The group keeps what the other checks found; this one is written on its own, where a
        // failure gets its retries and its box.
        debugLog(DBG_BASIC, "Configuration::DB_storeCheckResult: Writing alone");
        m_resultsHeldBack = true; // this result is not written by that commit
        DB_commitResultGroup();
        m_resultsHeldBack = false;
    }
    WriteFailure failure;
    bool stored = false;
    {
        // The write below notes its failure here instead of showing a box; reported below.
        struct Collecting {
            WriteFailure*& slot;
            ~Collecting() { slot = nullptr; }
        } collecting{m_failureCollector};
        m_failureCollector = &failure;
        // One transaction, as in a group: a disk with room for the small row but not for the
        // texts refuses both, and the file never holds the new digest beside the old texts.
        TrackedSite texts;
        texts.id = site->id;
        result.putTextsInto(texts);
        stored = runPageWrite("DB_storeCheckResult", [this, site, &result, &texts] {
            if (result.pages)
                writePageTexts(texts, "DB_storeCheckResult", result.texts); // false: no row, nothing to store
            if (result.markViewed)
                writeSiteViewed(site->id, "DB_storeCheckResult");
            writeSiteRow(*site, true);
        }, true);
    }
    if (stored) {
        moveUrlEntry(*site);
        endResultWriteSpell();
        return true;
    }
    if (!failure.failed)
        failure = WriteFailure{true, false, 0, "", storeNow()};
    // Written again, texts and all, by the next commit: the caller gives the record's texts up.
    // Newer than any result of the site that a lost group left unsaved meanwhile.
    keepNewestUnsaved(std::move(result));
    reportResultWriteFailure(failure);
    return false;
}
