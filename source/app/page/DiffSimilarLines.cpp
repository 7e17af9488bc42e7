#include "app/page/DiffSimilarLines.h"

#include <algorithm>

#include "app/page/DiffTokens.h"
#include "app/util/DebugLog.h"

namespace diff {
namespace {
constexpr uint32_t kNoWord = 0xFFFFFFFFu;
}

DiffSimilarLines::DiffSimilarLines(const std::vector<std::string_view>& oldLines,
                                   const std::vector<uint32_t>& oldLineIds, uint32_t lineIdCount,
                                   const DiffLimits& limits, DiffWork& work)
    : m_oldLines(oldLines), m_oldLineIds(oldLineIds), m_lineIdCount(lineIdCount), m_limits(limits), m_work(work)
{
}

void DiffSimilarLines::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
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
    m_wordStart.assign(count + 1, 0);
    m_words.clear();
    m_prevThree.assign(count, -1);
    for (int k = 0; k < count; ++k) {
        for (std::string_view word : splitWords(m_oldLines[k], SplitMode::WordsOnly)) {
            auto [it, added] = m_dictionary.try_emplace(word, static_cast<uint32_t>(m_dictionary.size()));
            m_words.push_back(it->second);
        }
        m_wordStart[k + 1] = static_cast<int>(m_words.size());
        const bool three = m_wordStart[k + 1] - m_wordStart[k] >= 3;
        m_prevThree[k] = three ? k : (k > 0 ? m_prevThree[k - 1] : -1);
    }
    const size_t words = m_dictionary.size();
    // Postings: each line once per word it holds, lines in increasing order.
    m_postStart.assign(words + 1, 0);
    std::vector<int> lastLine(words, -1);
    for (int k = 0; k < count; ++k) {
        for (int p = m_wordStart[k]; p < m_wordStart[k + 1]; ++p) {
            if (lastLine[m_words[p]] != k) {
                lastLine[m_words[p]] = k;
                ++m_postStart[m_words[p] + 1];
            }
        }
    }
    for (size_t i = 0; i < words; ++i)
        m_postStart[i + 1] += m_postStart[i];
    m_post.resize(m_postStart[words]);
    std::vector<int> fill(m_postStart.begin(), m_postStart.end() - 1);
    std::fill(lastLine.begin(), lastLine.end(), -1);
    for (int k = 0; k < count; ++k) {
        for (int p = m_wordStart[k]; p < m_wordStart[k + 1]; ++p) {
            if (lastLine[m_words[p]] != k) {
                lastLine[m_words[p]] = k;
                m_post[fill[m_words[p]]++] = k;
            }
        }
    }
    m_qStamp.assign(words, 0);
    m_vStamp.assign(words, 0);
    m_qHead.assign(words, -1);
    m_qCursor.assign(words, -1);
    m_vHead.assign(words, -1);
    m_vCursor.assign(words, -1);
    m_multiplicity.assign(words, 0);
    m_lineStamp.assign(count, 0);
    m_work.used += static_cast<int64_t>(m_words.size()) + count;
}

void DiffSimilarLines::loadQuery(std::string_view line)
{
    ++m_queryStamp;
    m_query.clear();
    m_distinct.clear();
    for (std::string_view word : splitWords(line, SplitMode::WordsOnly)) {
        auto it = m_dictionary.find(word);
        m_query.push_back(it == m_dictionary.end() ? kNoWord : it->second);
    }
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

int DiffSimilarLines::find(std::string_view line, uint32_t lineId, bool needThreeWords, int from, int to)
{
    if (from >= to)
        return -1;
    prepare();
    loadQuery(line);
    const int wLen = static_cast<int>(m_query.size());
    if (needThreeWords && wLen < 3)
        return -1;
    if (lineId < m_lineIdCount) {
        const auto first = m_sameLine.begin() + m_sameLineStart[lineId];
        const auto last = m_sameLine.begin() + m_sameLineStart[lineId + 1];
        for (auto it = std::lower_bound(first, last, from); it != last && *it < to; ++it) {
            if (m_oldLines[*it] == line)
                return *it;
        }
    }
    // The threshold uses the word count of the last line the scan would examine.
    const int lastExamined = needThreeWords ? m_prevThree[to - 1] : to - 1;
    if (lastExamined < from)
        return -1;
    const int lastCount = m_wordStart[lastExamined + 1] - m_wordStart[lastExamined];
    const int big = std::max(wLen, lastCount);
    const int needed = big + big / 8 + 1;   // 3 x common must reach this
    const int threshold = (needed + 2) / 3; // the smallest common count that does
    if (threshold > wLen)
        return -1;
    if (m_work.used > m_limits.workBudget) {
        if (!m_work.exhausted) {
            m_work.exhausted = true;
            debugLog(DBG_COMPARE,
                     "PageDiffer::SearchDiffs: work budget of %lld steps spent, similar lines are no longer paired",
                     static_cast<long long>(m_limits.workBudget));
        }
        return -1;
    }
    // A line reaching the threshold shares at least one of the query's wLen - threshold + 1
    // rarest word occurrences; words no old line holds are the rarest of all.
    int room = wLen - threshold + 1;
    for (uint32_t id : m_query)
        room -= id == kNoWord ? 1 : 0;
    std::sort(m_distinct.begin(), m_distinct.end(), [this](uint32_t a, uint32_t b) {
        const int la = m_postStart[a + 1] - m_postStart[a];
        const int lb = m_postStart[b + 1] - m_postStart[b];
        return la != lb ? la < lb : a < b;
    });
    ++m_candidateStamp; // also marks candidate lines of this query
    const uint32_t lineMark = m_candidateStamp;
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
            if (needThreeWords && m_wordStart[k + 1] - m_wordStart[k] < 3)
                continue;
            m_candidates.push_back(k);
        }
        m_work.used += (it - begin) + 1;
    }
    std::sort(m_candidates.begin(), m_candidates.end());
    int best = 0, bestLine = -1;
    for (int k : m_candidates) {
        const int vLen = m_wordStart[k + 1] - m_wordStart[k];
        if (std::min(wLen, vLen) <= best)
            continue;
        const int common = commonWords(m_words.data() + m_wordStart[k], vLen, ++m_candidateStamp);
        m_work.used += wLen + vLen;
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
