#pragma once
// Configuration: the one settings-and-storage object of the program. It owns the connection to
// the SQLite data file, the two locks that guard it and the URL map, the user settings `Pref`,
// and the in-memory site model (sites, schedules, groups) that the main window, the dialogs, the
// import and the check engine work on.
//
// Construction only puts the members into their empty start state; startUp() then gives the
// settings their start-up values, finds (or migrates, or copies) the data file, and opens it.
// main() builds the one instance through startConfiguration() before any window or thread exists.
//
// Threads: every use of `db` is bracketed by DB_LockDB/DB_UnlockDB (or a DbLockGuard) by the
// caller; the DB_ methods take no lock themselves, except the start-up steps loadPreferences and
// loadSites. urlToSiteId is used on the user-interface thread only, under URLs_Lock. The site
// model belongs to the user-interface thread and the main window's locks. Workers read settings
// through preferencesSnapshot(), never through Pref.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/store/PageTextFlags.h"
#include "app/store/Preferences.h"
#include "app/store/SharedText.h"
#include "app/store/StoreFolders.h"
#include "platform/CheckedMutex.h"
#include "platform/RecursiveTimedLock.h"

class CppSQLite3DB;
class CppSQLite3Exception;
class TrackedSite;
struct Schedule;
class Email;
class QueuedEmail;
class UpgradeNotice;
class LayoutSource;

// One table definition read from sqlite_master by the schema check.
struct DatabaseTable {
    std::string tbl_name;
    std::string sql;
};

// Orders texts without regard to ASCII letter case.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Sorted group paths, each ending in "\"; a path differing only in case from one present is not
// added again.
using GroupList = std::set<std::string, CaseInsensitiveLess>;

class Configuration {
public:
    // Member start states only: no file is touched, no box is shown.
    explicit Configuration(StoreFolders folders = StoreFolders::fromEnvironment());
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The start-up sequence: start-up values of Pref and the log-file paths, the data-file
    // search, the open. Returns 0 when the object is ready for loadPreferences(); otherwise the
    // non-zero exit status with which the process must end, after the failing step's box.
    int startUp();

    // ---- Connection and locks ----
    // Opens dataFilePath on a new connection and gives it the settings every connection has
    // (synchronous=FULL, cache and temporary-store sizes). With showErrors a failure shows its
    // warning and returns false (the caller then ends the process); without, it fails silently.
    bool DB_Open(bool showErrors);
    // Closes and deletes the connection object, if any.
    void DB_Close();
    // Takes dbUpdateLock (recursive), waiting in 500 ms slices; records the holder. Always true.
    // A thread that does not hold it yet lets a write handed to the store's writer thread take
    // it first, so that nothing written later goes into the file before that write.
    bool DB_LockDB(const char* file, int line);
    // Releases dbUpdateLock; a release by a thread that does not hold it is logged and ignored.
    bool DB_UnlockDB(const char* file, int line);
    bool URLs_Lock();
    bool URLs_Unlock();
    // "Config locks locked by...\n" and the holder of dbUpdateLock. Any thread.
    std::string dumpConfigLocks() const;
    // A consistent copy of the holder text ("No-one" while free). Any thread.
    std::string dbUpdateLockOwner() const;

    // ---- Data file and home link ----
    // The data file's full path, found anew on every call (renames, copies and boxes included);
    // empty when none can be found or made.
    std::string getDatabaseFile();
    std::string oldGetDatabaseFile();
    std::string getHomeLinkFile() const;
    // Sets homeURL to the home-site prefix, then takes homeURL and affiliateID from the first
    // "url=" line of hrwick-home.url. Returns a copy of homeURL.
    std::string readHomeLink();

    // ---- Schema check (start-up, caller holds dbUpdateLock) ----
    // Reads the table definitions and adds every missing table and column in one transaction;
    // false (after a warning) when the definitions cannot be read. Throws CppSQLite3Exception
    // when the upgrade cannot be committed; the file is then left as it was.
    bool DB_loadDatabaseDefinition();
    void DB_upgradePreferencesTable(const DatabaseTable& table);
    void DB_upgradeSiteTable(const DatabaseTable& table);
    void DB_createSitePagesTable(const DatabaseTable* table);
    void DB_createEmailQueueTable(const DatabaseTable* table);
    bool DB_addColumn(const std::string& table, const std::string& column, const std::string& type);
    void showUpgradeProgress(bool open);
    // The notice the schema check shows; not owned; null shows nothing.
    void setUpgradeNotice(UpgradeNotice* notice) { m_upgradeNotice = notice; }

