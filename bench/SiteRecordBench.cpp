// The costs paid on every check hand-over and on every site write: copying a site record with
// whole pages in its texts, and encoding and decoding its 72-column row.

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"

namespace {

TrackedSite pageSite()
{
    TrackedSite s;
    s.id = "42";
    s.url = "http://example.org/news?page=1";
    s.notes = "notes";
    s.must_match = {{"price.*drop", "prices"}, {"sale", "sales"}};
    s.links = std::vector<std::string>(50, "http://example.org/some/link/target.html");
    for (SharedText* text : {&s.last_downloaded, &s.last_diff, &s.last_viewed, &s.previous_viewed})
        *text = std::string(1 << 20, 'x'); // four 1 MiB pages
    return s;
}

void BM_CopySiteWithPages(benchmark::State& state)
{
    const TrackedSite source = pageSite();
    TrackedSite copy;
    for (auto _ : state) {
        copy = source;
        benchmark::DoNotOptimize(copy.last_downloaded.size());
    }
}
BENCHMARK(BM_CopySiteWithPages);

void BM_EncodeDecodeSiteRow(benchmark::State& state)
{
    const TrackedSite source = pageSite();
    std::array<std::string, siterow::COLUMN_COUNT> row;
    for (auto _ : state) {
        auto values = siterow::encodeColumns(source);
        row[0] = source.id;
        for (size_t i = 0; i < values.size(); ++i) {
            if (auto* text = std::get_if<std::string>(&values[i]))
                row[i + 1] = *text;
            else
                row[i + 1] = std::to_string(std::get<int64_t>(values[i]));
        }
        TrackedSite loaded;
        auto result = siterow::decodeRow([&row](int col) { return row[col].c_str(); }, loaded);
        benchmark::DoNotOptimize(result.complete);
    }
}
BENCHMARK(BM_EncodeDecodeSiteRow);

} // namespace
