#include "app/control/SiteCommands.h"

#include <strings.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>

#include "app/control/SiteEditorService.h"
#include "app/control/SiteEditorState.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/AnalysisSettings.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

const char* const kChangeNotSavedWarning =
    "Could not save the change in the database. The sites keep their previous settings.";
const char* const kOfflineNotice = "You must be connected to the Internet before checking sites";

namespace {

// Runs `write` for every site inside one batch, after `apply` changed it in memory; `restore`
// puts a site's old value back. On any failure the batch is rolled back, every handled site is
// restored and the warning is shown.
template <typename Apply, typename Restore>
bool writeBatch(Configuration& config, const std::vector<TrackedSite*>& sites, Apply apply, Restore restore)
{
    DbLockGuard db(config, __FILE__, __LINE__);
    std::vector<TrackedSite*> handled;
    bool begun = false;
    bool ok = true;
    try {
        for (TrackedSite* site : sites) {
            if (!apply(site))
                continue; // nothing to change
            handled.push_back(site);
            if (!begun) {
                if (!config.DB_updateSitesBegin()) {
                    ok = false;
                    break;
                }
                begun = true;
            }
            if (!config.DB_updateMultipleSites(site)) {
                ok = false;
                break;
            }
        }
    } catch (const std::exception& e) {
        debugLog(DBG_BASIC, "Site batch: CAUGHT EXCEPTION: %s", e.what());
        ok = false;
    }
    if (begun && !config.DB_updateSitesEnd(ok))
        ok = false;
    if (!ok) {
        for (TrackedSite* site : handled)
            restore(site);
        showWarning("%s", kChangeNotSavedWarning);
    }
    return ok;
}

// The sites lock for a store, when the caller has list locks.
class StoreLock {
public:
    explicit StoreLock(MainWindowLocks* locks, std::source_location where = std::source_location::current())
    {
        if (locks)
            m_guard.emplace(*locks, where);
    }

private:
    std::optional<SitesLockGuard> m_guard;
};

bool gateAllows(const CheckContext& ctx)
{
    if (ctx.onlineCheck && !ctx.online) {
        showNotice("%s", kOfflineNotice);
        return false;
    }
    return !ctx.paused;
}

} // namespace

int checkSelectedSites(const std::vector<TrackedSite*>& sites, bool forced, const CheckContext& ctx,
                       const QueueSiteFunction& queue)
{
    if (sites.empty() || ctx.paused)
        return 0;
    if (ctx.onlineCheck && !ctx.online) {
        showNotice("%s", kOfflineNotice);
        return 0;
    }
    for (TrackedSite* site : sites)
        queue(site, forced, 0);
    return static_cast<int>(sites.size());
}

int checkGroup(const Configuration& config, const std::string& path, const CheckContext& ctx,
               const QueueSiteFunction& queue, const std::function<void()>& repaint)
{
    if (!gateAllows(ctx))
        return 0;
    const int64_t t = ctx.updateTimestamps && path.empty() ? ctx.now : 0;
    int count = 0;
    for (TrackedSite* site = config.siteList; site; site = site->next) {
        if (!site->enabled || site->deleted)
            continue;
        if (!path.empty() && strcasecmp(site->site_group.c_str(), path.c_str()) != 0)
            continue;
        queue(site, false, t);
        if (++count % 1000 == 0 && repaint)
            repaint();
    }
    return count;
}

int checkAllSites(const Configuration& config, const CheckContext& ctx, const QueueSiteFunction& queue,
                  const std::function<void()>& repaint)
{
    return checkGroup(config, std::string(), ctx, queue, repaint);
}