    // ---- Start-up values, site-list layout, keywords, schedule selector ----
    // Gives Pref every start-up value (debug_log 0, the log files under the per-user folder).
    void setStartupPreferences();
    // The default layout: ids 0,1,2,3,4,8,5,6,7,9 then 10..21, their default widths, sort_column 3.
    void resetSiteListColumns();
    static int getDefaultColumnWidth(int id);
    static std::string getColumnCaption(int id);
    // The 17 default script keywords, separated by LF, no LF at the end.
    static std::string getDefaultJavascriptKeywords();
    // The shared schedules that are not deleted, in list order, for a drop-down list; *selected
    // becomes the index of the one whose id is default_schedule_id, or -1.
    struct ScheduleChoice {
        std::string name;
        int id;
    };
    std::vector<ScheduleChoice> fillScheduleCombo(int* selected) const;

    // ---- Preferences ----
    // Start-up step: schema check and preferences load under dbUpdateLock, then the home link,
    // the system proxy and the script-error switch. False when the start must end.
    bool loadPreferences();
    bool DB_loadPreferences();
    bool DB_savePreferences();
    // Writes the log-in autostart entry when Pref.autostart is on, removes it when off. Called only
    // when the Setup dialog's OK saves the setting, never by a plain save of the preferences.
    // False when the entry could not be written.
    bool applyAutostartSetting();
    // The window and grid placement that DB_savePreferences stores; not owned; may be null.
    void setLayoutSource(LayoutSource* source) { m_layoutSource = source; }
    // The settings as last published; any thread. Never null.
    std::shared_ptr<const Preferences> preferencesSnapshot() const;
    // Publishes a copy of Pref for the workers. User-interface thread.
    void publishPreferences();
    // Takes the proxy from http_proxy, https_proxy and no_proxy (or their upper-case forms).
    bool readSystemProxy();
    // Turns the page view's script-error switch on when ignore_javascript_errors is on; never off.
    bool disableScriptErrors();

    // ---- Page style texts ----
    static std::string getHighlightCss();
    // The page style in force (blog_css_id: 1 old, 2 custom, anything else modern), decoded.
    std::string getPageCss() const;
    std::string getCustomPageCss() const;
    // The two built-in styles in their stored, percent-encoded form.
    static std::string getDefaultPageCss();
    static std::string getCenteredPageCss();

    // ==== Sites, page texts, schedules and e-mails ====
    // (declared by the site and e-mail storage files: ConfigurationSites.cpp and its siblings)
    //
    // Every DB_ method below expects its caller to hold dbUpdateLock and takes no lock of its
    // own; the site writers take urlsUpdateLock around their change of urlToSiteId. Database
    // errors never leave them unless a line says so; failures are results.

    // ---- New records ----
    // Gives a freshly built site the values of a new site, partly from Pref.
    void setNewSiteDefaults(TrackedSite* site) const;
    // Resets a schedule (but its link) to the new-schedule defaults.
    void setNewScheduleDefaults(Schedule* schedule) const;

    // ---- Site load and repair (start-up, user-interface thread) ----
    // Reads every `site` row into siteList (highest id first) and fills siteById, urlToSiteId,
    // childSiteIds, unreadSiteIds, groupList and the built-in-site flags. Rows that cannot be
    // read are skipped. False after a read error (warning box shown); the sites read before it
    // stay. Throws CppSQLite3Exception when the query cannot even start.
    bool DB_loadAllSites();
    // Clamps future time stamps to now, resets runaway counters, replaces blanks in the URL and
    // gives all sites of one schedule key one common last scheduled check time. Always true.
    bool fixSite(TrackedSite* site);
    // The schedule key of a site ("DS12", "CSDA9:5", ...); empty for an unknown own type.
    static std::string scheduleKey(const TrackedSite& site);

