#include "app/import/ImportRun.h"

#include <exception>
#include <new>

#include "app/control/SiteEditorState.h"
#include "app/page/TagTokenizer.h"
#include "app/store/AnalysisSettings.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/CppSQLite3Statement.h"
#include "app/store/Schedule.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace {

const char* const WRITE_FAILED_TEXT = "Error importing sites - no changes made";
// The same failure after earlier steps were committed.
const char* const WRITE_FAILED_KEPT_TEXT =
    "Error importing sites - what was imported before the error is kept, nothing after it was written";

} // namespace

ImportRun::ImportRun(const ImportServices& services) : m_services(services), m_journal(services.config) {}

ImportRun::~ImportRun()
{
    // run() always ends its batch and releases its locks; this only guards against a future
    // change that leaves one.
    if (m_batchOpen)
        endBatch();
    unlockDatabase();
    unlockSites();
}

void ImportRun::lockSites()
{
    if (!m_sitesHeld) {
        m_services.locks.lockSites(__FILE__, __LINE__);
        m_sitesHeld = true;
    }
}

void ImportRun::unlockSites()
{
    if (m_sitesHeld) {
        m_sitesHeld = false;
        m_services.locks.unlockSites(__FILE__, __LINE__);
    }
}

void ImportRun::lockDatabase()
{
    if (!m_databaseHeld) {
        m_services.config.DB_LockDB(__FILE__, __LINE__);
        m_databaseHeld = true;
    }
}

void ImportRun::unlockDatabase()
{
    if (m_databaseHeld) {
        m_databaseHeld = false;
        m_services.config.DB_UnlockDB(__FILE__, __LINE__);
    }
}

// Takes the sites lock, then the database lock, and opens the step's batch. False (both locks
// released again) when the batch could not be opened.
bool ImportRun::beginStep()
{
    lockSites();
    lockDatabase();
    if (!m_services.config.DB_updateSitesBegin()) {
        unlockDatabase();
        unlockSites();
        return false;
    }
    m_batchOpen = true;
    m_stepWrote = false;
    m_stepEntries = 0;
    m_stepStart = std::chrono::steady_clock::now();
    // Between two steps the window may have added sites or changed them: the index is made
    // again from the site list as it stands now, unless the list is the one it was made from.
    const uint64_t fingerprint = siteListFingerprint();
    if (!m_indexKept || fingerprint != m_indexedFingerprint)
        buildIndex();
    // From here on the run's own inserts keep the fingerprint up to date (insertSite).
    m_indexedFingerprint = fingerprint;
    m_indexKept = false;
    return true;
}

// Ends the open batch (commit only when every write succeeded) and releases the database lock;
// the sites lock stays. True when the batch was committed.
bool ImportRun::endStep()
{
    const bool wrote = m_stepWrote;
    const bool committed = endBatch();
    unlockDatabase();
    if (committed && wrote)
        ++m_committedSteps;
    return committed;
}

