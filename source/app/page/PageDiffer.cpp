/*
 * Turns two lists of text lines into replacement texts for the new lines that changed. QNDiff
 * views both lists as lines, returns early when they are identical, and otherwise compiles the
 * match filter before any pairing is done. pairLines then links new lines to old ones,
 * makeLineInfos flattens the links into one ordered walk, and writeChanges follows that walk to
 * produce edits and counts. Pairs must rise in both lists throughout, because the later steps read
 * each list once from front to back. The line and word steps share one DiffWork, which QNDiff
 * resets at its start.
 */
#include "app/page/PageDiffer.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "app/page/DiffMatchFilter.h"
#include "app/page/DiffSimilarLines.h"
#include "app/page/DiffTokens.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace {

using diff::DiffLimits;
using diff::DiffRunAligner;
using diff::DiffWork;

// pairLines' result yields only three of these states: a paired line enters the walk as EQUAL even
// when its text differs, and writeChanges compares the two texts to tell.
enum LineState { EQUAL = 1, REMOVED = 2, ADDED = 3, CHANGED = 4 };

// One step of the walk through both texts. For REMOVED, newIndex is the new line before which the
// old line stood, or the number of new lines when it stood after them all. For ADDED, oldIndex is
// a filler 0 and must not be read as a real line.
struct LineInfo {
    LineState state;
    int oldIndex;
    int newIndex;
};

using Lines = std::vector<std::string_view>;

// Log lines show at most the first 80 bytes of a line, printed with a precision, not copied.
int logWidth(std::string_view s) { return static_cast<int>(std::min<size_t>(s.size(), 80)); }

// Writes tokens from..to-1 between one start mark and the end mark that added and removed text
// share. An empty range would still write both marks, so callers test for one first.
void appendMarked(std::string& out, std::string_view start, const std::vector<std::string_view>& tokens, int from,
                  int to)
{
    out += start;
    for (int k = from; k < to; ++k)
        out += tokens[k];
    out += kDiffMarkEnd;
}

// Rebuilds the new line with its unpaired tokens marked as added and the old line's unpaired
// tokens marked as removed at the place where they stood. With old tokens A B C and new tokens A X
// C, match is {0, -1, 2}: A is copied, X is written as added, B as removed, then C is copied. In
// each such gap the added text comes before the removed text.
std::string markWords(std::string_view newLine, std::string_view oldLine, DiffRunAligner& aligner, DiffWork& work)
{
    const auto newTokens = diff::splitWords(newLine, diff::SplitMode::WordsAndSeparators);
    const auto oldTokens = diff::splitWords(oldLine, diff::SplitMode::WordsAndSeparators);
    // Both lines number their tokens through this one map, so equal tokens get equal ids and the
    // aligner can compare integers. The keys are views, so both lines must stay alive while it is
    // used.
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<uint32_t> newIds, oldIds;
    for (std::string_view t : oldTokens)
        oldIds.push_back(ids.try_emplace(t, static_cast<uint32_t>(ids.size())).first->second);
    for (std::string_view t : newTokens)
        newIds.push_back(ids.try_emplace(t, static_cast<uint32_t>(ids.size())).first->second);
    std::vector<int32_t> match(newIds.size(), -1);
    aligner.pairRuns(newIds, oldIds, 1, match, work);

    const int nNew = static_cast<int>(newTokens.size());
    const int nOld = static_cast<int>(oldTokens.size());
    std::string out;
    out.reserve(newLine.size() + oldLine.size() / 2 + 64);
    // nextNew and nextOld are the first tokens of each line not yet written; everything before
    // them is already in out.
    int nextNew = 0, nextOld = 0;
    bool afterPaired = true;
    for (int t = 0; t < nNew; ++t) {
        if (match[t] >= 0) {
            const int o = match[t];
            // True only when two new tokens in a row are paired but old tokens between their
            // partners are not, a pure removal. After an unpaired run nextOld already equals o, so
            // nothing is written twice.
            if (o > nextOld)
                appendMarked(out, kDiffRemovedStart, oldTokens, nextOld, o);
            out += newTokens[t];
            nextOld = o + 1;
            nextNew = t + 1;
            afterPaired = true;
            continue;
        }
        // The first token of an unpaired run writes the whole run; the others are passed over
        // until a paired token sets afterPaired again.
        if (!afterPaired)
            continue; // written with its gap
        afterPaired = false;
        int closing = t + 1;
        while (closing < nNew && match[closing] < 0)
            ++closing;
        // The old side of the gap ends at the partner of the next paired token, or at the end of
        // the old line when no paired token follows.
        const int oldEnd = closing < nNew ? match[closing] : nOld;
        if (nextNew < closing)
            appendMarked(out, kDiffAddedStart, newTokens, nextNew, closing);
        if (nextOld < oldEnd)
            appendMarked(out, kDiffRemovedStart, oldTokens, nextOld, oldEnd);
        nextNew = closing;
        nextOld = oldEnd;
    }
    if (nextNew < nNew)
        appendMarked(out, kDiffAddedStart, newTokens, nextNew, nNew);
    // Old tokens after the last partner are still unwritten when the new line ends in a paired
    // token, or when it has no tokens at all.
    if (nextOld < nOld)
        appendMarked(out, kDiffRemovedStart, oldTokens, nextOld, nOld);
    return out;
}

