#pragma once
// Pairs two sequences of interned items (line keys or word tokens) by their longest common
// runs, the way the differ's range search (FindLargestRange) and its gap passes do, without
// their all-pairs scan and repeated whole passes.
//
// The search repeatedly takes the longest common run of a gap and goes on with the gaps left
// on both sides of it, until no gap holds a run of at least `minFits` items. When several runs
// are equally long, those whose new-side content occurs in exactly one candidate pair are
// taken, as many of them as can be without crossing (pairs must keep both orders); when no
// content is that unique, only the first run found (by new, then old index) is taken.
//
// A small gap is scanned directly. A larger one is searched along the diagonals of its equal
// pairs when they are few, else through a suffix automaton of its old side; either way the
// cost is linear in the gap (plus its pairs), and a run of repeated blocks is settled from one
// search (see searchAutomaton).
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
    // Larger gaps whose equal pairs (new item, old item) number at most this many per item are
    // searched pair by pair along diagonals; gaps with more (repeated items) by the automaton.
    int64_t pairsPerItem = 8;
    // In that search only items found at most this often in the gap's old side are followed;
    // runs made only of more frequent items (blank lines, labels) are bounded by the longest
    // stretch of them, and the automaton takes over when such a run could be the longest.
    int rareItemCount = 8;
    // Similar-line searches over at most this many old lines scan them all; longer ones go
    // through the word index.
    int similarScanMaxLines = 32;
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

    // The runs a single range search marks in a small gap, sorted by new index (empty: none).
    void scanDirect(const Gap& gap, int minFits, std::vector<Run>& out);
    // The runs of a gap found by following the diagonals through its equal pairs of rare items,
    // sorted by new index (empty: none). False when a run of frequent items alone could be as
    // long as the longest found, so that the search must be made another way.
    bool scanPairs(const Gap& gap, int minFits, std::vector<Run>& out, DiffWork& work);
    // Counts the gap's old items; returns the number of equal pairs of rare items, counting
    // no further than `limit`.
    int64_t countPairs(const Gap& gap, int64_t limit);
    // Searches a gap through the automaton and marks its runs. The gap that follows the last
    // run marked ends where the searched gap ends, so its own longest runs are the searched
    // gap's runs that lie inside it, if any: it is settled from the same candidates without a
    // new search, again and again, which keeps repeated blocks (labels under every post)
    // linear. Other gaps go to the queue. Returns the number of runs marked.
    int searchAutomaton(const Gap& gap, int minFits, std::vector<int32_t>& match, std::vector<Gap>& queue,
                        DiffWork& work);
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

    // Old positions of a gap by item: m_itemStamp marks items seen in the current gap.
    uint32_t m_gapStamp = 0;
    std::vector<uint32_t> m_itemStamp;
    std::vector<int> m_itemCount, m_itemStart, m_positions, m_pairN, m_pairO, m_pairLen;
    std::vector<int> m_prefixState; // the state made for each old position
    std::vector<int> m_lengths, m_states, m_groupOf, m_order, m_suffixState;
    std::vector<Run> m_candidates;
};

} // namespace diff
