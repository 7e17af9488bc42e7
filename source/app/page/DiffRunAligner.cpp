#include "app/page/DiffRunAligner.h"

#include <algorithm>
#include <unordered_map>

#include "app/util/DebugLog.h"

namespace diff {
namespace {

// One distinct new-side content among the candidates of a search: how many candidate pairs
// hold it and the first of them in scan order (new index, then old index).
struct Group {
    int firstN;
    int firstO;
    int64_t pairs;
};

// Candidates whose content occurs in exactly one pair are marked, as long as they neither
// cross nor overlap the runs kept before them; when no content is unique, the first candidate
// found is marked alone. Groups come in the order of their first new index.
void selectRuns(const std::vector<Group>& groups, int len, std::vector<DiffRunAligner::Run>& out)
{
    out.clear();
    int nEnd = -1, oEnd = -1;
    for (const Group& g : groups) {
        if (g.pairs != 1)
            continue;
        if (g.firstN >= nEnd && g.firstO >= oEnd) {
            out.push_back({g.firstN, g.firstO, len});
            nEnd = g.firstN + len;
            oEnd = g.firstO + len;
        }
    }
    if (out.empty() && !groups.empty())
        out.push_back({groups.front().firstN, groups.front().firstO, len});
}

} // namespace

int DiffRunAligner::pairRuns(const std::vector<uint32_t>& newIds, const std::vector<uint32_t>& oldIds, int minFits,
                             std::vector<int32_t>& match, DiffWork& work)
{
    m_new = &newIds;
    m_old = &oldIds;
    const int nCount = static_cast<int>(newIds.size());
    const int oCount = static_cast<int>(oldIds.size());
    std::vector<Gap> queue;
    // The gaps left between the pairs given on entry.
    int oStart = 0;
    for (int n = 0; n < nCount;) {
        if (match[n] >= 0) {
            oStart = match[n] + 1;
            ++n;
            continue;
        }
        int j = n;
        while (j < nCount && match[j] < 0)
            ++j;
        const int oEnd = j < nCount ? match[j] : oCount;
        queue.push_back({n, j, oStart, oEnd});
        n = j;
    }
    int marked = 0;
    std::vector<Run> runs;
    while (!queue.empty()) {
        const Gap gap = queue.back();
        queue.pop_back();
        if (gap.nFirst >= gap.nLast || gap.oFirst >= gap.oLast)
            continue;
        if (work.exhausted || work.used > m_limits.workBudget) {
            if (!work.exhausted) {
                work.exhausted = true;
                debugLog(DBG_COMPARE,
                         "PageDiffer::SearchDiffs: work budget of %lld steps spent, aligning the remaining gaps "
                         "by histogram",
                         static_cast<long long>(m_limits.workBudget));
            }
            histogramAlign(gap, match, work);
            continue;
        }
        findLargestRanges(gap, minFits, runs, work);
        if (runs.empty())
            continue;
        marked += static_cast<int>(runs.size());
        int nFrom = gap.nFirst, oFrom = gap.oFirst;
        for (const Run& r : runs) {
            for (int k = 0; k < r.len; ++k)
                match[r.n + k] = r.o + k;
            queue.push_back({nFrom, r.n, oFrom, r.o});
            nFrom = r.n + r.len;
            oFrom = r.o + r.len;
        }
        queue.push_back({nFrom, gap.nLast, oFrom, gap.oLast});
    }
    return marked;
}

void DiffRunAligner::findLargestRanges(const Gap& gap, int minFits, std::vector<Run>& out, DiffWork& work)
{
    const int64_t nLen = gap.nLast - gap.nFirst;
    const int64_t oLen = gap.oLast - gap.oFirst;
    if (nLen * oLen <= m_limits.bruteForceMaxProduct) {
        work.used += nLen * oLen;
        scanDirect(gap, minFits, out);
    } else {
        work.used += 4 * (nLen + oLen);
        scanAutomaton(gap, minFits, out);
    }
}

void DiffRunAligner::scanDirect(const Gap& gap, int minFits, std::vector<Run>& out)
{
    out.clear();
    const std::vector<uint32_t>& nw = *m_new;
    const std::vector<uint32_t>& od = *m_old;
    const int nLen = gap.nLast - gap.nFirst;
    const int oLen = gap.oLast - gap.oFirst;
    // m_lengths[i * (oLen + 1) + j]: run length from new nFirst + i and old oFirst + j.
    const int stride = oLen + 1;
    m_lengths.assign(static_cast<size_t>(nLen + 1) * stride, 0);
    int best = 0;
    for (int i = nLen - 1; i >= 0; --i) {
        for (int j = oLen - 1; j >= 0; --j) {
            if (nw[gap.nFirst + i] == od[gap.oFirst + j]) {
                const int l = m_lengths[(i + 1) * stride + j + 1] + 1;
                m_lengths[i * stride + j] = l;
                best = std::max(best, l);
            }
        }
    }
    if (best < minFits || best == 0)
        return;
    std::vector<Group> groups;
    std::vector<int> groupStart; // new index holding each group's content
    for (int i = 0; i < nLen; ++i) {
        int group = -1;
        for (int j = 0; j < oLen; ++j) {
            if (m_lengths[i * stride + j] != best)
                continue;
            if (group < 0) {
                const int n = gap.nFirst + i;
                for (size_t g = 0; g < groups.size() && group < 0; ++g) {
                    if (std::equal(nw.begin() + n, nw.begin() + n + best, nw.begin() + groupStart[g]))
                        group = static_cast<int>(g);
                }
                if (group < 0) {
                    group = static_cast<int>(groups.size());
                    groups.push_back({n, gap.oFirst + j, 0});
                    groupStart.push_back(n);
                }
            }
            ++groups[group].pairs;
        }
    }
    selectRuns(groups, best, out);
}

int DiffRunAligner::transition(int state, uint32_t symbol) const
{
    const uint64_t key = (uint64_t(uint32_t(state)) << 32) | symbol;
    uint64_t slot = (key * 0x9E3779B97F4A7C15ull) >> 20 & m_slotMask;
    for (;;) {
        const int edge = m_slotEdge[slot];
        if (edge < 0)
            return -1;
        if (m_slotKey[slot] == key)
            return edge;
        slot = (slot + 1) & m_slotMask;
    }
}

void DiffRunAligner::addEdge(int state, uint32_t symbol, int target)
{
    const int edge = static_cast<int>(m_edgeSymbol.size());
    m_edgeSymbol.push_back(symbol);
    m_edgeTarget.push_back(target);
    m_edgeNext.push_back(m_edgeHead[state]);
    m_edgeHead[state] = edge;
    const uint64_t key = (uint64_t(uint32_t(state)) << 32) | symbol;
    uint64_t slot = (key * 0x9E3779B97F4A7C15ull) >> 20 & m_slotMask;
    while (m_slotEdge[slot] >= 0)
        slot = (slot + 1) & m_slotMask;
    m_slotKey[slot] = key;
    m_slotEdge[slot] = edge;
}

void DiffRunAligner::buildAutomaton(const Gap& gap)
{
    const int oLen = gap.oLast - gap.oFirst;
    const size_t maxStates = 2 * static_cast<size_t>(oLen) + 2;
    m_len.assign(1, 0);
    m_link.assign(1, -1);
    m_firstEnd.assign(1, -1);
    m_count.assign(1, 0);
    m_edgeHead.assign(1, -1);
    m_len.reserve(maxStates);
    m_edgeSymbol.clear();
    m_edgeTarget.clear();
    m_edgeNext.clear();
    // A suffix automaton of m items has fewer than 3m edges; keep the table at most half full.
    size_t slots = 64;
    while (slots < 6 * static_cast<size_t>(oLen) + 8)
        slots <<= 1;
    m_slotKey.resize(slots);
    m_slotEdge.assign(slots, -1);
    m_slotMask = slots - 1;
    const std::vector<uint32_t>& od = *m_old;
    int last = 0;
    for (int i = 0; i < oLen; ++i) {
        const uint32_t c = od[gap.oFirst + i];
        const int cur = static_cast<int>(m_len.size());
        m_len.push_back(m_len[last] + 1);
        m_link.push_back(0);
        m_firstEnd.push_back(i);
        m_count.push_back(1);
        m_edgeHead.push_back(-1);
        int p = last;
        int edge = -1;
        while (p >= 0 && (edge = transition(p, c)) < 0) {
            addEdge(p, c, cur);
            p = m_link[p];
        }
        if (p >= 0) {
            const int q = m_edgeTarget[edge];
            if (m_len[p] + 1 == m_len[q]) {
                m_link[cur] = q;
            } else {
                const int clone = static_cast<int>(m_len.size());
                m_len.push_back(m_len[p] + 1);
                m_link.push_back(m_link[q]);
                m_firstEnd.push_back(m_firstEnd[q]);
                m_count.push_back(0);
                m_edgeHead.push_back(-1);
                for (int e = m_edgeHead[q]; e >= 0; e = m_edgeNext[e])
                    addEdge(clone, m_edgeSymbol[e], m_edgeTarget[e]);
                while (p >= 0) {
                    const int pe = transition(p, c);
                    if (pe < 0 || m_edgeTarget[pe] != q)
                        break;
                    m_edgeTarget[pe] = clone;
                    p = m_link[p];
                }
                m_link[q] = clone;
                m_link[cur] = clone;
            }
        }
        last = cur;
    }
    // Occurrence counts: each state's count flows to its suffix link, longest states first.
    const int states = static_cast<int>(m_len.size());
    std::vector<int> byLen(oLen + 2, 0);
    for (int s = 0; s < states; ++s)
        ++byLen[m_len[s]];
    for (int l = 1; l <= oLen + 1; ++l)
        byLen[l] += byLen[l - 1];
    m_order.assign(states, 0);
    for (int s = states - 1; s >= 0; --s)
        m_order[--byLen[m_len[s]]] = s;
    for (int k = states - 1; k > 0; --k) {
        const int s = m_order[k];
        if (m_link[s] >= 0)
            m_count[m_link[s]] += m_count[s];
    }
}

void DiffRunAligner::scanAutomaton(const Gap& gap, int minFits, std::vector<Run>& out)
{
    out.clear();
    buildAutomaton(gap);
    const std::vector<uint32_t>& nw = *m_new;
    const int nLen = gap.nLast - gap.nFirst;
    m_lengths.assign(nLen, 0);
    m_states.assign(nLen, 0);
    int v = 0, l = 0, best = 0;
    for (int e = 0; e < nLen; ++e) {
        const uint32_t c = nw[gap.nFirst + e];
        int edge;
        while (v > 0 && (edge = transition(v, c)) < 0) {
            v = m_link[v];
            l = m_len[v];
        }
        edge = transition(v, c);
        if (edge >= 0) {
            v = m_edgeTarget[edge];
            ++l;
        } else {
            v = 0;
            l = 0;
        }
        m_lengths[e] = l;
        m_states[e] = v;
        best = std::max(best, l);
    }
    if (best < minFits || best == 0)
        return;
    // Every candidate pair ends a longest match; its content is the state's string of that
    // length, so the state tells the content and its old occurrences.
    m_newCount.assign(m_len.size(), -1);
    std::vector<Group> groups;
    for (int e = 0; e < nLen; ++e) {
        if (m_lengths[e] != best)
            continue;
        const int s = m_states[e];
        if (m_newCount[s] < 0) {
            m_newCount[s] = static_cast<int>(groups.size());
            groups.push_back({gap.nFirst + e - best + 1, gap.oFirst + m_firstEnd[s] - best + 1, 0});
        }
        groups[m_newCount[s]].pairs += m_count[s];
    }
    selectRuns(groups, best, out);
}

void DiffRunAligner::histogramAlign(const Gap& start, std::vector<int32_t>& match, DiffWork& work)
{
    ++work.fallbackGaps;
    const std::vector<uint32_t>& nw = *m_new;
    const std::vector<uint32_t>& od = *m_old;
    std::vector<Gap> stack{start};
    std::unordered_map<uint32_t, std::pair<int, int>> seen; // id -> (count in old, first old index)
    while (!stack.empty()) {
        Gap g = stack.back();
        stack.pop_back();
        while (g.nFirst < g.nLast && g.oFirst < g.oLast && nw[g.nFirst] == od[g.oFirst])
            match[g.nFirst++] = g.oFirst++;
        while (g.nFirst < g.nLast && g.oFirst < g.oLast && nw[g.nLast - 1] == od[g.oLast - 1])
            match[--g.nLast] = --g.oLast;
        if (g.nFirst >= g.nLast || g.oFirst >= g.oLast)
            continue;
        work.fallbackUsed += (g.nLast - g.nFirst) + (g.oLast - g.oFirst);
        if (work.fallbackUsed > m_limits.fallbackBudget)
            continue; // out of every budget: the rest stays unpaired
        seen.clear();
        for (int o = g.oFirst; o < g.oLast; ++o) {
            auto [it, added] = seen.try_emplace(od[o], 0, o);
            ++it->second.first;
        }
        int bestN = -1, bestO = -1, bestCount = 0;
        for (int n = g.nFirst; n < g.nLast; ++n) {
            auto it = seen.find(nw[n]);
            if (it != seen.end() && (bestN < 0 || it->second.first < bestCount)) {
                bestN = n;
                bestO = it->second.second;
                bestCount = it->second.first;
            }
        }
        if (bestN < 0)
            continue;
        int n0 = bestN, o0 = bestO, n1 = bestN + 1, o1 = bestO + 1;
        while (n0 > g.nFirst && o0 > g.oFirst && nw[n0 - 1] == od[o0 - 1]) {
            --n0;
            --o0;
        }
        while (n1 < g.nLast && o1 < g.oLast && nw[n1] == od[o1]) {
            ++n1;
            ++o1;
        }
        for (int k = 0; k < n1 - n0; ++k)
            match[n0 + k] = o0 + k;
        stack.push_back({g.nFirst, n0, g.oFirst, o0});
        stack.push_back({n1, g.nLast, o1, g.oLast});
    }
}

} // namespace diff
