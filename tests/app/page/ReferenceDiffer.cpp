/*
 * Compares two lists of texts by direct search: QNDiff pairs equal runs of lines, then similar
 * lines, and writes the differences into the new list, going down to single words for changed
 * lines. The passes share the vector match, with one entry per new item: a value of at least
 * kLineMin is an old index plus kLineMin, a smaller one means unpaired. Each pass searches only
 * between items already paired, so old indexes rise along the new list, and the writing steps
 * depend on that order. pairItems and markWordChanges run the same range search and gap passes on
 * plain strings.
 */
#include "ReferenceDiffer.h"

#include <algorithm>
#include <cstdlib>

#include "app/page/DiffMatchFilter.h"
#include "app/page/DiffTokens.h"
#include "app/page/PageDiffer.h"

namespace refdiff {
namespace {

enum State { EQUAL = 1, REMOVED = 2, ADDED = 3, CHANGED = 4 };
// One step of the merged old and new lists. For a removed line newIndex is the new line it stood
// before, or the number of new lines when it stood behind them all; for an added line oldIndex is
// just 0.
struct LineInfo { int state; int oldIndex; int newIndex; };
// A common run by its start in the new list (n) and in the old one (o). Its length is not stored,
// as all candidates kept at one time share the length best.
struct Candidate { int n; int o; };

std::vector<std::string> words(const std::string& text, diff::SplitMode mode)
{
    std::vector<std::string> out;
    for (auto w : diff::splitWords(text, mode))
        out.emplace_back(w);
    return out;
}

bool emptyAfterTrimming(const std::string& s)
{
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there,
    // and a line of accented letters would pass for blank. Control characters do count as blank,
    // and so does an empty string.
    for (char c : s)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// Meaningful only for a value of at least kLineMin, so callers test that first.
int oldOf(uint32_t value) { return static_cast<int>(value - kLineMin); }

// The gap passes: walk the items, search every gap between paired items, repeat while a pass
// pairs anything. After a gap the walk goes on behind its closing item on both sides.
void gapPasses(const std::vector<std::string>& nw, const std::vector<std::string>& od, const uint64_t* oldKeys,
               const uint64_t* newKeys, std::vector<uint32_t>& match, int minFits)
{
    const int n = static_cast<int>(nw.size());
    const int m = static_cast<int>(od.size());
    // Ends because each range counted in marked pairs at least one item that was unpaired. Take
    // new a x b and old a y x b with "x b" paired: the first pass searches a in old [0, 2) and
    // pairs it, the second finds nothing and stops.
    for (;;) {
        int marked = 0;
        int newStart = 0, oldStart = 0;
        for (int i = 0; i < n;) {
            if (match[i] >= kLineMin) {
                newStart = i + 1;
                oldStart = oldOf(match[i]) + 1;
                ++i;
                continue;
            }
            int j = i;
            while (j < n && match[j] < kLineMin)
                ++j;
            // The old side of the gap ends at the partner of the closing item, or at the end of
            // the list if no item closes it. This bound is what keeps pairs from crossing.
            const int oldEnd = j < n ? oldOf(match[j]) : m;
            marked += findLargestRange(nw, newStart, j, od, oldStart, oldEnd, oldKeys, newKeys, match, minFits);
            if (j < n)
                oldStart = oldOf(match[j]) + 1;
            newStart = j + 1;
            i = j + 1;
        }
        if (marked == 0)
            break;
    }
}

} // namespace

// Tries every pair of starts and keeps all common runs of the greatest length, then marks the only
// one, or the largest set of runs whose content is not repeated, or else a single run near the
// same offset. Returns the number of runs marked, not of items, and 0 when no run reaches minFits.
// Only entries of match in [nFirst, nLast) are written.
int findLargestRange(const std::vector<std::string>& nw, int nFirst, int nLast, const std::vector<std::string>& od,
                     int oFirst, int oLast, const uint64_t* oldKeys, const uint64_t* newKeys,
                     std::vector<uint32_t>& match, int minFits)
{
    // Keys are used only when both arrays are given; with either one null the strings themselves
    // are compared.
    const bool byKey = oldKeys && newKeys;
    auto equal = [&](int n, int o) { return byKey ? newKeys[n] == oldKeys[o] : nw[n] == od[o]; };
    std::vector<Candidate> candidates;
    int best = 0;
    for (int n = nFirst; n < nLast; ++n) {
        for (int o = oFirst; o < oLast; ++o) {
            int len = 0;
            while (n + len < nLast && o + len < oLast && equal(n + len, o + len))
                ++len;
            // Runs as long as the best are kept as well, since the choice between them comes
            // later. The test for len > 0 keeps empty runs out when minFits is 0 or less.
            if (len >= minFits && len >= best && len > 0) {
                if (len > best) {
                    candidates.clear();
                    best = len;
                }
                candidates.push_back({n, o});
            }
        }
    }
    auto mark = [&](const Candidate& c) {
        for (int k = 0; k < best; ++k)
            match[c.n + k] = static_cast<uint32_t>(c.o + k) + kLineMin;
    };
    if (candidates.empty())
        return 0;
    if (candidates.size() == 1) {
        mark(candidates[0]);
        return 1;
    }
    const Candidate first = candidates[0];
    // Looks at the new side alone, since each candidate's old side equals it. Different keys
    // settle the question cheaply; equal keys may be a coincidence, so the strings are compared
    // too.
    auto sameContent = [&](const Candidate& a, const Candidate& b) {
        for (int k = 0; k < best; ++k) {
            if (byKey && newKeys[a.n + k] != newKeys[b.n + k])
                return false;
            if (nw[a.n + k] != nw[b.n + k])
                return false;
        }
        return true;
    };
    std::vector<bool> removed(candidates.size(), false);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (removed[i])
            continue;
        // Content found in several candidates is ambiguous, so all of its runs are dropped, the
        // first included. With new a b a and old a, the candidates (0,0) and (2,0) both go, and
        // the choice by distance at the end takes (0,0).
        bool repeated = false;
        for (size_t k = i + 1; k < candidates.size(); ++k) {
            if (!removed[k] && sameContent(candidates[i], candidates[k])) {
                removed[k] = true;
                repeated = true;
            }
        }
        if (repeated)
            removed[i] = true;
    }
    // Of the remaining runs, the largest set that neither crosses nor overlaps (run b may
    // follow run a when it starts at or after a's end on both sides); among equally large sets
    // each run's predecessor is the earliest possible, and the set ends at the earliest run
    // that ends a largest one.
    std::vector<Candidate> remaining;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!removed[i])
            remaining.push_back(candidates[i]);
    const int k = static_cast<int>(remaining.size());
    std::vector<int> length(k, 1), previous(k, -1);
    // length[b] is the size of the largest set ending with run b. Looking at earlier runs is
    // enough, as candidates were collected by rising n. With best 2 and runs (0,5), (3,0), (6,3),
    // the first crosses both others, but the third can follow the second, so its length is 2 and
    // two runs are marked.
    for (int b = 0; b < k; ++b) {
        for (int a = 0; a < b; ++a) {
            if (remaining[a].n + best > remaining[b].n || remaining[a].o + best > remaining[b].o)
                continue;
            const int p = previous[b];
            const bool longer = length[a] + 1 > length[b];
            const bool earlier = length[a] + 1 == length[b] && p >= 0 && remaining[a].n < remaining[p].n;
            if (longer || earlier) {
                length[b] = length[a] + 1;
                previous[b] = a;
            }
        }
    }
    int end = -1;
    // Only a strictly greater length replaces the choice, so the earliest end wins a tie. With no
    // runs remaining, end stays -1 and nothing is marked below.
    for (int b = 0; b < k; ++b)
        if (end < 0 || length[b] > length[end])
            end = b;
    int kept = 0;
    for (int b = end; b >= 0; b = previous[b]) {
        mark(remaining[b]);
        ++kept;
    }
    if (kept > 0)
        return kept;
    // Every run's content is repeated: the run whose two positions lie closest to the same
    // offset from the range's start (the first found on a tie), so that a page holding a block
    // twice pairs each copy with its own.
    Candidate closest = first;
    int closestDistance = -1;
    for (const Candidate& c : candidates) {
        // Offsets are relative to the range, so unequal starts do not matter: with nFirst 10 and
        // oFirst 4, run (12,6) has distance 0 and run (12,9) has distance 3.
        const int distance = std::abs((c.n - nFirst) - (c.o - oFirst));
        if (closestDistance < 0 || distance < closestDistance) {
            closest = c;
            closestDistance = distance;
        }
    }
    mark(closest);
    return 1;
}

