#include "app/control/CheckResults.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "app/check/ThreadInfo.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/AnalysisSettings.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

bool takeCheckResults(const TrackedSite& handedOut, const TrackedSite& copy, TrackedSite& shared, bool redirected,
                      bool analysisChanged)
{
    using F = TrackedSiteFields;
    copyChangedMembers(handedOut, copy, shared, &F::time_last_checked_schedule, &F::time_last_checked_local,
                       &F::num_checks);
    if (shared.url != handedOut.url)
        return false;
    // The user marked the site read or unread during the check (twice over counts too: read,
    // then marked unread again): an unread mark that the check's error set is then the user's
    // too, and outlives the error; and the recovery, which takes away only the error's own mark,
    // leaves the mark the user set.
    const bool markedMeanwhile = shared.unread != handedOut.unread || shared.read_marks != handedOut.read_marks;
    const bool recoveryTookTheMark = lastCheckFailed(handedOut.error_status) && !lastCheckFailed(copy.error_status)
                                     && handedOut.unread && !copy.unread;
    const bool usersMark = shared.unread;
    copyChangedMembers(handedOut, copy, shared, &F::time_last_updated_local, &F::num_updates, &F::error_message,
                       &F::error_status, &F::unread, &F::text_removed_not_tracked, &F::last_downloaded,
                       &F::last_diff, &F::last_viewed, &F::previous_viewed, &F::check_icon);
    if (markedMeanwhile && recoveryTookTheMark)
        shared.unread = usersMark;
    // The check's digest stands for the page as analysed under the settings it was handed out
    // with. Once they changed (or a change of the preferences emptied the digest meanwhile), the
    // site keeps none, and its next check analyses the page under the settings it has now. A
    // digest that was empty already shows no change of Setup's or the root's settings: the
    // generation of those does.
    if (analysisChanged || analysisSettingsDiffer(handedOut, shared)
        || shared.last_downloaded_hash != handedOut.last_downloaded_hash)
        shared.last_downloaded_hash.clear();
    else
        copyChangedMembers(handedOut, copy, shared, &F::last_downloaded_hash);
    // A change the check counted is new to the user, even on a site that was unread already
    // when the check got it and that the user has read meanwhile.
    if (copy.unread && copy.num_updates != handedOut.num_updates)
        shared.unread = true;
    if (markedMeanwhile && shared.error_status == kSiteCheckFailedMarkedUnread)
        shared.error_status = kSiteCheckFailed;
    if (shared.name.empty() && copy.name != handedOut.name)
        shared.name = copy.name;
    if (redirected && copy.url != handedOut.url) {
        if (shared.previous_url.empty())
            shared.previous_url = shared.url;
        shared.url = copy.url;
    }
    if (Configuration::isUpdatesPageURL(copy.url))
        copyChangedMembers(handedOut, copy, shared, &F::default_schedule_id, &F::schedule_type,
                           &F::schedule_minutes, &F::schedule_hours, &F::schedule_day_of_week,
                           &F::schedule_day_of_month);
    return true;
}

CheckResultIntake::CheckResultIntake(Configuration& config, MainWindowLocks& locks, Hooks hooks)
    : m_config(config), m_locks(locks), m_hooks(std::move(hooks))
{
}

void CheckResultIntake::updateIcon(intptr_t siteId, int icon)
{
    const std::string id = std::to_string(siteId);
    debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateIconHandler: Set glyph [%d] on site [%s]", icon, id.c_str());
    {
        SitesLockGuard sites(m_locks);
        if (TrackedSite* site = m_config.findSiteById(id)) {
            debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateIconHandler: Site found at %p. Setting temporary glyph",
                     static_cast<void*>(site));
            site->grid_icon = icon;
        }
    }
    GridLockGuard grid(m_locks);
    try {
        if (m_hooks.updateSiteInList && m_hooks.updateSiteInList(id))
            debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateIconHandler: Found site ID %s in list, repainting node",
                     id.c_str());
    } catch (...) {
    }
}