    // ---- Site write batches (user-interface thread) ----
    // Every in-memory change that a write of a batch makes (urlToSiteId and siteById entries,
    // the id of an inserted record, a consumed previous_url, parent links) is put back when the
    // batch is rolled back, so the maps and records always match the rows in the file. The
    // records handed to a batch's writes must therefore live until the batch has ended.
    //
    // Opens a batch (one transaction); false when one is open already or begin fails.
    bool DB_updateSitesBegin();
    // Commits (ok) or rolls back the batch. False when no batch is open or the commit fails;
    // after a failed commit the batch is rolled back and its in-memory changes are put back.
    bool DB_updateSitesEnd(bool ok);
    // Writes columns 1 to 71 of a stored site and moves its urlToSiteId entry from previous_url
    // (emptied) to url. False on any failure, with the row and the map unchanged. The digest
    // (last_downloaded_hash) belongs to the stored page texts: this write may empty it but
    // keeps the stored one in place of any other (the writes of the texts store it).
    bool DB_updateMultipleSites(TrackedSite* site);
    // DB_updateMultipleSites in a batch of its own; then, when asked, DB_updateSiteAsViewed.
    bool DB_updateSite(TrackedSite* site, bool alsoMarkViewed);
    // The next free site id; false when the query fails.
    bool DB_getNextSiteId(int& id);
    // Inserts the site and its empty page-text row (both or neither), sets site->id and enters
    // it in urlToSiteId and siteById (not in siteList: the caller links it). On failure nothing
    // is stored or entered and the record keeps its id; a database error shows a warning box.
    bool DB_insertMultipleSites(TrackedSite* site);
    bool DB_insertSite(TrackedSite* site);
    // Deletes both rows of a site (both or neither) and its siteById entry, and its urlToSiteId
    // entry when that entry names this site. The record and siteList are left to the caller; a
    // rollback of the batch brings the entries back, so a caller frees a deleted record only
    // after its batch has been committed.
    bool DB_deleteMultipleSites(TrackedSite* site);
    bool DB_deleteSite(TrackedSite* site);
    // Detaches every sub-page of a parent (parent_id and follow_links to 0), rows and the
    // records in siteList; a rollback of the batch gives the records their links back.
    bool DB_clearParentId(int parentId);
    // Makes `childId` a sub-page of `parentId`, row and record (undone likewise).
    bool DB_setParentId(const std::string& parentId, const std::string& childId);
    // Empties the digest (last_downloaded_hash) of every site, the records of siteList and the
    // rows, so that the next check of every page analyses it in full: after a change of the
    // settings that every analysis reads. The rows take one statement in one transaction of its
    // own (with the busy retry rule; not inside a batch). The records are emptied even when the
    // write fails, so that this session's checks are sound, and each row then takes its empty
    // digest with its next write. False when the write failed (after its error box). Raises
    // analysisGeneration.
    bool DB_clearAllSiteDigests();
    // Empties the digest of every page followed from site `parentId` (its children, theirs, and
    // so on, by childSiteIds), the records and the rows, inside the open batch: the analysis of a
    // followed page reads the link settings of its root, so after a change of them the next check
    // of each such page analyses it anew. A rollback of the batch gives the records their digests
    // back. Raises analysisGeneration when there is such a page. False when a row could not be
    // written (the records keep their digests; the caller rolls the batch back).
    bool DB_clearFollowedDigests(int parentId);
    // The records of the pages followed from site `parentId` alone keep no digest (their rows
    // are not written): for when DB_clearFollowedDigests could not be stored. The next check of
    // each analyses its page and writes its row with the new digest. Raises analysisGeneration.
    void forgetFollowedDigests(int parentId);
    // DB_updateSite (without the viewed mark) for an edit of the site from `before`: when the edit
    // changes the link settings its followed pages' analysis reads (followedLinkSettingsDiffer),
    // their digests are emptied in the same batch (DB_clearFollowedDigests). False when anything
    // failed; nothing of the edit is then stored.
    bool DB_updateEditedSite(TrackedSite* site, const TrackedSite& before);

    // ---- Stored page texts (any thread for the load; writers on the user-interface thread) ----
    // Reads the four page texts of the site into the record; false (texts empty) when there is no
    // row or the read fails. When `readFailed` is given it tells the two apart: true when the read
    // itself failed (database error, busy or locked file), false when it worked or found no row.
    // `readError`, when given, gets the SQLite result code of a failed read (SQLITE_BUSY for a
    // file another connection holds past the busy time, CPPSQLITE_ERROR for a file not open, -1
    // for any other failure) and 0 otherwise.
    // The cache pages the read filled are given back at once (a site's texts are read again at
    // its next check, an interval later). The texts of a result not written yet (unsaved, see
    // below) replace the file's: they are newer.
    bool DB_loadSiteLastDownloaded(TrackedSite* site, bool* readFailed = nullptr, int* readError = nullptr);
    // Whether the site's stored last_diff is not empty, without reading the other page texts
    // into memory (the check of an unchanged page asks only this). False when there is no row;
    // `readFailed` as for DB_loadSiteLastDownloaded; an unsaved result's difference page counts.
    bool DB_siteHasLastDiff(const std::string& id, bool* readFailed = nullptr);
    // Writes the page texts named in `texts` (PageTextFlags; the others keep their
    // stored values) and last_downloaded_hash in one transaction, with the busy retry rule (10
    // tries; between them reconnect after a pause). A missing site_pages row is created. True
    // when committed; false when the write failed or the site has no row at all.
    bool DB_updateSiteLastDownloaded(TrackedSite* site, unsigned texts = PageTextFlags::All);
    // Makes the stored last_viewed equal to the stored last_downloaded (retry rule and missing
    // row as above).
    bool DB_updateSiteAsViewed(const std::string& id);
    // Stores the read state of a site as memory holds it (unread, error_status, the removed-text
    // flag and the view count and time) and, with `pageRead`, marks its stored revision viewed
    // (as above). Without it (the user saw only the error page) last_viewed stays: the next check
    // compares with the revision the user did read.
    bool DB_markSiteAsRead(TrackedSite* site, bool pageRead = true);

