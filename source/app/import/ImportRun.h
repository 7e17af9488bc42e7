#pragma once
// The frame every importer runs in: the counters and labels, the sites lock and the database
// lock in their order, the database batches of the writes, the journal that keeps memory equal
// to the data file after a rollback, and the end of the run.
//
//   ImportRun run(services);
//   run.run([&](ImportRun& r) { ... r.beginEntry(); r.findDuplicate(url) ... r.insertSite(...) ... });
//
// run() takes the sites lock, then the database lock, opens a batch and calls the walk. The walk
// is cut into steps at entry boundaries (beginEntry): once a step has lasted STEP_TIME (or holds
// STEP_MAX_ENTRIES entries) its batch is committed, both locks are released and the window takes
// its turn (ImportProgress::betweenSteps); then the locks are taken again and the next batch
// opens. The window also takes a turn before the first step (the importer has read its source)
// and, in a run that went in steps, before the tree is rebuilt. What a committed step wrote
// stays; a failed write rolls back its own step only, and the run ends there. Every way out of the walk (its return, an exception, a tokenizer abort, a stop
// asked for between steps) ends the open batch (commit only when every write of it succeeded)
// and releases the database lock; then the group tree is rebuilt under the sites lock, the sites
// lock is released, the warning of a failed run is shown and the status says "Done!". No lock is
// held while the window takes its turn or a box is open.
//
// User-interface thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/import/ImportInterfaces.h"
#include "app/import/ImportJournal.h"

class Configuration;
class TrackedSite;
struct Schedule;

struct ImportServices {
    Configuration& config;
    ImportLocks& locks;
    GroupTreeSink& groupTree;
    ImportProgress& progress;
};

// Resets `site` to what a new site of an import holds before its source fills it in: the store's
// new-site defaults, then the values the site editor's Add stores for every field a source may
// leave unsaid (a link depth of 3, word counts of 1, a pop-up choice that is a row). Where the
// source says nothing, an imported site is thus the site the editor would have added.
void setNewImportSiteDefaults(const Configuration& config, TrackedSite* site);

class ImportRun {
public:
    enum class Outcome {
        NotRun,      // run() has not been called
        BatchFailed, // a step's batch could not be opened: nothing more written, the error box shown
        Committed,   // every write succeeded and was committed
        RolledBack,  // a write failed, the walk was abandoned or a commit failed: that step rolled back
        Stopped,     // stopped between two steps: what the steps before wrote stays
    };

    // A step ends at the first entry boundary after STEP_TIME, once it holds STEP_MIN_ENTRIES
    // entries (a commit costs a sync of the data file), or at STEP_MAX_ENTRIES entries.
    static constexpr std::chrono::milliseconds STEP_TIME{50};
    static constexpr int STEP_MIN_ENTRIES = 32;
    static constexpr int STEP_MAX_ENTRIES = 1000;

    explicit ImportRun(const ImportServices& services);
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // How long a step may last (STEP_TIME unless set); a longer time leaves the steps to
    // STEP_MAX_ENTRIES alone, as tests that count entries need.
    void setStepTime(std::chrono::milliseconds time) { m_stepTime = time; }

    // The whole run around `walk`. Returns its outcome (also kept in outcome()).
    Outcome run(const std::function<void(ImportRun&)>& walk);