void CheckResultIntake::updateStatus(ThreadInfo* info)
{
    if (!info) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateStatusHandler: END - no thread info");
        return;
    }
    // The record is held only to read it: what follows repaints and may append a grid row.
    std::string id;
    std::string statusText;
    const TrackedSite* handedOut = nullptr;
    {
        ThreadInfoLock record(*info, __FILE__, __LINE__);
        if (!info->sitecopy) {
            debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateStatusHandler: END - no thread info sitecopy");
            return;
        }
        id = info->sitecopy->id;
        statusText = info->statusText;
        handedOut = info->sharedSite;
    }
    HeldMessageBoxes heldBoxes;
    GridLockGuard grid(m_locks);
    SitesLockGuard sites(m_locks);
    TrackedSite* site = nullptr;
    try {
        // Only the stage: the results come in once, at CHECK_DONE.
        site = handedOutSite(id, handedOut);
        if (site)
            site->status_text = statusText;
    } catch (const std::exception& e) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateStatusHandler: CAUGHT EXCEPTION: %s", e.what());
    }
    if (!site)
        return;
    if (site->unread && m_hooks.unreadNodeSelected && m_hooks.unreadNodeSelected()) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateStatusHandler: Unread group is currently displayed");
        if (!(m_hooks.updateSiteInList && m_hooks.updateSiteInList(site->id)) && m_hooks.appendSiteToList)
            m_hooks.appendSiteToList(site);
    } else {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateStatusHandler: Not updated yet");
        if (m_hooks.updateSiteInList)
            m_hooks.updateSiteInList(site->id);
    }
}

TrackedSite* CheckResultIntake::handedOutSite(const std::string& id, const TrackedSite* handedOut)
{
    TrackedSite* site = m_config.findSiteById(id);
    if (!site || site->deleted)
        return nullptr; // deleted while it was checked: only the copies go
    if (handedOut && site != handedOut) {
        // The site checked was deleted and a new one took its id: the result is not the new one's.
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Site id %s now names another site, result dropped",
                 id.c_str());
        return nullptr;
    }
    return site;
}

void CheckResultIntake::checkDone(ThreadInfo* info)
{
    if (!info) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: END - no thread info");
        return;
    }
    // Everything the take-in needs leaves the worker's record under its lock, which is released
    // before anything is written, queued or repainted: queuing a followed link looks at every
    // idle worker's record, this one included. From then on the worker is free.
    FinishedCheck done;
    {
        ThreadInfoLock record(*info, __FILE__, __LINE__);
        if (!info->sitecopy) {
            debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: END - no thread info sitecopy");
            return;
        }
        done.copy = std::move(info->sitecopy);
        done.handedOut = std::move(info->handedOut);
        done.newLinks = std::move(info->newLinks);
        done.sharedSite = info->sharedSite;
        done.analysisGeneration = info->analysisGeneration;
        done.redirectedURL = info->redirectedURL;
        done.updateLastDownloaded = info->updateLastDownloaded;
        done.pageTexts = info->pageTexts;
        done.viewedAfterNotify = info->viewedAfterNotify;
        done.savePreferences = info->savePreferences;
        done.installationId = info->installationId;
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Deleting threadInfo->sitecopy %p",
                 static_cast<void*>(done.copy.get()));
        if (info->parent_sitecopy) {
            debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Deleting threadInfo->parent_sitecopy");
            info->parent_sitecopy.reset();
        }
        info->sharedSite = nullptr;
    }
    // A box raised below (a failed write, a refused child) waits until the take-in has released
    // every lock: a box's event loop runs the queue's timer and the other handlers.
    {
        HeldMessageBoxes heldBoxes;
        takeIn(done);
    }
    if (m_hooks.slotFreed)
        m_hooks.slotFreed(done.copy->id, done.sharedSite);
    debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: END");
}

