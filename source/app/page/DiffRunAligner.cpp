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

// Of runs of one length sorted by new index, the largest set that neither crosses nor
// overlaps: run j may follow run i when it starts at or after i's end on both sides. Among
// equally large sets the one whose runs come earliest: each run's predecessor is the earliest
// of the best, and the set ends at the earliest run that ends a largest one.
void keepNonCrossing(const std::vector<DiffRunAligner::Run>& runs, int len, std::vector<DiffRunAligner::Run>& out)
{
    const int k = static_cast<int>(runs.size());
    std::vector<int> olds(k);
    for (int i = 0; i < k; ++i)
        olds[i] = runs[i].o;
    std::sort(olds.begin(), olds.end());
    // Fenwick tree over the old starts, holding the best (length, earliest) chain ending there.
    struct Best { int length; int n; int index; };
    auto better = [](const Best& a, const Best& b) { return a.length != b.length ? a.length > b.length : a.n < b.n; };
    std::vector<Best> tree(k + 1, Best{0, 0, -1});
    std::vector<int> length(k), previous(k);
    int inserted = 0;
    for (int j = 0; j < k; ++j) {
        while (inserted < j && runs[inserted].n + len <= runs[j].n) {
            const Best entry{length[inserted], runs[inserted].n, inserted};
            const auto at = std::lower_bound(olds.begin(), olds.end(), runs[inserted].o);
            const int rank = static_cast<int>(at - olds.begin());
            for (int x = rank + 1; x <= k; x += x & -x)
                if (better(entry, tree[x]))
                    tree[x] = entry;
            ++inserted;
        }
        Best found{0, 0, -1};
        const int upto = static_cast<int>(std::upper_bound(olds.begin(), olds.end(), runs[j].o - len) - olds.begin());
        for (int x = upto; x > 0; x -= x & -x)
            if (tree[x].index >= 0 && better(tree[x], found))
                found = tree[x];
        length[j] = found.length + 1;
        previous[j] = found.index;
    }
    int end = -1;
    for (int j = 0; j < k; ++j)
        if (end < 0 || length[j] > length[end])
            end = j;
    out.clear();
    for (int j = end; j >= 0; j = previous[j])
        out.push_back(runs[j]);
    std::reverse(out.begin(), out.end());
}

// How many new starts the nearest-copy choice looks at in one box.
constexpr int kClosestPairScan = 2048;

// How far a pair lies off the diagonal of the range it was found in.
int64_t offDiagonal(int n, int o, int nFirst, int oFirst)
{
    return std::llabs(int64_t(n - nFirst) - int64_t(o - oFirst));
}

// Candidates whose content occurs in exactly one pair are marked, as many as can be without
// crossing; when no content is unique, `closest` (the candidate nearest the diagonal, the first
// found on a tie) is marked alone. Groups come in the order of their first new index.
void selectRuns(const std::vector<Group>& groups, int len, const DiffRunAligner::Run& closest,
                std::vector<DiffRunAligner::Run>& out)
{
    std::vector<DiffRunAligner::Run> unique;
    for (const Group& g : groups)
        if (g.pairs == 1)
            unique.push_back({g.firstN, g.firstO, len});
    if (!unique.empty())
        keepNonCrossing(unique, len, out);
    else if (!groups.empty())
        out.assign(1, closest);
    else
        out.clear();
}

