/*
 * Validates the match-string editor's texts and turns each outcome into a Reply holding a kind, a
 * message and the control to focus. Both functions test their inputs in a fixed order and return
 * at the first refusal, so the user sees one problem at a time. Only test() goes on to run the
 * expression, and it does so after compile() has accepted it.
 */
#include "app/control/MatchStringEditor.h"

#include "app/page/MatchExpression.h"

namespace matchstring {

namespace {

Reply reply(Reply::Kind kind, std::string message, std::string focus = {})
{
    Reply r;
    r.kind = kind;
    r.message = std::move(message);
    r.focus = std::move(focus);
    return r;
}

} // namespace

Reply checkOk(const std::string& matchString, const std::string& description)
{
    if (matchString.empty())
        return reply(Reply::Kind::Warning, "Please enter a match string", "EditMatchString");
    if (description.empty())
        return reply(Reply::Kind::Warning, "Please enter a short name or description", "EditDescription");
    // Stored as it is, an invalid expression would fail every later check of the site.
    if (!diff::MatchExpression::compile(matchString, nullptr))
        return reply(Reply::Kind::Warning, "The match string is not a valid regular expression", "EditMatchString");
    return {};
}

Reply test(const std::string& matchString, const std::vector<std::string>& memoLines)
{
    if (matchString.empty())
        return reply(Reply::Kind::Warning, "Please enter a match string", "EditMatchString");
    if (memoLines.empty())
        return reply(Reply::Kind::Warning, "Please enter a test text to test your match string against",
                     "MemoTestText");
    if (!diff::MatchExpression::compile(matchString, nullptr))
        return reply(Reply::Kind::Warning, "The match string is not a valid regular expression", "EditMatchString");
    // The separator goes in front of every line but the first, so "a" and "b" become "a\r\nb" and
    // a single empty line gives an empty subject.
    std::string subject;
    for (size_t i = 0; i < memoLines.size(); ++i) {
        if (i)
            subject += "\r\n";
        subject += memoLines[i];
    }
    switch (diff::matchOnce(matchString, subject)) {
    case diff::MatchOutcome::Match: return reply(Reply::Kind::Notice, "Match!");
    case diff::MatchOutcome::NoMatch: return reply(Reply::Kind::Notice, "No match.");
    // Reached when the run itself ends in neither outcome although the expression compiled.
    default: return reply(Reply::Kind::Warning, "Error testing match string against entered text");
    }
}

} // namespace matchstring
