/*
 * Pins down what a pattern matches and how a failed search differs from one that finds nothing. A
 * MatchExpression is compiled once and can search many subjects, while matchOnce takes pattern and
 * subject in one call; a search ends in Match, NoMatch or Error. Patterns that are invalid or run
 * too long must give Error with a message. The last tests hand lists of patterns to a
 * DiffMatchFilter, which is compiled before it judges a changed text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page/DiffMatchFilter.h"
#include "app/page/MatchExpression.h"

using diff::MatchExpression;
using diff::MatchOutcome;

namespace {

struct MatchCase {
    const char* name;
    std::string pattern;
    std::string subject;
    MatchOutcome expected;
};

// In the UTF-8 row each dot takes a whole two-byte letter, so three characters cover five bytes.
// The literal with the stray byte is split because the letters abc would otherwise be read as part
// of the hex escape.
const std::vector<MatchCase> kMatchCases = {
    {"plain word", "price", "the price went up", MatchOutcome::Match},
    {"case matters", "price", "THE PRICE WENT UP", MatchOutcome::NoMatch},
    {"dot crosses LF", "start.end", "start\nend", MatchOutcome::Match},
    {"dot crosses CR LF", "a..b", "a\r\nb", MatchOutcome::Match},
    {"caret only at subject start", "^second", "first\r\nsecond", MatchOutcome::NoMatch},
    {"dollar only at subject end", "first$", "first\r\nsecond", MatchOutcome::NoMatch},
    {"numbers only", "^[0123456789.,]{1,}$", "12,5", MatchOutcome::Match},
    {"numbers only with a final line break", "^[0123456789.,]{1,}$", "12,5\r\n", MatchOutcome::NoMatch},
    {"UTF-8 letter is one character", "^.t.$", "\xc3\xa9t\xc3\xa9", MatchOutcome::Match},
    {"stray byte in the subject", "abc", "\xff" "abc", MatchOutcome::Match},
    {"greedy", "a.*b", "a1b2b", MatchOutcome::Match},
};

} // namespace

TEST(MatchExpressionTest, MatchesAsACheckDoes)
{
    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(diff::matchOnce(c.pattern, c.subject, &error), c.expected) << error;
    }
}

TEST(MatchExpressionTest, InvalidPatternIsAnErrorWithMessage)
{
    std::string error;
    EXPECT_EQ(MatchExpression::compile("(", &error), nullptr);
    EXPECT_NE(error.find("offset 1"), std::string::npos) << error;
    // Cleared so that the message of the first call cannot satisfy the last check.
    error.clear();
    EXPECT_EQ(diff::matchOnce("(", "anything", &error), MatchOutcome::Error);
    EXPECT_FALSE(error.empty());
}

TEST(MatchExpressionTest, RunawayPatternStopsWithAnError)
{
    // Nested repetition on a subject that almost matches: exponential backtracking, which the
    // match limit cuts off.
    const std::string subject = std::string(40, 'a') + "!";
    std::string error;
    // The 40 letters can be divided among the repeated groups in 2 to the power of 39 ways, and
    // the final ! makes each of them fail.
    EXPECT_EQ(diff::matchOnce("^(a+)+$", subject, &error), MatchOutcome::Error);
    EXPECT_FALSE(error.empty());
    // The same pattern on a subject that matches is answered normally.
    EXPECT_EQ(diff::matchOnce("^(a+)+$", std::string(40, 'a')), MatchOutcome::Match);
}

TEST(MatchExpressionTest, DeepRecursionStopsWithAnError)
{
    // Each repetition of a group with alternatives keeps one backtracking frame more, so the
    // frames would grow with the subject; the depth limit stops them.
    const std::string deep = std::string(300000, 'a') + "c";
    std::string error;
    // The pattern does fit this subject, so Error shows that the search was given up, not that
    // nothing was found.
    EXPECT_EQ(diff::matchOnce("^(?:a|b)*c", deep, &error), MatchOutcome::Error);
    EXPECT_FALSE(error.empty());
    const std::string shallow = std::string(1000, 'a') + "c";
    EXPECT_EQ(diff::matchOnce("^(?:a|b)*c", shallow), MatchOutcome::Match);
}

TEST(MatchExpressionTest, CompiledExpressionIsReusable)
{
    auto expression = MatchExpression::compile("x.y", nullptr);
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(expression->search("x\ny"), MatchOutcome::Match);
    EXPECT_EQ(expression->search("xy"), MatchOutcome::NoMatch);
    EXPECT_EQ(expression->search("--x-y--"), MatchOutcome::Match);
}

TEST(DiffMatchFilterTest, DotMatchesLineBreaksInAChange)
{
    // The two texts below differ only in the case of the first letter, so the refusal of the
    // second comes from the pattern and not from the line break.
    const std::vector<std::string> mustMatch = {"Price.*EUR"};
    diff::DiffMatchFilter filter(&mustMatch, nullptr, 1);
    ASSERT_TRUE(filter.compile(nullptr));
    int words = 0;
    EXPECT_TRUE(filter.includeChangedText("Price\r\n12 EUR", &words));
    EXPECT_FALSE(filter.includeChangedText("price\r\n12 EUR", &words));
}

TEST(DiffMatchFilterTest, InvalidEntryFailsCompileWithItsText)
{
    // The first entry is valid, so the message has to name the one that failed.
    const std::vector<std::string> mustNotMatch = {"ok", "(broken"};
    diff::DiffMatchFilter filter(nullptr, &mustNotMatch, 1);
    std::string error;
    EXPECT_FALSE(filter.compile(&error));
    EXPECT_NE(error.find("(broken"), std::string::npos) << error;
}