TrackedSite* addSiteWithEditor(Configuration& config, SiteEditorService& editor, const std::vector<std::string>& groups,
                               const std::string& defaultGroup, const std::string& name, const std::string& url,
                               MainWindowLocks* locks)
{
    std::string group = defaultGroup;
    std::string enteredName = name;
    std::string enteredUrl = url;
    for (;;) {
        auto site = std::make_unique<TrackedSite>();
        config.setNewSiteDefaults(site.get());
        if (!editor.AddNewSite(groups, group, site.get(), enteredName, enteredUrl))
            return nullptr;
        {
            StoreLock lock(locks);
            bool ok = false;
            {
                DbLockGuard db(config, __FILE__, __LINE__);
                try {
                    ok = config.DB_insertSite(site.get());
                } catch (...) {
                    ok = false;
                }
            }
            if (ok) {
                TrackedSite* stored = site.release();
                stored->next = config.siteList;
                config.siteList = stored;
                return stored;
            }
        }
        group = site->site_group;
        enteredUrl = site->url;
        enteredName = site->name;
        showWarning("Could not insert new site. Please make sure the URL has not been entered before.");
    }
}

namespace {

enum class EditStore { Stored, Refused, TextsFailed, Deleted };

// Writes the fields changed in the dialog (`opened` -> `edited`) onto the site as it is now.
// The caller holds the sites lock (when there is one).
EditStore storeEditedSite(Configuration& config, TrackedSite* site, const TrackedSite& opened, const TrackedSite& edited)
{
    if (site->deleted)
        return EditStore::Deleted;
    TrackedSite updated(*site);
    siteeditor::applyEditedFields(opened, edited, updated);
    dropDigestWhenAnalysisChanged(*site, updated);
    const bool urlChanged = updated.url != site->url;
    // The URL map knows the stored URL, whatever a second opening of the dialog remembered.
    updated.previous_url = urlChanged ? site->url : std::string();
    DbLockGuard db(config, __FILE__, __LINE__);
    try {
        if (!config.DB_updateEditedSite(&updated, *site)) // with its followed pages' digests
            return EditStore::Refused;
    } catch (...) {
        return EditStore::Refused;
    }
    if (urlChanged) {
        // The old page's texts must not stay beside the new address: the next check would take
        // the other page for a change. When they cannot be emptied, the row goes back as well.
        bool texts = false;
        try {
            texts = config.DB_updateSiteLastDownloaded(&updated);
        } catch (...) {
            texts = false;
        }
        if (!texts) {
            TrackedSite back(*site);
            back.previous_url = updated.url; // the URL map entry moves back too
            bool restored = false;
            try {
                restored = config.DB_updateSite(&back, false);
            } catch (...) {
                restored = false;
            }
            if (!restored) {
                // Memory follows the row that stays in the file.
                debugLog(DBG_BASIC, "editSiteWithEditor: the row of site %s could not be put back", site->id.c_str());
                *site = updated;
                config.setSiteUnread(site, site->unread);
            }
            return EditStore::TextsFailed;
        }
    }
    *site = updated;
    config.setSiteUnread(site, site->unread);
    return EditStore::Stored;
}

} // namespace

bool editSiteWithEditor(Configuration& config, SiteEditorService& editor, const std::vector<std::string>& groups,
                        TrackedSite* site, MainWindowLocks* locks)
{
    if (!site)
        return false;
    // The dialog runs modally and with no lock held: check results are taken into the site
    // while it is open. OK therefore writes only what the user changed in the dialog onto the
    // site as it is then.
    std::optional<TrackedSite> opened;
    {
        StoreLock lock(locks);
        if (site->deleted)
            return false;
        opened.emplace(*site);
    }
    TrackedSite edited(*opened);
    for (;;) {
        // A site outside every group shows no group: an OK that changes nothing keeps it there.
        if (!editor.EditSite(groups, edited.site_group, &edited))
            return false;
        EditStore result;
        {
            StoreLock lock(locks);
            result = storeEditedSite(config, site, *opened, edited);
        }
        switch (result) {
        case EditStore::Stored:
            return true;
        case EditStore::Deleted:
            debugLog(DBG_BASIC, "editSiteWithEditor: the site was deleted while its editor was open");
            return false;
        case EditStore::TextsFailed:
            showWarning("%s", kChangeNotSavedWarning);
            break;
        case EditStore::Refused:
            showWarning("Could not update site. Please make sure the URL has not been entered before.");
            break;
        }
    }
}

bool markSiteDeleted(Configuration& config, TrackedSite* site)
{
    site->deleted = true;
    return config.unreadSiteIds.erase(site->id) > 0;
}

