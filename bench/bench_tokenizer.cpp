// Tag tokenizer throughput on a generated 10 MB page shaped like a real one: nested tables,
// long inline scripts, styles, many attributes, entities, comments and UTF-8 text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/page/TagTokenizer.h"

namespace {

// The generator has a fixed seed, so runs do not differ by a fresh random page. Blocks are
// appended whole until the target is reached, so the result is somewhat longer than targetSize.
std::string makePage(size_t targetSize)
{
    std::mt19937 rng(12345);
    // n has to be above zero; the remainder gives 0 to n-1. The standard fixes mt19937's numbers
    // for a seed, which it does not do for its distributions.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    static const char* const words[] = {"price", "update", "Straße", "naïve", "report", "the", "and",
        "résumé", "weather", "&amp;", "&nbsp;", "&#8364;", "market", "2024", "news", "日本語"};
    auto sentence = [&](int n) {
        std::string s;
        for (int k = 0; k < n; ++k) {
            // 16 is the length of `words`; change both together, or the index misses entries or
            // runs past the end.
            s += words[pick(16)];
            s += ' ';
        }
        return s;
    };
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<title>Generated page</title>\n"
                       "<style>body > div.main { color: #333; } td.price:hover { background: #eee }</style>\n</head>\n<body>\n";
    while (page.size() < targetSize) {
        page += "<div class=\"main\" id=\"m" + std::to_string(pick(100000)) + "\" data-x='" + sentence(2) + "'>\n";
        page += "<table border=0 cellpadding=\"2\" width=100%><tbody>\n";
        for (int r = 0; r < 8; ++r) {
            page += "<tr class=\"row\">";
            for (int c = 0; c < 5; ++c) {
                page += "<td class=price align=right nowrap><a href=\"/item?id=" + std::to_string(pick(99999))
                    + "&amp;ref=list\" onclick=\"return go(this)\">" + sentence(1 + pick(6)) + "</a></td>";
            }
            page += "</tr>\n";
        }
        page += "</tbody></table>\n<p>" + sentence(40) + "<br/>\n<!-- block " + std::to_string(pick(1000)) + " -->\n";
        if (pick(3) == 0) {
            page += "<script type=\"text/javascript\">\nvar data = [";
            // k = 0, 7, 14 up to 56 get the comment with < and > in it, the other 51 a bare comma,
            // so the script holds text that only looks like markup.
            for (int k = 0; k < 60; ++k)
                page += std::to_string(pick(1000)) + (k % 7 ? "," : ", /* a<b && c>d */ ");
            page += "];\nif (data.length > 0 && data[0] < 5) { document.write('<b>' + data[0] + '</b>'); }\n</script>\n";
        }
        page += "</p></div>\n";
    }
    page += "</body></html>\n";
    return page;
}

// The handlers keep a reference to `events`, so the counter has to be alive whenever the parser
// runs. They only count, which leaves the time measured to the parser.
void configure(TATagParser& p, uint64_t& events)
{
    p.ComplexFilters = {cfParseAttributes, cfSortAttributes, cfStripQuotes};
    p.Elements = {etASPBlock, etAttribute, etCDATA, etComment, etComplexTag, etCustomTag, etDocType,
        etEndTag, etError, etSimpleTag, etScript, etStyle, etText, etUnknown, etXHTMLTag};
    p.TextFilters = {tfPreviousText, tfAllowWhiteSpace};
    p.OnTag = [&](TCustomTagParser&, TTagElement&, bool&) { ++events; };
    p.OnAttribute = [&](TCustomTagParser&, TAttributeElement&, bool&) { ++events; };
    p.OnText = [&](TCustomTagParser&, TTextElement&, bool&) { ++events; };
    p.OnData = [&](TCustomTagParser&, TDataElement&, bool&) { ++events; };
}

void BM_TokenizePage10MB(benchmark::State& state)
{
    // Static, because the library may call this function several times while it looks for an
    // iteration count; the page is built once, outside the timed loop.
    static const std::string page = makePage(10u << 20);
    TATagParser parser;
    uint64_t events = 0;
    configure(parser, events);
    for (auto _ : state) {
        parser.ParseString(page);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
    // `events` adds up over all iterations, so the division gives the events of one parse.
    state.counters["events"] = benchmark::Counter(double(events) / double(state.iterations()));
}
BENCHMARK(BM_TokenizePage10MB)->Unit(benchmark::kMillisecond);

} // namespace
