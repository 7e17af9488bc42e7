#pragma once
// The database and list work of the main window's site commands, free of any display: check the
// selected sites, a group or all sites; add and edit through the site editor; delete; change the
// shared schedule; follow-up; mark read or unread; the Stop command's status reset. The window
// supplies the selected sites (grid order), takes the locks the commands document and repaints.
//
// Batched writes run in one transaction. When a batch is rolled back, the sites it handled get
// their old values back and a warning says that the change was not saved, so memory always
// matches the data file.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class Configuration;
class MainWindowLocks;
class SiteEditorService;
class TrackedSite;

// Shown when a batch of site changes had to be rolled back.
extern const char* const kChangeNotSavedWarning;
extern const char* const kOfflineNotice;

// ---- Checks ----
struct CheckContext {
    bool paused = false;           // DownloadQueue::isPaused
    bool onlineCheck = false;      // enable_online_check
    bool online = true;            // the network detector
    bool updateTimestamps = false; // update_scheduling_timestamps_on_manual_check
    int64_t now = 0;
};
// Queues one site: (site, forceParse, scheduledTime).
using QueueSiteFunction = std::function<void(TrackedSite* site, bool forceParse, int64_t scheduledTime)>;

// Check the selected sites: nothing while paused; the offline notice when the online check is on
// and the machine is offline; else every site queued with time 0. Returns the number queued.
int checkSelectedSites(const std::vector<TrackedSite*>& sites, bool forced, const CheckContext& ctx,
                       const QueueSiteFunction& queue);
// Check a group (path without trailing "\"; empty: all sites) or all sites: every enabled site
// that is not deleted, not forced. The time is now only when the timestamps are updated on
// manual checks and all sites are meant; else 0. `repaint` runs after every 1000 sites.
int checkGroup(const Configuration& config, const std::string& path, const CheckContext& ctx,
               const QueueSiteFunction& queue, const std::function<void()>& repaint = {});
int checkAllSites(const Configuration& config, const CheckContext& ctx, const QueueSiteFunction& queue,
                  const std::function<void()>& repaint = {});

// ---- Add and edit ----
// Both run the dialog with no lock held; `locks` (when given) has its sites lock taken around
// the store only, so a refusal's box comes while no lock holds it back, before the dialog opens
// again.
//
// Runs the editor's add dialog until the new site is stored or the dialog is cancelled. A site
// the database refuses brings the warning and the dialog again with the entered group, URL and
// name. The stored site is linked at the head of the site list and returned; null on cancel.
TrackedSite* addSiteWithEditor(Configuration& config, SiteEditorService& editor, const std::vector<std::string>& groups,
                               const std::string& defaultGroup, const std::string& name, const std::string& url,
                               MainWindowLocks* locks = nullptr);
// Runs the edit dialog on a copy of `site`. On OK only the fields the user changed in the dialog
// go onto the site as it is then (a check result taken in while the dialog was open stays), and
// the shared site takes them only after its row was stored. Page texts are written only when the
// URL changed (they are emptied then); when that write fails, the row is put back as it was and
// the edit is not taken (kChangeNotSavedWarning). A change of what the page analysis reads
// empties the site's digest with the row, so that its next check analyses the page anew. A
// refused update brings the warning and the dialog again. A site deleted while its dialog was
// open is not written. True when stored.
bool editSiteWithEditor(Configuration& config, SiteEditorService& editor, const std::vector<std::string>& groups,
                        TrackedSite* site, MainWindowLocks* locks = nullptr);

// ---- Delete ----
// Flags a site deleted and takes it out of the unread set; true when it was unread.
bool markSiteDeleted(Configuration& config, TrackedSite* site);
// The followed-link subtree below `parentId`: every id that has children of its own, the parent
// included when it has any. The map is left unchanged.
std::set<int> collectParentsToClear(const std::multimap<int, int>& childSiteIds, int parentId);
// Deletes the rows of the flagged sites in one batch, detaching the children of each deleted
// site's subtree. The deletions done before a failure stay. A site whose rows were not deleted
// gets its flag back (and its unread entry); those sites are returned, so the grid is refilled.
std::vector<TrackedSite*> deleteSites(Configuration& config, const std::vector<TrackedSite*>& sites);

// ---- Batched changes ----
// Each returns true when committed; on rollback the sites keep their old values and the warning
// is shown. Sites already in the requested state are skipped by markSitesRead.
bool changeSchedule(Configuration& config, const std::vector<TrackedSite*>& sites, int scheduleId);
bool setFollowUp(Configuration& config, const std::vector<TrackedSite*>& sites, bool value);
bool markSitesRead(Configuration& config, const std::vector<TrackedSite*>& sites, bool read);
// The state-column override after a read change: 5 unread with error state 1, 7 unread, -1 read.
int readStateIcon(bool unread, int errorStatus);

// ---- Stop ----
// Every site's state override and status text cleared.
void clearPendingStatus(Configuration& config);