namespace {

void collectInto(const std::multimap<int, int>& map, int parentId, std::set<int>& out)
{
    debugLog(DBG_BASIC, "TFormMain::updateSubPagesRecursively: BEGIN. Parent_id=%d", parentId);
    auto [first, last] = map.equal_range(parentId);
    if (first != last && out.insert(parentId).second) {
        for (auto it = first; it != last; ++it) {
            debugLog(DBG_BASIC, "TFormMain::updateSubPagesRecursively: Found child %d. Remove childs of that child",
                     it->second);
            collectInto(map, it->second, out);
        }
    }
    debugLog(DBG_BASIC, "TFormMain::updateSubPagesRecursively: END. Parent_id=%d", parentId);
}

// Detaching a deleted site's followed pages updates the rows whose parent_id names it, and the
// site table has no index on parent_id: each detach reads the whole table, and a delete of many
// followed-link parents would take time growing with the square of their number. Such a delete
// builds the index for its own transaction and drops it before the batch ends, so the data file
// keeps its schema (a rollback takes it away as well).
class ParentIdIndex {
public:
    static constexpr int kWorthwhile = 16; // parents to detach

    ParentIdIndex(Configuration& config, bool wanted) : m_db(wanted ? config.db.get() : nullptr)
    {
        if (m_db && !run("CREATE INDEX IF NOT EXISTS delete_batch_parent_id ON site(parent_id);"))
            m_db = nullptr;
    }
    ParentIdIndex(const ParentIdIndex&) = delete;
    ParentIdIndex& operator=(const ParentIdIndex&) = delete;
    ~ParentIdIndex() { drop(); }
    void drop()
    {
        if (m_db)
            run("DROP INDEX IF EXISTS delete_batch_parent_id;");
        m_db = nullptr;
    }

private:
    bool run(const char* sql)
    {
        try {
            m_db->execDML(sql);
            return true;
        } catch (CppSQLite3Exception& e) {
            debugLog(DBG_BASIC, "TFormMain::DeleteSitesHandler: %s failed: %d [%s]", sql, e.errorCode(),
                     e.errorMessage());
            return false;
        }
    }
    CppSQLite3DB* m_db;
};

void restoreDeleted(Configuration& config, TrackedSite* site)
{
    site->deleted = false;
    if (site->unread)
        config.unreadSiteIds.insert(site->id);
}

} // namespace

std::set<int> collectParentsToClear(const std::multimap<int, int>& childSiteIds, int parentId)
{
    std::set<int> out;
    collectInto(childSiteIds, parentId, out);
    return out;
}

