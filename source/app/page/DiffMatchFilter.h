#pragma once
// Decides whether one change counts: the site's minimum word count per change and its
// must-match / must-not-match expressions (PCRE2, UTF-8 mode).
//
// All expressions that can be consulted are compiled up front by compile(), so that an invalid
// one fails the comparison before anything is rewritten instead of half-way through it.
// An object is used by one thread at a time; it owns its compiled expressions.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace diff {

class DiffMatchFilter {
public:
    // mustMatch / mustNotMatch: the match texts of the site's lists in order (null or empty:
    // no list). minWords: the site's `ignore_individual_changes_wordcount`.
    DiffMatchFilter(const std::vector<std::string>* mustMatch, const std::vector<std::string>* mustNotMatch,
                    int minWords);
    ~DiffMatchFilter();
    DiffMatchFilter(const DiffMatchFilter&) = delete;
    DiffMatchFilter& operator=(const DiffMatchFilter&) = delete;

    // Compiles the expressions that includeChangedText() may consult: the must-match entries up to the
    // first empty one, or, without a must-match list, the must-not-match entries up to the
    // first empty one. False with a message in *error when one does not compile.
    bool compile(std::string* error);

    // Whether a change with this text counts. `text` is page text as the nodes keep it (HTML
    // text); the words and the expressions see it with its markup escapes and numeric references
    // decoded. Adds the word count to *changedWords, also for a change it refuses. compile()
    // must have succeeded.
    bool includeChangedText(std::string_view text, int* changedWords) const;

private:
    struct Expression;
    bool anyMatches(std::string_view text, bool mustMatch) const;

    bool m_hasMustMatch = false;
    bool m_hasMustNotMatch = false;
    int m_minWords = 1;
    std::vector<std::string> m_texts;
    std::vector<std::unique_ptr<Expression>> m_expressions;
};

} // namespace diff