// Counts words that occur in both lists in the same order, in one greedy walk; the result can be
// lower than the longest common subsequence. p and k are the first words of v and w not yet used.
int commonWords(const std::vector<std::string>& w, const std::vector<std::string>& v)
{
    const int wn = static_cast<int>(w.size());
    const int vn = static_cast<int>(v.size());
    int p = 0, count = 0, k = 0;
    while (k < wn) {
        int l = -1;
        for (int x = p; x < vn; ++x) {
            if (v[x] == w[k]) {
                l = x;
                break;
            }
        }
        if (l < 0) {
            ++k;
            continue;
        }
        // Before w[k] is paired with v[l], the words of v that this would skip are searched for
        // one that also comes later in w.
        int foundM = -1, foundI = -1;
        for (int m = p; m < l && foundM < 0; ++m) {
            for (int i = k + 1; i < wn; ++i) {
                if (v[m] == w[i]) {
                    foundM = m;
                    foundI = i;
                    break;
                }
            }
        }
        ++count;
        // Takes the pair that skips fewer words. For w = a b c and v = b c a, pairing a would skip
        // two words of v, while b skips one of w; b is taken, then c, which gives 2 where a would
        // have given 1.
        if (foundM >= 0 && foundI - k < l - p) {
            p = foundM + 1;
            k = foundI + 1;
        } else {
            p = l + 1;
            ++k;
        }
    }
    return count;
}

