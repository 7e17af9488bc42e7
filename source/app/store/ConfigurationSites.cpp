// The site table: the start-up load with its repair step, write batches, the site update,
// insert and delete, and the parent links of followed-link sites.

#include "app/store/Configuration.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/store/AnalysisSettings.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/CppSQLite3Statement.h"
#include "app/store/DbTransaction.h"
#include "app/store/Schedule.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

// An open batch: the connection it began on and the in-memory changes to put back when it is
// rolled back, newest last.
struct Configuration::SiteBatch {
    // Compared with the current connection when the batch ends, so that a commit or rollback is
    // not sent to a connection on which this batch never began.
    CppSQLite3DB* connection = nullptr;
    // Each entry puts back one change in memory. A commit drops them unrun; a rollback runs them
    // from the back.
    std::vector<std::function<void()>> undo;
    // The boxes of the batch's writes wait until it has ended (committed, or rolled back and
    // its memory put back): none opens a nested event loop inside its transaction.
    std::unique_ptr<HeldMessageBoxes> heldBoxes;
};

// SiteBatch is defined in this source file alone, so the delete has to stand here, where the type
// is complete, and not be generated wherever the owning pointer is used.
void Configuration::SiteBatchDeleter::operator()(SiteBatch* batch) const
{
    delete batch;
}

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

const char* const LOAD_ERROR_TEXT =
    "Error loading sites from database. Your datafile 'hrwick.dat' is either missing or damaged. "
    "Please download a new copy of Harrowick and restore your backup.";

// Binds the values in the order encodeColumns returns them, to consecutive parameters from
// firstParam on. The update starts at 1; the insert starts at 2 because its first parameter is the
// id.
void bindSiteColumns(CppSQLite3Statement& statement, const TrackedSite& site, int firstParam)
{
    std::vector<siterow::SqlValue> values = siterow::encodeColumns(site);
    for (size_t i = 0; i < values.size(); ++i) {
        const int param = firstParam + int(i);
        if (const auto* text = std::get_if<std::string>(&values[i]))
            statement.bind(param, *text);
        else
            statement.bind(param, std::get<int64_t>(values[i]));
    }
}

// Makes the statements of one site write all-or-nothing, inside a caller's batch or on their
// own: release() keeps them; any other way out rolls back to the savepoint.
class Savepoint {
public:
    // An open write group is committed first: this write is not one of its members.
    explicit Savepoint(CppSQLite3DB& db) : m_db(db)
    {
        m_db.settleGroup();
        m_db.compileStatement("SAVEPOINT site_write;").execDML(); // kept: parsed once
    }
    // A copy would run its own destructor and roll back or release the same named savepoint a
    // second time.
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint()
    {
        // SQLite leaves autocommit mode while a savepoint is open, even without a begin. Being in
        // autocommit here therefore means that the savepoint is gone and that naming it would
        // fail.
        if (!m_open || m_db.isAutocommit())
            return; // released, or SQLite has already rolled everything back
        try {
            // ROLLBACK TO undoes the writes but leaves the savepoint on SQLite's stack; the
            // RELEASE takes it off, so a caller's batch goes on as it was before this site.
            m_db.execDML("ROLLBACK TO site_write; RELEASE site_write;");
        } catch (CppSQLite3Exception& e) {
            // Logged and not passed on, since an exception that leaves a destructor ends the
            // program.
            debugLog(DBG_BASIC, "Configuration: rollback to savepoint failed: %d - %s", e.errorCode(),
                     e.errorMessage());
        }
    }
    void release()
    {
        // Inside a batch this merges the writes into the batch's transaction; on its own it is the
        // commit, and can fail like one. The flag is cleared after it, so a failed release still
        // leads to the rollback in the destructor.
        m_db.compileStatement("RELEASE site_write;").execDML();
        m_open = false;
    }

private:
    CppSQLite3DB& m_db;
    bool m_open = true;
};

} // namespace

// ---- Defaults ----