void CheckResultIntake::takeIn(FinishedCheck& done)
{
    const TrackedSite& copy = *done.copy;
    std::string duplicateId;
    bool siteTaken = false;
    // The page as it stands once its result is in: its followed pages take their group and
    // settings from it, not from the check's copy, since the user may have renamed the group or
    // edited the page while it was checked.
    std::optional<TrackedSite> parentNow;
    {
        SitesLockGuard sites(m_locks);
        TrackedSite* site = nullptr;
        try {
            site = handedOutSite(copy.id, done.sharedSite);
            bool sameAddress = false;
            bool movedDomain = false; // a redirect took the site to another root domain
            if (site) {
                siteTaken = true;
                debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Site [%s] found. Updating with new values.",
                         site->id.c_str());
                const TrackedSite& handedOut = done.handedOut ? *done.handedOut : copy;
                const std::string urlBefore = site->url;
                sameAddress = takeCheckResults(handedOut, copy, *site, !done.redirectedURL.empty(),
                                               done.analysisGeneration != m_config.analysisGeneration.load());
                movedDomain = movedToAnotherDomain(urlBefore, site->url);
                if (!sameAddress)
                    debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: URL edited during the check, "
                                        "result of the old address dropped");
                m_config.setSiteUnread(site, site->unread);
                site->grid_icon = -1;
                site->status_text.clear();
            }

            TrackedSite* duplicate = nullptr;
            if (sameAddress && !done.redirectedURL.empty()) {
                debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: URL was redirected to [%s]",
                         done.redirectedURL.c_str());
                duplicate = m_config.findSiteInList(done.redirectedURL, site, site->id);
                if (duplicate) {
                    duplicate->deleted = true;
                    debugLog(DBG_BASIC,
                             "TFormMain::DownloadQueueDoneHandler: DUPLICATE URL detected - already tracking URL redirected to!");
                }
            }
            // While the writer thread holds the data file the result is kept in memory: the
            // connection is taken only for what cannot wait.
            std::optional<DbLockGuard> db;
            if (duplicate || done.savePreferences || movedDomain || !m_config.backgroundWriteRunning())
                db.emplace(m_config, __FILE__, __LINE__);
            if (duplicate) {
                debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Deleting duplicate site [%s]",
                         duplicate->id.c_str());
                if (m_config.DB_deleteSite(duplicate)) {
                    duplicateId = duplicate->id;
                    m_config.unreadSiteIds.erase(duplicate->id);
                } else {
                    duplicate->deleted = false; // its rows are still there
                }
            }
            if (site) {
                debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Updating site [%s]%s", site->id.c_str(),
                         done.updateLastDownloaded ? " and its last downloaded pages" : "");
                storeResult(*site, sameAddress && done.updateLastDownloaded, done.pageTexts,
                            sameAddress && done.viewedAfterNotify);
                // Stored, or kept as unsaved when the write failed: the texts are read from the
                // store from now on.
                site->clearPageTexts();
                if (movedDomain)
                    forgetFollowedDigests(*site);
                if (sameAddress && done.newLinks) // the old address's links are not followed
                    parentNow.emplace(*site);
            }
            if (done.savePreferences) {
                // The installation number a service page gave while the preferences had none.
                // The first one taken in stays: another check may have brought one meanwhile.
                if (m_config.Pref.extra3 < 1)
                    m_config.Pref.extra3 = done.installationId;
                debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Saving preferences");
                try {
                    m_config.DB_savePreferences();
                } catch (...) {
                }
            }
        } catch (const std::exception& e) {
            debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: [%p (%4d)] CAUGHT EXCEPTION. threadInfo=%p sitecopy=%p",
                     static_cast<void*>(this), 0, static_cast<void*>(nullptr), static_cast<const void*>(&copy));
        }
    }
    // The row follows the result: the shown view lists the site, or no longer does, by what the
    // check found (a change makes it unread, a sent mail may have read it), and repaints it.
    if (siteTaken && m_hooks.updateSiteInList) {
        GridLockGuard grid(m_locks);
        m_hooks.updateSiteInList(copy.id);
    }
    if (parentNow && !addChildren(*parentNow, *done.newLinks))
        forgetDigest(done);
    done.newLinks.reset();
    if (!duplicateId.empty()) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: See if deleted site must be deleted from gridview");
        GridLockGuard grid(m_locks);
        if (m_hooks.removeSiteFromList)
            m_hooks.removeSiteFromList(duplicateId);
        if (m_hooks.siteRemoved)
            m_hooks.siteRemoved(duplicateId);
    }
}

void CheckResultIntake::storeResult(TrackedSite& site, bool pages, unsigned texts, bool markViewed)
{
    if (m_hooks.writeEnded) {
        const size_t bytes = pages ? namedPageTextBytes(site, texts) : 0;
        // Big texts of an earlier result that could not be written go with this one.
        if (m_config.backgroundWriteRunning() || bytes >= kBackgroundTextBytes ||
            m_config.unsavedTextBytes() >= kBackgroundTextBytes) {
            m_config.DB_keepCheckResult(&site, pages, markViewed, texts);
            if (!m_config.backgroundWriteRunning())
                startBackgroundWrite();
            return;
        }
    }
    const bool grouped = m_config.DB_beginResultGroup();
    m_config.DB_storeCheckResult(&site, pages, markViewed, texts); // kept unsaved when it fails
    if (!grouped)
        return;
    ++m_groupedResults;
    if (pages) {
        ++m_groupedPageResults;
        m_groupedTextBytes += site.pageTextBytes();
    }
    if (!m_hooks.commitSoon || m_groupedPageResults >= kMaxGroupedResults || m_groupedResults >= kMaxGroupedRows
        || m_groupedTextBytes >= kMaxGroupedTextBytes)
        commitResults();
    else if (m_groupedResults == 1)
        m_hooks.commitSoon();
}

