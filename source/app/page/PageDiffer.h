#pragma once
// PageDiffer compares the text of a newly downloaded page with the revision the user last read,
// line by line and, inside changed lines, word by word, decides which changes count for the
// site, and writes change marks into the new line list.
//
// Lines are paired first by long runs of identical lines, then by word similarity inside the
// gaps between those runs; the rest are added or removed. A changed, added or removed line
// counts when it has the site's minimum number of words and passes its match expressions.
//
// A PageDiffer holds no state between calls except the work figures of its last call; each
// check worker owns one. It never throws: every failure is a false result.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/page/DiffRunAligner.h"
#include "app/page/DiffTokens.h"

// Marks written around changed text in show-removed-text mode.
inline constexpr std::string_view kDiffAddedStart = "<div class=\"hrwick_c\"><HRWICK>";
inline constexpr std::string_view kDiffRemovedStart = "<div class=\"hrwick_r\"><HRWICK>";
inline constexpr std::string_view kDiffMarkEnd = "</HRWICK></div>&nbsp;";

class PageDiffer {
public:
    explicit PageDiffer(const diff::DiffLimits& limits = {}) : m_limits(limits) {}

    // Compares newList with oldList and rewrites the lines of newList that hold accepted
    // changes: in plain mode "ADDED:" / "CHANGED:" + the line, in show-removed-text mode the
    // line with its added and removed words and the removed lines wrapped in marks.
    //   url: only logged.  mustMatch / mustNotMatch: the match texts of the site's lists in
    //   order (null or empty: no list).  minChangedWords: the site's minimum per change.
    // Out values (set to 0 first): changesFound, the accepted changes; removedFound, removed
    // lines in plain mode; changedWords, the word count of every examined change.
    // Returns false, with newList and the out values untouched apart from the zeroing, when the
    // comparison could not be done: a new line holding the line separator, a match expression
    // that does not compile (its message in *error; only looked at when the texts differ), or
    // memory running out.
    bool QNDiff(const std::string& url, std::vector<std::string>& newList, const std::vector<std::string>& oldList,
                int& changesFound, int& removedFound, const std::vector<std::string>* mustMatch,
                const std::vector<std::string>* mustNotMatch, int minChangedWords, int& changedWords,
                bool showRemovedText, std::string* error = nullptr);

    // A new line's text in place of the line at that index.
    using LineEdits = std::vector<std::pair<int, std::string>>;

    // The same comparison over lines held by the caller, which are left as they are: the lines
    // the form above rewrites come back in `edits`, in the order of their indexes (none when no
    // change counts, and none after a failure). Same out values and failures.
    bool QNDiff(const std::string& url, const std::vector<std::string_view>& newLines,
                const std::vector<std::string_view>& oldLines, LineEdits& edits, int& changesFound,
                int& removedFound, const std::vector<std::string>* mustMatch,
                const std::vector<std::string>* mustNotMatch, int minChangedWords, int& changedWords,
                bool showRemovedText, std::string* error = nullptr);

    // The building blocks, as the comparison uses them (see app/page/DiffTokens.h).
    static bool StringListToAnsiString(const std::vector<std::string>& list, std::string& out);
    static std::vector<std::string> TokenizeLines(std::string_view joined);
    static std::vector<std::string_view> splitWords(std::string_view text, diff::SplitMode mode);
    static uint64_t lineHash64(std::string_view line);

    // The word-level comparison of a changed line: the new line with the runs of words added
    // to it and removed from it wrapped in marks.
    std::string markWordChanges(std::string_view newLine, std::string_view oldLine);

    // Work counted during the last QNDiff call (and whether the budget ran out).
    const diff::DiffWork& lastWork() const { return m_work; }

private:
    const diff::DiffLimits m_limits;
    diff::DiffWork m_work;
};