void Configuration::setNewSiteDefaults(TrackedSite* site) const
{
    // DB_loadAllSites calls this before decodeRow works on the record. The values taken from Pref
    // are copied at this moment, so Pref must be filled in before the sites are loaded, and a
    // later change of a preference does not reach records made earlier.
    TrackedSite& s = *site;
    s.grid_icon = -1;
    s.status_text.clear();
    s.id.clear();
    s.name.clear();
    s.url.clear();
    s.site_group = Pref.default_site_group;
    s.notes.clear();
    s.forced_encoding.clear();
    s.time_last_checked_local = 0;
    s.time_last_updated_local = 0;
    s.time_last_viewed_local = 0;
    // An id other than 0 makes the site follow that shared schedule, and scheduleKey then ignores
    // the site's own timetable set in the next lines.
    s.default_schedule_id = Pref.default_schedule_id;
    s.schedule_type = 1;
    s.schedule_hours = 10;
    s.schedule_minutes = 0;
    s.schedule_day_of_week = 1;
    s.schedule_day_of_month = 1;
    s.must_match.clear();
    s.must_not_match.clear();
    s.unread = false;
    s.deleted = false;
    s.followup = false;
    s.show_removed_text = Pref.default_site_show_removed_text;
    s.text_removed_not_tracked = false;
    s.time_created = 0;
    s.time_last_checked_schedule = 0;
    s.auth_url.clear();
    s.auth_http_username.clear();
    s.auth_http_password.clear();
    s.auth_http_post_data.clear();
    s.enabled = Pref.default_site_enabled;
    s.num_checks = 0;
    s.num_views = 0;
    s.num_updates = 0;
    s.error_alert = Pref.default_site_notify_on_error;
    s.removed_text_only_alert = Pref.default_site_notify_on_removed_text_only;
    s.remove_javascript_all = Pref.default_site_remove_javascript_all;
    s.remove_javascript_by_keyword = Pref.default_site_remove_javascript_by_keyword;
    s.error_message.clear();
    s.error_status = 0;
    s.extra1.clear();
    s.url_post_data.clear();
    s.popups_allowed = Pref.default_site_popups_allowed;
    s.popups_allowed_temporarily = false;
    s.notify_by_email = Pref.default_site_send_email;
    s.email_custom_options = false;
    s.email_to_address.clear();
    s.email_to_name.clear();
    s.email_from_address.clear();
    s.email_from_name.clear();
    s.email_subject.clear();
    s.email_custom_body.clear();
    s.email_content_type = 0;
    s.email_attach_old_version = false;
    s.email_attach_new_version = false;
    s.email_attach_new_version_with_changes = false;
    s.email_mark_site_as_read_after_email_sent = false;
    s.save_to_disk = Pref.default_site_save_to_disk;
    s.save_folder.clear();
    s.save_changes_filename.clear();
    s.save_errors_filename.clear();
    s.save_custom_options = false;
    s.save_mark_site_as_read_after_save = false;
    s.follow_links = 0;
    s.follow_links_max_depth = 0;
    s.follow_links_curr_depth = 0;
    s.follow_links_blacklist.reset();
    s.follow_links_whitelist.reset();
    // 0 stands for no parent: the load files no parent link for it, and DB_clearParentId writes it
    // to detach a child.
    s.parent_id = 0;
    s.ignore_individual_changes_wordcount = 0;
    s.ignore_entire_changes_wordcount = 0;
}

// ---- Load and repair ----

bool Configuration::DB_loadAllSites()
{
    if (!db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    bool result = true;
    DbTransaction transaction(*db); // a failed begin reaches the caller
    {
        // The inner block destroys the query before the commit below. A SELECT that is still
        // running would keep its read lock on the file past the commit.
        CppSQLite3Query query = db->execQuery(siterow::selectSql().c_str());
        std::unique_ptr<TrackedSite> site;
        try {
            while (!query.eof()) {
                // Owned by the unique_ptr until the row is complete, so a row that throws half-way
                // does not leak its record.
                site = std::make_unique<TrackedSite>();
                setNewSiteDefaults(site.get());
                siterow::DecodeResult row =
                    siterow::decodeRow([&query](int col) { return query.fieldValue(col); }, *site);
                // Done before the test for a complete row, so a group name that could be read is
                // kept even when its site is not. A backslash is appended: News is entered as
                // News\.
                if (row.groupRead)
                    groupList.insert(site->site_group + "\\");
                if (row.complete) {
                    // Must come before the record is entered in the maps: it rewrites spaces in
                    // the URL, and urlToSiteId has to be keyed by the repaired address.
                    fixSite(site.get());
                    TrackedSite* filed = site.release();
                    {
                        UrlsLockGuard urls(*this);
                        // When two rows share an address the one read later takes the entry. The
                        // guard covers this one assignment and is not held while rows are read.
                        urlToSiteId[filed->url] = filed->id;
                    }
                    int id = 0;
                    // The map of children is keyed by numbers while the record keeps its id as
                    // text, so an id that does not parse gets no entry here; the site itself is
                    // still loaded.
                    if (filed->parent_id != 0 && siterow::parseInt32(filed->id.c_str(), id))
                        childSiteIds.emplace(filed->parent_id, id);
                    filed->next = siteList;
                    siteList = filed;
                    siteById[filed->id] = filed;
                    if (filed->unread)
                        unreadSiteIds.insert(filed->id);
                }
                // Frees the record of an incomplete row. After a complete one the pointer is
                // already empty and this does nothing.
                site.reset();
                query.nextRow();
            }
        } catch (CppSQLite3Exception& e) {
            showWarning("%s\n\nError: %d - %s", LOAD_ERROR_TEXT, e.errorCode(), e.errorMessage());
            result = false;
        } catch (...) {
            showWarning("%s", LOAD_ERROR_TEXT);
            result = false;
        }
    }
    try {
        transaction.commit(); // the load wrote nothing; this only releases the file
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_loadAllSites: end transaction failed: %d - %s",
                 e.errorCode(), e.errorMessage());
    }

    // Worked out from the list and not from the query, so after a load that broke off the two
    // flags describe the records that did get in.
    hasUpdatesSite = false;
    hasPartnersSite = false;
    for (TrackedSite* s = siteList; s; s = s->next) {
        if (!hasUpdatesSite && isUpdatesPageURL(s->url))
            hasUpdatesSite = true;
        if (!hasPartnersSite && isPartnersPageURL(s->url))
            hasPartnersSite = true;
    }
    return result;
}