void CheckResultIntake::startBackgroundWrite()
{
    // The open group is committed first, on this thread: it holds at most a few small results.
    m_groupedResults = 0;
    m_groupedPageResults = 0;
    m_groupedTextBytes = 0;
    if (!m_config.DB_startBackgroundWrite(m_hooks.writeEnded))
        m_config.DB_commitResultGroup(); // no writer (no thread, no connection): written here
}

void CheckResultIntake::commitResults()
{
    if (m_config.backgroundWriteRunning()) {
        if (!m_config.backgroundWriteDone())
            return; // its end calls this again
        // A failed write is reported now; its results wait for the next commit, so that a
        // file that cannot be written is not tried again at once.
        if (!m_config.DB_endBackgroundWrite())
            return;
    }
    DbLockGuard db(m_config, __FILE__, __LINE__);
    if (m_hooks.writeEnded && m_config.unsavedTextBytes() >= kBackgroundTextBytes) {
        startBackgroundWrite();
        return;
    }
    if (m_groupedResults != 0)
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Committing the results of %d checks", m_groupedResults);
    m_groupedResults = 0;
    m_groupedPageResults = 0;
    m_groupedTextBytes = 0;
    m_config.DB_commitResultGroup();
}

bool CheckResultIntake::finishWrites()
{
    // A failed background write puts its results back among the unsaved ones, which the commit
    // below writes again: only what is still unsaved after it is lost.
    m_config.DB_endBackgroundWrite();
    DbLockGuard db(m_config, __FILE__, __LINE__);
    m_groupedResults = 0;
    m_groupedPageResults = 0;
    m_groupedTextBytes = 0;
    const bool committed = m_config.DB_commitResultGroup();
    // A result whose write failed inside the group stays unsaved even when the commit works.
    return committed && !m_config.hasUnsavedResults();
}

bool CheckResultIntake::addChildren(const TrackedSite& parent, const std::vector<std::string>& links)
{
    std::vector<TrackedSite*> added;
    bool allStored = true;
    bool batchFailed = false; // begin or commit failed: no box has said so yet
    bool insertsEnded = false; // an insert failed and SQLite rolled the batch back (its box is out)
    try {
        // The locks the children's inserts take, in the documented order, so that none is taken
        // inside a later one. The URL map's own lock is the store's innermost: held only for
        // the lookup.
        GridLockGuard grid(m_locks);
        SitesLockGuard sites(m_locks);
        // One site per address: a page may name one twice (a picture and a text link), and
        // the map learns of a child only once it is stored.
        std::vector<std::string> untracked;
        {
            std::unordered_set<std::string> seen;
            UrlsLockGuard urls(m_config);
            for (const std::string& link : links)
                if (m_config.urlToSiteId.count(link) == 0 && seen.insert(link).second)
                    untracked.push_back(link);
        }
        if (untracked.empty())
            return true;
        DbLockGuard db(m_config, __FILE__, __LINE__);
        std::vector<std::unique_ptr<TrackedSite>> children;
        if (m_config.DB_updateSitesBegin()) {
            for (const std::string& link : untracked) {
                debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Must add URL [%s]", link.c_str());
                if (std::unique_ptr<TrackedSite> child = addChildSiteSilently(link, parent)) {
                    debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: New site added OK");
                    children.push_back(std::move(child));
                } else {
                    // Its box is shown; the children stored before and after it stay.
                    debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Error adding new site");
                    allStored = false;
                    // Unless SQLite ended the batch (a full disk, say): the inserts after it would
                    // commit one by one, and the batch's end would take back what they stored.
                    if (m_config.db && m_config.db->isAutocommit()) {
                        insertsEnded = true;
                        break;
                    }
                }
            }
            // Rolled back when it fails: the ids and the maps are as before the batch, and no
            // list names the records yet.
            if (insertsEnded)
                m_config.DB_updateSitesEnd(false);
            else
                batchFailed = !m_config.DB_updateSitesEnd(true) && !children.empty();
        } else {
            m_config.DB_updateSitesEnd(false);
            batchFailed = true;
        }
        if (batchFailed || insertsEnded)
            children.clear();
        for (std::unique_ptr<TrackedSite>& child : children) {
            TrackedSite* stored = child.release();
            stored->next = m_config.siteList;
            m_config.siteList = stored;
            siteToSelect = stored;
            const int childId = std::atoi(stored->id.c_str());
            m_config.childSiteIds.emplace(stored->parent_id, childId);
            debugLog(DBG_BASIC, "TFormMain::addChildSiteSilently: ParentChildMap: P: %d, C: %d", stored->parent_id,
                     childId);
            added.push_back(stored);
        }
    } catch (const std::exception& e) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: CAUGHT EXCEPTION adding sites: %s", e.what());
    }
    if (batchFailed) {
        allStored = false;
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: The sites of the followed links were not stored");
        showError("The sites of the links found on %s could not be stored in the database. The next check of "
                  "that page looks for them again.",
                  parent.url.c_str());
    }
    // Listed and queued once stored, outside the locks: queuing looks at every worker's record.
    for (TrackedSite* stored : added) {
        if (m_hooks.selectedGroupPath && m_hooks.appendSiteToList) {
            const std::string path = m_hooks.selectedGroupPath();
            if (strcasecmp(path.c_str(), stored->site_group.c_str()) == 0) {
                GridLockGuard grid(m_locks);
                m_hooks.appendSiteToList(stored);
            }
        }
        if (m_hooks.queueSite)
            m_hooks.queueSite(stored, true, 0);
        if (m_hooks.updateSiteInList) {
            GridLockGuard grid(m_locks);
            m_hooks.updateSiteInList(stored->id);
        }
    }
    return allStored;
}

