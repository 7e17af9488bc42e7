// Lookups over the in-memory site model, the unread set, the crash-report file name and the
// two home-site page tests.

#include "app/store/Configuration.h"

#include <strings.h>

#include "app/store/HomeSite.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

// Finds sites in memory by address or id and keeps the unread state consistent. Address searches
// walk the linked list, ignore ASCII case and pass over deleted sites; the id search uses the map
// instead. A mark made by the user is first tested for effect, then counted, and goes through the
// same setter as other changes, which keeps flag and unread set in step. The page tests compare an
// address, without its query, with a page under the home-site prefix.
TrackedSite* Configuration::findSiteInList(std::string url) const
{
    for (TrackedSite* site = siteList; site; site = site->next)
        if (!site->deleted && site->url.size() == url.size() && strcasecmp(site->url.c_str(), url.c_str()) == 0)
            return site;
    return nullptr;
}

TrackedSite* Configuration::findSiteInList(const std::string& url, const TrackedSite* skip,
                                          const std::string& skipId) const
{
    for (TrackedSite* site = siteList; site; site = site->next) {
        // An empty skipId excludes nothing, so sites whose id is still empty are compared too.
        if (site == skip || (!skipId.empty() && site->id == skipId))
            continue;
        if (!site->deleted && site->url.size() == url.size() && strcasecmp(site->url.c_str(), url.c_str()) == 0)
            return site;
    }
    return nullptr;
}

TrackedSite* Configuration::findSiteById(std::string id) const
{
    // Deleted sites are not filtered out here, unlike in the address searches; callers test the
    // deleted flag themselves.
    auto it = siteById.find(id);
    return it == siteById.end() ? nullptr : it->second;
}

void Configuration::setSiteUnread(TrackedSite* site, bool unread)
{
    if (!site)
        return;
    // Compared before the flag is overwritten: only a real change turns the status into the plain
    // failure, so setting the same value again keeps it.
    if (site->unread != unread && site->error_status == kSiteCheckFailedMarkedUnread)
        site->error_status = kSiteCheckFailed;
    site->unread = unread;
    if (unread)
        unreadSiteIds.insert(site->id);
    else
        unreadSiteIds.erase(site->id);
}

bool Configuration::userMarkChanges(const TrackedSite& site, bool unread)
{
    // Marking an already unread site unread still counts when a failed check had marked it,
    // because the error status changes.
    return site.unread != unread || (unread && site.error_status == kSiteCheckFailedMarkedUnread);
}

bool Configuration::setSiteUnreadByUser(TrackedSite* site, bool unread)
{
    if (!site || !userMarkChanges(*site, unread))
        return false;
    // Done here as well because setSiteUnread leaves the status alone when the flag stays the
    // same, as for a site already unread.
    if (site->error_status == kSiteCheckFailedMarkedUnread)
        site->error_status = kSiteCheckFailed;
    ++site->read_marks;
    setSiteUnread(site, unread);
    return true;
}

std::string Configuration::GetCrashFilename()
{
    debugLog(DBG_BASIC, "Configuration::GetCrashFilename: BEGIN");
    std::string name = getDatabaseFile();
    // Cuts the last four characters, whatever they are: "sites.db3" gives "sites.elf". A name of
    // four characters or fewer leaves just ".elf".
    name = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
    name += ".elf";
    debugLog(DBG_BASIC, "Configuration::GetCrashFilename: END: %s", name.c_str());
    return name;
}

bool Configuration::isPageURL(const std::string& url, const std::string& page)
{
    // Without a '?', find gives npos and substr keeps the whole address. Only the address is
    // lowered, so page must be lower case to match.
    std::string copy = url.substr(0, url.find('?'));
    return !page.empty() && toLowerAscii(copy) == page;
}

// Without a home site no address is a home-site page.
bool Configuration::isUpdatesPageURL(const std::string& url)
{
    const std::string prefix = homeSitePrefix();
    return !prefix.empty() && isPageURL(url, prefix + "/updates.html");
}

bool Configuration::isPartnersPageURL(const std::string& url)
{
    const std::string prefix = homeSitePrefix();
    return !prefix.empty() && isPageURL(url, prefix + "/partners.html");
}