int findSimilarLine(const std::string& line, bool needThreeWords, const std::vector<std::string>& oldLines, int from,
                    int to)
{
    const std::vector<std::string> w = words(line, diff::SplitMode::WordsOnly);
    if (needThreeWords && w.size() < 3)
        return -1;
    int best = 0, bestLine = -1, lastCount = 0;
    for (int k = from; k < to; ++k) {
        // An identical line wins at once, whatever was found before it; otherwise the earliest
        // line with the most common words is kept.
        if (oldLines[k] == line)
            return k;
        const std::vector<std::string> v = words(oldLines[k], diff::SplitMode::WordsOnly);
        if (needThreeWords && v.size() < 3)
            continue;
        const int common = commonWords(w, v);
        if (common > best) {
            best = common;
            bestLine = k;
        }
        lastCount = static_cast<int>(v.size());
    }
    if (best == 0)
        return -1;
    const int big = std::max(static_cast<int>(w.size()), lastCount);
    // About three eighths of big must be common. With big 8 the bar is 8 + 1 + 1 = 10, so 4 common
    // words pass with 12 and 3 fail with 9.
    return 3 * best >= big + big / 8 + 1 ? bestLine : -1;
}

// Gives for each new item the index of its old partner, or -1. No keys are passed, so items are
// compared as strings, and no similar items are looked for.
std::vector<int> pairItems(const std::vector<std::string>& nw, const std::vector<std::string>& od, int minFits)
{
    const int n = static_cast<int>(nw.size());
    std::vector<uint32_t> match(n, 0);
    findLargestRange(nw, 0, n, od, 0, static_cast<int>(od.size()), nullptr, nullptr, match, minFits);
    gapPasses(nw, od, nullptr, nullptr, match, minFits);
    std::vector<int> out(n, -1);
    for (int i = 0; i < n; ++i)
        if (match[i] >= kLineMin)
            out[i] = oldOf(match[i]);
    return out;
}

