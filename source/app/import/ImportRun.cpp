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

namespace {

const char* const WRITE_FAILED_TEXT = "Error importing sites - no changes made";

} // namespace

// The sites lock for the run; released by the destructor unless released before.
class ImportRun::SitesLockHold {
public:
    explicit SitesLockHold(ImportLocks& locks) : m_locks(locks) { m_locks.lockSites(__FILE__, __LINE__); }
    ~SitesLockHold() { release(); }
    void release()
    {
        if (m_held) {
            m_held = false;
            m_locks.unlockSites(__FILE__, __LINE__);
        }
    }

private:
    ImportLocks& m_locks;
    bool m_held = true;
};

// The database lock, released early by the run or by the destructor.
class ImportRun::DbLockHold {
public:
    explicit DbLockHold(Configuration& config) : m_config(config) { m_config.DB_LockDB(__FILE__, __LINE__); }
    ~DbLockHold() { release(); }
    void release()
    {
        if (m_held) {
            m_held = false;
            m_config.DB_UnlockDB(__FILE__, __LINE__);
        }
    }

private:
    Configuration& m_config;
    bool m_held = true;
};

ImportRun::ImportRun(const ImportServices& services) : m_services(services), m_journal(services.config) {}

ImportRun::~ImportRun()
{
    // run() always ends its batch; this only guards against a batch left open by a future change.
    if (m_batchOpen)
        endBatch();
}

ImportRun::Outcome ImportRun::run(const std::function<void(ImportRun&)>& walk)
{
    Configuration& config = m_services.config;
    ImportProgress& progress = m_services.progress;
    m_ok = true;
    m_newSiteCount = 0;
    m_duplicateCount = 0;
    m_warning = WRITE_FAILED_TEXT;
    m_warningArgument.clear();
    m_journal.clear();
    progress.showStatus("Importing...");

    SitesLockHold sites(m_services.locks);
    progress.showNewSites(m_newSiteCount);
    progress.showDuplicates(m_duplicateCount);
    {
        DbLockHold database(config);
        if (!config.DB_updateSitesBegin()) {
            database.release();
            sites.release();
            showError("Could not open database for bulk update/insert of sites");
            m_outcome = Outcome::BatchFailed;
            return m_outcome;
        }
        m_batchOpen = true;
        try {
            buildIndex();
            walk(*this);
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
        m_outcome = endBatch() ? Outcome::Committed : Outcome::RolledBack;
        m_byUrl.clear();
        m_byUrlAnyCase.clear();
    }
    if (m_outcome != Outcome::Committed) {
        if (m_warning.find("%s") != std::string::npos)
            showWarning(m_warning.c_str(), m_warningArgument.c_str());
        else
            showWarning("%s", m_warning.c_str());
    }
    m_services.groupTree.displayGroupTree(true);
    progress.showStatus("Done!");
    return m_outcome;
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
        m_byUrl.emplace(site->url, site); // the first in list order stays
        if (!site->deleted)
            m_byUrlAnyCase.emplace(toLowerAscii(site->url), site);
    }
}

TrackedSite* ImportRun::findDuplicate(const std::string& url) const
{
    auto it = m_byUrlAnyCase.find(toLowerAscii(url));
    return it == m_byUrlAnyCase.end() ? nullptr : it->second;
}

TrackedSite* ImportRun::findByExactUrl(const std::string& url) const
{
    auto it = m_byUrl.find(url);
    return it == m_byUrl.end() ? nullptr : it->second;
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
    const bool unread = filed->unread;
    config.setSiteUnread(filed, unread);
    int id = 0;
    if (filed->parent_id != 0 && siterow::parseInt32(filed->id.c_str(), id))
        config.childSiteIds.emplace(filed->parent_id, id);
    addGroup(filed->site_group);
    m_byUrl[filed->url] = filed; // now first in list order
    m_byUrlAnyCase[toLowerAscii(filed->url)] = filed;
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
    // The row is written here rather than through DB_setParentId, which looks the child up by a
    // walk of the whole site list: with thousands of links that walk dominated a large import.
    try {
        if (!config.db)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
        CppSQLite3Statement statement = config.db->compileStatement("UPDATE site SET parent_id=? WHERE id=?;");
        statement.bind(1, parentId);
        statement.bind(2, childId);
        statement.execDML();
    } catch (CppSQLite3Exception& e) {
        debugLog(DBG_BASIC, "ImportRun::setParentLink: %d - %s", e.errorCode(), e.errorMessage());
        m_ok = false;
        return false;
    }
    child.parent_id = parentId;
    config.childSiteIds.emplace(parentId, childId);
    return true;
}

void setNewImportSiteDefaults(const Configuration& config, TrackedSite* site)
{
    config.setNewSiteDefaults(site);
    siteeditor::applyNewSiteFormValues(site, config.Pref);
}
