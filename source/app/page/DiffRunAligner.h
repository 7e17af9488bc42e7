#pragma once
// Pairs two sequences of interned items (line keys or word tokens) by their longest common
// runs, the way the differ's range search does, without its all-pairs scan.
//
// The search repeatedly takes the longest common run of a gap (ties: every run whose new-side
// content occurs in exactly one candidate pair, kept while they do not cross, else the first
// one found), marks it and goes on with the gaps left on both sides of it, until no gap holds
// a run of at least `minFits` items. A gap is searched through a suffix automaton of its old
// side, linear in the gap's size; small gaps are scanned directly.
//
// Work is counted against a budget shared through DiffWork. Once it is spent, the gaps still
// waiting are aligned by a cheaper histogram pass instead (unique-first anchors, common prefix
// and suffix), which gives a sound but not always the same pairing.
//
// An aligner is used by one thread at a time; it keeps scratch memory between calls.

#include <cstdint>
#include <vector>

namespace diff {

// The limits of one comparison. The defaults are far above what real pages need.
struct DiffLimits {
    int64_t workBudget = 60'000'000;       // counted steps of the exact search
    int64_t fallbackBudget = 20'000'000;   // counted steps of the histogram pass
    int64_t bruteForceMaxProduct = 1024;   // gaps up to this size (new x old) are scanned directly
};

// The work counter of one comparison, shared by its line and word searches.
struct DiffWork {
    int64_t used = 0;
    int64_t fallbackUsed = 0;
    bool exhausted = false;     // the budget was spent: remaining gaps used the histogram pass
    int fallbackGaps = 0;       // gaps aligned by the histogram pass
};

class DiffRunAligner {
public:
    struct Run { int n, o, len; };

    explicit DiffRunAligner(const DiffLimits& limits) : m_limits(limits) {}

    // Pairs newIds against oldIds. match[n] is -1 for an unpaired new item, else its old index;
    // entries already set on entry are kept as anchors (they must increase with n). Pairs are
    // strictly increasing on both sides. Returns the number of runs marked.
    int pairRuns(const std::vector<uint32_t>& newIds, const std::vector<uint32_t>& oldIds, int minFits,
                 std::vector<int32_t>& match, DiffWork& work);

private:
    struct Gap { int nFirst, nLast, oFirst, oLast; };

    // The runs a single range search marks in a gap, sorted by new index (empty: none).
    void findLargestRanges(const Gap& gap, int minFits, std::vector<Run>& out, DiffWork& work);
    void scanDirect(const Gap& gap, int minFits, std::vector<Run>& out);
    void scanAutomaton(const Gap& gap, int minFits, std::vector<Run>& out);
    void histogramAlign(const Gap& gap, std::vector<int32_t>& match, DiffWork& work);

    // Suffix automaton over old[oFirst, oLast).
    void buildAutomaton(const Gap& gap);
    int transition(int state, uint32_t symbol) const;
    void addEdge(int state, uint32_t symbol, int target);

    const DiffLimits m_limits;
    const std::vector<uint32_t>* m_new = nullptr;
    const std::vector<uint32_t>* m_old = nullptr;

    // Automaton state arrays.
    std::vector<int> m_len, m_link, m_firstEnd, m_count, m_edgeHead;
    // Edges: symbol, target, next edge of the same state.
    std::vector<uint32_t> m_edgeSymbol;
    std::vector<int> m_edgeTarget, m_edgeNext;
    // Open-addressing table (state, symbol) -> edge index.
    std::vector<uint64_t> m_slotKey;
    std::vector<int> m_slotEdge;
    uint64_t m_slotMask = 0;

    std::vector<int> m_lengths, m_states, m_newCount, m_order;
    std::vector<Run> m_candidates;
};

} // namespace diff
