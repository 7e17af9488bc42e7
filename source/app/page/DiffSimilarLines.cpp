#include "app/page/DiffSimilarLines.h"

#include <algorithm>
#include <bit>

#include "app/page/DiffTokens.h"
#include "app/util/DebugLog.h"

namespace diff {
namespace {
constexpr uint32_t kNoWord = DiffWordTable::kNone;

// A line is similar when three times the words it shares with the query reach this, where
// `lastCount` is the word count of the last old line the search examines.
int similarityNeed(int wLen, int lastCount)
{
    const int big = std::max(wLen, lastCount);
    return big + big / 8 + 1;
}
// Room for the words of all the lines at once (a line of L bytes holds at most L / 2 + 2), so
// that a word list is never copied while it grows; the pages it never reaches are never touched.
size_t wordRoom(const std::vector<std::string_view>& lines)
{
    size_t bytes = 0;
    for (const std::string_view line : lines)
        bytes += line.size();
    return bytes / 2 + 2 * lines.size();
}
} // namespace

DiffSimilarLines::DiffSimilarLines(const std::vector<std::string_view>& oldLines,
                                   const std::vector<uint32_t>& oldLineIds,
                                   const std::vector<std::string_view>& newLines,
                                   const std::vector<uint32_t>& newLineIds, uint32_t lineIdCount,
                                   const DiffLimits& limits, DiffWork& work)
    : m_oldLines(oldLines), m_oldLineIds(oldLineIds), m_newLines(newLines), m_newLineIds(newLineIds),
      m_lineIdCount(lineIdCount), m_limits(limits), m_work(work), m_lines(oldLines.size()),
      m_newWordStart(newLines.size(), -1),
      m_newWordCount(newLines.size(), -1), m_newTwin(newLines.size(), -1), m_searched(newLines.size())
{
}

void DiffSimilarLines::splitLine(int k)
{
    OldLine& line = m_lines[k];
    if (line.wordCount >= 0)
        return;
    if (m_words.capacity() == 0)
        m_words.reserve(wordRoom(m_oldLines));
    line.wordStart = static_cast<int>(m_words.size());
    m_dictionary.addWords(m_oldLines[k], m_words);
    line.wordCount = static_cast<int>(m_words.size()) - line.wordStart;
    m_work.used += line.wordCount + 1;
}

void DiffSimilarLines::buildIndex()
{
    m_indexed = true;
    const int count = static_cast<int>(m_oldLines.size());
    m_sameLineStart.assign(m_lineIdCount + 1, 0);
    for (uint32_t id : m_oldLineIds)
        ++m_sameLineStart[id + 1];
    for (uint32_t i = 0; i < m_lineIdCount; ++i)
        m_sameLineStart[i + 1] += m_sameLineStart[i];
    m_sameLine.resize(count);
    {
        std::vector<int> fill(m_sameLineStart.begin(), m_sameLineStart.end() - 1);
        for (int k = 0; k < count; ++k)
            m_sameLine[fill[m_oldLineIds[k]]++] = k;
    }
    m_prevThree.assign(count, -1);
    for (int k = 0; k < count; ++k) {
        splitLine(k);
        m_prevThree[k] = wordCount(k) >= 3 ? k : (k > 0 ? m_prevThree[k - 1] : -1);
    }
    const size_t words = m_dictionary.size();
    // Postings: each line once per word it holds, lines in increasing order.
    m_postStart.assign(words + 1, 0);
    std::vector<int> lastLine(words, -1);
    for (int k = 0; k < count; ++k) {
        for (const uint32_t* w = lineWords(k), *end = w + wordCount(k); w != end; ++w) {
            if (lastLine[*w] != k) {
                lastLine[*w] = k;
                ++m_postStart[*w + 1];
            }
        }
    }
    for (size_t i = 0; i < words; ++i)
        m_postStart[i + 1] += m_postStart[i];
    m_post.resize(m_postStart[words]);
    std::vector<int> fill(m_postStart.begin(), m_postStart.end() - 1);
    std::fill(lastLine.begin(), lastLine.end(), -1);
    for (int k = 0; k < count; ++k) {
        for (const uint32_t* w = lineWords(k), *end = w + wordCount(k); w != end; ++w) {
            if (lastLine[*w] != k) {
                lastLine[*w] = k;
                m_post[fill[*w]++] = k;
            }
        }
    }
    // Each word's place among all words by how many lines hold it (then by id), so that a
    // query's words are put in that order by one look-up each.
    {
        std::vector<uint32_t> order(words);
        for (uint32_t i = 0; i < words; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
            const int la = m_postStart[a + 1] - m_postStart[a];
            const int lb = m_postStart[b + 1] - m_postStart[b];
            return la != lb ? la < lb : a < b;
        });
        m_rarity.resize(words);
        for (uint32_t i = 0; i < words; ++i)
            m_rarity[order[i]] = i;
        // The most frequent words get one bit each in a per-line signature, which tells
        // exactly whether a line holds them without reading its words.
        m_wordBit.assign(words, -1);
        const size_t bits = std::min<size_t>(words, 64);
        for (size_t b = 0; b < bits; ++b)
            m_wordBit[order[words - 1 - b]] = static_cast<int8_t>(b);
    }
    for (int k = 0; k < count; ++k) {
        uint64_t signature = 0;
        for (const uint32_t* w = lineWords(k), *end = w + wordCount(k); w != end; ++w)
            if (m_wordBit[*w] >= 0)
                signature |= uint64_t{1} << m_wordBit[*w];
        m_lines[k].signature = signature;
    }
    m_postCursor.assign(m_postStart.begin(), m_postStart.end() - 1);
    m_postCursorFrom.assign(words, 0);
    m_work.used += static_cast<int64_t>(m_words.size()) + count;
}

