// The site export file: 1000 sites with match lists and follow-link lists and 10 shared
// schedules, written to a temporary folder (the backup rename and the fsync included).

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BenchSites.h"
#include "app/store/Configuration.h"

namespace {

void BM_SiteExport1000(benchmark::State& state)
{
    char pattern[] = "/tmp/hw_bench_export_XXXXXX";
    const std::string folder = mkdtemp(pattern);
    {
        Configuration config(StoreFolders{folder + "/", folder + "/"});
        addBenchSites(config, 1000, false);
        const std::string file = folder + "/sites.xml";
        for (auto _ : state)
            benchmark::DoNotOptimize(config.exportSites(file));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_SiteExport1000)->Unit(benchmark::kMillisecond);

} // namespace