    // ---- The result of a finished check (user-interface thread, under dbUpdateLock) ----
    // The results of checks that end close together share one transaction, a result group, so
    // that a busy round does not wait for the disk once per page. Any other write commits the
    // group first (the mail queue's included, from any thread), and so does closing the
    // connection; the connection's own reads see the group's writes at once.
    //
    // A group whose commit fails loses its writes, not its results: the store keeps what each
    // of them wrote (its page texts too, which the site record gives up once stored) as unsaved,
    // and the next DB_commitResultGroup writes them again, each site's row as memory holds it
    // then. A later check result, page-text write or delete of the site replaces its unsaved
    // result; a site marked read meanwhile gets its stored revision marked viewed with it.
    //
    // Opens a result group, or keeps the open one; false when none can be opened (another
    // transaction is open, the file is busy or not open): the results are then written alone.
    bool DB_beginResultGroup();
    // Writes the unsaved results into the open result group (opening one when none is), commits
    // it and gives the cache pages it wrote back to the heap. A group lost since the last call
    // (another write had to commit it and could not, or SQLite rolled it back by itself after a
    // failed statement) is reported here, after the rollback, with the first such group's error;
    // so is a failed commit of this call, whose results stay unsaved. Both reports follow the
    // spell rule below (setWriteFailureNotice). False when this commit fails. User-interface
    // thread.
    bool DB_commitResultGroup();
    // Stores what a check found: the page texts named in `texts` (a text the check left as stored
    // is not written again) when `pages`, the site row with its last_downloaded_hash, and, when
    // `markViewed`, the stored revision as viewed, all or nothing. Inside a result group as one
    // savepoint of it; when that fails, the group is committed without it and the result is
    // written alone, in one transaction with the retries of DB_updateSiteLastDownloaded. When
    // that fails too, the result is kept as unsaved (its texts included: the caller may give the
    // record's up) for the next commit, and the failure is reported once, by the spell rule.
    // False when the result could not be written.
    bool DB_storeCheckResult(TrackedSite* site, bool pages, bool markViewed,
                             unsigned texts = PageTextFlags::All);

    // ---- Failed writes of check results ----
    // While the writes of check results keep failing (a full disk, say), only the first failure
    // of that spell shows the error box; every failure goes to the debug log and to the notice
    // ("Check results not saved (...)", `kept` true), which the main window keeps in its status
    // bar. The spell ends once every result kept meanwhile has been written (a commit of other
    // results does not end it), with one more notice, "Check results saved" (`kept` false). The
    // notice is called on the user-interface thread, sometimes under dbUpdateLock, so it must not
    // wait for anything; empty shows nothing.
    void setWriteFailureNotice(std::function<void(const std::string& text, bool kept)> notice)
    {
        m_writeFailureNotice = std::move(notice);
    }

    // ---- Results written by the store's writer thread ----
    // Writing the texts of a check of a big page takes longer than the window may wait (for
    // tens of megabytes, hundreds of milliseconds each to copy them into the statement, to put
    // them into the file's pages and to sync the journal and the file). Such a result is kept
    // as an unsaved result first (DB_keepCheckResult), then a thread of the store writes the
    // unsaved results (DB_startBackgroundWrite), each with its site's row in one savepoint, all
    // in one transaction with one commit. While it runs the connection is the writer's (it holds
    // dbUpdateLock), so any other use of it waits until the commit has ended; results taken in
    // meanwhile are kept as unsaved and written by the next write. A failed write puts its
    // results back among the unsaved ones (a newer result of the same site keeps its own
    // texts) and DB_endBackgroundWrite reports it with the error box of a failed commit. The
    // loads of page texts return the unsaved texts, so a check or the page view never works
    // from texts older than the last result taken in.

