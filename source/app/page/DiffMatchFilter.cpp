/*
 * Settles whether one changed piece of text counts by putting it through a word-count threshold
 * and then through at most one list of expressions. The constructor picks that list and copies its
 * texts, compile() turns the copies into expressions, and includeChangedText() decodes, counts and
 * then asks anyMatches() for a hit. compile() has to run before the first decision, because an
 * uncompiled filter has no expressions to try and so finds no hit.
 */
#include "app/page/DiffMatchFilter.h"

#include "app/page/EntityConversion.h"
#include "app/page/MatchExpression.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace diff {

// The compiled form of one consulted entry; compiling and matching go through MatchExpression so
// that the match-string editor's Test behaves exactly as a check.
struct DiffMatchFilter::Expression {
    std::unique_ptr<MatchExpression> compiled;
};

DiffMatchFilter::DiffMatchFilter(const std::vector<std::string>* mustMatch,
                                 const std::vector<std::string>* mustNotMatch, int minWords)
    : m_minWords(minWords)
{
    const std::vector<std::string>* consulted = nullptr;
    // A non-empty must-match list wins outright: the must-not-match list is then not even read, so
    // at most one of the two flags is ever set.
    if (mustMatch && !mustMatch->empty()) {
        m_hasMustMatch = true;
        consulted = mustMatch;
    } else if (mustNotMatch && !mustNotMatch->empty()) {
        m_hasMustNotMatch = true;
        consulted = mustNotMatch;
    }
    if (consulted) {
        for (const std::string& text : *consulted) {
            // The first empty entry ends the list: "a", "", "b" keeps only "a". The flag set above
            // stays set even if nothing is kept; a must-match list starting with an empty entry
            // then refuses every change that reaches it.
            if (text.empty())
                break;
            m_texts.push_back(text);
        }
    }
}

// Defined here, where Expression is complete, since destroying the unique_ptr elements needs the
// full type.
DiffMatchFilter::~DiffMatchFilter() = default;

bool DiffMatchFilter::compile(std::string* error)
{
    // Starting empty keeps m_expressions[i] paired with m_texts[i] when compile() is called again;
    // anyMatches() relies on that pairing for its log lines.
    m_expressions.clear();
    for (const std::string& text : m_texts) {
        auto expression = std::make_unique<Expression>();
        std::string message;
        expression->compiled = MatchExpression::compile(text, &message);
        if (!expression->compiled) {
            const std::string why = "Invalid match expression \"" + text + "\": " + message;
            debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: %s", why.c_str());
            if (error)
                *error = why;
            m_expressions.clear();
            return false;
        }
        m_expressions.push_back(std::move(expression));
    }
    return true;
}

bool DiffMatchFilter::anyMatches(std::string_view text, bool mustMatch) const
{
    for (size_t i = 0; i < m_expressions.size(); ++i) {
        debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: matchString [%s]", m_texts[i].c_str());
        std::string why;
        const MatchOutcome outcome = m_expressions[i]->compiled->search(text, &why);
        // An error only moves the loop on to the next expression. If none matches, a must-match
        // filter refuses the change and a must-not-match filter keeps it.
        if (outcome == MatchOutcome::Error)
            debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: match error (%s) on [%s], taken as no match",
                     why.c_str(), m_texts[i].c_str());
        if (outcome == MatchOutcome::Match) {
            debugLog(DBG_COMPARE,
                     mustMatch ? "PageDiffer::includeChangedText: Must match [%s] - match OK"
                               : "PageDiffer::includeChangedText: Must NOT match [%s] - DOES match, return false",
                     m_texts[i].c_str());
            return true;
        }
        debugLog(DBG_COMPARE,
                 mustMatch ? "PageDiffer::includeChangedText: Must match [%s] - no match"
                           : "PageDiffer::includeChangedText: Must NOT match [%s] - Does NOT match",
                 m_texts[i].c_str());
    }
    return false;
}

bool DiffMatchFilter::includeChangedText(std::string_view text, int* changedWords) const
{
    debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: BEGIN");
    // Page texts are kept as HTML text ("Fish &amp; Chips"); the words are counted and the
    // expressions tried on the text as the page shows it ("Fish & Chips"), which is also what
    // the user types into the match-string editor's Test. The line written back is untouched.
    const std::string shown = decodeMarkupEscapes(text);
    const int words = countWords(shown);
    debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: Change contains %d words. ignore less than %d", words,
             m_minWords);
    *changedWords += words;
    // With a minimum of 3, two words are refused and three go on to the expressions. A minimum of
    // 1 or less turns the test off, so even a change without words passes.
    if (m_minWords > 1 && words < m_minWords) {
        debugLog(DBG_COMPARE,
                 "PageDiffer::includeChangedText: Too few changed words. Ignore changes less than %d words",
                 m_minWords);
        return false;
    }
    if (m_hasMustMatch) {
        debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: must_match entries exist");
        if (anyMatches(shown, true))
            return true;
        debugLog(DBG_COMPARE,
                 "PageDiffer::includeChangedText: No must-match hit - don't display this one. Returning false");
        return false;
    }
    if (m_hasMustNotMatch) {
        debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: must_not_match entries exist");
        return !anyMatches(shown, false);
    }
    debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: END - No filters");
    return true;
}

} // namespace diff