// Builds the text that groups sites checked at the same times; fixSite gives sites with equal keys
// one shared check time. A shared schedule with id 3 gives DS3. A site's own weekly timetable for
// day 1 at 10:05 gives CSWE1-10:5, as numbers are not padded. The prefixes keep the kinds apart.
std::string Configuration::scheduleKey(const TrackedSite& site)
{
    using std::to_string;
    if (site.default_schedule_id != 0)
        return "DS" + to_string(site.default_schedule_id);
    // The colon keeps different times from running together: 1:11 and 11:1 would both read 111
    // without it.
    const std::string time = to_string(site.schedule_hours) + ":" + to_string(site.schedule_minutes);
    switch (site.schedule_type) {
    case 0:
        return "CSMI" + to_string(site.schedule_minutes);
    case 1:
        // Type 1 leaves the hour out, so two such sites with minute 15 share CSHO15 whatever their
        // hours say.
        return "CSHO" + to_string(site.schedule_minutes);
    case 2:
        return "CSDA" + time;
    case 3:
        return "CSWE" + to_string(site.schedule_day_of_week) + "-" + time;
    case 4:
        return "CSMO" + to_string(site.schedule_day_of_month) + "-" + time;
    default:
        return std::string();
    }
}

// Repairs one record in memory while it is loaded; no row is written here. Times in the future are
// pulled back to now, oversized counters are reset, the URL is cleaned, and the check time is
// aligned with sites on the same timetable.
bool Configuration::fixSite(TrackedSite* site)
{
    // Taken once, so the fields of one record are measured against the same moment.
    const int64_t now = storeNow();
    struct Stamp {
        const char* name;
        int64_t* value;
    } stamps[] = {
        {"scheduled_time", &site->scheduled_time},
        {"time_last_checked_local", &site->time_last_checked_local},
        {"time_last_updated_local", &site->time_last_updated_local},
        {"time_last_viewed_local", &site->time_last_viewed_local},
    };
    for (const Stamp& stamp : stamps) {
        if (*stamp.value > now) {
            debugLog(DBG_BASIC, "Configuration::fixSite: %s (%lld) > now (%lld) for %s - ADJUSTING",
                     stamp.name, (long long)*stamp.value, (long long)now, urlForLog(site->url).c_str());
            *stamp.value = now;
        }
    }
    // Unlike the stamps above, where 0 stays 0, a creation time of 0 is replaced as well.
    if (site->time_created > now || site->time_created == 0)
        site->time_created = now;
    // Has to happen before the emplace below, or a future time could enter scheduleCheckTimes and
    // spread to the other sites with the same key.
    if (site->time_last_checked_schedule > now)
        site->time_last_checked_schedule = now;
    // The limit itself is kept: 10000000 stays, 10000001 becomes 0.
    for (int* counter : {&site->num_checks, &site->num_views, &site->num_updates})
        if (*counter > 10000000)
            *counter = 0;

    site->url = replaceAll(site->url, " ", "%20");

    // The first site with a key sets the time and later ones take it over. If the first site on
    // DS3 was checked at 500 and the next one says 900, the second becomes 500.
    auto [entry, inserted] = scheduleCheckTimes.emplace(scheduleKey(*site), site->time_last_checked_schedule);
    if (!inserted)
        site->time_last_checked_schedule = entry->second;
    return true;
}

// ---- Batches ----

void Configuration::recordBatchUndo(std::function<void()> undo)
{
    // Without an open batch there is no rollback to come, so the undo step is dropped and the
    // change in memory stands.
    if (m_siteBatch)
        m_siteBatch->undo.push_back(std::move(undo));
}

// Opens the transaction and the undo list that the DB_...Multiple... writes add to. A true result
// must be followed by DB_updateSitesEnd, which commits or rolls back and lets the held message
// boxes go.
bool Configuration::DB_updateSitesBegin()
{
    debugLog(DBG_BASIC, "Configuration::DB_updateSitesBegin: BEGIN");
    bool result = false;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        settleResultGroup();
        // SQLite does not nest begins: with a batch already open this throws, before the lines
        // below touch that batch or its undo list. Callers tell the two failures apart by looking
        // at m_siteBatch.
        db->execDML("begin transaction;");
        if (!m_siteBatch)
            m_siteBatch.reset(new SiteBatch);
        // A batch object that is still here is reused, and its connection and undo list are set
        // anew for the transaction just begun.
        m_siteBatch->connection = db.get();
        m_siteBatch->undo.clear();
        if (!m_siteBatch->heldBoxes)
            m_siteBatch->heldBoxes = std::make_unique<HeldMessageBoxes>();
        result = true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_updateSitesBegin: Caught DB exception: %d [%s]",
                 e.errorCode(), e.errorMessage());
        collectWriteFailure(e.errorCode(), e.errorMessage(), storeNow());
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_updateSitesBegin: Caught exception");
    }
    debugLog(DBG_BASIC, "Configuration::DB_updateSitesBegin: END");
    return result;
}