    // Keeps what a check found as an unsaved result, as DB_storeCheckResult would write it,
    // without using the connection: the window may call it while the writer runs, without
    // dbUpdateLock.
    void DB_keepCheckResult(TrackedSite* site, bool pages, bool markViewed, unsigned texts = PageTextFlags::All);
    // The bytes of the page texts the unsaved results would write.
    size_t unsavedTextBytes() const;
    // True while a result is kept unsaved: its write or its commit failed and has not been
    // made good since. Any thread.
    bool hasUnsavedResults() const;
    // Commits the open result group without the unsaved results, then hands every unsaved
    // result, with a copy of its site's row as memory holds it now, to the writer thread.
    // `ended` is called on that thread once it has released the connection. The caller holds
    // dbUpdateLock. False (nothing started) when a write runs already or nothing is unsaved.
    bool DB_startBackgroundWrite(std::function<void()> ended);
    // From DB_startBackgroundWrite until DB_endBackgroundWrite has taken the write's end in.
    bool backgroundWriteRunning() const { return m_writer != nullptr; }
    // The writer has released the connection: DB_endBackgroundWrite will not wait.
    bool backgroundWriteDone() const;
    // Waits for the writer to end (the caller must not hold dbUpdateLock) and takes its end in:
    // false when the write failed, after its report (by the spell rule of
    // setWriteFailureNotice). True when none ran.
    bool DB_endBackgroundWrite();
    // The pause between two tries (500 ms), the reconnection after a busy failure (DB_Close,
    // then DB_Open without boxes) and the clock of the repair and the error boxes. Tests replace
    // them; each hook replaces its own step only, and an empty function keeps that step's default.
    void setStoreHooks(std::function<void(int milliseconds)> sleep, std::function<void()> reconnect,
                       std::function<int64_t()> now);

    // ---- Shared schedules ----
    bool DB_getNextScheduleId(int& id);
    // Inserts a schedule row (inside the caller's transaction, if any) and sets schedule->id.
    bool DB_insertSchedule(Schedule* schedule);
    // DB_insertSchedule in a batch of its own; false when the commit fails.
    bool DB_insertScheduleInTransaction(Schedule* schedule);
    // Write one schedule row in a transaction of their own; true when committed (an id without
    // a row included). A database error shows a warning box.
    bool DB_updateSchedule(Schedule* schedule);
    bool deleteSchedule(int id);
    // Reads every schedule row into scheduleList (highest id first). False after a read error
    // (box shown). Throws CppSQLite3Exception when the query cannot start.
    bool DB_loadAllSchedules();

    // ---- E-mail queue table (any thread) ----
    bool DB_getNextEmailId(int& id);
    // The mail writes below commit an open result group first and then make their own write in
    // a transaction of its own, so that no rollback of a group can take a mail back (nor hand
    // its id out again).
    //
    // Stores the mail as a new row (the next free id and the row in one transaction) and sets
    // email->id. Never throws; false on failure.
    bool DB_insertEmail(Email* email) noexcept;
    // Reads the row email->id into the texts of the record; false when there is none or its
    // content_type is no number.
    bool DB_loadEmail(Email* email);
    bool deleteEmail(int id);
    // Writes the row `id` and writes it back as it was, in a transaction of its own: true when
    // the data file took the write (the mail queue sends a mail only then, so that the delete
    // after the send can be recorded too).
    bool DB_rewriteEmail(int id) noexcept;
    bool deleteAllEmails();
    // Hands every stored id, in ascending order, to `addMail` (start-up, the mail queue's
    // addMail with no test flag and no settings). Throws when the query cannot start.
    bool DB_loadAllEmails(const std::function<void(int id)>& addMail);

    // ---- Lookups over the site model (user-interface thread, under the sites lock) ----
    // The first site of siteList, not deleted, whose url equals `url` without regard to case.
    TrackedSite* findSiteInList(std::string url) const;
    // The same, skipping the record `skip` (by identity) and any record whose id is `skipId` (when
    // not empty), so an edited site, or an edited copy of one, never finds itself.
    TrackedSite* findSiteInList(const std::string& url, const TrackedSite* skip, const std::string& skipId) const;
    TrackedSite* findSiteById(std::string id) const;
    // Sets the flag and keeps unreadSiteIds in step; a null site is ignored. A mark set or taken
    // away here is no longer an error's own: the recovery from the error leaves it.
    void setSiteUnread(TrackedSite* site, bool unread);
    // The user's own read mark (Mark as read or unread, a group's mark, the page view). It counts
    // in read_marks when it changes the flag, or when it marks unread a site that only the
    // error's alert made unread: that mark is the user's from then on and outlives the recovery.
    // False when the user's mark changes nothing.
    bool setSiteUnreadByUser(TrackedSite* site, bool unread);
    // Whether setSiteUnreadByUser(site, unread) would change anything.
    static bool userMarkChanges(const TrackedSite& site, bool unread);
    // The crash-report file: the data file's path ending in ".elf" instead of ".dat".
    std::string GetCrashFilename();

