#pragma once
// Taking in check results on the user-interface thread: the worker's site copy back into the
// shared site while the check runs (UPDATE_STATUS) and at its end (CHECK_DONE), with the database
// writes, the removal of a site that a permanent redirect made a duplicate, and the child sites
// of followed links. Also the end-of-round summary (DOWNLOAD_COMPLETE) as a decision the window
// carries out. Display-free: the grid, the queue and the clock are reached through hooks.
//
// The check owns only what it wrote; the user owns the rest. At CHECK_DONE, once, a member the
// check writes (check times, counters, digest, error fields, unread, text_removed_not_tracked, a
// name taken from the page title, the URL after a permanent redirect, the page texts, the state
// icon, a service page's own schedule) goes back only when the check changed it since the site
// was handed out; a member the user changed meanwhile (read or unread, follow-up, name, URL,
// schedule, notes, settings) keeps the user's value; a change the check counted makes the site
// unread all the same. The digest is the exception: when what the page analysis reads changed
// since hand-out, the site is left without one (see takeCheckResults). UPDATE_STATUS takes in
// the status text only.
// A result for an address the site no longer has (the user edited the URL during the check)
// brings back only the check's time and count: its digest, page texts, change state, redirect
// and links belong to the old address, and the next check starts afresh from the new one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Configuration;
class MainWindowLocks;
class ThreadInfo;
class TrackedSite;

// Copies the members a check writes, where `copy` (the site after the check) differs from
// `handedOut` (the site as the check got it), from `copy` into `shared`. `redirected`: the check
// followed a permanent redirect, so the URL is taken too (the old one goes to previous_url for
// the URL map). A name is taken only when the shared site has none. The digest is not taken, and
// the shared site's is emptied, when the shared site differs from `handedOut` in what the page
// analysis reads, its digest was emptied meanwhile, or `analysisChanged` (a setting the analysis
// reads from outside the site's record, Setup's or its root's, changed since hand-out): the check
// analysed the page under settings the site no longer has, so its next check must not end at the
// unchanged digest. When the
// shared site's URL is no longer the one handed out, only the check time and count are taken and
// the answer is false (the result belongs to an address the site no longer has); otherwise true.
bool takeCheckResults(const TrackedSite& handedOut, const TrackedSite& copy, TrackedSite& shared, bool redirected,
                      bool analysisChanged = false);

class CheckResultIntake {
public:
    struct Hooks {
        // Repaints the site's grid row; false when the grid shows no row for it.
        std::function<bool(const std::string& id)> updateSiteInList;
        // Appends a row for the site to the grid.
        std::function<void(TrackedSite* site)> appendSiteToList;
        // Removes the grid row of a site id, if shown.
        std::function<void(const std::string& id)> removeSiteFromList;
        // The tree shows the "Unread sites" node.
        std::function<bool()> unreadNodeSelected;
        // The selected group path without trailing "\" (empty when none).
        std::function<std::string()> selectedGroupPath;
        // Queues a new child site for a full check (time 0, forced).
        std::function<void(TrackedSite* site, bool forceParse, int64_t scheduledTime)> queueSite;
        // The result of site `siteId` is in and the worker record's copies were freed: the site
        // (`record`, the site record that was handed out; null when unknown) may be queued
        // again, and the queue may hand out the next site.
        std::function<void(const std::string& siteId, const TrackedSite* record)> slotFreed;
        // A redirect made the site of that id a duplicate and deleted it: out of the queue.
        std::function<void(const std::string& siteId)> siteRemoved;
        std::function<int64_t()> now;
        // The first result of a new result group was stored: commitResults() is due within
        // kCommitDelayMs. Without it every result is committed at once.
        std::function<void()> commitSoon;
        // Called on the store's writer thread when a write it was given has ended: the window
        // then calls commitResults() on its own thread. Without it every result is written on
        // the thread that takes it in.
        std::function<void()> writeEnded;
    };

    // Results of checks that end within this time of each other share one commit, at most
    // kMaxGroupedResults of them that store page texts: a crash loses no more than that, and
    // the next checks of those sites find their changes again. Results that write the site's
    // row alone (an unchanged page: its check times and counters) go up to kMaxGroupedRows in
    // all; a round of unchanged pages then commits every 50 ms rather than every 64 pages. A
    // group is also committed once its page texts reach kMaxGroupedTextBytes: until the commit
    // the connection's cache holds them.
    static constexpr int kCommitDelayMs = 50;
    static constexpr int kMaxGroupedResults = 64;
    static constexpr int kMaxGroupedRows = 256;
    static constexpr size_t kMaxGroupedTextBytes = 2 * 1024 * 1024;
    // A result whose page texts reach this size is written by the store's writer thread (see
    // Hooks::writeEnded): written here, tens of megabytes would hold the window for seconds. So
    // is every result taken in while that thread writes, which then holds the data file.
    static constexpr size_t kBackgroundTextBytes = kMaxGroupedTextBytes;

