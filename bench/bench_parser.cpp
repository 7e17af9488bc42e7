// Parse, compare and write two revisions of a 1 MB page with 50 scattered edits.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/page/PageComparison.h"

namespace {

const char* const kWords[] = {"harbour", "ferry", "ticket", "morning", "evening", "council", "budget", "street",
                              "closed", "open", "market", "price", "euro", "season", "winter", "summer",
                              "timetable", "station", "platform", "delay"};

std::string word(std::mt19937& rng)
{
    // Dividing the array's size by that of one element gives 20, so words can be added to the list
    // without touching this line.
    return kWords[rng() % (sizeof kWords / sizeof kWords[0])];
}

// A page shaped like a real one: a head with scripts, nested tables and lists, links,
// entities and paragraphs of text, about `size` bytes.
std::string makePage(size_t size, unsigned seed)
{
    // The page depends only on size and seed, so both benchmarks work on the same text when they
    // pass the same values.
    std::mt19937 rng(seed);
    std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>Bench page</title>"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                       "<script type=\"text/javascript\" src=\"/js/app.js\"></script>"
                       "<script>var config = {a: 1, b: [1, 2, 3]}; function f(x) { return x < 3 && x > 1; }</script>"
                       "<style>td > p { color: red; }</style></head><body>\n";
    int block = 0;
    // The size is checked between blocks, so the page runs over by up to one block plus the
    // closing tags.
    while (page.size() < size) {
        ++block;
        page += "<div class=\"post\" id=\"p" + std::to_string(block) + "\"><h2><a href=\"/post/" + std::to_string(block)
            + ".html\">" + word(rng) + " " + word(rng) + "</a></h2>\n<table><tr>";
        for (int cell = 0; cell < 3; ++cell) {
            page += "<td><p>";
            for (int w = 0; w < 12; ++w)
                page += word(rng) + (w % 5 == 4 ? ", " : " ");
            page += "&amp; more&nbsp;text</p></td>";
        }
        page += "</tr></table>\n<ul>";
        for (int item = 0; item < 3; ++item)
            page += "<li><b>" + word(rng) + "</b> " + word(rng) + " " + word(rng) + "</li>";
        page += "</ul><p>Reply</p></div>\n";
    }
    page += "</body></html>\n";
    return page;
}

// The same page with `edits` words replaced at scattered places inside paragraph text.
std::string editPage(std::string page, int edits, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < edits; ++i) {
        // Spreads the edits evenly: 50 edits on 1 MB start their searches about 21,000 bytes
        // apart, and each takes the first table cell from there on. With no edits the loop is not
        // entered, so the division never sees a zero.
        size_t pos = page.find("<td><p>", (page.size() / static_cast<size_t>(edits)) * static_cast<size_t>(i));
        if (pos == std::string::npos)
            break;
        // 7 is the length of the searched tags. The cell's first word, up to the next space, is
        // then replaced: "harbour ferry" becomes "edited0 ferry". No generated word has that form,
        // so every replacement is a real difference.
        pos += 7;
        const size_t end = page.find(' ', pos);
        page.replace(pos, end - pos, "edited" + std::to_string(i));
    }
    return page;
}

// Builds both pages before the loop; the new one is derived from the old, so they differ only by
// the edits.
void BM_ParseCompareWrite1MB(benchmark::State& state)
{
    const std::string oldPage = makePage(1 << 20, 7);
    const std::string newPage = editPage(oldPage, 50, 11);
    PageAnalysisOptions options;
    options.showRemovedText = state.range(0) != 0;
    options.javascriptKeywords = "tracker";
    const PageRevision newRevision{newPage, "utf-8"};
    const PageRevision oldRevision{oldPage, "utf-8"};
    for (auto _ : state) {
        PageComparisonResult result;
        std::string error;
        const bool ok = comparePageRevisions("http://bench.example.com/news/index.html", newRevision, &oldRevision,
                                             options, result, &error);
        // Demands at least one reported change per edit, so a comparison that misses some shows up
        // as an error and not as a good time.
        if (!ok || result.changesFound < 50)
            state.SkipWithError("comparison failed or found too few changes");
        benchmark::DoNotOptimize(result.page.data());
    }
    // Counts the old page twice, as the new one has nearly the same size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * oldPage.size()));
}

// Passes no old revision, so the result can be set against the benchmark above to see what the
// second page and the comparison add.
void BM_ParseAndWrite1MB(benchmark::State& state)
{
    const std::string page = makePage(1 << 20, 7);
    const PageRevision revision{page, "utf-8"};
    PageAnalysisOptions options;
    for (auto _ : state) {
        PageComparisonResult result;
        std::string error;
        comparePageRevisions("http://bench.example.com/news/index.html", revision, nullptr, options, result, &error);
        benchmark::DoNotOptimize(result.page.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

} // namespace

// The argument arrives as state.range(0): 0 runs without the removed text, 1 with it.
BENCHMARK(BM_ParseCompareWrite1MB)->Arg(0)->Arg(1)->ArgName("showRemoved")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndWrite1MB)->Unit(benchmark::kMillisecond);
