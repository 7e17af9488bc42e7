// The preferences row: one load (113 guarded column steps) and one save (one UPDATE in a
// transaction) on a data file in a temporary folder.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "app/store/Configuration.h"
#include "app/store/TemplateDataFile.h"

namespace {

struct BenchStore {
    BenchStore()
    {
        char pattern[] = "/tmp/hw_bench_prefs_XXXXXX";
        folder = mkdtemp(pattern);
        writeTemplateDataFile(folder + "/hrwick.def", nullptr);
        config = std::make_unique<Configuration>(StoreFolders{folder + "/", folder + "/"});
        config->startUp();
        config->loadPreferences();
        config->sitesLoaded = true;
        config->Pref.autostart = false;
    }
    ~BenchStore()
    {
        config.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::unique_ptr<Configuration> config;
};

void BM_PreferencesLoad(benchmark::State& state)
{
    BenchStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.config->DB_loadPreferences());
}
BENCHMARK(BM_PreferencesLoad);

void BM_PreferencesSave(benchmark::State& state)
{
    BenchStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.config->DB_savePreferences());
}
BENCHMARK(BM_PreferencesSave);

} // namespace