// Dense ids for line keys, in the order the keys are first seen: an open-addressing table of
// the 64-bit keys, which are hashes already. It grows with the distinct keys, so a page of a
// few lines repeated many times keeps it small.
class LineKeyIds {
public:
    LineKeyIds() { resize(1024); }

    // Returns the id of a known key or gives a new key the next one, probing slot by slot from its
    // start. The loop ends because the table is at most half full, so an empty slot is always met.
    uint32_t idOf(uint64_t key)
    {
        for (size_t slot = start(key);; slot = (slot + 1) & m_mask) {
            // Emptiness is read from the id, not the key, since any 64-bit value, 0 included, can
            // be a real key.
            if (m_ids[slot] == kEmpty) {
                m_keys[slot] = key;
                m_ids[slot] = m_count;
                // The new entry is stored before the table grows, so resize moves it along with
                // the rest. With 1024 slots the 512th key still fits (2 * 512 is not above 1024)
                // and the 513th doubles the table.
                if (2 * (m_count + 1) > m_ids.size())
                    resize(2 * m_ids.size());
                return m_count++;
            }
            if (m_keys[slot] == key)
                return m_ids[slot];
        }
    }

    // Ids run from 0 to size() - 1 without gaps, so this is also the length an array indexed by id
    // needs.
    uint32_t size() const { return m_count; }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    // Folds the upper half of the key into the lower, so that both halves affect the slot. The
    // mask works as a remainder only while the slot count is a power of two, which 1024 and its
    // doublings keep.
    size_t start(uint64_t key) const { return (key ^ (key >> 32)) & m_mask; }

    // Rebuilds the table with the given number of slots, a power of two. Entries change slots but
    // keep their ids, so ids handed out earlier stay valid. The first call, from the constructor,
    // finds nothing to move.
    void resize(size_t slots)
    {
        std::vector<uint64_t> keys(slots);
        std::vector<uint32_t> ids(slots, kEmpty);
        // Must be set before the loop, because start() uses it to place each entry in the new
        // arrays.
        m_mask = slots - 1;
        for (size_t i = 0; i < m_ids.size(); ++i) {
            if (m_ids[i] == kEmpty)
                continue;
            size_t slot = start(m_keys[i]);
            while (ids[slot] != kEmpty)
                slot = (slot + 1) & m_mask;
            keys[slot] = m_keys[i];
            ids[slot] = m_ids[i];
        }
        m_keys.swap(keys);
        m_ids.swap(ids);
    }

    std::vector<uint64_t> m_keys;
    std::vector<uint32_t> m_ids;
    size_t m_mask = 0;
    uint32_t m_count = 0;
};

// A new text made of three pieces, allocated once.
std::string joined(std::string_view a, std::string_view b, std::string_view c = {})
{
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out += a;
    out += b;
    out += c;
    return out;
}