    CheckResultIntake(Configuration& config, MainWindowLocks& locks, Hooks hooks);

    // UPDATE_ICON: the temporary state icon of a site (its id as a number).
    void updateIcon(intptr_t siteId, int icon);
    // UPDATE_STATUS of a worker record (null: ignored).
    void updateStatus(ThreadInfo* info);
    // CHECK_DONE of a worker record (null: ignored). Takes the record's copies and frees it
    // before anything is written or queued; no lock is held across a call out, and a box raised
    // during the take-in is shown at its end.
    void checkDone(ThreadInfo* info);
    // Commits the results stored since the last commit (see Hooks::commitSoon). While the
    // writer thread runs it does nothing; once that has ended, it takes its end in (a failure
    // is reported with its box) and writes what was kept meanwhile.
    void commitResults();
    // Waits for the writer thread and writes everything left on this thread: before the
    // program ends. False when a result could not be written (its failure reported): the
    // writer's or this commit failed, or a result is still kept unsaved.
    bool finishWrites();
    // A tracked site for a followed link, inheriting the parent's settings, inserted in the
    // caller's batch (the caller holds sitesLock and dbUpdateLock); null when the insert failed
    // (after its box). Not in siteList: a child joins the lists once its batch has committed.
    std::unique_ptr<TrackedSite> addChildSiteSilently(const std::string& url, const TrackedSite& parent);

    // The site the next refill of the grid selects (the last child added), or null.
    TrackedSite* siteToSelect = nullptr;

private:
    // What a finished check left in its worker record, taken out of it.
    struct FinishedCheck {
        std::unique_ptr<TrackedSite> copy;
        std::unique_ptr<const TrackedSite> handedOut;
        std::unique_ptr<std::vector<std::string>> newLinks;
        const TrackedSite* sharedSite = nullptr; // the record handed out
        uint64_t analysisGeneration = 0;         // Configuration::analysisGeneration at hand-out
        std::string redirectedURL;
        bool updateLastDownloaded = false;
        unsigned pageTexts = 0;
        bool viewedAfterNotify = false;
        bool savePreferences = false;
        int installationId = 0; // with savePreferences: the number a service page gave
    };
    void takeIn(FinishedCheck& done);
    // The shared site a result of `id` belongs to: null when it was deleted, or when the id now
    // names another record than the one handed out (null `handedOut`: any). Under sitesLock.
    TrackedSite* handedOutSite(const std::string& id, const TrackedSite* handedOut);
    // The site's row, and when `pages` its page texts named in `texts` (PageTextFlags), in the
    // open result group when there is one; kept for the writer thread when the texts are big or
    // the writer runs (see kBackgroundTextBytes).
    void storeResult(TrackedSite& site, bool pages, unsigned texts, bool markViewed);
    // Stores one child site for each address among the links of `parent` (the page as it stands
    // when its result comes) not tracked yet (a link named twice is one site), all in one batch;
    // once it has committed they are listed, linked to their parent and queued. When the batch cannot
    // begin or commit, none of them is (box shown). False when a link was left without a site.
    bool addChildren(const TrackedSite& parent, const std::vector<std::string>& links);
    // A link of the check was left without a site: the site keeps no digest, so that its next
    // check analyses the page and finds the link again (the row is written, or kept unsaved).
    void forgetDigest(const FinishedCheck& done);
    // A redirect moved `root` to another domain: the pages followed from it read its link
    // settings differently now, so they keep no digest, as after an edit of its address. The
    // caller holds sitesLock and dbUpdateLock.
    void forgetFollowedDigests(const TrackedSite& root);
    // Hands the kept results to the writer thread. The caller holds dbUpdateLock.
    void startBackgroundWrite();

    Configuration& m_config;
    MainWindowLocks& m_locks;
    Hooks m_hooks;
    int m_groupedResults = 0; // stored in the open result group, not yet committed
    int m_groupedPageResults = 0; // those of them that store page texts
    size_t m_groupedTextBytes = 0; // their page texts
};

// The end-of-round summary: what DOWNLOAD_COMPLETE shows and plays.
struct RoundSummary {
    std::string summaryText; // "<n> unread changes": the alert's link caption
    std::string statusText;  // status panel 0
    bool trayUnread = false; // the tray icon shows the unread state
    enum class Sound { None, Builtin, Custom } sound = Sound::None;
    std::string soundFile;   // for Sound::Custom
    bool popup = false;      // the "Changes detected:" alert
};

// `madeUnread`: the sites made unread in the round (wParam); `unreadCount`: the unread sites now.
// `fileExists` tells whether the custom sound file is there.
RoundSummary summarizeRound(int madeUnread, int unreadCount, bool paused, bool notifySound, bool notifyPopup,
                            const std::string& customSoundFile, const std::function<bool(const std::string&)>& fileExists);