// Of all candidate pairs left in the box (every remaining new start of a group with every
// remaining old start of it), the one nearest the box's diagonal; on a tie the first in scan
// order (new index, then old index). The old starts of a group are sorted, so each new start
// needs only its two nearest old starts.
DiffRunAligner::Run closestPair(const std::vector<int>& alive, const std::vector<std::vector<int>>& newStarts,
                                const std::vector<std::vector<int>>& oldStarts, const std::vector<int>& newAt,
                                const std::vector<int>& oldAt, int boxN, int boxO, int len, DiffWork& work)
{
    DiffRunAligner::Run best{-1, -1, len};
    int64_t bestDistance = -1;
    // A box of many repeated lines reaches this step again and again; looking at every pair each
    // time made such pages quadratic. The first kClosestPairScan new starts in scan order decide
    // (every box of an ordinary page has far fewer; a doubled page finds its diagonal among them).
    int scanned = 0;
    for (int g : alive) {
        if (scanned >= kClosestPairScan)
            break;
        const auto oBegin = oldStarts[g].begin() + oldAt[g];
        const auto oEnd = oldStarts[g].end();
        for (size_t k = size_t(newAt[g]); k < newStarts[g].size() && scanned < kClosestPairScan; ++k, ++scanned) {
            const int n = newStarts[g][k];
            if (bestDistance == 0 && n > best.n) {
                // Nothing beats a pair on the diagonal but an earlier one, and the group's later
                // starts are all later: they count as looked at, so that the choice stays the one
                // the full scan of the first kClosestPairScan starts makes.
                scanned += static_cast<int>(std::min<size_t>(newStarts[g].size() - k, size_t(kClosestPairScan - scanned)));
                break;
            }
            const int target = n - boxN + boxO;
            const auto above = std::lower_bound(oBegin, oEnd, target);
            ++work.used;
            for (auto it : {above == oBegin ? oEnd : above - 1, above}) {
                if (it == oEnd)
                    continue;
                const int64_t distance = offDiagonal(n, *it, boxN, boxO);
                const bool earlier = n < best.n || (n == best.n && *it < best.o);
                if (bestDistance < 0 || distance < bestDistance || (distance == bestDistance && earlier)) {
                    best = {n, *it, len};
                    bestDistance = distance;
                }
            }
        }
    }
    return best;
}

} // namespace