// Rebuilds the new line from its pieces with the differences enclosed in marker words. Pieces a,
// blank, c against a, blank, b, blank, c pair the first two, then c, and give "a (REMOVED)b
// (/REMOVED)c".
std::string markWordChanges(const std::string& newLine, const std::string& oldLine)
{
    const std::vector<std::string> nw = words(newLine, diff::SplitMode::WordsAndSeparators);
    const std::vector<std::string> od = words(oldLine, diff::SplitMode::WordsAndSeparators);
    const int n = static_cast<int>(nw.size());
    const int m = static_cast<int>(od.size());
    std::vector<uint32_t> match(n, 0);
    findLargestRange(nw, 0, n, od, 0, m, nullptr, nullptr, match, 1);
    gapPasses(nw, od, nullptr, nullptr, match, 1);

    std::string out = "";
    auto added = [&](int from, int to) {
        out += "(ADDED)";
        for (int k = from; k < to; ++k)
            out += nw[k];
        out += "(/ADDED)";
    };
    auto removed = [&](int from, int to) {
        out += "(REMOVED)";
        for (int k = from; k < to; ++k)
            out += od[k];
        out += "(/REMOVED)";
    };
    int nextNew = 0, nextOld = 0;
    // Makes the first unpaired word handle its whole gap; the other words of the gap are then
    // passed over, as they have been written already.
    bool afterPaired = true;
    for (int t = 0; t < n; ++t) {
        if (match[t] >= kLineMin) {
            const int o = oldOf(match[t]);
            if (o > nextOld)
                removed(nextOld, o);
            out += nw[t];
            nextOld = o + 1;
            nextNew = t + 1;
            afterPaired = true;
        } else if (afterPaired) {
            afterPaired = false;
            int closing = t;
            while (closing < n && match[closing] < kLineMin)
                ++closing;
            // The gap is written as a whole, added words first and then the old words they stand
            // against. Moving nextOld to oldEnd stops the closing word from writing those old
            // words again.
            const int oldEnd = closing < n ? oldOf(match[closing]) : m;
            if (nextNew < closing)
                added(nextNew, closing);
            if (nextOld < oldEnd)
                removed(nextOld, oldEnd);
            nextNew = closing;
            nextOld = oldEnd;
        }
    }
    if (nextNew < n)
        added(nextNew, n);
    // Old words behind the last pair, or the whole old line when the new one has no words.
    if (nextOld < m)
        removed(nextOld, m);
    return out;
}

namespace {

void replaceAllIn(std::string& text, const std::string& what, std::string_view with)
{
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Goes on behind the inserted text, so that it is not searched again. The text to replace
        // must not be empty, as it would then be found at every position.
        pos += with.size();
    }
}

// Marker words of the word comparison turned into the page marks. The test texts never
// contain the marker words themselves.
std::string toMarks(std::string text)
{
    replaceAllIn(text, "(ADDED)", kDiffAddedStart);
    replaceAllIn(text, "(REMOVED)", kDiffRemovedStart);
    replaceAllIn(text, "(/ADDED)", kDiffMarkEnd);
    replaceAllIn(text, "(/REMOVED)", kDiffMarkEnd);
    return text;
}

// Similar-line pass: runs of unmatched lines between anchors searched in the old lines between
// the anchors' old indexes.
void similarPass(const std::vector<std::string>& nw, const std::vector<std::string>& od,
                 std::vector<uint32_t>& match, bool needThreeWords)
{
    const int n = static_cast<int>(nw.size());
    const int m = static_cast<int>(od.size());
    int oldStart = 0;
    int runStart = 0;
    // Runs one step past the last line, so that unmatched lines at the end are searched too, up to
    // the end of the old list.
    for (int i = 0; i <= n; ++i) {
        if (i < n && match[i] < kLineMin)
            continue;
        // Lines [runStart, i) are unmatched; line i (if any) is the anchor closing them.
        const int oldEnd = i < n ? oldOf(match[i]) : m;
        for (int r = runStart; r < i; ++r) {
            const int hit = findSimilarLine(nw[r], needThreeWords, od, oldStart, oldEnd);
            if (hit >= 0) {
                match[r] = static_cast<uint32_t>(hit) + kLineMin;
                // The next line may only pair behind this hit, which keeps the old indexes rising
                // even though both lines belong to the same run.
                oldStart = hit + 1;
            } else {
                match[r] = 3;
            }
        }
        if (i < n)
            oldStart = oldOf(match[i]) + 1;
        runStart = i + 1;
    }
}

} // namespace

