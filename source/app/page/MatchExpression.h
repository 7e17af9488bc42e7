#pragma once
// One compiled match string of a site (its must-match and must-not-match lists), and the one way
// the program runs it: the change filter of a check and the match-string editor's Test button both
// go through here, so a test shows exactly what a check will do.
//
// Settings: PCRE2 8-bit in UTF mode (stray bytes in a page never fail a match), case-sensitive,
// the dot matches line breaks, "^" and "$" only at the start and end of the whole subject. A
// match gives up after 10,000,000 steps or past the depth limit, so a runaway expression answers
// with an error instead of holding a worker or the window.
//
// An object is used by one thread at a time; it owns its compiled code and match data.

#include <memory>
#include <string>
#include <string_view>

namespace diff {

enum class MatchOutcome { Match, NoMatch, Error };

class MatchExpression {
public:
    static constexpr unsigned long kMatchLimit = 10000000;
    static constexpr unsigned long kDepthLimit = 100000;

    // Compiles `pattern`; null with a message in *error (when given) when it does not compile or
    // memory runs out.
    static std::unique_ptr<MatchExpression> compile(std::string_view pattern, std::string* error);

    ~MatchExpression();
    MatchExpression(const MatchExpression&) = delete;
    MatchExpression& operator=(const MatchExpression&) = delete;

    // Whether the expression matches anywhere in `subject`. Error when a limit was reached or the
    // engine failed otherwise; *error (when given) then names the PCRE2 code.
    MatchOutcome search(std::string_view subject, std::string* error = nullptr) const;

private:
    struct Handles;
    explicit MatchExpression(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> m_handles;
};

// Compiles `pattern` and runs it once on `subject`; a pattern that does not compile is an Error.
MatchOutcome matchOnce(std::string_view pattern, std::string_view subject, std::string* error = nullptr);

} // namespace diff
