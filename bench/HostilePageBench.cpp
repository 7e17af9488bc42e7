// Whole comparisons of hostile and repetitive pages of up to 5 MB: one tag holding hundreds of
// thousands of attributes (names in order and shuffled), and a page whose body appears twice
// with one word edited in the first copy. Goal: every shape compares in under 1 s.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/page/PageComparison.h"

namespace {

constexpr int kAttributes = 416641;

std::string manyAttributes(bool shuffled)
{
    std::vector<int> order(kAttributes);
    for (int i = 0; i < kAttributes; ++i)
        order[i] = i;
    if (shuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::string page = "<html><body><div";
    for (int i : order)
        page += " a" + std::to_string(i) + "=\"v\"";
    page += ">text</div></body></html>";
    return page;
}

// One tag whose name is half the page, holding a hundred thousand attributes.
std::string longNameManyAttributes()
{
    std::string page = "<html><body><d" + std::string(1800000, 'x');
    for (int i = 0; i < 100000; ++i)
        page += " a" + std::to_string(i) + "=\"v\"";
    page += ">text</d" + std::string(1800000, 'x') + "></body></html>";
    return page;
}

// A text run as long as the tokenizer hands out at once, followed by 1.6 million empty tags.
std::string longTextManyTags()
{
    std::string page = "<html><body>" + std::string(131000, 'w');
    for (int i = 0; i < 1600000; ++i)
        page += "<b>";
    page += "</body></html>";
    return page;
}

// A documentation body of `lines` paragraphs, twice; `edited` changes one word in the last
// paragraph of the first copy.
std::string repeatedBlock(int lines, bool edited)
{
    std::string block;
    for (int i = 0; i < lines; ++i)
        block += "<p>Paragraph " + std::to_string(i % 500) + " explains the option and its default value.</p>\n";
    std::string first = block;
    if (edited) {
        const size_t last = first.rfind("default");
        first.replace(last, 7, "initial");
    }
    return "<html><body>" + first + block + "</body></html>";
}

void compare(benchmark::State& state, const std::string& oldPage, const std::string& newPage)
{
    const PageRevision oldRevision{oldPage, "utf-8"};
    const PageRevision newRevision{newPage, "utf-8"};
    PageAnalysisOptions options;
    int changes = 0;
    for (auto _ : state) {
        PageComparisonResult result;
        std::string error;
        if (!comparePageRevisions("http://x.test/", newRevision, &oldRevision, options, result, &error))
            state.SkipWithError(error.c_str());
        changes = result.changesFound;
        benchmark::DoNotOptimize(result.page.data());
    }
    state.counters["changes"] = changes;
    state.counters["MB"] = static_cast<double>(newPage.size()) / 1e6;
}

void BM_ManyAttributesOrdered(benchmark::State& state)
{
    const std::string page = manyAttributes(false);
    compare(state, page, page);
}

void BM_ManyAttributesShuffled(benchmark::State& state)
{
    const std::string page = manyAttributes(true);
    compare(state, page, page);
}

void BM_LongNameManyAttributes(benchmark::State& state)
{
    const std::string page = longNameManyAttributes();
    compare(state, page, page);
}

void BM_LongTextManyTags(benchmark::State& state)
{
    const std::string page = longTextManyTags();
    compare(state, page, page);
}

void BM_RepeatedBlockOneEdit(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    compare(state, repeatedBlock(lines, false), repeatedBlock(lines, true));
}

} // namespace

BENCHMARK(BM_ManyAttributesOrdered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManyAttributesShuffled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongNameManyAttributes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongTextManyTags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepeatedBlockOneEdit)->Arg(168)->Arg(4000)->Arg(36000)->Unit(benchmark::kMillisecond)->UseRealTime();