// The pairing half of SearchDiffs. Pairs new lines with old lines: long runs of identical
// lines first, then similar lines of at least 3 words, then similar lines of any length, each
// inside the gaps left by the pairs before. match[n] is the old index of new line n, or -1.
std::vector<int32_t> pairLines(const Lines& newLines, const Lines& oldLines, const DiffLimits& limits,
                               DiffWork& work)
{
    const int nCount = static_cast<int>(newLines.size());
    const int oCount = static_cast<int>(oldLines.size());
    // Old and new lines are numbered through the same table, so two lines have the same id exactly
    // when their hashes agree. A pair made on equal hashes is still compared as text in
    // writeChanges before it counts as unchanged.
    LineKeyIds keyIds;
    std::vector<uint32_t> oldIds(oCount), newIds(nCount);
    for (int o = 0; o < oCount; ++o)
        oldIds[o] = keyIds.idOf(diff::lineHash64(oldLines[o]));
    for (int n = 0; n < nCount; ++n)
        newIds[n] = keyIds.idOf(diff::lineHash64(newLines[n]));

    std::vector<int32_t> match(nCount, -1);
    DiffRunAligner aligner(limits);
    debugLog(DBG_COMPARE, "PageDiffer::SearchDiffs: Finding largest range");
    const int fits = aligner.pairRuns(newIds, oldIds, 2, match, work);
    debugLog(DBG_COMPARE, "PageDiffer::SearchDiffs: Found %d fits", fits);

    // Built only after every line of both texts has its id, since it is given both id lists and
    // the final number of ids.
    diff::DiffSimilarLines similar(oldLines, oldIds, newLines, newIds, keyIds.size(), limits, work);
    // The second pass sees the pairs of the first as fixed borders, so the looser test can fill
    // only what the stricter one left open.
    for (bool needThreeWords : {true, false}) {
        debugLog(DBG_COMPARE, needThreeWords ? "PageDiffer::SearchDiffs: Doing additional filtering. nLines=%d"
                                             : "PageDiffer::SearchDiffs: Third filter. begin (%d lines)",
                 nCount);
        // The lowest old line a new line may still take. It moves past each partner, which keeps
        // the pairs in rising order.
        int oldStart = 0;
        for (int i = 0; i < nCount;) {
            if (match[i] >= 0) {
                oldStart = match[i] + 1;
                ++i;
                continue;
            }
            int j = i;
            while (j < nCount && match[j] < 0)
                ++j;
            const int oldEnd = j < nCount ? match[j] : oCount;
            for (int r = i; r < j; ++r) {
                const int hit = similar.findSimilarLine(r, needThreeWords, oldStart, oldEnd);
                if (hit >= 0) {
                    match[r] = hit;
                    oldStart = hit + 1;
                }
            }
            i = j;
        }
    }
    return match;
}

// Merges the pairs into one list in reading order, old lines without a partner standing just
// before the next paired line. For match {0, -1, 2} and four old lines it gives EQUAL 0, ADDED 1,
// REMOVED old 1, EQUAL 2, REMOVED old 3. Partners must rise, or old lines would be skipped or
// listed twice.
std::vector<LineInfo> makeLineInfos(const std::vector<int32_t>& match, int oCount)
{
    std::vector<LineInfo> infos;
    infos.reserve(match.size() + oCount);
    int nextOld = 0;
    for (int n = 0; n < static_cast<int>(match.size()); ++n) {
        if (match[n] < 0) {
            infos.push_back({ADDED, 0, n});
            continue;
        }
        for (int o = nextOld; o < match[n]; ++o)
            infos.push_back({REMOVED, o, n});
        infos.push_back({EQUAL, match[n], n}); // told apart from CHANGED when written
        nextOld = match[n] + 1;
    }
    // Old lines after the last partner, or all of them when nothing was paired.
    for (int o = nextOld; o < oCount; ++o)
        infos.push_back({REMOVED, o, static_cast<int>(match.size())});
    return infos;
}

