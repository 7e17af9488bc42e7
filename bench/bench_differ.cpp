// The differ on generated pages: sizes from 10 KB to 5 MB of text and the change patterns that
// make a naive comparison slow. With HW_DIFFER_DUMP_DIR set, each case also writes its two
// pages there (one line of text per line) so that other tools can be timed on the same input.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/page/PageDiffer.h"

namespace {

using Lines = std::vector<std::string>;

// Source of repeatable random text. The seed fixes the whole sequence, and every call draws from
// the same generator, so adding or reordering calls in a case changes all the text made after that
// point.
class TextMaker {
public:
    explicit TextMaker(uint32_t seed) : m_rng(seed)
    {
        static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "del", "bar",
                                                "con", "ter", "pol", "gra", "in", "ex", "an", "or", "us", "el"};
        // The vocabulary has its own fixed seed, so makers with different seeds write different
        // text from the same 3000 words.
        std::mt19937 words(12345);
        for (int i = 0; i < 3000; ++i) {
            std::string w;
            // The count starts at 1 to 3 and runs down to 0 inclusive, which gives words of two to
            // four syllables.
            for (int s = 1 + static_cast<int>(words() % 3); s >= 0; --s)
                w += syllables[words() % 20];
            m_vocabulary.push_back(w);
        }
    }

    // Returns 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Frequent words often, rare words seldom, like running text.
    const std::string& word()
    {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(m_rng);
        // Cubing pushes the index toward the front: u = 0.5 gives 0.125 * 3000 = 375, so half of
        // all draws come from the first 375 words. As u stays below 1, the index stays inside the
        // vocabulary.
        const int index = static_cast<int>(u * u * u * m_vocabulary.size());
        return m_vocabulary[index];
    }

    // Needs at least one word: the capital is made by shifting the first character from 'a' to
    // 'A', which is right only for a lowercase letter.
    std::string sentence(int words)
    {
        std::string s;
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                s += pick(12) == 0 ? ", " : " ";
            s += word();
            if (pick(40) == 0)
                s += " " + std::to_string(pick(10000));
        }
        s += ".";
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
        return s;
    }

    // About one line in eight is short, with 2 to 4 words; the others have 5 to 18. Short lines
    // are the likelier ones to resemble each other.
    std::string line() { return pick(8) == 0 ? sentence(2 + pick(3)) : sentence(5 + pick(14)); }

    Lines page(size_t bytes)
    {
        Lines lines;
        size_t size = 0;
        while (size < bytes) {
            lines.push_back(line());
            // The extra 1 stands for the line end. The last line may carry the page past the
            // requested size.
            size += lines.back().size() + 1;
        }
        return lines;
    }

    // Inserts one word at the first space found from a random position on, or appends it when no
    // space follows: "ab cd" may become "ab xy cd". No existing word is changed. The line must not
    // be empty, because pick needs a positive range.
    std::string edit(const std::string& line)
    {
        std::string out = line;
        const size_t at = out.find(' ', pick(static_cast<int>(out.size())));
        if (at == std::string::npos)
            return out + " " + word();
        return out.substr(0, at) + " " + word() + out.substr(at);
    }

private:
    std::mt19937 m_rng;
    std::vector<std::string> m_vocabulary;
};

// One pair of pages to compare; showRemoved goes to the differ and also selects the mode written
// to the dump's case list.
struct Case {
    Lines oldPage, newPage;
    bool showRemoved = false;
};

Case identical(size_t bytes)
{
    TextMaker t(1);
    Case c;
    c.oldPage = t.page(bytes);
    c.newPage = c.oldPage;
    return c;
}

// Sized by the number of lines instead of bytes.
Case identicalLines(int lines)
{
    TextMaker t(2);
    Case c;
    while (static_cast<int>(c.oldPage.size()) < lines)
        c.oldPage.push_back(t.line());
    c.newPage = c.oldPage;
    return c;
}