// Ends the batch by a commit, or by a rollback that also restores memory. The result says whether
// the commit or rollback went through, not whether the rows were kept: a requested rollback that
// works returns true, so callers keep their own false.
bool Configuration::DB_updateSitesEnd(bool ok)
{
    debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: BEGIN. ok=%s", boolText(ok));
    bool result = false;
    // Taken out of the member first, so no batch counts as open from here on. The local is
    // destroyed on return, which is after the undo steps have run, and the held message boxes go
    // with it.
    std::unique_ptr<SiteBatch, SiteBatchDeleter> batch = std::move(m_siteBatch);
    // The connection may have been replaced since the batch began; its transaction went with it.
    const bool sameConnection = batch && db && db.get() == batch->connection;
    try {
        if (!batch || !sameConnection)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "No batch is open");
        if (ok) {
            debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: Calling commit");
            db->execDML("commit transaction;");
            // The changes are final now. An emptied list keeps the block further down from undoing
            // them in memory.
            batch->undo.clear();
        } else {
            debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: Calling rollback");
            // After some errors, such as a full disk, SQLite has already rolled back by itself,
            // and a rollback without a transaction would be an error.
            if (!db->isAutocommit())
                db->execDML("rollback transaction;");
        }
        debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: Done");
        result = true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: Caught DB exception: %d [%s]",
                 e.errorCode(), e.errorMessage());
        collectWriteFailure(e.errorCode(), e.errorMessage(), storeNow());
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: Caught exception");
    }
    if (batch && !batch->undo.empty()) {
        // Rolled back, by request or after a failed commit: the file must not stay inside a dead
        // transaction, and the maps must not name rows that are gone.
        if (sameConnection && !db->isAutocommit()) {
            try {
                db->execDML("rollback transaction;");
            } catch (CppSQLite3Exception& e) {
                debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: rollback failed: %d [%s]",
                         e.errorCode(), e.errorMessage());
            }
        }
        // Newest first, because each step restores what it found. If one entry went from 3 to 5
        // and then to 8, the steps put back 5 and then 3; the other order would end at 5.
        for (auto it = batch->undo.rbegin(); it != batch->undo.rend(); ++it)
            (*it)();
    } else if (!result && sameConnection && !db->isAutocommit()) {
        // Reached when a commit or rollback failed and no undo step was recorded, as with a
        // schedule insert. Memory needs nothing, but the transaction must still be closed or the
        // next begin would fail.
        try {
            db->execDML("rollback transaction;");
        } catch (...) {
        }
    }
    debugLog(DBG_BASIC, "Configuration::DB_updateSitesEnd: END. Returning %s", boolText(result));
    return result;
}

// ---- Update ----

namespace {

// Puts a urlToSiteId entry back to what it held (or removes it) while it still holds `expected`.
std::function<void()> urlEntryRestorer(Configuration& config, std::string key,
                                       std::optional<std::string> old, std::string expected)
{
    // Holds copies of the strings, since the record may have changed or gone by the time the batch
    // ends. An old value is written back without comparing, because after a move or a delete there
    // may be no entry left to compare; an entry that had no old value is erased if it still holds
    // the expected id.
    return [&config, key = std::move(key), old = std::move(old), expected = std::move(expected)] {
        // Taken when the step runs, not when it is made: moveUrlEntry records steps while it holds
        // the guard, and they run later from DB_updateSitesEnd.
        UrlsLockGuard urls(config);
        auto it = config.urlToSiteId.find(key);
        const bool holdsExpected = (it != config.urlToSiteId.end() && it->second == expected);
        if (old)
            config.urlToSiteId[key] = *old;
        else if (holdsExpected)
            config.urlToSiteId.erase(it);
    };
}

// Takes no guard itself, so the caller must hold UrlsLockGuard. It looks up with find, as the
// index operator would create an empty entry; no entry comes back as nullopt, which the restorer
// treats as an entry to remove.
std::optional<std::string> urlEntry(const Configuration& config, const std::string& key)
{
    auto it = config.urlToSiteId.find(key);
    if (it == config.urlToSiteId.end())
        return std::nullopt;
    return it->second;
}

} // namespace

// Writes the whole row of one site and returns the number of rows changed, which is 0 when no row
// has the id. The URL map is not touched; moveUrlEntry does that afterwards.
int Configuration::writeSiteRow(const TrackedSite& site, bool withTexts)
{
    // The digest stands for the stored page texts: written with the row only when the caller
    // wrote those in the same transaction; any other row write may empty it, never change it.
    const std::string& sql = withTexts ? siterow::updateSql() : siterow::updateKeepingDigestSql();
    CppSQLite3Statement statement = db->compileStatement(sql.c_str());
    bindSiteColumns(statement, site, 1);
    // Worked out for the log line below; the type that is written comes from encodeColumns through
    // bindSiteColumns.
    const int storedType = (site.schedule_type >= 0 && site.schedule_type <= 4) ? site.schedule_type : 1;
    const char* p = "Configuration::DB_updateMultipleSites: ";
    debugLog(DBG_BASIC, "%sid                 [%s]", p, site.id.c_str());
    debugLog(DBG_BASIC, "%sscheduleId         [%2d]", p, site.default_schedule_id);
    debugLog(DBG_BASIC, "%sscheduleType       [%2d] (%d. 0=min, 1=hourly, 2=daily, 3=weekly, 4=monthly)",
             p, site.schedule_type, storedType);
    debugLog(DBG_BASIC, "%sscheduleMinutes    [%2d]", p, site.schedule_minutes);
    debugLog(DBG_BASIC, "%sscheduleHours      [%2d]", p, site.schedule_hours);
    debugLog(DBG_BASIC, "%sscheduleDayOfWeek  [%2d]", p, site.schedule_day_of_week);
    debugLog(DBG_BASIC, "%sscheduleDayOfMonth [%2d]", p, site.schedule_day_of_month);
    // The id selects the row and is bound apart from the values that bindSiteColumns set from
    // parameter 1 on.
    statement.bind(siterow::COLUMN_COUNT, site.id);
    debugLog(DBG_BASIC, "Configuration::DB_updateMultipleSites: Parameters bound, executing");
    const int rows = statement.execDML();
    debugLog(DBG_BASIC, "Configuration::DB_updateMultipleSites: Executed. Updated %d rows", rows);
    debugLog(DBG_BASIC, "Configuration::DB_updateMultipleSites: Statement reset.");
    return rows;
}

