// The site export file: 1000 sites with match lists and follow-link lists and 10 shared
// schedules, written to a temporary folder (the backup rename and the fsync included).

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

namespace {

void BM_SiteExport1000(benchmark::State& state)
{
    char pattern[] = "/tmp/hw_bench_export_XXXXXX";
    const std::string folder = mkdtemp(pattern);
    {
        Configuration config(StoreFolders{folder + "/", folder + "/"});
        for (int i = 1; i <= 10; ++i) {
            auto* schedule = new Schedule;
            schedule->id = i;
            schedule->name = "Schedule " + std::to_string(i);
            schedule->next = config.scheduleList;
            config.scheduleList = schedule;
        }
        for (int i = 1; i <= 1000; ++i) {
            auto* site = new TrackedSite;
            config.setNewSiteDefaults(site);
            site->id = std::to_string(i);
            site->name = "Site number " + std::to_string(i) + " & friends";
            site->url = "https://example.test/path/page-" + std::to_string(i) + ".html?a=1&b=2";
            site->site_group = "Group\\Sub " + std::to_string(i % 20);
            site->notes = std::string(200, 'n');
            site->default_schedule_id = i % 11;
            site->parent_id = i > 1 ? i - 1 : 0;
            site->follow_links = 1;
            site->follow_links_blacklist = std::vector<std::string>{"*.pdf", "ads/", "tracking"};
            site->must_match = {{"price: [0-9]+", "the price"}, {"stock", ""}};
            site->next = config.siteList;
            config.siteList = site;
        }
        const std::string file = folder + "/sites.xml";
        for (auto _ : state)
            benchmark::DoNotOptimize(config.exportSites(file));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_SiteExport1000)->Unit(benchmark::kMillisecond);

} // namespace