    // ---- Home-site pages (any thread) ----
    static bool isUpdatesPageURL(const std::string& url);
    static bool isPartnersPageURL(const std::string& url);
    // The test behind both: `url` without its query, lower-cased, equals `page`.
    static bool isPageURL(const std::string& url, const std::string& page);

private:
    struct SiteBatch;
    struct SiteBatchDeleter {
        void operator()(SiteBatch* batch) const;
    };
    // Puts back an in-memory change of the open batch when the batch is rolled back.
    void recordBatchUndo(std::function<void()> undo);
    bool runPageWrite(const char* name, const std::function<void()>& statements, bool logged);
    // The site_pages statements of DB_updateSiteLastDownloaded (the four texts) and of
    // DB_updateSiteAsViewed, inside the caller's transaction; false when the site has no row.
    // Throw on a database error.
    bool writePageTexts(const TrackedSite& site, const char* logName, unsigned texts);
    bool writeSiteViewed(const std::string& id, const char* logName);
    // The UPDATE of the site's row from the record, inside the caller's transaction; the number
    // of rows written. Throws on a database error. Its digest is written only `withTexts` (the
    // caller writes the page texts it belongs to in the same transaction); else it may be
    // emptied but keeps its stored value in place of any other.
    int writeSiteRow(const TrackedSite& site, bool withTexts = false);
    // Moves the site's URL map entry to its URL (from previous_url, which is cleared), as a
    // write of its row does. Takes urlsUpdateLock.
    void moveUrlEntry(TrackedSite& site);
    int64_t storeNow() const;

    // What one check result wrote into a result group, kept until the group has committed.
    struct GroupedResult {
        std::string id;
        bool pages = false;
        bool markViewed = false;
        unsigned texts = PageTextFlags::All; // which of the four texts `pages` writes
        SharedText last_downloaded;
        SharedText last_diff;
        SharedText last_viewed;
        SharedText previous_viewed;
        // The four texts into a record of the site, as the check left them.
        void putTextsInto(TrackedSite& site) const;
        // The four texts of the record.
        void putTextsFrom(const TrackedSite& site);
        // The result of a check of `site` as the store keeps it: the texts only when `pages`.
        static GroupedResult of(const TrackedSite& site, bool pages, bool markViewed, unsigned texts);
    };
    // A failed write of check results, as its report gives it.
    struct WriteFailure {
        bool failed = false;
        bool withCode = true; // false: no database error to name (the box gives the time only)
        int code = 0;
        std::string message;
        int64_t at = 0;
    };
    // Commits an open result group before a write of another kind and notes a failure as
    // noteGroupOutcome() does. Never throws.
    void settleResultGroup() noexcept;
    // Takes in how the connection's last group ended: lost in a failed settle, its results
    // become unsaved and the failure waits for the next DB_commitResultGroup's box; committed,
    // they are forgotten.
    void noteGroupOutcome();
    // Moves the open group's results to the unsaved ones.
    void keepGroupUnsaved();
    // Reports a failed write of check results: the first of a spell with the error box, every
    // one in the debug log and the write-failure notice.
    void reportResultWriteFailure(const WriteFailure& failure);
    // The box of a failed write of check results: the cause (a full disk as such, else SQLite's
    // error) and that the results are kept.
    static std::string resultWriteFailureText(const WriteFailure& failure);
    // Check results reached the file: when none is kept unsaved any more (and none is with the
    // writer thread), the spell ends and the next failure is reported with a box again.
    void endResultWriteSpell();
    // While DB_storeCheckResult writes a result on its own: keeps the first failure for its
    // report and returns true. False (nothing kept) otherwise, and the caller shows its box.
    bool collectWriteFailure(int code, const char* message, int64_t at, bool withCode = true);
    // The savepoint of one result inside the open group: its texts (when it has pages), the
    // viewed mark, then the site's row from `site`. False (nothing of it kept) on any failure.
    // `rowOnly`: the site's row alone, without moving its URL map entry (the writer thread
    // writes a copy of the row; the window moved the entry).
    bool writeResultInGroup(TrackedSite& site, const GroupedResult& result, bool rowOnly = false);
    void rewriteUnsavedResults();
    // Before a write that marks the site's stored revision viewed: settles the group, and the
    // site's unsaved result, if any, is marked viewed too.
    void markUnsavedViewed(const std::string& id);