// About one change in a hundred lines: an edited, an inserted or a deleted line.
Case scatteredEdits(size_t bytes)
{
    TextMaker t(3);
    Case c;
    c.oldPage = t.page(bytes);
    for (const std::string& line : c.oldPage) {
        // Values 0, 1 and 2 out of 300 edit a line, insert one before it or drop it, together one
        // line in a hundred; the rest are copied.
        const int r = t.pick(300);
        if (r == 0)
            c.newPage.push_back(t.edit(line));
        else if (r == 1)
            c.newPage.push_back(t.line()), c.newPage.push_back(line);
        else if (r != 2)
            c.newPage.push_back(line);
    }
    return c;
}

// A forum page: every post followed by the same labels, every post edited.
Case repeatedLabels(int lines)
{
    TextMaker t(4);
    Case c;
    // A turn adds two or three lines, so 6000 lines hold about 2400 posts, and the page may end up
    // to two lines over.
    for (int i = 0; static_cast<int>(c.oldPage.size()) < lines; ++i) {
        const std::string post = t.sentence(8 + t.pick(10));
        c.oldPage.push_back(post);
        c.newPage.push_back(t.edit(post));
        c.oldPage.push_back("Reply");
        c.newPage.push_back("Reply");
        if (i % 2 == 0) {
            c.oldPage.push_back("Quote");
            c.newPage.push_back("Quote");
        }
    }
    return c;
}

// A page where blank lines and a separator line repeat between the paragraphs, with about one
// paragraph in fifty edited, added or removed.
Case repeatedBlankLines(size_t bytes)
{
    TextMaker t(10);
    Case c;
    size_t size = 0;
    while (size < bytes) {
        const std::string text = t.line();
        // The 8 is the three fillers with their line ends: 1 + 6 + 1.
        size += text.size() + 8;
        // 0 edits the paragraph, 1 leaves it out, and 2 keeps it and adds a new line after the
        // fillers, each with a chance of one in fifty.
        const int r = t.pick(50);
        c.oldPage.push_back(text);
        if (r == 0)
            c.newPage.push_back(t.edit(text));
        else if (r != 1)
            c.newPage.push_back(text);
        for (const char* filler : {"", "-----", ""}) {
            c.oldPage.push_back(filler);
            c.newPage.push_back(filler);
        }
        if (r == 2)
            c.newPage.push_back(t.line());
    }
    return c;
}

// One long paragraph of which every other stretch of words is rewritten.
Case longLineRewritten(int words)
{
    TextMaker t(5);
    Case c;
    c.showRemoved = true;
    std::string oldLine, newLine;
    for (int made = 0; made < words; made += 20) {
        const std::string kept = t.sentence(20);
        oldLine += kept + " ";
        // Stretches 0, 2, 4 and so on are kept, the odd ones are written anew. With 15,000 words
        // that is 750 stretches, 375 of them rewritten, all in one line between an equal title and
        // footer.
        newLine += ((made / 20) % 2 == 0 ? kept : t.sentence(20)) + " ";
    }
    c.oldPage = {"Title", oldLine, "Footer"};
    c.newPage = {"Title", newLine, "Footer"};
    return c;
}

// Blocks of 40 lines in a new order.
Case reorderedBlocks(size_t bytes)
{
    TextMaker t(6);
    Case c;
    c.oldPage = t.page(bytes);
    std::vector<Lines> blocks;
    for (size_t i = 0; i < c.oldPage.size(); i += 40)
        blocks.emplace_back(c.oldPage.begin() + i, c.oldPage.begin() + std::min(i + 40, c.oldPage.size()));
    std::mt19937 shuffle(7);
    std::shuffle(blocks.begin(), blocks.end(), shuffle);
    for (const Lines& b : blocks)
        c.newPage.insert(c.newPage.end(), b.begin(), b.end());
    return c;
}

// The two makers have different seeds but one vocabulary, so the pages share words without sharing
// their text.
Case replaced(size_t bytes)
{
    TextMaker a(8), b(9);
    Case c;
    c.oldPage = a.page(bytes);
    c.newPage = b.page(bytes);
    return c;
}