// Makes urlToSiteId follow a changed address. If site 7 moves from a to b, the entry for a goes if
// it says 7, and b is set to 7. In a batch each change leaves an undo step, so a rollback sets b
// back, then previous_url, then the entry for a.
void Configuration::moveUrlEntry(TrackedSite& site)
{
    UrlsLockGuard urls(*this);
    if (!site.previous_url.empty()) {
        // Another site may share the old address; only this site's entry goes.
        std::optional<std::string> old = urlEntry(*this, site.previous_url);
        if (old && *old == site.id) {
            urlToSiteId.erase(site.previous_url);
            recordBatchUndo(urlEntryRestorer(*this, site.previous_url, old, site.id));
        }
        // A rolled-back batch must leave the record able to move its entry on a retry.
        recordBatchUndo([record = &site, previous = site.previous_url] { record->previous_url = previous; });
        // Emptied so that a later save of the same record does not look for the old address again.
        // The undo step above holds a pointer to the record, which therefore has to live until the
        // batch has ended.
        site.previous_url.clear();
    }
    std::optional<std::string> old = urlEntry(*this, site.url);
    // Takes the address over even when another site holds it; that site's id is kept in old and
    // comes back with a rollback.
    urlToSiteId[site.url] = site.id;
    recordBatchUndo(urlEntryRestorer(*this, site.url, old, site.id));
}

// Writes one site and begins no transaction, so a caller can put several calls between one begin
// and one end. Without a batch the row is committed at once and the map change has no undo.
bool Configuration::DB_updateMultipleSites(TrackedSite* site)
{
    debugLog(DBG_BASIC, "Configuration::DB_updateMultipleSites: BEGIN");
    bool result = true;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        // The row goes first: if it throws, the map and previous_url have not been changed.
        writeSiteRow(*site);
        moveUrlEntry(*site);
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_updateMultipleSites: SQLite exception: %d - %s",
                 e.errorCode(), e.errorMessage());
        collectWriteFailure(e.errorCode(), e.errorMessage(), storeNow());
        result = false;
    } catch (...) {
        result = false;
    }
    debugLog(DBG_BASIC, "Configuration::DB_updateMultipleSites: END - returning %s", boolText(result));
    return result;
}

// Saves one site in a batch of its own, so it cannot be used while a caller has one open: the
// begin fails, the caller's batch stays as it was, and the result is false.
bool Configuration::DB_updateSite(TrackedSite* site, bool alsoMarkViewed)
{
    debugLog(DBG_BASIC, "Configuration::DB_updateSite: BEGIN");
    if (!DB_updateSitesBegin()) {
        debugLog(DBG_BASIC, "Configuration::DB_updateSite: DB_updateSitesBegin failed.");
        if (!m_siteBatch) // never end a batch that a caller opened
            DB_updateSitesEnd(false);
        debugLog(DBG_BASIC, "Configuration::DB_updateSite: END - returning false");
        return false;
    }
    debugLog(DBG_BASIC, "Configuration::DB_updateSite: Calling DB_updateMultipleSites");
    bool result = DB_updateMultipleSites(site);
    debugLog(DBG_BASIC, "Configuration::DB_updateSite: Calling DB_updateSitesEnd with %s as parameter",
             boolText(result));
    if (!DB_updateSitesEnd(result))
        result = false;
    // Runs after the batch has ended and is a write of its own. If it fails, the result is false
    // although the site's row is already committed.
    if (result && alsoMarkViewed) {
        debugLog(DBG_BASIC, "Configuration::DB_updateSite: Marking site as viewed");
        result = DB_updateSiteAsViewed(site->id);
    }
    debugLog(DBG_BASIC, "Configuration::DB_updateSite: END - returning %s", boolText(result));
    return result;
}

// ---- Insert and delete ----

bool Configuration::DB_getNextSiteId(int& id)
{
    try {
        if (!db)
            return false;
        // An empty table gives 1, and a highest id of 7 gives 8. Rows inserted earlier in the same
        // open batch count as well, so several inserts in one batch get different ids.
        id = db->execScalar("SELECT ifnull(max(id)+1,1) FROM site;");
        return true;
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_getNextSiteId: %d - %s", e.errorCode(), e.errorMessage());
    } catch (...) {
    }
    return false;
}