// What writeChanges hands back. An index occurs at most once in edits, so a caller can replace
// lines without merging. removedFound counts lines only when removed text is not shown; when it is
// shown, the removed lines that pass the filter count in changesFound instead.
struct Outcome {
    std::vector<std::pair<int, std::string>> edits; // new line index -> its new text, in order
    int changesFound = 0;
    int removedFound = 0;
    int changedWords = 0;
};

// The writing half of SearchDiffs. Walks the line infos and decides what each change writes.
// Removed text shown in show-removed-text mode goes after the next new line's own text,
// whatever that line became; removed lines after the last new line go after the last one.
Outcome writeChanges(const std::vector<LineInfo>& infos, const Lines& newLines, const Lines& oldLines,
                     const Lines& list, const diff::DiffMatchFilter& filter, bool showRemoved,
                     const DiffLimits& limits, DiffWork& work)
{
    Outcome r;
    DiffRunAligner wordAligner(limits);
    // Marked removed text waiting for the next new line. Consecutive removed lines gather here in
    // their old order.
    std::string pending;
    const int count = static_cast<int>(list.size());
    // Finishes new line j: its replacement, or its own text from the caller's list, followed by
    // the waiting removed text. A line with neither gets no edit, so untouched lines cost no copy.
    auto store = [&](int j, std::string* replacement) {
        if (pending.empty() && !replacement)
            return;
        std::string text = replacement ? std::move(*replacement) : std::string(list[j]);
        text += pending;
        pending.clear();
        r.edits.emplace_back(j, std::move(text));
    };
    int j = 0;
    for (const LineInfo& info : infos) {
        if (info.state == REMOVED) {
            const std::string_view oldLine = oldLines[info.oldIndex];
            debugLog(DBG_COMPARE, "PageDiffer::REM: old [%.*s]", logWidth(oldLine), oldLine.data());
            if (!showRemoved) {
                // Each unpaired old line counts here, blank ones too, and without asking the
                // filter.
                ++r.removedFound;
            } else if (!trimWhite(oldLine).empty() && filter.includeChangedText(oldLine, &r.changedWords)) {
                ++r.changesFound;
                pending += kDiffRemovedStart;
                pending += oldLine;
                pending += kDiffMarkEnd;
            }
            continue;
        }
        const std::string_view newLine = newLines[j];
        if (info.state == ADDED) {
            debugLog(DBG_COMPARE, "PageDiffer::NEW: new (first 80 chars) [%.*s]", logWidth(newLine), newLine.data());
            if (!trimWhite(newLine).empty() && filter.includeChangedText(newLine, &r.changedWords)) {
                ++r.changesFound;
                std::string text = showRemoved ? joined(kDiffAddedStart, newLine, kDiffMarkEnd)
                                               : joined("ADDED:", newLine);
                store(j, &text);
            } else {
                // A line that is blank or that the filter turns down stays unmarked, but it still
                // has to carry any removed text waiting before it.
                store(j, nullptr);
            }
        } else {
            const std::string_view oldLine = oldLines[info.oldIndex];
            if (newLine == oldLine) {
                debugLog(DBG_COMPARE, "PageDiffer::EQ : (first 80 chars) old [%.*s] = new [%.*s]", logWidth(oldLine),
                         oldLine.data(), logWidth(newLine), newLine.data());
                store(j, nullptr);
            } else {
                debugLog(DBG_COMPARE, "PageDiffer::CHG: old [%.*s] != new [%.*s]", logWidth(oldLine),
                         oldLine.data(), logWidth(newLine), newLine.data());
                if (!trimWhite(newLine).empty() && filter.includeChangedText(newLine, &r.changedWords)) {
                    ++r.changesFound;
                    // Single words are marked only when removed text is shown; otherwise the whole
                    // new line is kept behind a plain prefix.
                    std::string text = showRemoved ? markWords(newLine, oldLine, wordAligner, work)
                                                   : joined("CHANGED:", newLine);
                    store(j, &text);
                } else {
                    store(j, nullptr);
                }
            }
        }
        // Only steps that hold a new line get here, so j stays the index of the next new line
        // while removed lines pass by.
        ++j;
    }
    if (!pending.empty()) {
        if (count == 0) {
            debugLog(DBG_COMPARE, "PageDiffer::SearchDiffs:   ERROR: list->Count (%d) <= wantedLinesHandled (%d)",
                     count, j);
        } else if (!r.edits.empty() && r.edits.back().first == count - 1) {
            // The last line already has an edit, so the text is added to it; a second edit for the
            // same index would overwrite the first when applied.
            r.edits.back().second += pending;
        } else {
            r.edits.emplace_back(count - 1, joined(list[count - 1], pending));
        }
    }
    return r;
}