// Does nothing when the variable is unset or empty. The folder must already exist, as opening a
// stream doesn't create it.
void dump(const std::string& name, const Case& c)
{
    const char* dir = std::getenv("HW_DIFFER_DUMP_DIR");
    if (!dir || !*dir)
        return;
    std::string file = name;
    // A name such as "Differ/identical/10KB" would otherwise point into subfolders.
    for (char& ch : file)
        if (ch == '/')
            ch = '_';
    using Side = std::pair<const char*, const Lines*>;
    for (const auto& [suffix, lines] : {Side{".old", &c.oldPage}, Side{".new", &c.newPage}}) {
        std::ofstream out(std::string(dir) + "/" + file + suffix, std::ios::binary);
        for (const std::string& line : *lines)
            out << line << '\n';
    }
    // Opened for appending so that each case adds its line; a second run into the same folder adds
    // the lines again.
    std::ofstream(std::string(dir) + "/cases.txt", std::ios::app)
        << name << '\t' << file << '\t' << (c.showRemoved ? "words" : "lines") << '\n';
}

// Looks up or builds the pages, then times the differ on them.
void runCase(benchmark::State& state, const std::string& name, const std::function<Case()>& make)
{
    // The library may call a benchmark several times while it settles on an iteration count. The
    // cache makes each pair of pages, and its dump, only once per process, and keeps them all in
    // memory until exit.
    static std::map<std::string, Case> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        it = cache.emplace(name, make()).first;
        dump(name, it->second);
    }
    const Case& c = it->second;
    PageDiffer differ;
    int changes = 0, removed = 0, words = 0;
    size_t bytes = 0;
    for (const auto& line : c.oldPage)
        bytes += line.size() + 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Each turn gets its own copy, made with the timer paused, so no comparison starts from a
        // list that an earlier one was handed.
        Lines list = c.newPage;
        state.ResumeTiming();
        const bool ok = differ.QNDiff("bench", list, c.oldPage, changes, removed, nullptr, nullptr, 1, words,
                                      c.showRemoved);
        if (!ok)
            state.SkipWithError("comparison failed");
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["lines"] = static_cast<double>(c.newPage.size());
    // The KB figure is measured on the old page, while the line count above is taken from the new
    // one.
    state.counters["KB"] = static_cast<double>(bytes) / 1024.0;
    state.counters["changes"] = changes;
    state.counters["removed"] = removed;
    // lastWork() is read after the loop, so both work figures describe the final turn and not a
    // sum.
    state.counters["budget_spent"] = differ.lastWork().exhausted ? 1 : 0;
    state.counters["Mwork"] = static_cast<double>(differ.lastWork().used) / 1e6;
}

void add(const std::string& name, std::function<Case()> make)
{
    // The lambda holds copies of the name and the maker because it runs long after add has
    // returned.
    benchmark::RegisterBenchmark(name.c_str(), [name, make](benchmark::State& s) { runCase(s, name, make); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// The initializer registers the cases during static initialization; the returned 0 only gives the
// constant a value. No pages are built here, just the functions that make them.
const int registered = [] {
    const std::pair<const char*, size_t> sizes[] = {
        {"10KB", 10 << 10}, {"100KB", 100 << 10}, {"1MB", 1 << 20}, {"5MB", 5 << 20}};
    for (const auto& [label, bytes] : sizes)
        add(std::string("Differ/identical/") + label, [b = bytes] { return identical(b); });
    add("Differ/identical/20000lines", [] { return identicalLines(20000); });
    for (const auto& [label, bytes] : sizes)
        add(std::string("Differ/scattered_edits/") + label, [b = bytes] { return scatteredEdits(b); });
    add("Differ/repeated_labels/6000lines", [] { return repeatedLabels(6000); });
    add("Differ/repeated_labels/60000lines", [] { return repeatedLabels(60000); });
    add("Differ/repeated_blank_lines/1MB", [] { return repeatedBlankLines(1 << 20); });
    add("Differ/repeated_blank_lines/5MB", [] { return repeatedBlankLines(5 << 20); });
    add("Differ/long_line_rewritten/15000words", [] { return longLineRewritten(15000); });
    for (const auto& [label, bytes] : sizes)
        add(std::string("Differ/reordered_blocks/") + label, [b = bytes] { return reorderedBlocks(b); });
    for (const auto& [label, bytes] : sizes)
        add(std::string("Differ/replaced/") + label, [b = bytes] { return replaced(b); });
    return 0;
}();

} // namespace
