#include "app/page/DiffSimilarLines.h"

#include <algorithm>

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
} // namespace

DiffSimilarLines::DiffSimilarLines(const std::vector<std::string_view>& oldLines,
                                   const std::vector<uint32_t>& oldLineIds, uint32_t lineIdCount,
                                   const DiffLimits& limits, DiffWork& work)
    : m_oldLines(oldLines), m_oldLineIds(oldLineIds), m_lineIdCount(lineIdCount), m_limits(limits), m_work(work),
      m_lineWordStart(oldLines.size(), 0), m_lineWordCount(oldLines.size(), -1)
{
}

void DiffSimilarLines::splitLine(int k)
{
    if (m_lineWordCount[k] >= 0)
        return;
    m_lineWordStart[k] = static_cast<int>(m_words.size());
    forEachWord(m_oldLines[k], [this](std::string_view word) { m_words.push_back(m_dictionary.add(word)); });
    m_lineWordCount[k] = static_cast<int>(m_words.size()) - m_lineWordStart[k];
    m_work.used += m_lineWordCount[k] + 1;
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
    }
    m_lineStamp.assign(count, 0);
    m_work.used += static_cast<int64_t>(m_words.size()) + count;
}

void DiffSimilarLines::loadQuery(std::string_view line)
{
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
    m_query.clear();
    m_distinct.clear();
    forEachWord(line, [this](std::string_view word) { m_query.push_back(m_dictionary.find(word)); });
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

int DiffSimilarLines::findSimilarLine(std::string_view line, uint32_t lineId, bool needThreeWords, int from, int to)
{
    if (from >= to)
        return -1;
    const bool direct = to - from <= m_limits.similarScanMaxLines;
    // Every old line the search may compare is split before the query is read, so that each
    // query word an old line of the range holds is known to the dictionary.
    if (direct) {
        for (int k = from; k < to; ++k)
            splitLine(k);
    } else if (!m_indexed) {
        buildIndex();
    }
    loadQuery(line);
    const int wLen = static_cast<int>(m_query.size());
    if (needThreeWords && wLen < 3)
        return -1;
    if (m_work.used >= m_limits.workBudget) {
        if (!m_work.exhausted) {
            m_work.exhausted = true;
            debugLog(DBG_COMPARE,
                     "PageDiffer::SearchDiffs: work budget of %lld steps spent, similar lines are no longer paired",
                     static_cast<long long>(m_limits.workBudget));
        }
        for (int k = from; k < to && direct; ++k)
            if (m_oldLines[k] == line)
                return k;
        return -1;
    }
    if (!direct) {
        if (lineId < m_lineIdCount) {
            const auto first = m_sameLine.begin() + m_sameLineStart[lineId];
            const auto last = m_sameLine.begin() + m_sameLineStart[lineId + 1];
            for (auto it = std::lower_bound(first, last, from); it != last && *it < to; ++it) {
                if (m_oldLines[*it] == line)
                    return *it;
            }
        }
        return findInIndex(wLen, needThreeWords, from, to);
    }
    int best = 0, bestLine = -1, lastCount = 0;
    for (int k = from; k < to; ++k) {
        if (m_oldLines[k] == line)
            return k;
        const int vLen = wordCount(k);
        if (needThreeWords && vLen < 3)
            continue;
        lastCount = vLen;
        if (std::min(wLen, vLen) <= best)
            continue;
        m_work.used += wLen + vLen;
        if (sharedWords(lineWords(k), vLen, ++m_candidateStamp) <= best)
            continue;
        const int common = commonWords(lineWords(k), vLen, ++m_candidateStamp);
        if (common > best) {
            best = common;
            bestLine = k;
        }
    }
    if (best == 0)
        return -1;
    return 3 * best >= similarityNeed(wLen, lastCount) ? bestLine : -1;
}

int DiffSimilarLines::findInIndex(int wLen, bool needThreeWords, int from, int to)
{
    // The threshold uses the word count of the last line the scan would examine.
    const int lastExamined = needThreeWords ? m_prevThree[to - 1] : to - 1;
    if (lastExamined < from)
        return -1;
    const int needed = similarityNeed(wLen, wordCount(lastExamined)); // 3 x common must reach this
    const int threshold = (needed + 2) / 3; // the smallest common count that does
    if (threshold > wLen)
        return -1;
    // A line reaching the threshold shares at least one of the query's wLen - threshold + 1
    // rarest word occurrences; words no old line holds are the rarest of all.
    int room = wLen - threshold + 1;
    for (uint32_t id : m_query)
        room -= id == kNoWord ? 1 : 0;
    std::sort(m_distinct.begin(), m_distinct.end(),
              [this](uint32_t a, uint32_t b) { return m_rarity[a] < m_rarity[b]; });
    const uint32_t lineMark = ++m_candidateStamp;
    m_candidates.clear();
    for (size_t d = 0; d < m_distinct.size() && room > 0; ++d) {
        const uint32_t id = m_distinct[d];
        room -= m_multiplicity[id];
        const auto first = m_post.begin() + m_postStart[id];
        const auto last = m_post.begin() + m_postStart[id + 1];
        auto it = std::lower_bound(first, last, from);
        const auto begin = it;
        for (; it != last && *it < to; ++it) {
            const int k = *it;
            if (m_lineStamp[k] == lineMark)
                continue;
            m_lineStamp[k] = lineMark;
            if (needThreeWords && wordCount(k) < 3)
                continue;
            m_candidates.push_back(k);
        }
        m_work.used += (it - begin) + 1;
    }
    // In line order. When the candidates are dense in the range, reading their marks back in
    // order is cheaper than sorting them.
    if (static_cast<size_t>(to - from) <= 8 * m_candidates.size()) {
        m_candidates.clear();
        for (int k = from; k < to; ++k) {
            if (m_lineStamp[k] == lineMark && (!needThreeWords || wordCount(k) >= 3))
                m_candidates.push_back(k);
        }
    } else {
        std::sort(m_candidates.begin(), m_candidates.end());
    }
    int best = 0, bestLine = -1;
    for (int k : m_candidates) {
        const int vLen = wordCount(k);
        if (std::min(wLen, vLen) <= best)
            continue;
        m_work.used += wLen + vLen;
        // The walk pairs words in order, so it never finds more than the words both lines
        // hold; a line that cannot pass the best so far is counted but not walked.
        if (sharedWords(lineWords(k), vLen, ++m_candidateStamp) <= best)
            continue;
        const int common = commonWords(lineWords(k), vLen, ++m_candidateStamp);
        if (common > best) {
            best = common;
            bestLine = k;
            if (best == wLen)
                break;
        }
    }
    if (best == 0)
        return -1;
    return 3 * best >= needed ? bestLine : -1;
}

} // namespace diff
