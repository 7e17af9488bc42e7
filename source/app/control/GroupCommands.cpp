#include "app/control/GroupCommands.h"

#include <optional>
#include <tuple>

#include "app/control/GroupTreeLayout.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

const char* const EMPTY_NAME_WARNING = "A group name cannot be empty";

// A site in no group belongs to the root alone, never to a group's command (see the header).
bool inSomeGroup(const TrackedSite& site) { return !site.site_group.empty(); }

// Removes from the group list the entry `listedPath` and every entry that begins with it,
// without regard to case.
void eraseGroupEntries(GroupList& groups, const std::string& listedPath)
{
    const std::string lower = groupPathLower(listedPath);
    for (auto it = groups.begin(); it != groups.end();) {
        if (startsWith(groupPathLower(*it), lower))
            it = groups.erase(it);
        else
            ++it;
    }
}

// A site batch under dbUpdateLock that rolls back unless it was committed.
class SiteBatch {
public:
    explicit SiteBatch(Configuration& config) : m_config(config), m_lock(config, __FILE__, __LINE__)
    {
        m_begun = m_config.DB_updateSitesBegin();
        if (!m_begun)
            m_config.DB_updateSitesEnd(false);
    }
    ~SiteBatch()
    {
        if (m_begun && !m_ended)
            m_config.DB_updateSitesEnd(false);
    }
    bool begun() const { return m_begun; }
    // Commits when `ok`, else rolls back; true only for a successful commit.
    bool end(bool ok)
    {
        m_ended = true;
        const bool ended = m_config.DB_updateSitesEnd(ok);
        return ok && ended;
    }

private:
    Configuration& m_config;
    DbLockGuard m_lock;
    bool m_begun = false;
    bool m_ended = false;
};

// The parent of a group path with its trailing "\" (empty for a top-level group).
std::string parentPath(std::string path)
{
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    const size_t cut = path.rfind('\\');
    return (cut == std::string::npos) ? std::string() : path.substr(0, cut + 1);
}

// The group `path` (with its trailing "\") as the group list spells it, or empty when the tree has
// no node of that path (compared without regard to case): its own entry, or the beginning of an
// entry below it, since a group that holds only sub-groups has no entry of its own. Entries under
// `movedLower` (the groups being renamed) are passed over.
std::string listedSpelling(const GroupList& groups, const std::string& path, const std::string& movedLower)
{
    const std::string lower = groupPathLower(path);
    if (startsWith(lower, movedLower))
        return {};
    // The entries that begin with `path` follow one another in the list, its own entry first.
    auto it = groups.lower_bound(path);
    if (it != groups.end() && startsWith(groupPathLower(*it), movedLower)) {
        // The moved entries lie among them too: past the last of them ("]" follows "\").
        it = groups.lower_bound(movedLower.substr(0, movedLower.size() - 1) + "]");
    }
    if (it == groups.end() || !startsWith(groupPathLower(*it), lower))
        return {};
    return it->substr(0, path.size());
}

// `path` (with its trailing "\") spelled, level by level, as the group list spells the groups it
// already holds, passing over the entries under `movedLower` (the groups being renamed). So a
// rename onto an existing group, or onto its sub-groups, joins them in the existing spelling.
std::string spelledAsListed(const GroupList& groups, const std::string& path, const std::string& movedLower)
{
    std::string spelled;
    size_t start = 0;
    for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
        spelled += path.substr(start, cut + 1 - start);
        const std::string listed = listedSpelling(groups, spelled, movedLower);
        if (!listed.empty())
            spelled = listed;
        start = cut + 1;
    }
    return spelled + path.substr(start);
}

// The path (with its trailing "\") that a rename of `oldPath` to `name` gives: the parent's path as
// it stands, so the "\" of a node of an empty name above it (also the top one) is kept.
std::string renamedPath(const std::string& oldPath, const std::string& name)
{
    return parentPath(oldPath) + name + "\\";
}

} // namespace

std::string groupPathLower(const std::string& path) { return toLowerAscii(path); }

std::string renameAnswerProblem(const std::string& oldPath, const std::string& name)
{
    // Blanks alone make no name either, as the site editor trims them from a group it stores.
    if (trimWhite(name).empty())
        return EMPTY_NAME_WARNING;
    if (name.find('\\') != std::string::npos)
        return "You cannot create sub-groups while renaming, so the backslash character \"\\\" is not allowed in the name";
    std::string why;
    // The longest stored path below the renamed group is checked by the store's load; here the
    // renamed node's own path is what the user chose.
    if (!groupPathWithinLimits(renamedPath(oldPath, name), &why))
        return why;
    return {};
}

std::string renameMergeTarget(const GroupList& groups, const std::string& oldPath, const std::string& name)
{
    // The renamed group's own entries, its own name in another case included, are no target.
    return listedSpelling(groups, renamedPath(oldPath, name), groupPathLower(oldPath));
}

std::string createGroupProblem(const std::string& newPath)
{
    std::string why;
    groupPathWithinLimits(newPath, &why);
    return why;
}

