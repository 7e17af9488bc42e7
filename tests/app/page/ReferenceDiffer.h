#pragma once
// A slow, literal implementation of the page comparison, kept as the oracle that PageDiffer is
// checked against. Every search is the plain exhaustive scan: all pairs of start positions,
// whole passes over the lines repeated until nothing changes. Only for small inputs.

#include <cstdint>
#include <string>
#include <vector>

namespace refdiff {

// Match values: 0 unmatched, 3 judged added, old index + 10 matched.
inline constexpr uint32_t kLineMin = 10;

// The range search over items new[nFirst, nLast) and old[oFirst, oLast), comparing by keys
// when both key arrays are given, else by bytes. Returns the number of runs marked.
int findLargestRange(const std::vector<std::string>& newItems, int nFirst, int nLast,
                     const std::vector<std::string>& oldItems, int oFirst, int oLast, const uint64_t* oldKeys,
                     const uint64_t* newKeys, std::vector<uint32_t>& match, int minFits);

// The range search on all items, then gap passes until nothing more pairs (bytes compared).
// Returns, per new item, its old index or -1.
std::vector<int> pairItems(const std::vector<std::string>& newItems, const std::vector<std::string>& oldItems,
                           int minFits);

// Common words of two word lists, as the similar-line filters count them.
int commonWords(const std::vector<std::string>& w, const std::vector<std::string>& v);

int findSimilarLine(const std::string& line, bool needThreeWords, const std::vector<std::string>& oldLines,
                    int from, int to);

std::string markWordChanges(const std::string& newLine, const std::string& oldLine);

bool QNDiff(const std::string& url, std::vector<std::string>& newList, const std::vector<std::string>& oldList,
            int& changesFound, int& removedFound, const std::vector<std::string>* mustMatch,
            const std::vector<std::string>* mustNotMatch, int minChangedWords, int& changedWords,
            bool showRemovedText, std::string* error = nullptr);

} // namespace refdiff
