#pragma once
// Finds, for a line that has no identical partner, the old line with the most words in common,
// as the differ's similar-line filters define it, without comparing the line with every old
// line of the range.
//
// Old lines are split into words once, when a search first reaches them; a new line is split
// once, the first time its words are needed, and keeps its words for the later searches. Only
// a line that can reach the acceptance threshold can be the answer, so the threshold is worked
// out first and every line that cannot reach it is passed over. A short range is scanned line
// by line; for a long one an index from word to old lines gives only the lines that share one
// of the query's rarer words. Lines outside that set cannot reach the threshold, so the answer
// is the same as a full scan's. Each line of the set is bounded by the rare words it holds and
// a signature of the 64 most frequent words before its words are read. When the search with
// three words needed found nothing, the search without them over the same range and threshold
// (three or more) finds nothing either and is not made.
//
// The finder keeps views into the old and new lines, which must outlive it. One thread at a time.

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/page/DiffRunAligner.h"
#include "app/page/DiffWordTable.h"

namespace diff {

class DiffSimilarLines {
public:
    // oldLineIds, newLineIds: the interned key of each line (equal keys, equal ids, all below
    // lineIdCount).
    DiffSimilarLines(const std::vector<std::string_view>& oldLines, const std::vector<uint32_t>& oldLineIds,
                     const std::vector<std::string_view>& newLines, const std::vector<uint32_t>& newLineIds,
                     uint32_t lineIdCount, const DiffLimits& limits, DiffWork& work);

    // The old line in [from, to) that new line n is taken to be a changed version of, or -1: the
    // first byte-wise identical line, else the line with the most common words (the earliest of
    // equals) when that count passes the threshold. With needThreeWords, lines (the query
    // included) of fewer than 3 words take no part.
    int findSimilarLine(int n, bool needThreeWords, int from, int to);

private:
    void splitLine(int k);
    void buildIndex();
    int commonWords(const uint32_t* v, int vLen, uint32_t stamp);
    int sharedWords(const uint32_t* v, int vLen, uint32_t stamp);
    int newWordCount(int n);
    void loadQuery(int n);
    int wordCount(int k) const { return m_lines[k].wordCount; }
    const uint32_t* lineWords(int k) const { return m_words.data() + m_lines[k].wordStart; }
    int anyIdenticalLine(int n) const;
    // Once the index is built, looks for new line n's twin unless one is known.
    void lookForTwin(int n);
    int identicalLine(int n, bool direct, int from, int to) const;
    int lastExaminedLine(bool needThreeWords, bool direct, int from, int to) const;
    bool hasPostings(uint32_t id) const
    {
        return id + 1 < m_postStart.size() && m_postStart[id + 1] > m_postStart[id];
    }
    // Old line k in place of the best so far (`best` common words, at `bestLine`) when it holds
    // more words in common with the query (of wLen words); true when no line can hold more.
    bool takeIfBetter(int k, int wLen, int& best, int& bestLine);
    int scanRange(int wLen, int threshold, bool needThreeWords, int from, int to);
    int seekPosting(uint32_t id, int from);
    int findInIndex(int wLen, int threshold, bool needThreeWords, int from, int to);

    const std::vector<std::string_view>& m_oldLines;
    const std::vector<uint32_t>& m_oldLineIds;
    const std::vector<std::string_view>& m_newLines;
    const std::vector<uint32_t>& m_newLineIds;
    uint32_t m_lineIdCount;
    const DiffLimits& m_limits;
    DiffWork& m_work;
    bool m_indexed = false;

    // Old lines with the same key: CSR by line id.
    std::vector<int> m_sameLineStart, m_sameLine;
    // What the searches keep per old line, in one record so that a candidate line costs one
    // memory read: where its words start in m_words and how many (-1: not split yet), the
    // bits of its frequent words (see m_wordBit), the query that last took it as a candidate,
    // and for that query, its hits (the searched words of the query it holds, each counted as
    // often as the query holds it), then the bound on its common words.
    struct OldLine {
        uint64_t signature = 0;
        uint32_t stamp = 0;
        int hits = 0;
        int wordStart = 0;
        int wordCount = -1;
    };
    std::vector<OldLine> m_lines;
    // Words of the old lines, in the order the lines were split.
    std::vector<uint32_t> m_words;
    // The same for the new lines searched so far: count -1 not counted yet, start -1 not split
    // yet. Their words share the old lines' dictionary. A new line identical to an old line
    // reads the words of that line, its twin (-1: none found).
    std::vector<int> m_newWordStart, m_newWordCount, m_newTwin;
    // Per new line, the range and threshold of its last three-word search that found nothing.
    struct Searched {
        int from = -1, to = -1, threshold = 0;
    };
    std::vector<Searched> m_searched;
    std::vector<uint32_t> m_newWords;
    DiffWordTable m_dictionary;
    // Old lines holding each word (once per line): CSR by word.
    std::vector<int> m_postStart, m_post;
    // Per word, its place in its postings after the last search and the line it searched from.
    std::vector<int> m_postCursor, m_postCursorFrom;
    // Per word, its rank by the number of old lines holding it (rarest first, then by id).
    std::vector<uint32_t> m_rarity;
    // Per word, its bit in the line signatures (the 64 most frequent words), or -1.
    std::vector<int8_t> m_wordBit;
    // Last line at or before k with at least 3 words, or -1.
    std::vector<int> m_prevThree;

    // Query scratch, indexed by word id.
    std::vector<uint32_t> m_query;            // the query's words; kNone for words no indexed old line has
    std::vector<int> m_queryNext;             // next position of the same word in the query
    std::vector<uint32_t> m_qStamp, m_vStamp; // which query / candidate a slot belongs to
    std::vector<int> m_qHead, m_qCursor, m_vHead, m_vCursor, m_vNext;
    std::vector<uint64_t> m_byRarity;         // the query's distinct words ordered by rarity
    int m_restTimes[64] = {};                 // per signature bit, its word's count in the query
    std::vector<int> m_candidates;
    std::vector<uint32_t> m_distinct;         // the query's distinct known words
    std::vector<int> m_multiplicity;          // per word id, its count in the query
    uint32_t m_queryStamp = 0, m_candidateStamp = 0;
};

} // namespace diff