    // ---- inside the walk
    // Called before each entry of the source (nothing of it looked up or written yet): ends the
    // step when it is due, as described above. When the run must not go on (a failed write, a
    // stop asked for, a batch that could not be opened) it leaves the walk by an exception of
    // its own, which run() takes.
    void beginEntry();
    // True until the first failed write (or abandon()); once false no site is written any more.
    bool ok() const { return m_ok; }
    // Ends the run as failed: rolled back, and `warning` shown (printf form with one %s, the
    // argument given) instead of the run's usual warning.
    void abandon(const std::string& warning, const std::string& argument);
    // The first site of the site list, not deleted, whose URL equals `url` in any letter case.
    TrackedSite* findDuplicate(const std::string& url) const;
    // The first site of the site list, deleted or not, whose URL equals `url` exactly.
    TrackedSite* findByExactUrl(const std::string& url) const;
    // The first site of the site list, not deleted, whose URL equals `url` exactly: the parent a
    // followed page of the source names. A deleted site's row is gone and its id may be given to
    // the next insert, so no page is ever linked to it.
    TrackedSite* findParent(const std::string& url) const;
    // `record` when it is still the live site of id `id` (in the store's id map and not deleted),
    // else null. `record` is only compared until then, so it may name a record the window has
    // freed meanwhile; a site deleted during a turn of the window, whose id a later insert may
    // take, is thus never mistaken for the site that took it.
    TrackedSite* liveSite(const std::string& id, TrackedSite* record) const;
    // Counts one duplicate and shows the count.
    void countDuplicate();
    // Lets `apply` change a tracked site; it returns whether it changed anything. A changed site
    // is written (and its group added to the group list), its digest emptied when the change
    // touched what the page analysis reads; false when the write failed, which fails the run
    // like a refused insert (ok() false, the whole batch rolled back).
    bool updateDuplicate(TrackedSite* tracked, const std::function<bool(TrackedSite&)>& apply);
    // Inserts a new site, links it at the head of the site list, files it in the maps, the
    // unread set, the child index and the group list, and counts it. Null (the record freed,
    // nothing counted, ok() false) when the insert failed.
    TrackedSite* insertSite(std::unique_ptr<TrackedSite> site);
    // Inserts a shared schedule and links it at the head of the schedule list; null (record freed)
    // when the insert failed, which does not fail the run.
    Schedule* insertSchedule(std::unique_ptr<Schedule> schedule);
    // Makes `child` (a site with no parent) a sub-page of `parent`, row and record, inside the
    // open step: a stop after that step keeps the link, a rollback of it takes the link back even
    // when `child` came in an earlier step or before the run. The digests of `child` and of the
    // pages followed from it go with it (their analysis reads another root's link settings now),
    // and the analysis generation moves on. A link that would close a loop (`parent` is `child`
    // or a page followed from it) is left out: nothing changes, a debug line names it, and the
    // result is true. Both must be live sites (liveSite); false (ok() false) on failure.
    bool setParentLink(const TrackedSite& parent, TrackedSite& child);

    // ---- results
    Outcome outcome() const { return m_outcome; }
    int newSiteCount() const { return m_newSiteCount; }
    int duplicateCount() const { return m_duplicateCount; }
    Configuration& config() const { return m_services.config; }

private:
    struct WalkEnds {}; // thrown by beginEntry() to leave the walk
    bool takeTurn();
    bool beginStep();
    bool endStep();
    void lockSites();
    void unlockSites();
    void lockDatabase();
    void unlockDatabase();
    void buildIndex();
    // True when site `childId` is site `parentId` or one of its ancestors.
    bool closesLoop(int parentId, int childId) const;
    uint64_t siteListFingerprint() const;
    void addGroup(const std::string& siteGroup);
    bool endBatch();

    ImportServices m_services;
    ImportJournal m_journal;
    bool m_ok = true;
    bool m_batchOpen = false;
    bool m_sitesHeld = false;
    bool m_databaseHeld = false;
    bool m_stopped = false;
    bool m_beginFailed = false;
    int m_committedSteps = 0;    // steps that wrote something and were committed
    bool m_stepWrote = false;    // the open step has written something
    int m_stepEntries = 0;
    int m_turns = 0; // turns the window took between two steps
    std::chrono::steady_clock::time_point m_stepStart;
    std::chrono::milliseconds m_stepTime = STEP_TIME;
    Outcome m_outcome = Outcome::NotRun;
    int m_newSiteCount = 0;
    int m_duplicateCount = 0;
    std::string m_warning;
    std::string m_warningArgument;
    // The site list as the index knows it (siteListFingerprint): the index is made again after
    // a turn of the window only when the list changed meanwhile (a site added, deleted or given
    // another URL).
    uint64_t m_indexedFingerprint = 0;
    bool m_indexKept = false;
    std::unordered_map<std::string, TrackedSite*> m_byUrlAnyCase; // lower-cased URL, not deleted
    struct ExactUrl {
        TrackedSite* first = nullptr;     // deleted included
        TrackedSite* firstLive = nullptr; // not deleted
    };
    std::unordered_map<std::string, ExactUrl> m_byUrl; // exact URL
};
