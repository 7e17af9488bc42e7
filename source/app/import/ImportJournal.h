#pragma once
// The in-memory side of an import's database batch. The store puts its own maps back when a
// batch is rolled back (Configuration::DB_updateSitesEnd); the journal does the same for the
// rest of the site model that a run changes: the sites it linked into siteList, the tracked
// sites it changed, the shared schedules it linked into scheduleList, the groups it added to
// groupList and the parent links it filed in childSiteIds. After undo() the model equals what a fresh load of the data file gives.
//
// User-interface thread, under the sites lock.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/store/TrackedSite.h"

class Configuration;
struct Schedule;

class ImportJournal {
public:
    explicit ImportJournal(Configuration& config) : m_config(config) {}
    ~ImportJournal();
    ImportJournal(const ImportJournal&) = delete;
    ImportJournal& operator=(const ImportJournal&) = delete;

    // A site that the run inserted and linked into siteList.
    void siteInserted(TrackedSite* site);
    // A tracked site about to change: its state before the first change of this run is kept.
    void siteChanging(TrackedSite* site);
    // A shared schedule that the run inserted and linked into scheduleList.
    void scheduleInserted(Schedule* schedule);
    // A group path ("...\") that the run added to groupList and that was not there before.
    void groupAdded(const std::string& path);
    // A parent link the run filed in childSiteIds (the child's record is journalled apart).
    void parentLinked(int parentId, int childId);

    // Puts every change back: changed sites get their earlier state, inserted sites and
    // schedules are unlinked, forgotten by the maps and freed, added groups are removed.
    void undo();
    // Keeps the changes (after a commit).
    void clear();
    bool empty() const;

private:
    Configuration& m_config;
    // Each inserted site with the id its insert gave it: a rolled-back batch puts the record's
    // earlier id back, and the maps and unread set are keyed by the inserted one.
    std::vector<std::pair<TrackedSite*, std::string>> m_insertedSites;
    std::map<TrackedSite*, std::unique_ptr<TrackedSite>> m_before;
    std::vector<Schedule*> m_insertedSchedules;
    std::vector<std::string> m_addedGroups;
    std::vector<std::pair<int, int>> m_parentLinks;
};
