// A tree of followed pages for the tests of what a root's link settings do to its pages.

#pragma once

#include <string>

#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"

namespace hwtest {

// Files the stored `site` as a page followed from `parent`: its parent id, the link settings it
// takes over, its depth and the configuration's map of children.
inline void fileAsFollowed(Configuration& config, TrackedSite& site, const TrackedSite& parent)
{
    site.parent_id = std::stoi(parent.id);
    site.follow_links = parent.follow_links;
    site.follow_links_curr_depth = parent.follow_links_curr_depth + 1;
    config.childSiteIds.emplace(site.parent_id, std::stoi(site.id));
}

// Gives `site` the digest "DIGEST <url>", in memory and in the file, where a digest is stored
// with its texts. False when either write fails.
inline bool storeWithDigest(Configuration& config, TrackedSite& site)
{
    site.last_downloaded_hash = "DIGEST " + site.url;
    return config.DB_updateSite(&site, false) && config.DB_updateSiteLastDownloaded(&site);
}

// The digest stored in the file for `site`.
inline std::string storedDigestSql(const TrackedSite& site)
{
    return "SELECT last_downloaded_hash FROM site WHERE id=" + site.id;
}

} // namespace hwtest