std::vector<TrackedSite*> deleteSites(Configuration& config, const std::vector<TrackedSite*>& sites)
{
    debugLog(DBG_BASIC, "TFormMain::DeleteSitesHandler: Delete %d sites", static_cast<int>(sites.size()));
    std::vector<TrackedSite*> kept;
    if (sites.empty())
        return kept;
    DbLockGuard db(config, __FILE__, __LINE__);
    if (!config.DB_updateSitesBegin()) {
        showWarning("Could not start database transaction for deleting sites. Sites not deleted.");
        debugLog(DBG_BASIC, "TFormMain::DeleteSitesHandler: ERROR: Could not start delete transaction!");
        config.DB_updateSitesEnd(false);
        for (TrackedSite* site : sites)
            restoreDeleted(config, site);
        return sites;
    }
    int parentsAhead = 0;
    for (const TrackedSite* site : sites)
        parentsAhead += config.childSiteIds.count(std::atoi(site->id.c_str())) != 0;
    ParentIdIndex index(config, parentsAhead >= ParentIdIndex::kWorthwhile);
    std::vector<TrackedSite*> deleted;
    std::multimap<int, int> detached; // map entries taken out, put back if the commit fails
    size_t i = 0;
    for (; i < sites.size(); ++i) {
        TrackedSite* site = sites[i];
        const std::set<int> parents = collectParentsToClear(config.childSiteIds, std::atoi(site->id.c_str()));
        bool removed = false;
        bool detachedAll = true;
        try {
            removed = config.DB_deleteMultipleSites(site);
            if (removed) {
                debugLog(DBG_BASIC, "TFormMain::DeleteSitesHandler: %d parent ids must be removed from sub-pages",
                         static_cast<int>(parents.size()));
                for (int id : parents) {
                    debugLog(DBG_BASIC, "TFormMain::DeleteSitesHandler: Updating sites with parent id %d", id);
                    if (!config.DB_clearParentId(id))
                        detachedAll = false;
                }
            }
        } catch (const std::exception& e) {
            debugLog(DBG_BASIC, "TFormMain::DeleteSitesHandler: CAUGHT EXCEPTION: %s", e.what());
            detachedAll = false;
        }
        if (removed) {
            // Its rows are gone (the batch commits what it deleted), even when a sub-page could
            // not be detached.
            deleted.push_back(site);
            for (int id : parents) {
                auto [first, last] = config.childSiteIds.equal_range(id);
                detached.insert(first, last);
                config.childSiteIds.erase(first, last);
            }
        }
        if (!removed || !detachedAll) {
            showWarning("Error deleting site with URL %s. Skipping rest.", site->url.c_str());
            if (removed)
                ++i;
            break;
        }
    }
    // The site that failed and the ones after it were not deleted.
    for (; i < sites.size(); ++i) {
        restoreDeleted(config, sites[i]);
        kept.push_back(sites[i]);
    }
    index.drop();
    if (!config.DB_updateSitesEnd(true)) {
        // The commit failed and the batch was rolled back: nothing was deleted.
        for (TrackedSite* site : deleted) {
            restoreDeleted(config, site);
            kept.push_back(site);
        }
        config.childSiteIds.insert(detached.begin(), detached.end());
        showWarning("Could not start database transaction for deleting sites. Sites not deleted.");
    }
    return kept;
}

bool changeSchedule(Configuration& config, const std::vector<TrackedSite*>& sites, int scheduleId)
{
    std::map<TrackedSite*, int> old;
    return writeBatch(
        config, sites,
        [&](TrackedSite* s) {
            old[s] = s->default_schedule_id;
            s->default_schedule_id = scheduleId;
            return true;
        },
        [&](TrackedSite* s) { s->default_schedule_id = old[s]; });
}

bool setFollowUp(Configuration& config, const std::vector<TrackedSite*>& sites, bool value)
{
    std::map<TrackedSite*, bool> old;
    return writeBatch(
        config, sites,
        [&](TrackedSite* s) {
            old[s] = s->followup;
            s->followup = value;
            return true;
        },
        [&](TrackedSite* s) { s->followup = old[s]; });
}

int readStateIcon(bool unread, int errorStatus)
{
    if (!unread)
        return -1;
    return lastCheckFailed(errorStatus) ? 5 : 7;
}

bool markSitesRead(Configuration& config, const std::vector<TrackedSite*>& sites, bool read)
{
    // A mark the data file refuses was never given: put back whole, it counts as none of the
    // user's marks, so the check that brings the page back still takes the error's own mark away.
    struct Before {
        bool unread;
        int errorStatus;
        int readMarks;
        int icon;
    };
    std::map<TrackedSite*, Before> before;
    return writeBatch(
        config, sites,
        [&](TrackedSite* s) {
            const Before was{s->unread, s->error_status, s->read_marks, s->grid_icon};
            // Marking unread a site that only the error's alert made unread makes the mark the user's.
            if (!config.setSiteUnreadByUser(s, !read))
                return false;
            before[s] = was;
            s->grid_icon = readStateIcon(!read, s->error_status);
            return true;
        },
        [&](TrackedSite* s) {
            const Before& was = before[s];
            config.setSiteUnread(s, was.unread);
            s->error_status = was.errorStatus;
            s->read_marks = was.readMarks;
            s->grid_icon = was.icon;
        });
}

void clearPendingStatus(Configuration& config)
{
    for (TrackedSite* site = config.siteList; site; site = site->next) {
        site->grid_icon = -1;
        site->status_text.clear();
    }
}