// The lines as the differ reads them: the list itself, unless a line holds separator bytes; the
// list is then read the way the joined text reads, into `storage`.
const Lines& splitForComparison(const Lines& list, std::vector<std::string>& storage, Lines& lines)
{
    // The result refers either to the caller's list or to `lines`, whose views point into
    // `storage`. All of these must outlive it, and `storage` must not change in the meantime.
    if (!diff::needsJoinedForm(list))
        return list;
    storage = diff::tokenizeLines(diff::stringListToJoinedText(list));
    lines.assign(storage.begin(), storage.end());
    return lines;
}

// Memory may still be short when a failure is reported: the message is then left out.
void setError(std::string* error, const char* text) noexcept
{
    if (!error)
        return;
    // Assigning can allocate and throw, and an exception leaving a noexcept function would end the
    // program. clear() needs no memory.
    try {
        *error = text;
    } catch (...) {
        error->clear();
    }
}

} // namespace

bool PageDiffer::StringListToAnsiString(const std::vector<std::string>& list, std::string& out)
{
    out = diff::stringListToJoinedText(list);
    return true;
}

std::vector<std::string> PageDiffer::TokenizeLines(std::string_view joined) { return diff::tokenizeLines(joined); }

std::vector<std::string_view> PageDiffer::splitWords(std::string_view text, diff::SplitMode mode)
{
    return diff::splitWords(text, mode);
}

uint64_t PageDiffer::lineHash64(std::string_view line) { return diff::lineHash64(line); }

// Marks one pair of lines outside a full comparison, with the same limits. It goes on with m_work
// as it stands; only QNDiff resets it.
std::string PageDiffer::markWordChanges(std::string_view newLine, std::string_view oldLine)
{
    DiffRunAligner aligner(m_limits);
    return markWords(newLine, oldLine, aligner, m_work);
}

// Runs the comparison on views of both lists and then puts the edits into newList. On failure the
// edits are empty, so newList keeps its text.
bool PageDiffer::QNDiff(const std::string& url, std::vector<std::string>& newList,
                        const std::vector<std::string>& oldList, int& changesFound, int& removedFound,
                        const std::vector<std::string>* mustMatch, const std::vector<std::string>* mustNotMatch,
                        int minChangedWords, int& changedWords, bool showRemovedText, std::string* error)
{
    LineEdits edits;
    bool done = false;
    try {
        const Lines newLines(newList.begin(), newList.end());
        const Lines oldLines(oldList.begin(), oldList.end());
        done = QNDiff(url, newLines, oldLines, edits, changesFound, removedFound, mustMatch, mustNotMatch,
                      minChangedWords, changedWords, showRemovedText, error);
    } catch (const std::bad_alloc&) {
        changesFound = removedFound = changedWords = 0;
        setError(error, "Out of memory while comparing the page");
        return false;
    }
    // Done only after the comparison, which reads newList through views. The edits own their text,
    // so replacing a line cannot disturb a later edit.
    for (auto& edit : edits)
        newList[edit.first] = std::move(edit.second);
    return done;
}