// Inserts a site row and its row in site_pages, then enters the record under its new id. It begins
// no batch, so it works inside one or alone. The record is not linked into siteList or
// childSiteIds here.
bool Configuration::DB_insertMultipleSites(TrackedSite* site)
{
    debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: BEGIN - URL: %s", urlForLog(site->url).c_str());
    bool result = true;
    std::string newId;
    // Kept for the undo step: if the batch is rolled back, the record gets back the id it came
    // with.
    const std::string oldId = site->id;
    try {
        int id = 0;
        if (!DB_getNextSiteId(id))
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Could not get the next site id");
        newId = std::to_string(id);
        // Declared before the two statements, so when something throws they are destroyed before
        // its destructor rolls back.
        Savepoint savepoint(*db); // no site row without its page-text row
        CppSQLite3Statement statement = db->compileStatement(siterow::insertSql().c_str());
        statement.bind(1, id);
        bindSiteColumns(statement, *site, 2);
        debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: All variables bound, executing.");
        int rows = statement.execDML();
        debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: Executed. Inserted %d rows into site table", rows);
        debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: Insert pages entry");
        // The page-text row starts with empty strings, so a new site has a row there before its
        // first page is stored.
        CppSQLite3Statement pages = db->compileStatement(
            "INSERT INTO site_pages(id,last_diff,last_downloaded,last_viewed,previous_viewed) VALUES(?,'','','','');");
        pages.bind(1, newId);
        debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: Executing");
        rows = pages.execDML();
        debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: Executed. Inserted %d rows into site_pages table", rows);
        // The last step that can fail before the maps change. Outside a batch it is the commit, so
        // an error here still ends in the catch with nothing entered.
        savepoint.release();
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: Error inserting: %d, %s", e.errorCode(),
                 e.errorMessage());
        showWarning("Error inserting site\n\n%d - %s", e.errorCode(), e.errorMessage());
        result = false;
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: Exception inserting");
        result = false;
    }
    if (result) {
        // The maps learn of the site only once both rows exist, so a failed insert leaves
        // nothing behind that names a record the caller may free.
        site->id = newId;
        // What the address pointed to before, taken under the same guard as the new entry, so no
        // other holder of the guard can change it in between.
        std::optional<std::string> old;
        {
            UrlsLockGuard urls(*this);
            old = urlEntry(*this, site->url);
            urlToSiteId[site->url] = newId;
        }
        siteById[newId] = site;
        recordBatchUndo(urlEntryRestorer(*this, site->url, old, newId));
        // Keeps a pointer to the record, so the caller must not free it before the batch has
        // ended. The entry is erased only if it still names this very record.
        recordBatchUndo([this, newId, site, oldId] {
            auto it = siteById.find(newId);
            if (it != siteById.end() && it->second == site)
                siteById.erase(it);
            site->id = oldId; // the row is gone, so is the id
        });
    }
    debugLog(DBG_BASIC, "Configuration::DB_insertMultipleSites: END - returning %s", boolText(result));
    return result;
}

// Inserts one site in a batch of its own. If the insert or the commit fails, the result is false,
// and a record that had already been entered is out of the maps and has its former id again.
bool Configuration::DB_insertSite(TrackedSite* site)
{
    debugLog(DBG_BASIC, "Configuration::DB_insertSite: BEGIN");
    if (!DB_updateSitesBegin()) {
        debugLog(DBG_BASIC, "Configuration::DB_insertSite: Could not start transaction");
        if (!m_siteBatch) // never end a batch that a caller opened
            DB_updateSitesEnd(false);
        debugLog(DBG_BASIC, "Configuration::DB_insertSite: END - returning false");
        return false;
    }
    debugLog(DBG_BASIC, "Configuration::DB_insertSite: Calling DB_insertMultipleSites");
    bool result = DB_insertMultipleSites(site);
    debugLog(DBG_BASIC, "Configuration::DB_insertSite: Calling DB_updateSitesEnd with %s as parameter",
             boolText(result));
    if (!DB_updateSitesEnd(result))
        result = false;
    debugLog(DBG_BASIC, "Configuration::DB_insertSite: END - returning %s", boolText(result));
    return result;
}

// Deletes the two rows and then the entries in urlToSiteId and siteById. The record is neither
// freed nor taken out of siteList here. Row counts go to the log alone, so a site without rows
// also returns true.
bool Configuration::DB_deleteMultipleSites(TrackedSite* site)
{
    debugLog(DBG_BASIC, "Configuration::DB_deleteMultipleSites BEGIN");
    bool result = true;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        Savepoint savepoint(*db); // both rows go, or neither
        CppSQLite3Statement statement = db->compileStatement("DELETE FROM site WHERE id=?;");
        debugLog(DBG_BASIC, "Configuration::DB_deleteMultipleSites: id [%s]", site->id.c_str());
        statement.bind(1, site->id);
        int rows = statement.execDML();
        debugLog(DBG_BASIC, "Configuration::DB_deleteMultipleSites: Deleted %d rows from site table", rows);
        CppSQLite3Statement pages = db->compileStatement("DELETE FROM site_pages WHERE id=?;");
        pages.bind(1, site->id);
        rows = pages.execDML();
        debugLog(DBG_BASIC, "Configuration::DB_deleteMultipleSites: Deleted %d rows from site_pages table", rows);
        savepoint.release();
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_deleteMultipleSites: Error deleting: %d, %s", e.errorCode(),
                 e.errorMessage());
        showWarning("Error deleting site\n\n%d - %s", e.errorCode(), e.errorMessage());
        result = false;
    } catch (...) {
        result = false;
    }
    if (result) {
        {
            // The memory changes start after the savepoint's release, so a failed delete leaves
            // both maps as they were.
            UrlsLockGuard urls(*this);
            auto it = urlToSiteId.find(site->url);
            if (it != urlToSiteId.end() && it->second == site->id) { // a site sharing the URL keeps it
                urlToSiteId.erase(it);
                // The entry held this site's id before it was erased, so that id is also the old
                // value to put back.
                recordBatchUndo(urlEntryRestorer(*this, site->url, site->id, site->id));
            }
        }
        auto it = siteById.find(site->id);
        // Tests the pointer as well as the id, so another record filed under the same id keeps its
        // entry. The undo step files this pointer again, so the record must live until the batch
        // has ended.
        if (it != siteById.end() && it->second == site) {
            siteById.erase(it);
            // The rows come back with a rollback; so must the entry that names them.
            recordBatchUndo([this, id = site->id, site] { siteById.emplace(id, site); });
        }
    }
    debugLog(DBG_BASIC, "Configuration::DB_deleteMultipleSites END, returning %s", boolText(result));
    return result;
}