// The word count of new line n, without splitting it: most searches end on the count alone.
int DiffSimilarLines::newWordCount(int n)
{
    if (m_newWordCount[n] < 0) {
        lookForTwin(n);
        m_newWordCount[n] = m_newTwin[n] >= 0 ? wordCount(m_newTwin[n]) : countWordTokens(m_newLines[n]);
    }
    return m_newWordCount[n];
}

void DiffSimilarLines::loadQuery(int n)
{
    if (m_newWordStart[n] < 0 && m_newTwin[n] < 0) {
        lookForTwin(n);
        if (m_newTwin[n] < 0) {
            if (m_newWords.capacity() == 0)
                m_newWords.reserve(wordRoom(m_newLines));
            m_newWordStart[n] = static_cast<int>(m_newWords.size());
            m_dictionary.addWords(m_newLines[n], m_newWords);
        }
    }
    const size_t words = m_dictionary.size();
    if (m_qStamp.size() < words) {
        const size_t size = std::max(words, 2 * m_qStamp.size());
        m_qStamp.resize(size, 0);
        m_vStamp.resize(size, 0);
        m_qHead.resize(size, -1);
        m_qCursor.resize(size, -1);
        m_vHead.resize(size, -1);
        m_vCursor.resize(size, -1);
        m_multiplicity.resize(size, 0);
    }
    ++m_queryStamp;
    const uint32_t* first = m_newTwin[n] >= 0 ? lineWords(m_newTwin[n]) : m_newWords.data() + m_newWordStart[n];
    m_query.assign(first, first + m_newWordCount[n]);
    // Once the index is built, a word no old line holds is marked as such: the index search
    // counts those words apart. No old line holds it, so the other searches never pair it.
    if (m_indexed) {
        for (uint32_t& id : m_query)
            if (!hasPostings(id))
                id = kNoWord;
    }
    m_distinct.clear();
    m_queryNext.assign(m_query.size(), -1);
    for (int pos = static_cast<int>(m_query.size()) - 1; pos >= 0; --pos) {
        const uint32_t id = m_query[pos];
        if (id == kNoWord)
            continue;
        if (m_qStamp[id] != m_queryStamp) {
            m_qStamp[id] = m_queryStamp;
            m_qHead[id] = -1;
            m_multiplicity[id] = 0;
            m_distinct.push_back(id);
        }
        m_queryNext[pos] = m_qHead[id];
        m_qHead[id] = pos;
        ++m_multiplicity[id];
    }
}