bool PageDiffer::QNDiff(const std::string& url, const std::vector<std::string_view>& newList,
                        const std::vector<std::string_view>& oldList, LineEdits& edits, int& changesFound,
                        int& removedFound, const std::vector<std::string>* mustMatch,
                        const std::vector<std::string>* mustNotMatch, int minChangedWords, int& changedWords,
                        bool showRemovedText, std::string* error)
{
    // Cleared before anything can fail, so every early return below leaves zero counts and no
    // edits.
    changesFound = removedFound = changedWords = 0;
    edits.clear();
    m_work = DiffWork{};
    debugLog(DBG_COMPARE, "PageDiffer::QNDiff: BEGIN");
    debugLog(DBG_COMPARE, "PageDiffer::QNDiff: newlist->Count: %d", static_cast<int>(newList.size()));
    debugLog(DBG_COMPARE, "PageDiffer::QNDiff: oldlist->Count: %d", static_cast<int>(oldList.size()));
    try {
        std::vector<std::string> newStorage, oldStorage;
        Lines newSplit, oldSplit;
        const Lines& newLines = splitForComparison(newList, newStorage, newSplit);
        const Lines& oldLines = splitForComparison(oldList, oldStorage, oldSplit);
        // Edits are addressed by index in newList, so the split form must have the same number of
        // lines: three lines that read as four would send edits to the wrong ones. The old list
        // needs no such test, as nothing is written back to it.
        const bool countsAgree = newLines.size() == newList.size();
        debugLog(DBG_COMPARE, "PageDiffer::QNDiff: oldLines......: %d", static_cast<int>(oldLines.size()));
        debugLog(DBG_COMPARE, "PageDiffer::QNDiff: newLines......: %d", static_cast<int>(newLines.size()));
        if (!countsAgree) {
            debugLog(DBG_COMPARE, "PageDiffer::QNDiff: ************************ LINE COUNT MISMATCH ! "
                                  "********************");
            debugLog(DBG_COMPARE, "PageDiffer::QNDiff: url: %s", url.c_str());
            debugLog(DBG_COMPARE, "PageDiffer::QNDiff: newlist count: %d", static_cast<int>(newList.size()));
            debugLog(DBG_COMPARE, "PageDiffer::QNDiff: newTokens count: %d", static_cast<int>(newLines.size()));
            debugLog(DBG_COMPARE, "PageDiffer::QNDiff: END - returning false");
            if (error)
                *error = "The page text could not be compared (a line holds the line separator)";
            return false;
        }
        // Identical texts consult no expression, so an invalid one is only reported when a
        // change would be tested against it.
        if (newLines == oldLines) {
            debugLog(DBG_COMPARE, "PageDiffer::QNDiff: END - texts are identical");
            return true;
        }
        diff::DiffMatchFilter filter(mustMatch, mustNotMatch, minChangedWords);
        if (!filter.compile(error)) {
            debugLog(DBG_COMPARE, "PageDiffer::QNDiff: END - returning false");
            return false;
        }
        debugLog(DBG_COMPARE, "PageDiffer::QNDiff: Calling SearchDiffs");
        const std::vector<int32_t> match = pairLines(newLines, oldLines, m_limits, m_work);
        const std::vector<LineInfo> infos = makeLineInfos(match, static_cast<int>(oldLines.size()));
        debugLog(DBG_COMPARE, "PageDiffer::SearchDiffs: numLineInfo.......: %d", static_cast<int>(infos.size()));
        // newList goes in beside newLines because an unchanged line that must carry removed text
        // is copied from the caller's own form.
        Outcome outcome =
            writeChanges(infos, newLines, oldLines, newList, filter, showRemovedText, m_limits, m_work);
        edits = std::move(outcome.edits);
        changesFound = outcome.changesFound;
        removedFound = outcome.removedFound;
        changedWords = outcome.changedWords;
        debugLog(DBG_COMPARE, "PageDiffer::SearchDiffs: END");
        // bad_alloc is itself a std::exception, so its handler has to stand first for the
        // out-of-memory message to be used.
        return true;
    } catch (const std::bad_alloc&) {
        debugLog(DBG_COMPARE, "PageDiffer::QNDiff: END - out of memory");
        setError(error, "Out of memory while comparing the page");
    } catch (const std::exception& e) {
        debugLog(DBG_COMPARE, "PageDiffer::QNDiff: END - %s", e.what());
        setError(error, "The page could not be compared");
    }
    changesFound = removedFound = changedWords = 0;
    edits.clear();
    return false;
}