// Deletes one site in a batch of its own. The record may still be needed by the undo until
// DB_updateSitesEnd has returned, so it must outlive this call; after a false result siteById can
// name it again.
bool Configuration::DB_deleteSite(TrackedSite* site)
{
    debugLog(DBG_BASIC, "Configuration::DB_deleteSite: BEGIN");
    if (!DB_updateSitesBegin()) {
        debugLog(DBG_BASIC, "Configuration::DB_deleteSite: DB_updateSitesBegin failed");
        if (!m_siteBatch) // never end a batch that a caller opened
            DB_updateSitesEnd(false);
        debugLog(DBG_BASIC, "Configuration::DB_deleteSite: END - returning false");
        return false;
    }
    bool result = DB_deleteMultipleSites(site);
    debugLog(DBG_BASIC, "Configuration::DB_deleteSite: Calling DB_updateSitesEnd with %s as parameter",
             boolText(result));
    if (!DB_updateSitesEnd(result))
        result = false; // the rows are still there, and the batch's undo has put the entries back
    debugLog(DBG_BASIC, "Configuration::DB_deleteSite: END - returning %s", boolText(result));
    return result;
}

// ---- Parent links ----

namespace {

// Gives the record of site `id`, if siteList still holds it, back the parent link it had. The
// record is looked up afresh, so a rollback never writes through a pointer to a freed record.
std::function<void()> parentLinkRestorer(Configuration& config, std::string id, int parentId, int followLinks)
{
    return [&config, id = std::move(id), parentId, followLinks] {
        for (TrackedSite* s = config.siteList; s; s = s->next) {
            if (s->id == id) {
                s->parent_id = parentId;
                s->follow_links = followLinks;
                return;
            }
        }
    };
}

} // namespace