    // The byte count of the texts a result writes.
    static size_t writtenTextBytes(const GroupedResult& result);
    // Puts `older` under `newer`, a later result of the same site: texts `newer` does not
    // write come from `older` (all of them when `newer` has none).
    static void mergeOlderResult(GroupedResult& newer, GroupedResult&& older);
    // Keeps a result as unsaved, beneath a newer unsaved result of its site (one taken in while
    // it was being written). Takes m_unsavedMutex.
    void keepUnsaved(GroupedResult&& result);
    // Keeps the latest result of a site as unsaved, over an older unsaved result of it. Takes
    // m_unsavedMutex.
    void keepNewestUnsaved(GroupedResult&& result);
    // Puts the unsaved texts of the site, if any, into the record loaded from the file.
    bool overlayUnsavedTexts(TrackedSite& site);

    // A write of unsaved results on the writer thread.
    struct BackgroundWrite;
    struct BackgroundWriteDeleter {
        void operator()(BackgroundWrite* write) const;
    };
    // The writer thread's work: takes dbUpdateLock, writes and commits.
    void runBackgroundWrite(BackgroundWrite& write);
    // dbUpdateLock's wait, without the writer's turn (DB_LockDB).
    void takeDbLock(const char* file, int line);

    std::vector<GroupedResult> m_groupResults;                     // in the open group; dbUpdateLock
    // By site id. Changed under m_unsavedMutex, which the window takes without dbUpdateLock to
    // keep a result while the writer runs.
    std::map<std::string, GroupedResult> m_unsavedResults;
    mutable platform::CheckedMutex m_unsavedMutex;
    std::unique_ptr<BackgroundWrite, BackgroundWriteDeleter> m_writer; // user-interface thread
    // From the start of a writer thread until it holds dbUpdateLock: the other takes wait.
    std::mutex m_writerTurnMutex;
    std::condition_variable m_writerTurn;
    bool m_writerWaiting = false; // m_writerTurnMutex
    WriteFailure m_lostGroup; // the first group lost in a settle since the last report; dbUpdateLock
    // The first failure of the writes DB_storeCheckResult makes on their own, while it makes them:
    // they note it here instead of showing a box. Null otherwise. dbUpdateLock.
    WriteFailure* m_failureCollector = nullptr;
    // A spell of failed result writes is on: its box has been shown. Set and cleared on the
    // user-interface thread; atomic because the writes themselves may run on the writer thread.
    std::atomic<bool> m_resultWritesFailing{false};
    bool m_failureNoticeShown = false; // a notice of this spell is in the status bar; user-interface thread
    // A commit of the open group runs while results wait outside the unsaved ones, which it does
    // not write: those DB_startBackgroundWrite hands to the writer, or the one DB_storeCheckResult
    // writes alone next. User-interface thread.
    bool m_resultsHeldBack = false;
    std::unique_ptr<SiteBatch, SiteBatchDeleter> m_siteBatch; // the open batch, if any; user-interface thread
    std::function<void(const std::string&, bool)> m_writeFailureNotice; // user-interface thread
    std::function<void(int)> m_retrySleep;
    std::function<void()> m_reconnect;
    std::function<int64_t()> m_now;

public:
    // ==== end of sites, page texts, schedules and e-mails ====

    // ==== Start-up site load, built-in sites and the site export ====
    // (declared by ConfigurationLoadSites.cpp, ConfigurationBuiltinSites.cpp and
    // ConfigurationExport.cpp)

    // Start-up step of the main window, once, on the user-interface thread before any worker
    // exists. Under dbUpdateLock: loads the sites and the shared schedules and adds the updates
    // site when none was loaded (hasUpdatesSite is then true); then, taking the lock around each
    // delete, removes the older product's built-in sites, and sets sitesLoaded. False (nothing
    // added or removed, sitesLoaded still false) when a load failed; its box has been shown. An
    // exception of a load passes to the caller, with the lock released.
    bool loadSites();
    // Create, store and file (head of siteList, its group entry in groupList) the built-in site of
    // the updates or the partners page. They do not look for one already there. The caller holds
    // dbUpdateLock. True when a site was added (also when its insert failed: the record is then
    // in siteList without a row); false when the build names no home site.
    bool addUpdatesSite();
    bool addPartnersSite();
    // Appends affiliateID to a URL on the home site ("?", "&" or "/?" before it, by the URL's
    // form) unless the URL already carries "aid=". False when affiliateID is set and the URL is
    // not on the home site (left unchanged); true otherwise. Any thread.
    bool addAffiliateID(std::string& url) const;
    // Writes the shared schedules and the sites whose deleted flag is clear to the XML export
    // file `fileName` (UTF-8, CR LF lines, mode 0600). The file is written under a temporary
    // name first; the previous file becomes fileName + ".bak" (an older backup is replaced) and
    // stays in place when anything fails. False, after a warning box, on any failure. The caller
    // holds the main window's sites lock; no database access, no lock taken.
    bool exportSites(const std::string& fileName) const;
    // Whether an export to `fileName` would put its file in place of the data file or of a file
    // SQLite keeps beside it (journal, write-ahead log, shared-memory index), by whatever spelling
    // or link. exportSites refuses such a file; the export's dialog asks for another. Any thread.
    bool exportWouldReplaceDataFile(const std::string& fileName) const;
    // The warning that refuses such a file.
    static std::string dataFileExportRefused(const std::string& fileName);

private:
    bool addBuiltinSite(const char* nameSuffix, const std::string& page);
    void removeOlderProductSites();

public:
    // Drops every map and set entry that names the site (siteById, urlToSiteId, unreadSiteIds,
    // childSiteIds), before its record is freed. Unlinking it from siteList is the caller's work.
    void forgetSite(const TrackedSite* site);

