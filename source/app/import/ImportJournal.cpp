/*
 * Records what an import batch changes in memory and takes it back when the batch fails. The
 * recording calls only append or copy; undo() then works in a fixed order: parent links, earlier
 * states, inserted sites, schedules, groups. The recorded sites and schedules belong to the
 * configuration's lists, and only undo() unlinks and frees them here.
 */
#include "app/import/ImportJournal.h"

#include <unordered_map>
#include <unordered_set>

#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

ImportJournal::~ImportJournal() = default;

void ImportJournal::siteInserted(TrackedSite* site)
{
    m_insertedSites.emplace_back(site, site->id);
}

void ImportJournal::siteChanging(TrackedSite* site)
{
    // A later state would already hold changes of this batch, so only the first is kept.
    if (m_before.count(site))
        return;
    m_before.emplace(site, std::make_unique<TrackedSite>(*site));
}

void ImportJournal::scheduleInserted(Schedule* schedule)
{
    m_insertedSchedules.push_back(schedule);
}

void ImportJournal::groupAdded(const std::string& path)
{
    m_addedGroups.push_back(path);
}

void ImportJournal::parentLinked(int parentId, int childId)
{
    m_parentLinks.emplace_back(parentId, childId);
}

bool ImportJournal::empty() const
{
    return m_insertedSites.empty() && m_before.empty() && m_insertedSchedules.empty() && m_addedGroups.empty() &&
        m_parentLinks.empty();
}

void ImportJournal::clear()
{
    // Frees the kept copies, not the sites and schedules, which stay in the configuration's lists.
    m_insertedSites.clear();
    m_before.clear();
    m_insertedSchedules.clear();
    m_addedGroups.clear();
    m_parentLinks.clear();
}

void ImportJournal::undo()
{
    // Links first: the earlier state of a child put back below no longer names its parent, by
    // which forgetSite would look its entry up.
    for (const auto& [parentId, childId] : m_parentLinks) {
        auto children = m_config.childSiteIds.equal_range(parentId);
        for (auto it = children.first; it != children.second; ++it) {
            if (it->second == childId) {
                // With children 7 and 9 under parent 5, undoing (5, 9) leaves (5, 7). The loop
                // must end here, as erase invalidates the iterator.
                m_config.childSiteIds.erase(it);
                break;
            }
        }
    }
    // Earlier states first: a site inserted by this run may also have been changed as a
    // duplicate of a later entry, and is freed below anyway.
    for (auto& [site, before] : m_before)
        *site = *before; // keeps the list link

    if (!m_insertedSites.empty()) {
        std::unordered_map<TrackedSite*, std::string> inserted(m_insertedSites.begin(), m_insertedSites.end());
        // link is the pointer that leads to the current site, so the head needs no special case;
        // it moves on only past a kept site. With A, B, C listed and A, B inserted, siteList ends
        // at C.
        TrackedSite** link = &m_config.siteList;
        while (*link) {
            TrackedSite* site = *link;
            auto found = inserted.find(site);
            if (found != inserted.end()) {
                *link = site->next;
                site->id = found->second;
                m_config.forgetSite(site);
                delete site;
            } else {
                link = &site->next;
            }
        }
    }

    if (!m_insertedSchedules.empty()) {
        const std::unordered_set<Schedule*> inserted(m_insertedSchedules.begin(), m_insertedSchedules.end());
        Schedule** link = &m_config.scheduleList;
        while (*link) {
            Schedule* schedule = *link;
            if (inserted.count(schedule)) {
                *link = schedule->next;
                delete schedule;
            } else {
                link = &schedule->next;
            }
        }
    }

    for (const std::string& path : m_addedGroups)
        m_config.groupList.erase(path);
    // The records may now point at freed objects and must not be used again.
    clear();
}
