/*
 * Fills a configuration's schedule and site lists with numbered records. Each is pushed onto the
 * front of its list, so both lists end up in descending id order.
 */
#include "BenchSites.h"

#include <string>
#include <vector>

#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

void addBenchSites(Configuration& config, int siteCount, bool mixedLinks)
{
    for (int i = 1; i <= 10; ++i) {
        auto* schedule = new Schedule;
        schedule->id = i;
        schedule->name = "Schedule " + std::to_string(i);
        schedule->next = config.scheduleList;
        config.scheduleList = schedule;
    }
    for (int i = 1; i <= siteCount; ++i) {
        auto* site = new TrackedSite;
        config.setNewSiteDefaults(site);
        site->id = std::to_string(i);
        site->name = "Site number " + std::to_string(i) + " & friends";
        site->url = "https://example.test/path/page-" + std::to_string(i) + ".html?a=1&b=2";
        site->site_group = "Group\\Sub " + std::to_string(i % 20);
        site->notes = std::string(200, 'n');
        // Site 11 gets 0, which matches none of the schedules made above, so every eleventh site
        // is without one.
        site->default_schedule_id = i % 11;
        // With mixed links site 10 gets 0 and site 11 gets 10, so no chain is longer than ten
        // sites.
        site->parent_id = i > 1 && (!mixedLinks || i % 10 != 0) ? i - 1 : 0;
        site->follow_links = mixedLinks ? 1 + i % 4 : 1;
        site->follow_links_blacklist = std::vector<std::string>{"*.pdf", "ads/", "tracking"};
        site->must_match = {{"price: [0-9]+", "the price"}, {"stock", ""}};
        site->next = config.siteList;
        config.siteList = site;
    }
}