std::string createGroupAnswer(const std::string& parentPath, const std::string& name, std::string* problem)
{
    const std::string names = cleanGroupPath(name);
    if (names.empty()) {
        *problem = EMPTY_NAME_WARNING;
        return {};
    }
    const std::string path = newGroupPath(withoutEmptyNames(parentPath), names);
    *problem = createGroupProblem(path);
    return path;
}

bool renameGroup(Configuration& config, const MsgData_RenameGroup& data)
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_RenameGroup: BEGIN");
    SiteBatch batch(config);
    if (!batch.begun()) {
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_RenameGroup: Could not prepare database for updating");
        showWarning("Error preparing database for group name update - operation failed");
        return false;
    }
    std::string newGroup = data.newPath;
    stripTrailingBackslash(newGroup);
    const std::string listedLower = groupPathLower(data.listedPath);
    const std::string oldLower = groupPathLower(data.oldPath);
    std::vector<std::pair<TrackedSite*, std::string>> handled; // site and its previous group
    bool ok = true;
    for (TrackedSite* site = config.siteList; site && ok; site = site->next) {
        const std::string lower = groupPathLower(site->site_group);
        if (!inSomeGroup(*site) || (lower != oldLower && !startsWith(lower, oldLower + "\\")))
            continue;
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_RenameGroup: Rename group in site %s", site->id.c_str());
        handled.emplace_back(site, site->site_group);
        std::string group = newGroup + site->site_group.substr(data.oldPath.size());
        stripTrailingBackslash(group);
        group = spelledAsListed(config.groupList, group + "\\", listedLower);
        stripTrailingBackslash(group);
        site->site_group = group;
        ok = config.DB_updateMultipleSites(site);
    }
    if (!batch.end(ok)) {
        for (auto& [site, group] : handled)
            site->site_group = group;
        showWarning("Error finalizing group name update in database - the group keeps its name");
        return false;
    }
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_RenameGroup: OK, rename group in group list");
    std::vector<std::string> renamed;
    for (auto it = config.groupList.begin(); it != config.groupList.end();) {
        if (startsWith(groupPathLower(*it), listedLower)) {
            renamed.push_back(
                spelledAsListed(config.groupList, data.newPath + it->substr(data.listedPath.size()), listedLower));
            it = config.groupList.erase(it);
        } else {
            ++it;
        }
    }
    config.groupList.insert(renamed.begin(), renamed.end());
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_RenameGroup: END");
    return true;
}

namespace {

struct DeletedSite {
    TrackedSite* site;
    bool wasUnread;
    bool byId;                       // siteById named this record
    std::optional<std::string> urlId; // the urlToSiteId entry of its URL
};

void undoDeletes(Configuration& config, const std::vector<DeletedSite>& deleted)
{
    std::lock_guard<std::recursive_timed_mutex> urls(config.urlsUpdateLock);
    for (const DeletedSite& d : deleted) {
        d.site->deleted = false;
        if (d.wasUnread)
            config.unreadSiteIds.insert(d.site->id);
        if (d.byId)
            config.siteById[d.site->id] = d.site;
        if (d.urlId)
            config.urlToSiteId[d.site->url] = *d.urlId;
    }
}

} // namespace

bool deleteSitesInGroup(Configuration& config, const MsgData_DeleteSitesInGroup& data)
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_DeleteSitesInGroup: BEGIN");
    SiteBatch batch(config);
    if (!batch.begun()) {
        showError("Could not prepare database for delete of multiple sites");
        return false;
    }
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_DeleteSitesInGroup: Delete group [%s]", data.groupPathLower.c_str());
    std::vector<DeletedSite> deleted;
    bool ok = true;
    for (TrackedSite* site = config.siteList; site && ok; site = site->next) {
        if (site->deleted || !inSomeGroup(*site))
            continue;
        const std::string lower = groupPathLower(site->site_group) + "\\";
        if (!startsWith(lower, data.groupPathLower))
            continue;
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_DeleteSitesInGroup: Matches [%s]. URL [%s]", lower.c_str(),
                 site->url.c_str());
        DeletedSite d{site, site->unread, false, std::nullopt};
        auto byId = config.siteById.find(site->id);
        d.byId = byId != config.siteById.end() && byId->second == site;
        {
            std::lock_guard<std::recursive_timed_mutex> urls(config.urlsUpdateLock);
            auto url = config.urlToSiteId.find(site->url);
            if (url != config.urlToSiteId.end())
                d.urlId = url->second;
        }
        deleted.push_back(d);
        site->deleted = true;
        config.unreadSiteIds.erase(site->id);
        ok = config.DB_deleteMultipleSites(site);
    }
    if (!batch.end(ok)) {
        undoDeletes(config, deleted);
        showWarning("Error deleting the sites of the group - no site was deleted");
        return false;
    }
    eraseGroupEntries(config.groupList, data.listedPath);
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_DeleteSitesInGroup: END");
    return true;
}