// Returns false when the new texts do not split back into as many lines, or when an expression
// does not compile; newList is unchanged in both cases and the counts are 0. On success newList
// keeps its length and holds the marked lines.
bool QNDiff(const std::string& url, std::vector<std::string>& newList, const std::vector<std::string>& oldList,
            int& changesFound, int& removedFound, const std::vector<std::string>* mustMatch,
            const std::vector<std::string>* mustNotMatch, int minChangedWords, int& changedWords,
            bool showRemovedText, std::string* error)
{
    (void)url;
    changesFound = removedFound = changedWords = 0;
    const std::vector<std::string> od = diff::tokenizeLines(diff::stringListToJoinedText(oldList));
    const std::vector<std::string> nw = diff::tokenizeLines(diff::stringListToJoinedText(newList));
    // The marks are written back by index, so each text of the caller has to be exactly one line
    // here.
    if (nw.size() != newList.size())
        return false;
    // Identical texts: nothing to examine, and no expression is compiled.
    if (nw == od)
        return true;
    diff::DiffMatchFilter filter(mustMatch, mustNotMatch, minChangedWords);
    if (!filter.compile(error))
        return false;

    const int n = static_cast<int>(nw.size());
    const int m = static_cast<int>(od.size());
    std::vector<uint64_t> newKeys(n), oldKeys(m);
    for (int i = 0; i < n; ++i)
        newKeys[i] = diff::lineHash64(nw[i]);
    for (int i = 0; i < m; ++i)
        oldKeys[i] = diff::lineHash64(od[i]);
    std::vector<uint32_t> match(n, 0);
    // A run needs two lines to pair here. A lone equal line between changed ones is left to
    // similarPass, where the search returns it as identical.
    findLargestRange(nw, 0, n, od, 0, m, oldKeys.data(), newKeys.data(), match, 2);
    gapPasses(nw, od, oldKeys.data(), newKeys.data(), match, 2);
    // Unpaired entries get one common value, which has to lie below kLineMin for the passes that
    // follow to see them as open.
    for (uint32_t& v : match)
        if (v < kLineMin)
            v = 3;
    // Lines of three words or more go first. Paired too early, a one-word line would become an
    // anchor and narrow the old lines that a longer line may be searched in.
    similarPass(nw, od, match, true);
    similarPass(nw, od, match, false);

    std::vector<LineInfo> infos;
    int nextOld = 0;
    for (int i = 0; i < n; ++i) {
        if (match[i] < kLineMin) {
            infos.push_back({ADDED, 0, i});
            continue;
        }
        const int o = oldOf(match[i]);
        // Old lines passed over on the way to this partner were removed and come before the new
        // line. With new A C and old A B C, the steps are A equal, B removed, C equal.
        for (int r = nextOld; r < o; ++r)
            infos.push_back({REMOVED, r, i});
        infos.push_back({nw[i] == od[o] ? EQUAL : CHANGED, o, i});
        nextOld = o + 1;
    }
    for (int r = nextOld; r < m; ++r)
        infos.push_back({REMOVED, r, n});

    std::vector<std::string> list = newList;
    // Removed text is collected apart because its step comes before that of line j, whose own mark
    // assigns list[j] and would wipe it out.
    std::vector<std::string> appended(n);
    std::string afterLast;
    int changes = 0, removedCount = 0, wordsSeen = 0;
    int j = 0;
    for (const LineInfo& info : infos) {
        switch (info.state) {
        case EQUAL:
            ++j;
            break;
        case ADDED:
            // The blank test comes first, so blank lines never reach the filter and cannot add to
            // the words it counts.
            if (!emptyAfterTrimming(nw[j]) && filter.includeChangedText(nw[j], &wordsSeen)) {
                ++changes;
                list[j] = showRemovedText ? std::string(kDiffAddedStart) + nw[j] + std::string(kDiffMarkEnd)
                                          : "ADDED:" + nw[j];
            }
            ++j;
            break;
        case CHANGED:
            if (!emptyAfterTrimming(nw[j]) && filter.includeChangedText(nw[j], &wordsSeen)) {
                ++changes;
                list[j] = showRemovedText ? toMarks(markWordChanges(nw[j], od[info.oldIndex])) : "CHANGED:" + nw[j];
            }
            ++j;
            break;
        case REMOVED:
            // Hidden removals are only counted, with neither the blank test nor the filter
            // applied. Shown ones pass both and count as changes, so removedFound stays 0 in that
            // mode.
            if (!showRemovedText) {
                ++removedCount;
            } else if (!emptyAfterTrimming(od[info.oldIndex]) &&
                       filter.includeChangedText(od[info.oldIndex], &wordsSeen)) {
                ++changes;
                const std::string text =
                    std::string(kDiffRemovedStart) + od[info.oldIndex] + std::string(kDiffMarkEnd);
                if (j < n)
                    appended[j] += text;
                else
                    afterLast += text;
            }
            break;
        }
    }
    for (int i = 0; i < n; ++i)
        list[i] += appended[i];
    if (n > 0)
        list[n - 1] += afterLast;
    // The caller's list is replaced only here, after the last step that can fail.
    newList = list;
    changesFound = changes;
    removedFound = removedCount;
    changedWords = wordsSeen;
    return true;
}

} // namespace refdiff