ImportRun::Outcome ImportRun::run(const std::function<void(ImportRun&)>& walk)
{
    ImportProgress& progress = m_services.progress;
    m_ok = true;
    m_stopped = false;
    m_beginFailed = false;
    m_committedSteps = 0;
    m_newSiteCount = 0;
    m_duplicateCount = 0;
    m_warning = WRITE_FAILED_TEXT;
    m_warningArgument.clear();
    m_journal.clear();
    m_turns = 0;
    progress.showStatus("Importing...");
    // The importer has read its source: the window takes a turn before the first step, and the
    // page shows the status.
    if (!takeTurn()) {
        m_outcome = Outcome::Stopped;
        progress.showStatus("Done!");
        return m_outcome;
    }

    lockSites();
    progress.showNewSites(m_newSiteCount);
    progress.showDuplicates(m_duplicateCount);
    if (!beginStep()) {
        showError("Could not open database for bulk update/insert of sites");
        m_outcome = Outcome::BatchFailed;
        return m_outcome;
    }
    try {
        walk(*this);
    } catch (const WalkEnds&) {
        // beginEntry() has ended the walk; its reason is in m_ok, m_stopped and m_beginFailed.
    } catch (const EParseAbort& e) {
        debugLog(DBG_BASIC, "ImportRun::run: the tokenizer gave up: %s", e.what());
        m_ok = false;
    } catch (const std::bad_alloc&) {
        debugLog(DBG_BASIC, "ImportRun::run: out of memory");
        m_ok = false;
    } catch (const std::exception& e) {
        debugLog(DBG_BASIC, "ImportRun::run: exception: %s", e.what());
        m_ok = false;
    } catch (...) {
        debugLog(DBG_BASIC, "ImportRun::run: unknown exception");
        m_ok = false;
    }
    if (m_batchOpen)
        endStep();
    m_byUrl.clear();
    m_byUrlAnyCase.clear();
    m_indexKept = false;
    if (m_beginFailed)
        m_outcome = Outcome::BatchFailed;
    else if (!m_ok)
        m_outcome = Outcome::RolledBack;
    else if (m_stopped)
        m_outcome = Outcome::Stopped;
    else
        m_outcome = Outcome::Committed;

    // A run that went in steps lets the window take a turn between its last step and the
    // rebuild of the tree and the list, which takes a while with thousands of sites.
    if (m_turns > 0 && m_sitesHeld) {
        unlockSites();
        takeTurn();
    }
    lockSites(); // released between steps when the run was stopped or a batch failed to open
    m_services.groupTree.displayGroupTree(true);
    unlockSites();
    // Boxes run an event loop of their own: shown with no lock held.
    if (m_outcome == Outcome::BatchFailed) {
        showError("Could not open database for bulk update/insert of sites");
    } else if (m_outcome == Outcome::RolledBack) {
        if (m_warning.find("%s") != std::string::npos)
            showWarning(m_warning.c_str(), m_warningArgument.c_str());
        else if (m_warning == WRITE_FAILED_TEXT && m_committedSteps > 0)
            showWarning("%s", WRITE_FAILED_KEPT_TEXT);
        else
            showWarning("%s", m_warning.c_str());
    }
    progress.showStatus("Done!");
    return m_outcome;
}

bool ImportRun::takeTurn()
{
    return m_services.progress.betweenSteps();
}

void ImportRun::beginEntry()
{
    if (!m_batchOpen)
        return;
    if (!m_ok)
        throw WalkEnds(); // a failed write: the rest of the source is not read
    ++m_stepEntries;
    const bool due = m_stepEntries > STEP_MAX_ENTRIES ||
        (m_stepEntries > STEP_MIN_ENTRIES && std::chrono::steady_clock::now() - m_stepStart >= m_stepTime);
    if (!due)
        return;
    if (!endStep())
        throw WalkEnds(); // the commit failed: that step is rolled back
    m_indexKept = true;
    unlockSites();
    ++m_turns;
    if (!takeTurn()) {
        debugLog(DBG_BASIC, "ImportRun::beginEntry: stopped after %d new sites, %d duplicates", m_newSiteCount,
                 m_duplicateCount);
        m_stopped = true;
        throw WalkEnds();
    }
    if (!beginStep()) {
        m_beginFailed = true;
        throw WalkEnds();
    }
    m_stepEntries = 1;
}

bool ImportRun::endBatch()
{
    m_batchOpen = false;
    Configuration& config = m_services.config;
    bool committed = false;
    if (m_ok)
        committed = config.DB_updateSitesEnd(true);
    else
        config.DB_updateSitesEnd(false);
    if (committed) {
        m_journal.clear();
    } else {
        // The store has put its maps back; the journal puts back the lists and the records.
        m_journal.undo();
        m_ok = false;
    }
    return committed;
}

void ImportRun::abandon(const std::string& warning, const std::string& argument)
{
    m_ok = false;
    m_warning = warning;
    m_warningArgument = argument;
}

void ImportRun::buildIndex()
{
    m_byUrl.clear();
    m_byUrlAnyCase.clear();
    for (TrackedSite* site = m_services.config.siteList; site; site = site->next) {
        ExactUrl& exact = m_byUrl[site->url]; // the first in list order stays
        if (!exact.first)
            exact.first = site;
        if (!site->deleted) {
            if (!exact.firstLive)
                exact.firstLive = site;
            m_byUrlAnyCase.emplace(toLowerAscii(site->url), site);
        }
    }
}