std::vector<std::string> dropEmptiedGroups(Configuration& config, const std::vector<std::string>& formerGroups)
{
    GroupList emptied;
    for (const std::string& group : formerGroups) {
        const auto listed = config.groupList.find(group + "\\");
        if (listed != config.groupList.end())
            emptied.insert(*listed); // as spelled in the list
    }
    for (const TrackedSite* site = config.siteList; site && !emptied.empty(); site = site->next) {
        if (!site->deleted)
            emptied.erase(site->site_group + "\\");
    }
    for (const std::string& path : emptied) {
        debugLog(DBG_BASIC, "dropEmptiedGroups: no site left in group [%s]", path.c_str());
        config.groupList.erase(path);
    }
    return {emptied.begin(), emptied.end()};
}

std::vector<SiteToQueue> sitesToCheckInGroup(const Configuration& config, const MsgData_CheckGroupAndSubgroups& data,
                                             int64_t now)
{
    const int64_t scheduled =
        (data.wholeTree && config.Pref.update_scheduling_timestamps_on_manual_check) ? now : 0;
    const std::string prefix = data.groupPathLower + "\\";
    std::vector<SiteToQueue> sites;
    for (TrackedSite* site = config.siteList; site; site = site->next) {
        if (!data.wholeTree &&
            (!inSomeGroup(*site) || !startsWith(groupPathLower(site->site_group) + "\\", prefix)))
            continue;
        if (site->deleted || !site->enabled)
            continue;
        sites.push_back({site, scheduled});
    }
    return sites;
}

int gridIconAfterMark(const TrackedSite& site)
{
    if (!site.unread)
        return -1;
    return lastCheckFailed(site.error_status) ? 5 : 7;
}

bool markGroup(Configuration& config, const MsgData_MarkGroupAsRead& data,
               const std::function<void(TrackedSite*)>& changed)
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_MarkGroupAsRead: BEGIN");
    const bool byGroup = !data.allSites && !data.unreadSites && !data.followUpSites;
    std::optional<SiteBatch> batch;
    // Each site marked, with its read flag, error state and count of the user's marks before the
    // mark: a mark the data file refuses is put back whole, and counts as none of the user's.
    std::vector<std::tuple<TrackedSite*, bool, int, int>> handled;
    bool ok = true;
    for (TrackedSite* site = config.siteList; site && ok; site = site->next) {
        if (site->deleted)
            continue;
        const bool concerned = data.allSites || (data.unreadSites && site->unread) ||
                               (data.followUpSites && site->followup) ||
                               (byGroup && inSomeGroup(*site) &&
                                groupPathLower(site->site_group) == data.groupPathLower);
        // Marking unread a site that only the error's alert made unread makes the mark the user's.
        if (!concerned || !Configuration::userMarkChanges(*site, !data.markRead))
            continue;
        if (!batch) {
            batch.emplace(config);
            if (!batch->begun()) {
                showWarning("Error preparing database for marking the group - nothing was changed");
                return false;
            }
        }
        handled.emplace_back(site, site->unread, site->error_status, site->read_marks);
        config.setSiteUnreadByUser(site, !data.markRead);
        if (changed)
            changed(site);
        ok = config.DB_updateMultipleSites(site);
    }
    if (batch && !batch->end(ok)) {
        for (const auto& [site, unread, errorStatus, readMarks] : handled) {
            config.setSiteUnread(site, unread);
            site->error_status = errorStatus;
            site->read_marks = readMarks;
            if (changed)
                changed(site);
        }
        showWarning("Error storing the read state of the group's sites - nothing was changed");
        return false;
    }
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_MarkGroupAsRead: END");
    return true;
}

bool moveSitesToGroup(Configuration& config, const std::vector<TrackedSite*>& sites, const std::string& target,
                      std::vector<TrackedSite*>* moved)
{
    moved->clear();
    if (sites.empty())
        return true;
    SiteBatch batch(config);
    if (!batch.begun()) {
        showWarning("Error preparing database for moving sites - no site was moved");
        return false;
    }
    const std::string targetLower = groupPathLower(target);
    std::vector<std::pair<TrackedSite*, std::string>> handled;
    bool ok = true;
    for (TrackedSite* site : sites) {
        if (!ok)
            break;
        if (groupPathLower(site->site_group) == targetLower)
            continue;
        handled.emplace_back(site, site->site_group);
        site->site_group = target;
        ok = config.DB_updateMultipleSites(site);
    }
    if (!batch.end(ok)) {
        for (auto& [site, group] : handled)
            site->site_group = group;
        showWarning("Error storing the sites' new group - no site was moved");
        return false;
    }
    for (auto& entry : handled)
        moved->push_back(entry.first);
    return true;
}

bool storeFollowUp(Configuration& config, TrackedSite* site, bool state)
{
    SiteBatch batch(config);
    site->followup = state;
    bool ok = batch.begun() && config.DB_updateMultipleSites(site);
    if (!batch.begun() || !batch.end(ok)) {
        site->followup = !state;
        showWarning("Error storing the follow-up mark - the mark was not changed");
        return false;
    }
    return true;
}
