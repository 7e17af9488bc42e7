#include "app/page/DiffMatchFilter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace diff {

struct DiffMatchFilter::Expression {
    struct CodeFree { void operator()(pcre2_code* p) const { pcre2_code_free(p); } };
    struct DataFree { void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); } };
    struct ContextFree { void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); } };
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_data, DataFree> data;
    std::unique_ptr<pcre2_match_context, ContextFree> context;
};

DiffMatchFilter::DiffMatchFilter(const std::vector<std::string>* mustMatch,
                                 const std::vector<std::string>* mustNotMatch, int minWords)
    : m_minWords(minWords)
{
    const std::vector<std::string>* consulted = nullptr;
    if (mustMatch && !mustMatch->empty()) {
        m_hasMustMatch = true;
        consulted = mustMatch;
    } else if (mustNotMatch && !mustNotMatch->empty()) {
        m_hasMustNotMatch = true;
        consulted = mustNotMatch;
    }
    if (consulted) {
        for (const std::string& text : *consulted) {
            if (text.empty())
                break;
            m_texts.push_back(text);
        }
    }
}

DiffMatchFilter::~DiffMatchFilter() = default;

bool DiffMatchFilter::compile(std::string* error)
{
    m_expressions.clear();
    for (const std::string& text : m_texts) {
        auto expression = std::make_unique<Expression>();
        int code = 0;
        PCRE2_SIZE offset = 0;
        // Page text is UTF-8 but may hold stray bytes; those must not fail a match.
        expression->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                             PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr));
        if (!expression->code) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(code, message, sizeof message);
            const std::string why = std::string("Invalid match expression \"") + text + "\": " +
                                    reinterpret_cast<const char*>(message) + " (at offset " +
                                    std::to_string(offset) + ")";
            debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: %s", why.c_str());
            if (error)
                *error = why;
            m_expressions.clear();
            return false;
        }
        expression->data.reset(pcre2_match_data_create_from_pattern(expression->code.get(), nullptr));
        expression->context.reset(pcre2_match_context_create(nullptr));
        if (!expression->data || !expression->context) {
            if (error)
                *error = "Out of memory compiling match expressions";
            m_expressions.clear();
            return false;
        }
        // A runaway expression must not hold a check worker forever.
        pcre2_set_match_limit(expression->context.get(), 10000000);
        m_expressions.push_back(std::move(expression));
    }
    return true;
}

bool DiffMatchFilter::anyMatches(std::string_view text, bool mustMatch) const
{
    for (size_t i = 0; i < m_expressions.size(); ++i) {
        const Expression& e = *m_expressions[i];
        debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: matchString [%s]", m_texts[i].c_str());
        const int rc = pcre2_match(e.code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                   e.data.get(), e.context.get());
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH)
            debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: match error %d on [%s], taken as no match", rc,
                     m_texts[i].c_str());
        if (rc >= 0) {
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
    const int words = countWords(std::string(text));
    debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: Change contains %d words. ignore less than %d", words,
             m_minWords);
    *changedWords += words;
    if (m_minWords > 1 && words < m_minWords) {
        debugLog(DBG_COMPARE,
                 "PageDiffer::includeChangedText: Too few changed words. Ignore changes less than %d words",
                 m_minWords);
        return false;
    }
    if (m_hasMustMatch) {
        debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: must_match entries exist");
        if (anyMatches(text, true))
            return true;
        debugLog(DBG_COMPARE,
                 "PageDiffer::includeChangedText: No must-match hit - don't display this one. Returning false");
        return false;
    }
    if (m_hasMustNotMatch) {
        debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: must_not_match entries exist");
        return !anyMatches(text, false);
    }
    debugLog(DBG_COMPARE, "PageDiffer::includeChangedText: END - No filters");
    return true;
}

} // namespace diff