// How many words the query and the old line hold in common, each counted as often as it is in
// both: a bound on commonWords, found in one pass over the old line.
int DiffSimilarLines::sharedWords(const uint32_t* v, int vLen, uint32_t stamp)
{
    int shared = 0;
    for (int pos = 0; pos < vLen; ++pos) {
        const uint32_t id = v[pos];
        if (m_qStamp[id] != m_queryStamp)
            continue;
        if (m_vStamp[id] != stamp) {
            m_vStamp[id] = stamp;
            m_vHead[id] = 0;
        }
        if (m_vHead[id]++ < m_multiplicity[id])
            ++shared;
    }
    return shared;
}

// The walk of the filters: each query word pairs with its next occurrence in the old words,
// unless an old word skipped on the way pairs with a later query word at a smaller cost. The
// positions only move forward, so every lookup follows a per-word cursor.
int DiffSimilarLines::commonWords(const uint32_t* v, int vLen, uint32_t stamp)
{
    if (static_cast<int>(m_vNext.size()) < vLen)
        m_vNext.resize(vLen);
    for (int pos = vLen - 1; pos >= 0; --pos) {
        const uint32_t id = v[pos];
        if (m_vStamp[id] != stamp) {
            m_vStamp[id] = stamp;
            m_vHead[id] = -1;
        }
        m_vNext[pos] = m_vHead[id];
        m_vHead[id] = pos;
    }
    for (int pos = 0; pos < vLen; ++pos)
        m_vCursor[v[pos]] = m_vHead[v[pos]];
    for (uint32_t id : m_distinct)
        m_qCursor[id] = m_qHead[id];

    const int wLen = static_cast<int>(m_query.size());
    int p = 0, count = 0, k = 0;
    while (k < wLen) {
        const uint32_t id = m_query[k];
        int l = -1;
        if (id != kNoWord && m_vStamp[id] == stamp) {
            int cur = m_vCursor[id];
            while (cur >= 0 && cur < p)
                cur = m_vNext[cur];
            m_vCursor[id] = cur;
            l = cur;
        }
        if (l < 0) {
            ++k;
            continue;
        }
        int foundM = -1, foundI = -1;
        for (int m = p; m < l; ++m) {
            const uint32_t vid = v[m];
            if (m_qStamp[vid] != m_queryStamp)
                continue;
            int cur = m_qCursor[vid];
            while (cur >= 0 && cur <= k)
                cur = m_queryNext[cur];
            m_qCursor[vid] = cur;
            if (cur >= 0) {
                foundM = m;
                foundI = cur;
                break;
            }
        }
        ++count;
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

// An old line anywhere with the bytes of new line n, or -1 (once the index is built): a line
// moved from elsewhere reads its words there instead of being split again.
int DiffSimilarLines::anyIdenticalLine(int n) const
{
    const uint32_t lineId = m_newLineIds[n];
    if (lineId >= m_lineIdCount)
        return -1;
    for (int i = m_sameLineStart[lineId]; i < m_sameLineStart[lineId + 1]; ++i)
        if (m_oldLines[m_sameLine[i]] == m_newLines[n])
            return m_sameLine[i];
    return -1;
}

void DiffSimilarLines::lookForTwin(int n)
{
    if (m_indexed && m_newTwin[n] < 0)
        m_newTwin[n] = anyIdenticalLine(n);
}

int DiffSimilarLines::identicalLine(int n, bool direct, int from, int to) const
{
    const std::string_view line = m_newLines[n];
    const uint32_t lineId = m_newLineIds[n];
    if (direct) {
        for (int k = from; k < to; ++k)
            if (m_oldLineIds[k] == lineId && m_oldLines[k] == line)
                return k;
        return -1;
    }
    if (lineId >= m_lineIdCount)
        return -1;
    const auto first = m_sameLine.begin() + m_sameLineStart[lineId];
    const auto last = m_sameLine.begin() + m_sameLineStart[lineId + 1];
    for (auto it = std::lower_bound(first, last, from); it != last && *it < to; ++it)
        if (m_oldLines[*it] == line)
            return *it;
    return -1;
}

// The last line of the range a scan would examine, or -1 when it examines none: its word count
// goes into the threshold.
int DiffSimilarLines::lastExaminedLine(bool needThreeWords, bool direct, int from, int to) const
{
    if (!needThreeWords)
        return to - 1;
    if (!direct) {
        const int k = m_prevThree[to - 1];
        return k >= from ? k : -1;
    }
    for (int k = to - 1; k >= from; --k)
        if (wordCount(k) >= 3)
            return k;
    return -1;
}

int DiffSimilarLines::findSimilarLine(int n, bool needThreeWords, int from, int to)
{
    if (from >= to)
        return -1;
    const bool direct = to - from <= m_limits.similarScanMaxLines;
    if (direct) {
        for (int k = from; k < to; ++k)
            splitLine(k);
    } else if (!m_indexed) {
        buildIndex();
    }
    const int wLen = newWordCount(n);
    if (needThreeWords && wLen < 3)
        return -1;
    if (m_work.used >= m_limits.workBudget) {
        if (!m_work.exhausted) {
            m_work.exhausted = true;
            debugLog(DBG_COMPARE,
                     "PageDiffer::SearchDiffs: work budget of %lld steps spent, similar lines are no longer paired",
                     static_cast<long long>(m_limits.workBudget));
        }
        return direct ? identicalLine(n, true, from, to) : -1;
    }
    // A line is taken when 3 x its common words reach `needed`, where the count of the last line
    // examined goes into `needed`: a line sharing fewer than `threshold` words can never be the
    // answer, however the others compare.
    const int lastExamined = lastExaminedLine(needThreeWords, direct, from, to);
    const int threshold = lastExamined < 0 ? 0 : (similarityNeed(wLen, wordCount(lastExamined)) + 2) / 3;
    // The three-word search found nothing over this very range with the same threshold: when
    // that is three or more, the lines of fewer words it left out cannot reach it either.
    Searched& searched = m_searched[n];
    if (!needThreeWords && searched.from == from && searched.to == to && searched.threshold == threshold &&
        threshold >= 3)
        return -1;
    const int same = identicalLine(n, direct, from, to);
    if (same >= 0)
        return same;
    if (lastExamined < 0)
        return -1;
    int hit = -1;
    if (threshold <= wLen) {
        loadQuery(n);
        hit = direct ? scanRange(wLen, threshold, needThreeWords, from, to)
                     : findInIndex(wLen, threshold, needThreeWords, from, to);
    }
    if (needThreeWords && hit < 0)
        searched = {from, to, threshold};
    return hit;
}

bool DiffSimilarLines::takeIfBetter(int k, int wLen, int& best, int& bestLine)
{
    const int vLen = wordCount(k);
    if (std::min(wLen, vLen) <= best)
        return false;
    m_work.used += wLen + vLen;
    if (sharedWords(lineWords(k), vLen, ++m_candidateStamp) <= best)
        return false;
    const int common = commonWords(lineWords(k), vLen, ++m_candidateStamp);
    if (common <= best)
        return false;
    best = common;
    bestLine = k;
    return best == wLen;
}

// The earliest line of [from, to) with the most common words, when that is at least
// `threshold`; else -1.
int DiffSimilarLines::scanRange(int wLen, int threshold, bool needThreeWords, int from, int to)
{
    int best = threshold - 1, bestLine = -1;
    for (int k = from; k < to; ++k) {
        if (needThreeWords && wordCount(k) < 3)
            continue;
        if (takeIfBetter(k, wLen, best, bestLine))
            break;
    }
    return bestLine;
}

// The first posting of `id` at or after line `from`. Searches move forward through the old
// lines, so each word keeps the place of its last search and gallops on from there.
int DiffSimilarLines::seekPosting(uint32_t id, int from)
{
    const int* post = m_post.data();
    const int end = m_postStart[id + 1];
    int pos;
    if (from < m_postCursorFrom[id]) {
        pos = static_cast<int>(std::lower_bound(post + m_postStart[id], post + end, from) - post);
    } else {
        pos = m_postCursor[id];
        if (pos < end && post[pos] < from) {
            // post[low] < from, and post[high] >= from unless high reached the end.
            int low = pos, high = pos + 1, step = 1;
            while (high < end && post[high] < from) {
                low = high;
                step *= 2;
                high = low + step;
            }
            high = std::min(high, end);
            pos = static_cast<int>(std::lower_bound(post + low + 1, post + high, from) - post);
        }
    }
    m_postCursor[id] = pos;
    m_postCursorFrom[id] = from;
    return pos;
}

// The same through the index, over the lines that share one of the query's rarer words.
int DiffSimilarLines::findInIndex(int wLen, int threshold, bool needThreeWords, int from, int to)
{
    // A line reaching the threshold shares at least one of the query's wLen - threshold + 1
    // rarest word occurrences; words no old line holds are the rarest of all.
    int room = wLen - threshold + 1;
    for (uint32_t id : m_query)
        room -= id == kNoWord ? 1 : 0;
    // Rarest first: each word with its rank above it, so the sort compares plain numbers.
    m_byRarity.clear();
    for (const uint32_t id : m_distinct)
        m_byRarity.push_back((uint64_t{m_rarity[id]} << 32) | id);
    std::sort(m_byRarity.begin(), m_byRarity.end());
    for (size_t i = 0; i < m_byRarity.size(); ++i)
        m_distinct[i] = static_cast<uint32_t>(m_byRarity[i]);
    const uint32_t lineMark = ++m_candidateStamp;
    m_candidates.clear();
    size_t d = 0;
    for (; d < m_distinct.size() && room > 0; ++d) {
        const uint32_t id = m_distinct[d];
        const int times = m_multiplicity[id];
        room -= times;
        const int end = m_postStart[id + 1];
        const int begin = seekPosting(id, from);
        int pos = begin;
        for (; pos < end && m_post[pos] < to; ++pos) {
            const int k = m_post[pos];
            OldLine& line = m_lines[k];
            if (line.stamp != lineMark) {
                line.stamp = lineMark;
                line.hits = 0;
                if (std::min(wLen, line.wordCount) >= threshold && (!needThreeWords || line.wordCount >= 3))
                    m_candidates.push_back(k);
            }
            line.hits += times;
        }
        m_work.used += (pos - begin) + 1;
    }
    // The walk pairs words in order, so it never finds more than the words both lines hold,
    // and those never more than the line's hits and what the words left unsearched can add:
    // the frequent ones as the line's signature says, the others all they can. A line whose
    // bound stays below the threshold can never be the answer.
    int restBound = 0;
    uint64_t restBits = 0;
    for (; d < m_distinct.size(); ++d) {
        const uint32_t id = m_distinct[d];
        const int bit = m_wordBit[id];
        if (bit < 0) {
            restBound += m_multiplicity[id];
        } else {
            restBits |= uint64_t{1} << bit;
            m_restTimes[bit] = m_multiplicity[id];
        }
    }
    m_work.used += static_cast<int64_t>(m_candidates.size());
    size_t kept = 0;
    for (const int k : m_candidates) {
        OldLine& line = m_lines[k];
        const uint64_t signature = line.signature;
        int bound = line.hits + restBound;
        for (uint64_t held = signature & restBits; held != 0; held &= held - 1)
            bound += m_restTimes[std::countr_zero(held)];
        if (bound >= threshold) {
            line.hits = bound;
            m_candidates[kept++] = k;
        }
    }
    m_candidates.resize(kept);
    std::sort(m_candidates.begin(), m_candidates.end());
    int best = threshold - 1, bestLine = -1;
    for (const int k : m_candidates) {
        if (m_lines[k].hits <= best)
            continue;
        if (takeIfBetter(k, wLen, best, bestLine))
            break;
    }
    return bestLine;
}

} // namespace diff
