// The two built-in sites that watch pages of the home site, and the affiliate text that home-site
// URLs carry.

#include "app/store/Configuration.h"

#include <memory>
#include <mutex>
#include <random>

#include "app/store/HomeSite.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace {

const char* const BUILTIN_GROUP = "Harrowick";

// Spreads the daily checks of all installations over the day, so the home site is not asked by
// everyone at the same minute.
int drawNonNegative()
{
    static std::mutex mutex;
    static std::minstd_rand engine{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    return int(engine() & 0x7fffffff);
}

} // namespace

bool Configuration::addUpdatesSite()
{
    return addBuiltinSite(" - Check for updates", "/updates.html");
}

bool Configuration::addPartnersSite()
{
    return addBuiltinSite(" - Recommended Partner Products", "/partners.html");
}

bool Configuration::addBuiltinSite(const char* nameSuffix, const std::string& page)
{
    const std::string prefix = homeSitePrefix();
    if (prefix.empty())
        return false;
    try {
        auto site = std::make_unique<TrackedSite>();
        setNewSiteDefaults(site.get());
        site->name = std::string(PRODUCT_NAME) + nameSuffix;
        site->url = prefix + page;
        addAffiliateID(site->url);
        site->site_group = BUILTIN_GROUP;
        site->default_schedule_id = 0;
        site->schedule_type = 2; // daily
        site->schedule_hours = drawNonNegative() % 24;
        site->schedule_minutes = drawNonNegative() % 60;
        site->time_created = storeNow();
        site->error_alert = false;
        site->removed_text_only_alert = false;
        site->remove_javascript_all = false;
        site->remove_javascript_by_keyword = false;
        site->followup = true;
        site->popups_allowed = 1;
        // A failed insert has shown its box; the site still shows for this run and, having no
        // row, is added again at the next start.
        DB_insertSite(site.get());
        site->next = siteList;
        siteList = site.release();
        groupList.insert(std::string(BUILTIN_GROUP) + "\\");
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::addBuiltinSite: exception while adding %s", page.c_str());
    }
    return true;
}

bool Configuration::addAffiliateID(std::string& url) const
{
    debugLog(DBG_BASIC, "Configuration::addAffiliateID: BEGIN");
    if (affiliateID.empty()) {
        debugLog(DBG_BASIC, "Configuration::addAffiliateID: END - No affiliate ID");
        return true;
    }
    debugLog(DBG_BASIC, "Configuration::addAffiliateID: url [%s]", urlForLog(url).c_str());
    // Without a home site no URL is on it; an empty prefix would otherwise match every URL.
    const std::string prefix = homeSitePrefix();
    if (prefix.empty() || url.compare(0, prefix.size(), prefix) != 0) {
        debugLog(DBG_BASIC, "Configuration::addAffiliateID: END - url does not start with %s", prefix.c_str());
        return false;
    }
    const std::string rest = replaceAll(url, prefix, "");
    debugLog(DBG_BASIC, "Configuration::addAffiliateID: url after stripping [%s]", rest.c_str());

    const char* separator = nullptr;
    if (rest.find('?') != std::string::npos) {
        debugLog(DBG_BASIC, "Configuration::addAffiliateID: There are already parameters in the url");
        if (rest.find("aid=") == std::string::npos) {
            debugLog(DBG_BASIC, "Configuration::addAffiliateID: aid not present in parameter list");
            separator = "&";
        }
    } else {
        debugLog(DBG_BASIC, "Configuration::addAffiliateID: No parameters in url");
        if (rest.find('/') != std::string::npos) {
            debugLog(DBG_BASIC, "Configuration::addAffiliateID: It's a specific page");
            separator = "?";
        } else {
            debugLog(DBG_BASIC, "Configuration::addAffiliateID: No page in url");
            separator = "/?";
        }
    }
    if (separator)
        url += separator + affiliateID;
    debugLog(DBG_BASIC, "Configuration::addAffiliateID: END - new url [%s]", urlForLog(url).c_str());
    return true;
}
