/*
 * Runs regular expressions through PCRE2 and reduces its result codes to match, no match or error.
 * Compiling builds the code, the match data and a context with limits once, and a search then
 * reuses all three for each subject. Failures come back as return values, with a text for the
 * caller who passes a string.
 */
#include "app/page/MatchExpression.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace diff {

namespace {

std::string pcreMessage(int code)
{
    PCRE2_UCHAR message[256];
    // A negative result means an unknown code or a text too long for the buffer; the bare number
    // is reported then.
    if (pcre2_get_error_message(code, message, sizeof message) < 0)
        return "PCRE2 error " + std::to_string(code);
    return reinterpret_cast<const char*>(message);
}

} // namespace

struct MatchExpression::Handles {
    struct CodeFree { void operator()(pcre2_code* p) const { pcre2_code_free(p); } };
    struct DataFree { void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); } };
    struct ContextFree { void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); } };
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_data, DataFree> data;
    std::unique_ptr<pcre2_match_context, ContextFree> context;
};

MatchExpression::MatchExpression(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}

// Defined here because the unique_ptr can delete Handles only where that type is complete.
MatchExpression::~MatchExpression() = default;

std::unique_ptr<MatchExpression> MatchExpression::compile(std::string_view pattern, std::string* error)
{
    auto handles = std::make_unique<Handles>();
    int code = 0;
    PCRE2_SIZE offset = 0;
    handles->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                      PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOTALL, &code, &offset,
                                      nullptr));
    if (!handles->code) {
        // The offset counts bytes, not characters, so it runs ahead after non-ASCII text.
        if (error)
            *error = pcreMessage(code) + " (at offset " + std::to_string(offset) + ")";
        return nullptr;
    }
    handles->data.reset(pcre2_match_data_create_from_pattern(handles->code.get(), nullptr));
    handles->context.reset(pcre2_match_context_create(nullptr));
    if (!handles->data || !handles->context) {
        if (error)
            *error = "Out of memory compiling match expressions";
        return nullptr;
    }
    pcre2_set_match_limit(handles->context.get(), kMatchLimit);
    pcre2_set_depth_limit(handles->context.get(), kDepthLimit);
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<MatchExpression>(new MatchExpression(std::move(handles)));
}

MatchOutcome MatchExpression::search(std::string_view subject, std::string* error) const
{
    // Each search overwrites the shared match data although the method is const, so concurrent
    // calls on one object would collide.
    const int rc = pcre2_match(m_handles->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               0, 0, m_handles->data.get(), m_handles->context.get());
    // A match returns one more than the highest group set: "a(b)" on "xab" gives 2.
    if (rc >= 0)
        return MatchOutcome::Match;
    if (rc == PCRE2_ERROR_NOMATCH)
        return MatchOutcome::NoMatch;
    if (error)
        *error = pcreMessage(rc);
    return MatchOutcome::Error;
}

MatchOutcome matchOnce(std::string_view pattern, std::string_view subject, std::string* error)
{
    std::unique_ptr<MatchExpression> expression = MatchExpression::compile(pattern, error);
    if (!expression)
        return MatchOutcome::Error;
    return expression->search(subject, error);
}

} // namespace diff
