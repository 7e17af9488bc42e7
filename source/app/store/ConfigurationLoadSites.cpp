// The start-up load of the sites and shared schedules, with the built-in updates site and the
// clean-up of the built-in sites that the older product left in a taken-over data file.

#include "app/store/Configuration.h"

#include "app/store/HomeSite.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"

namespace {

// The older product filed its two built-in sites in this group.
const char* const OLDER_PRODUCT_GROUP = "Lintwell";

} // namespace

bool Configuration::loadSites()
{
    {
        // The guard also releases the lock when a load lets an exception through.
        DbLockGuard lock(*this, __FILE__, __LINE__);
        if (!DB_loadAllSites())
            return false;
        if (!DB_loadAllSchedules())
            return false;
        if (!hasUpdatesSite) {
            addUpdatesSite();
            hasUpdatesSite = true;
        }
    }
    removeOlderProductSites();
    sitesLoaded = true;
    return true;
}

void Configuration::removeOlderProductSites()
{
    const std::string updatesPage = std::string(OLDER_PRODUCT_HOME_SITE) + "/updates.html";
    const std::string partnersPage = std::string(OLDER_PRODUCT_HOME_SITE) + "/partners.html";
    int groupCount = 0;
    int removedCount = 0;
    TrackedSite* previous = nullptr;
    TrackedSite* site = siteList;
    while (site) {
        TrackedSite* following = site->next;
        if (site->site_group == OLDER_PRODUCT_GROUP)
            ++groupCount;
        if (site->url != updatesPage && site->url != partnersPage) {
            previous = site;
            site = following;
            continue;
        }
        if (previous)
            previous->next = following;
        else
            siteList = following;
        {
            DbLockGuard lock(*this, __FILE__, __LINE__);
            // A failed delete keeps the rows, so the next start removes the site again.
            DB_deleteSite(site);
        }
        // DB_deleteSite leaves the entries in place when it fails; none may outlive the record.
        forgetSite(site);
        delete site;
        ++removedCount;
        site = following;
    }
    // Counted as the older product did: a removed built-in site filed in another group still
    // lowers the count.
    if (groupCount - removedCount < 1)
        groupList.erase(std::string(OLDER_PRODUCT_GROUP) + "\\");
}

void Configuration::forgetSite(const TrackedSite* site)
{
    auto byId = siteById.find(site->id);
    if (byId != siteById.end() && byId->second == site)
        siteById.erase(byId);
    {
        UrlsLockGuard urls(*this);
        auto byUrl = urlToSiteId.find(site->url);
        if (byUrl != urlToSiteId.end() && byUrl->second == site->id)
            urlToSiteId.erase(byUrl);
    }
    unreadSiteIds.erase(site->id);
    int id = 0;
    if (!siterow::parseInt32(site->id.c_str(), id))
        return;
    auto children = childSiteIds.equal_range(site->parent_id);
    for (auto it = children.first; it != children.second;) {
        if (it->second == id)
            it = childSiteIds.erase(it);
        else
            ++it;
    }
}