int DiffRunAligner::pairRuns(const std::vector<uint32_t>& newIds, const std::vector<uint32_t>& oldIds, int minFits,
                             std::vector<int32_t>& match, DiffWork& work)
{
    m_new = &newIds;
    m_old = &oldIds;
    uint32_t items = 0;
    for (uint32_t id : newIds)
        items = std::max(items, id + 1);
    for (uint32_t id : oldIds)
        items = std::max(items, id + 1);
    m_itemStamp.assign(items, 0);
    m_itemCount.assign(items, 0);
    m_itemStart.assign(items, 0);
    m_gapStamp = 0;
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
        if (work.exhausted || work.used >= m_limits.workBudget) {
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
        const int64_t nLen = gap.nLast - gap.nFirst;
        const int64_t oLen = gap.oLast - gap.oFirst;
        if (nLen * oLen > m_limits.bruteForceMaxProduct) {
            const int64_t pairLimit = m_limits.pairsPerItem * (nLen + oLen);
            const int64_t pairs = countPairs(gap, pairLimit + 1);
            work.used += nLen + oLen;
            if (pairs > pairLimit || !scanPairs(gap, minFits, runs, work)) {
                work.used += 4 * (nLen + oLen);
                marked += searchAutomaton(gap, minFits, match, queue, work);
                continue;
            }
        } else {
            work.used += nLen * oLen;
            scanDirect(gap, minFits, runs);
        }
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
    Run closest{-1, -1, best};
    int64_t closestDistance = -1;
    for (int i = 0; i < nLen; ++i) {
        int group = -1;
        for (int j = 0; j < oLen; ++j) {
            if (m_lengths[i * stride + j] != best)
                continue;
            const int64_t distance = std::llabs(int64_t(i) - int64_t(j));
            if (closestDistance < 0 || distance < closestDistance) {
                closest = {gap.nFirst + i, gap.oFirst + j, best};
                closestDistance = distance;
            }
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
    selectRuns(groups, best, closest, out);
}

int64_t DiffRunAligner::countPairs(const Gap& gap, int64_t limit)
{
    const std::vector<uint32_t>& nw = *m_new;
    const std::vector<uint32_t>& od = *m_old;
    ++m_gapStamp;
    for (int o = gap.oFirst; o < gap.oLast; ++o) {
        const uint32_t id = od[o];
        if (m_itemStamp[id] != m_gapStamp) {
            m_itemStamp[id] = m_gapStamp;
            m_itemCount[id] = 0;
        }
        ++m_itemCount[id];
    }
    int64_t pairs = 0;
    for (int n = gap.nFirst; n < gap.nLast && pairs < limit; ++n) {
        const uint32_t id = nw[n];
        if (m_itemStamp[id] == m_gapStamp && m_itemCount[id] <= m_limits.rareItemCount)
            pairs += m_itemCount[id];
    }
    return pairs;
}

bool DiffRunAligner::scanPairs(const Gap& gap, int minFits, std::vector<Run>& out, DiffWork& work)
{
    out.clear();
    const std::vector<uint32_t>& nw = *m_new;
    const std::vector<uint32_t>& od = *m_old;
    const int rare = m_limits.rareItemCount;
    auto isRare = [&](uint32_t id) { return m_itemStamp[id] == m_gapStamp && m_itemCount[id] <= rare; };
    // Old positions of each rare item, in increasing order.
    int next = 0;
    for (int o = gap.oFirst; o < gap.oLast; ++o) {
        const uint32_t id = od[o];
        if (m_itemCount[id] > 0 && m_itemCount[id] <= rare) {
            m_itemStart[id] = next;
            next += m_itemCount[id];
            m_itemCount[id] = -m_itemCount[id]; // negative: start assigned, count kept
        }
    }
    m_positions.resize(next);
    for (int o = gap.oFirst; o < gap.oLast; ++o) {
        const uint32_t id = od[o];
        if (m_itemCount[id] < 0)
            m_positions[m_itemStart[id]++] = o;
    }
    for (int o = gap.oFirst; o < gap.oLast; ++o) {
        const uint32_t id = od[o];
        if (m_itemCount[id] < 0) {
            m_itemCount[id] = -m_itemCount[id];
            m_itemStart[id] -= m_itemCount[id];
        }
    }
    // The longest stretches of frequent items bound every run made of them alone.
    int frequentNew = 0, frequentOld = 0;
    for (int n = gap.nFirst, stretch = 0; n < gap.nLast; ++n) {
        stretch = isRare(nw[n]) || m_itemStamp[nw[n]] != m_gapStamp ? 0 : stretch + 1;
        frequentNew = std::max(frequentNew, stretch);
    }
    for (int o = gap.oFirst, stretch = 0; o < gap.oLast; ++o) {
        stretch = isRare(od[o]) ? 0 : stretch + 1;
        frequentOld = std::max(frequentOld, stretch);
    }
    const int frequentRun = std::min(frequentNew, frequentOld);
    // Every run holding a rare item is found from its first rare pair: back to the run's start
    // (a rare pair met on the way has found it already), then forward to its end.
    m_pairN.clear();
    m_pairO.clear();
    int best = 0;
    int64_t steps = 0;
    for (int n = gap.nFirst; n < gap.nLast; ++n) {
        const uint32_t id = nw[n];
        if (!isRare(id))
            continue;
        for (int k = m_itemStart[id], end = k + m_itemCount[id]; k < end; ++k) {
            const int o = m_positions[k];
            int back = 0;
            bool seen = false;
            while (n - back > gap.nFirst && o - back > gap.oFirst && nw[n - back - 1] == od[o - back - 1]) {
                ++back;
                if (isRare(nw[n - back])) {
                    seen = true;
                    break;
                }
            }
            steps += back + 1;
            if (seen)
                continue;
            const int ns = n - back, os = o - back;
            int len = back + 1;
            while (ns + len < gap.nLast && os + len < gap.oLast && nw[ns + len] == od[os + len])
                ++len;
            steps += len - back;
            if (len < best)
                continue;
            if (len > best) {
                best = len;
                m_pairN.clear();
                m_pairO.clear();
            }
            m_pairN.push_back(ns);
            m_pairO.push_back(os);
        }
    }
    work.used += steps;
    if (best <= frequentRun)
        return false; // a run of frequent items alone might be as long: not settled here
    if (best < minFits)
        return true;
    // Pairs of one content form a complete set (every new start with every old start), so a
    // content occurs in exactly one pair when neither its new nor its old start is shared.
    const int k = static_cast<int>(m_pairN.size());
    std::vector<int> order(k);
    for (int i = 0; i < k; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        return m_pairN[a] != m_pairN[b] ? m_pairN[a] < m_pairN[b] : m_pairO[a] < m_pairO[b];
    });
    std::vector<int> nCount(gap.nLast - gap.nFirst, 0), oCount(gap.oLast - gap.oFirst, 0);
    for (int i = 0; i < k; ++i) {
        ++nCount[m_pairN[i] - gap.nFirst];
        ++oCount[m_pairO[i] - gap.oFirst];
    }
    std::vector<Run> unique;
    for (int i : order) {
        if (nCount[m_pairN[i] - gap.nFirst] == 1 && oCount[m_pairO[i] - gap.oFirst] == 1)
            unique.push_back({m_pairN[i], m_pairO[i], best});
    }
    if (unique.empty()) {
        int pick = order[0];
        for (int i : order) {
            if (offDiagonal(m_pairN[i], m_pairO[i], gap.nFirst, gap.oFirst)
                < offDiagonal(m_pairN[pick], m_pairO[pick], gap.nFirst, gap.oFirst))
                pick = i;
        }
        out.push_back({m_pairN[pick], m_pairO[pick], best});
    } else
        keepNonCrossing(unique, best, out);
    return true;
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
    m_prefixState.assign(oLen, 0);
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
        m_prefixState[i] = cur;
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

int DiffRunAligner::searchAutomaton(const Gap& gap, int minFits, std::vector<int32_t>& match,
                                    std::vector<Gap>& queue, DiffWork& work)
{
    buildAutomaton(gap);
    const std::vector<uint32_t>& nw = *m_new;
    const int nLen = gap.nLast - gap.nFirst;
    const int oLen = gap.oLast - gap.oFirst;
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
    if (best < minFits || best == 0) {
        return 0;
    }
    // Every candidate pair ends a longest match. Its content is the string of that length of
    // the match's state, so the state stands for the content: one group per state, with the
    // new and old start positions of its content in increasing order.
    const int states = static_cast<int>(m_len.size());
    m_groupOf.assign(states, -1);
    std::vector<std::vector<int>> newStarts, oldStarts;
    for (int e = 0; e < nLen; ++e) {
        if (m_lengths[e] != best)
            continue;
        const int s = m_states[e];
        if (m_groupOf[s] < 0) {
            m_groupOf[s] = static_cast<int>(newStarts.size());
            newStarts.emplace_back();
            oldStarts.emplace_back();
        }
        newStarts[m_groupOf[s]].push_back(gap.nFirst + e - best + 1);
    }
    // The state holding the last `best` items before each old position: from the shortest
    // states up, a state is its own holder when the length falls in its range, else it shares
    // its suffix link's.
    m_suffixState.assign(states, -1);
    for (int k = 1; k < states; ++k) {
        const int s = m_order[k];
        if (m_len[s] < best)
            continue;
        m_suffixState[s] = m_len[m_link[s]] < best ? s : m_suffixState[m_link[s]];
    }
    for (int i = best - 1; i < oLen; ++i) {
        const int holder = m_suffixState[m_prefixState[i]];
        if (holder >= 0 && m_groupOf[holder] >= 0)
            oldStarts[m_groupOf[holder]].push_back(gap.oFirst + i - best + 1);
    }

    const int groups = static_cast<int>(newStarts.size());
    std::vector<int> alive(groups), newAt(groups, 0), oldAt(groups, 0);
    for (int g = 0; g < groups; ++g)
        alive[g] = g;
    std::vector<Run> survivors, runs;
    int marked = 0;
    int boxN = gap.nFirst, boxO = gap.oFirst;
    for (;;) {
        // Groups with a candidate pair left inside the box [boxN, nLast) x [boxO, oLast).
        size_t kept = 0;
        for (int g : alive) {
            while (newAt[g] < static_cast<int>(newStarts[g].size()) && newStarts[g][newAt[g]] < boxN)
                ++newAt[g];
            while (oldAt[g] < static_cast<int>(oldStarts[g].size()) && oldStarts[g][oldAt[g]] < boxO)
                ++oldAt[g];
            if (newAt[g] < static_cast<int>(newStarts[g].size()) && oldAt[g] < static_cast<int>(oldStarts[g].size()))
                alive[kept++] = g;
        }
        alive.resize(kept);
        work.used += static_cast<int64_t>(kept) + 1;
        if (alive.empty()) {
            queue.push_back({boxN, gap.nLast, boxO, gap.oLast});
            return marked;
        }
        survivors.clear();
        for (int g : alive) {
            const int n = newStarts[g][newAt[g]];
            if (newAt[g] + 1 == static_cast<int>(newStarts[g].size()) &&
                oldAt[g] + 1 == static_cast<int>(oldStarts[g].size()))
                survivors.push_back({n, oldStarts[g][oldAt[g]], best});
        }
        std::sort(survivors.begin(), survivors.end(), [](const Run& a, const Run& b) { return a.n < b.n; });
        runs.clear();
        if (!survivors.empty())
            keepNonCrossing(survivors, best, runs);
        else
            runs.push_back(closestPair(alive, newStarts, oldStarts, newAt, oldAt, boxN, boxO, best, work));
        marked += static_cast<int>(runs.size());
        for (const Run& r : runs) {
            for (int k = 0; k < best; ++k)
                match[r.n + k] = r.o + k;
            queue.push_back({boxN, r.n, boxO, r.o});
            boxN = r.n + best;
            boxO = r.o + best;
        }
    }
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