// Detaches the children of a site, first in the table with one UPDATE and then in memory. Failures
// are returned as false without a warning or a log line. childSiteIds is read but not changed.
bool Configuration::DB_clearParentId(int parentId)
{
    settleResultGroup();
    try {
        if (!db)
            return false;
        CppSQLite3Statement statement =
            db->compileStatement("UPDATE site SET follow_links=0,parent_id=0 WHERE parent_id=?;");
        statement.bind(1, parentId);
        const int rows = statement.execDML();
        // The records to detach: the children the parent-to-child map names, when they are as
        // many as the rows just written (so a delete of many parents does not walk the whole list
        // once for each), else every record of the list that names the parent.
        std::vector<TrackedSite*> children;
        // The map may hold the same pair twice; the set keeps a record from being counted twice in
        // the comparison with rows.
        std::set<TrackedSite*> mapped;
        auto [first, last] = childSiteIds.equal_range(parentId);
        for (auto it = first; it != last; ++it) {
            auto record = siteById.find(std::to_string(it->second));
            // The map can still name a child that has since been detached or moved, so the
            // record's own parent_id decides.
            if (record != siteById.end() && record->second->parent_id == parentId && mapped.insert(record->second).second)
                children.push_back(record->second);
        }
        // If the UPDATE changed three rows and the map led to two records, a child is missing from
        // the map, as after DB_setParentId, which adds no entry to it. The partial result is
        // dropped and the whole list searched.
        if (static_cast<int>(children.size()) != rows) {
            children.clear();
            for (TrackedSite* s = siteList; s; s = s->next)
                if (s->parent_id == parentId)
                    children.push_back(s);
        }
        for (TrackedSite* s : children) {
            // Must come before the two assignments, as it copies the values that they overwrite.
            recordBatchUndo(parentLinkRestorer(*this, s->id, s->parent_id, s->follow_links));
            s->parent_id = 0;
            s->follow_links = 0;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Links a child to a parent in the table and in its record. A child id that has no row or record
// changes nothing and still returns true; follow_links and childSiteIds stay as they are.
bool Configuration::DB_setParentId(const std::string& parentId, const std::string& childId)
{
    int parent = 0;
    if (!siterow::parseInt32(parentId.c_str(), parent))
        return false; // checked first, so the row is never written with a non-number
    settleResultGroup();
    try {
        if (!db)
            return false;
        CppSQLite3Statement statement = db->compileStatement("UPDATE site SET parent_id=? WHERE id=?;");
        statement.bind(1, parent);
        statement.bind(2, childId);
        statement.execDML();
        for (TrackedSite* s = siteList; s; s = s->next) {
            if (s->id == childId) {
                recordBatchUndo(parentLinkRestorer(*this, s->id, s->parent_id, s->follow_links));
                s->parent_id = parent;
                break;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Empties the stored digest of the sites, in the records first and then in the table. No undo is
// recorded: if the write fails the result is false and the records stay empty.
bool Configuration::DB_clearAllSiteDigests()
{
    debugLog(DBG_BASIC, "Configuration::DB_clearAllSiteDigests: BEGIN");
    ++analysisGeneration;
    for (TrackedSite* s = siteList; s; s = s->next)
        s->last_downloaded_hash.clear();
    // Rows of results not written yet are written from the records, so they carry the empty
    // digest too; the open result group goes first.
    settleResultGroup();
    const bool written = runPageWrite("DB_clearAllSiteDigests", [this] {
        // The condition leaves rows with an already empty digest unwritten, so the logged number
        // counts real changes. A null digest does not match either.
        const int rows = db->execDML("UPDATE site SET last_downloaded_hash='' WHERE last_downloaded_hash<>'';");
        debugLog(DBG_BASIC, "Configuration::DB_clearAllSiteDigests: Cleared %d digests", rows);
    }, true);
    return written;
}

// ---- Digests of followed pages ----

namespace {

// The ids below `parentId` in the followed-link tree, each once (a loop in the map ends there).
std::vector<int> followedSubtree(const std::multimap<int, int>& childSiteIds, int parentId)
{
    // Walks the tree with its own stack instead of recursion, so a long chain of links cannot
    // exhaust the call stack. With 1 leading to 2 and 3, 2 to 4, and 4 back to 1, a start at 1
    // finds 2, 3 and 4: the start is in seen from the beginning and is not returned.
    std::vector<int> found;
    std::set<int> seen{parentId};
    std::vector<int> pending{parentId};
    while (!pending.empty()) {
        const int parent = pending.back();
        pending.pop_back();
        auto [first, last] = childSiteIds.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            if (seen.insert(it->second).second) {
                found.push_back(it->second);
                pending.push_back(it->second);
            }
        }
    }
    return found;
}

} // namespace

// Empties the digests of the pages followed from a site, directly or through others, but not the
// site's own. Meant to run inside a batch: if a row fails, those already written are taken back by
// the caller's rollback. The records are changed after the rows have been written.
bool Configuration::DB_clearFollowedDigests(int parentId)
{
    const std::vector<int> ids = followedSubtree(childSiteIds, parentId);
    if (ids.empty())
        return true;
    debugLog(DBG_BASIC, "Configuration::DB_clearFollowedDigests: %d pages followed from site %d",
             static_cast<int>(ids.size()), parentId);
    // Raised first: a check of one of them handed out before must not bring its digest back,
    // even when this write fails and the batch is rolled back (it then only costs an analysis).
    ++analysisGeneration;
    try {
        if (!db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        CppSQLite3Statement statement =
            db->compileStatement("UPDATE site SET last_downloaded_hash='' WHERE id=? AND last_downloaded_hash<>'';");
        for (int id : ids) {
            statement.bind(1, id);
            statement.execDML();
            // The statement is used again for the next id, and SQLite refuses to bind to one that
            // has run and has not been reset.
            statement.reset();
        }
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "Configuration::DB_clearFollowedDigests: SQLite exception: %d - %s", e.errorCode(),
                 e.errorMessage());
        collectWriteFailure(e.errorCode(), e.errorMessage(), storeNow());
        return false;
    }
    std::map<std::string, std::string> emptied; // id, digest
    for (int id : ids) {
        TrackedSite* site = findSiteById(std::to_string(id));
        // Reads the digest and empties it in one step, so the old text is kept for a rollback.
        // Records already empty are left out.
        if (site && !site->last_downloaded_hash.empty())
            emptied.emplace(site->id, std::exchange(site->last_downloaded_hash, std::string()));
    }
    // The records are looked up afresh, so a rollback never writes through a freed one.
    if (!emptied.empty())
        recordBatchUndo([this, emptied = std::move(emptied)] {
            for (TrackedSite* s = siteList; s; s = s->next) {
                auto it = emptied.find(s->id);
                // A record that has received a new digest since then keeps it.
                if (it != emptied.end() && s->last_downloaded_hash.empty())
                    s->last_downloaded_hash = it->second;
            }
        });
    return true;
}

// Does the same in memory alone: it writes no row and records no undo step, so a rollback does not
// bring these digests back.
void Configuration::forgetFollowedDigests(int parentId)
{
    ++analysisGeneration; // a check handed out before brings no digest back either
    for (int id : followedSubtree(childSiteIds, parentId))
        if (TrackedSite* site = findSiteById(std::to_string(id)))
            site->last_downloaded_hash.clear();
}

// Saves an edited site and, when the link settings differ from the copy in before, empties the
// digests of its followed pages in the same transaction. The copy must be made before the edit, as
// the comparison needs the old settings.
bool Configuration::DB_updateEditedSite(TrackedSite* site, const TrackedSite& before)
{
    debugLog(DBG_BASIC, "Configuration::DB_updateEditedSite: BEGIN");
    if (!DB_updateSitesBegin()) {
        if (!m_siteBatch) // never end a batch that a caller opened
            DB_updateSitesEnd(false);
        debugLog(DBG_BASIC, "Configuration::DB_updateEditedSite: END - no batch");
        return false;
    }
    bool result = DB_updateMultipleSites(site);
    int id = 0;
    // Skipped after a failed row write. A failure while clearing makes the result false, so the
    // call below rolls back the site's row as well.
    if (result && followedLinkSettingsDiffer(before, *site) && siterow::parseInt32(site->id.c_str(), id))
        result = DB_clearFollowedDigests(id);
    // A rollback restores the URL entries, previous_url and the emptied digests. The edited fields
    // of the record are not put back, and analysisGeneration stays raised.
    if (!DB_updateSitesEnd(result))
        result = false;
    debugLog(DBG_BASIC, "Configuration::DB_updateEditedSite: END - returning %s", boolText(result));
    return result;
}