    // ==== end of start-up site load, built-in sites and the site export ====

    // ---- Members ----
    std::map<std::string, int64_t> scheduleCheckTimes;
    std::recursive_timed_mutex urlsUpdateLock;
    platform::RecursiveTimedLock dbUpdateLock;
    std::unique_ptr<CppSQLite3DB> db; // guarded by dbUpdateLock
    bool dbOpen = false;
    bool sitesLoaded = false;
    bool resetJavascriptKeywords = false;
    bool resetIdentificationStrings = false;
    Preferences Pref; // user-interface thread
    std::map<std::string, std::string> urlToSiteId; // guarded by urlsUpdateLock
    std::string dataFilePath;
    std::multimap<int, int> childSiteIds;
    // Raised whenever digests are emptied because a setting that the analysis reads from outside
    // the site's own record changed (Setup's script keywords or page types, a root's link
    // settings). A check takes it when its site is handed out; the take-in keeps no digest of a
    // check handed out under an older value, even where the site had none to empty.
    std::atomic<uint64_t> analysisGeneration{0};
    std::string affiliateID;
    std::string homeURL;
    std::forward_list<DatabaseTable> databaseTables; // newest read first
    TrackedSite* siteList = nullptr;                // owns the records, linked through next
    std::map<std::string, TrackedSite*> siteById;   // does not own
    std::set<std::string> unreadSiteIds;
    Schedule* scheduleList = nullptr; // owns the records, linked through next
    GroupList groupList;
    std::string osVersionText;
    int colorDepth = 0;
    bool hasUpdatesSite = false;
    bool hasPartnersSite = false;
    bool systemProxyEnabled = false;
    std::string systemProxyHttpHost;
    int systemProxyHttpPort = 0;
    std::string systemProxyHttpsHost;
    int systemProxyHttpsPort = 0;
    std::string systemProxyNoProxy; // hosts that bypass the proxy, as no_proxy lists them

    const StoreFolders& folders() const { return m_folders; }

private:
    void freeSiteModel();
    // "vacuum;" after the page-text move; a failure is logged and the start goes on.
    void compactDataFile();

    StoreFolders m_folders;
    UpgradeNotice* m_upgradeNotice = nullptr;
    bool m_upgradeNoticeClosed = false;
    LayoutSource* m_layoutSource = nullptr;
    mutable platform::CheckedMutex m_snapshotMutex; // guards m_snapshot
    std::shared_ptr<const Preferences> m_snapshot;
};

// Holds dbUpdateLock for a scope: DbLockGuard lock(cfg, __FILE__, __LINE__);
class DbLockGuard {
public:
    DbLockGuard(Configuration& cfg, const char* file, int line);
    ~DbLockGuard();
    DbLockGuard(const DbLockGuard&) = delete;
    DbLockGuard& operator=(const DbLockGuard&) = delete;

private:
    Configuration& m_cfg;
    const char* m_file;
    int m_line;
};

// Holds urlsUpdateLock for a scope.
class UrlsLockGuard {
public:
    explicit UrlsLockGuard(Configuration& cfg);
    ~UrlsLockGuard();
    UrlsLockGuard(const UrlsLockGuard&) = delete;
    UrlsLockGuard& operator=(const UrlsLockGuard&) = delete;

private:
    Configuration& m_cfg;
    bool m_locked;
};

// The program's one instance; null until startConfiguration() has succeeded.
extern Configuration* cfg;

// Builds the one Configuration, runs its start-up sequence and sets `cfg`. On failure returns
// null and puts the process exit status (non-zero) into *exitStatus; the box has been shown.
std::unique_ptr<Configuration> startConfiguration(int* exitStatus);