void CheckResultIntake::forgetFollowedDigests(const TrackedSite& root)
{
    const int id = std::atoi(root.id.c_str());
    if (m_config.childSiteIds.count(id) == 0)
        return;
    debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Site [%s] moved to another domain: its followed pages "
                        "keep no digest", root.id.c_str());
    const bool cleared = m_config.DB_updateSitesBegin() && m_config.DB_clearFollowedDigests(id);
    if (!m_config.DB_updateSitesEnd(cleared) || !cleared)
        m_config.forgetFollowedDigests(id); // their rows are written by their next checks
}

void CheckResultIntake::forgetDigest(const FinishedCheck& done)
{
    SitesLockGuard sites(m_locks);
    TrackedSite* site = handedOutSite(done.copy->id, done.sharedSite);
    if (!site || site->last_downloaded_hash.empty())
        return;
    debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: Site [%s] keeps no digest: its links are followed again",
             site->id.c_str());
    site->last_downloaded_hash.clear();
    std::optional<DbLockGuard> db;
    if (!m_config.backgroundWriteRunning())
        db.emplace(m_config, __FILE__, __LINE__);
    storeResult(*site, false, 0, false); // the row; kept unsaved when it cannot be written
}

std::unique_ptr<TrackedSite> CheckResultIntake::addChildSiteSilently(const std::string& url, const TrackedSite& parent)
{
    debugLog(DBG_BASIC, "TFormMain::addChildSiteSilently: BEGIN");
    debugLog(DBG_BASIC, "TFormMain::addChildSiteSilently: url: [%s]", url.c_str());
    auto site = std::make_unique<TrackedSite>(parent);
    site->id.clear();
    site->name.clear();
    site->last_downloaded_hash.clear();
    site->url = url;
    site->previous_url.clear();
    site->time_last_checked_local = 0;
    site->time_last_updated_local = 0;
    site->time_last_viewed_local = 0;
    site->time_last_checked_schedule = 0;
    site->time_created = m_hooks.now ? m_hooks.now() : static_cast<int64_t>(time(nullptr));
    site->num_checks = 0;
    site->num_views = 0;
    site->num_updates = 0;
    site->unread = false;
    site->deleted = false;
    site->followup = false;
    site->error_status = 0;
    site->error_message.clear();
    site->clearPageTexts();
    site->status_text.clear();
    site->grid_icon = -1;
    site->check_icon = -1;
    site->parent_id = std::atoi(parent.id.c_str());
    site->follow_links_curr_depth = parent.follow_links_curr_depth + 1;

    bool ok = false;
    try {
        ok = m_config.DB_insertMultipleSites(site.get());
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        debugLog(DBG_BASIC, "TFormMain::addChildSiteSilently: ERROR: Could not save site to database");
        return nullptr;
    }
    return site;
}

RoundSummary summarizeRound(int madeUnread, int unreadCount, bool paused, bool notifySound, bool notifyPopup,
                            const std::string& customSoundFile, const std::function<bool(const std::string&)>& fileExists)
{
    RoundSummary r;
    r.trayUnread = unreadCount != 0;
    r.summaryText = std::to_string(unreadCount) + " unread changes";
    r.statusText = r.summaryText + (paused ? ". Checking is paused." : "");
    if (madeUnread != 0 && unreadCount != 0) {
        if (notifySound) {
            if (!customSoundFile.empty() && fileExists && fileExists(customSoundFile)) {
                r.sound = RoundSummary::Sound::Custom;
                r.soundFile = customSoundFile;
            } else {
                r.sound = RoundSummary::Sound::Builtin;
            }
        }
        r.popup = notifyPopup;
    }
    return r;
}