namespace {

// What the index depends on of one site: the record, its URL and its deleted flag.
uint64_t siteFingerprint(const TrackedSite& site)
{
    uint64_t hash = std::hash<std::string>()(site.url);
    hash ^= uint64_t(reinterpret_cast<uintptr_t>(&site)) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    hash ^= site.deleted ? 0x5bd1e995ull : 0;
    // A final mix, so that the sum below does not let two changes cancel out easily.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

} // namespace

// The sum over the site list, so that a site put at its head adds its own part: the run keeps
// the sum up to date as it inserts, and walks the list once a step (a fraction of a millisecond
// per thousand sites, where making the index again costs many times that).
uint64_t ImportRun::siteListFingerprint() const
{
    uint64_t sum = 0;
    for (const TrackedSite* site = m_services.config.siteList; site; site = site->next)
        sum += siteFingerprint(*site);
    return sum;
}

TrackedSite* ImportRun::findDuplicate(const std::string& url) const
{
    auto it = m_byUrlAnyCase.find(toLowerAscii(url));
    return it == m_byUrlAnyCase.end() ? nullptr : it->second;
}

TrackedSite* ImportRun::findByExactUrl(const std::string& url) const
{
    auto it = m_byUrl.find(url);
    return it == m_byUrl.end() ? nullptr : it->second.first;
}

TrackedSite* ImportRun::findParent(const std::string& url) const
{
    auto it = m_byUrl.find(url);
    return it == m_byUrl.end() ? nullptr : it->second.firstLive;
}

TrackedSite* ImportRun::liveSite(const std::string& id, TrackedSite* record) const
{
    const auto& byId = m_services.config.siteById;
    auto it = byId.find(id);
    if (it == byId.end() || it->second != record || record->deleted)
        return nullptr;
    return record;
}

void ImportRun::countDuplicate()
{
    ++m_duplicateCount;
    m_services.progress.showDuplicates(m_duplicateCount);
}

void ImportRun::addGroup(const std::string& siteGroup)
{
    const std::string path = siteGroup + "\\";
    if (m_services.config.groupList.insert(path).second)
        m_journal.groupAdded(path);
}

bool ImportRun::updateDuplicate(TrackedSite* tracked, const std::function<bool(TrackedSite&)>& apply)
{
    if (!m_ok)
        return false;
    // Changed on a copy first, so an untouched site needs no pre-image and no write.
    TrackedSite changed(*tracked);
    if (!apply(changed))
        return true;
    dropDigestWhenAnalysisChanged(*tracked, changed);
    const bool linksChanged = followedLinkSettingsDiffer(*tracked, changed);
    m_journal.siteChanging(tracked);
    m_stepWrote = true;
    *tracked = changed;
    if (!m_services.config.DB_updateMultipleSites(tracked)) {
        m_ok = false;
        return false;
    }
    // The pages followed from it read its link settings: their digests go in the same batch.
    int id = 0;
    if (linksChanged && siterow::parseInt32(tracked->id.c_str(), id)
        && !m_services.config.DB_clearFollowedDigests(id)) {
        m_ok = false;
        return false;
    }
    addGroup(tracked->site_group);
    return true;
}

TrackedSite* ImportRun::insertSite(std::unique_ptr<TrackedSite> site)
{
    if (!m_ok)
        return nullptr;
    Configuration& config = m_services.config;
    if (!config.DB_insertMultipleSites(site.get())) {
        m_ok = false;
        return nullptr;
    }
    TrackedSite* filed = site.release();
    filed->next = config.siteList;
    config.siteList = filed;
    m_journal.siteInserted(filed);
    m_stepWrote = true;
    const bool unread = filed->unread;
    config.setSiteUnread(filed, unread);
    int id = 0;
    if (filed->parent_id != 0 && siterow::parseInt32(filed->id.c_str(), id))
        config.childSiteIds.emplace(filed->parent_id, id);
    addGroup(filed->site_group);
    m_byUrl[filed->url] = ExactUrl{filed, filed}; // now first in list order
    m_byUrlAnyCase[toLowerAscii(filed->url)] = filed;
    m_indexedFingerprint += siteFingerprint(*filed);
    ++m_newSiteCount;
    m_services.progress.showNewSites(m_newSiteCount);
    return filed;
}

Schedule* ImportRun::insertSchedule(std::unique_ptr<Schedule> schedule)
{
    Configuration& config = m_services.config;
    if (!config.DB_insertSchedule(schedule.get()))
        return nullptr;
    Schedule* filed = schedule.release();
    filed->next = config.scheduleList;
    config.scheduleList = filed;
    m_journal.scheduleInserted(filed);
    m_stepWrote = true;
    return filed;
}

bool ImportRun::setParentLink(const TrackedSite& parent, TrackedSite& child)
{
    if (!m_ok)
        return false;
    Configuration& config = m_services.config;
    int parentId = 0;
    int childId = 0;
    if (!siterow::parseInt32(parent.id.c_str(), parentId) || !siterow::parseInt32(child.id.c_str(), childId)) {
        m_ok = false;
        return false;
    }
    if (closesLoop(parentId, childId)) {
        // The file names as the parent the page itself or a page followed from it (an export made
        // where the two stood the other way round, or two sites naming each other): neither would
        // have a root. Both keep their links and their digests.
        debugLog(DBG_BASIC, "ImportRun::setParentLink: link of [%s] to its parent [%s] left out: it would close a loop",
                 urlForLog(child.url).c_str(), urlForLog(parent.url).c_str());
        return true;
    }
    // A site tracked before the run may have been checked on its own. As a followed page its
    // analysis reads its root's link settings, so its digest goes, and so do those of the pages
    // followed from it.
    const bool dropDigest = !child.last_downloaded_hash.empty();
    // The row is written here rather than through DB_setParentId, which looks the child up by a
    // walk of the whole site list: with thousands of links that walk dominated a large import.
    try {
        if (!config.db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        CppSQLite3Statement statement = config.db->compileStatement(
            dropDigest ? "UPDATE site SET parent_id=?,last_downloaded_hash='' WHERE id=?;"
                       : "UPDATE site SET parent_id=? WHERE id=?;");
        statement.bind(1, parentId);
        statement.bind(2, childId);
        statement.execDML();
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "ImportRun::setParentLink: %d - %s", e.errorCode(), e.errorMessage());
        m_ok = false;
        return false;
    }
    // The child may come from a step committed before: a rollback of this one puts it back.
    m_journal.siteChanging(&child);
    m_journal.parentLinked(parentId, childId);
    m_stepWrote = true;
    child.parent_id = parentId;
    config.childSiteIds.emplace(parentId, childId);
    // A check of it handed out before analysed the page as one of its own: it brings back no
    // digest, neither the one it was handed out with nor a new one (which the emptied digest
    // alone would not keep out).
    ++config.analysisGeneration;
    if (dropDigest)
        child.last_downloaded_hash.clear();
    if (!config.DB_clearFollowedDigests(childId)) {
        m_ok = false;
        return false;
    }
    return true;
}

bool ImportRun::closesLoop(int parentId, int childId) const
{
    // Up the parent's chain by the id map: a few steps for any real tree (a followed page lies
    // at most a link depth below its root). A chain longer than the map holds a loop of its own
    // that the child is not on, and the walk ends there.
    const auto& byId = m_services.config.siteById;
    int id = parentId;
    for (size_t step = 0; id != 0 && step <= byId.size(); ++step) {
        if (id == childId)
            return true;
        auto it = byId.find(std::to_string(id));
        if (it == byId.end())
            return false;
        id = it->second->parent_id;
    }
    return false;
}

void setNewImportSiteDefaults(const Configuration& config, TrackedSite* site)
{
    config.setNewSiteDefaults(site);
    siteeditor::applyNewSiteFormValues(site, config.Pref);
}
