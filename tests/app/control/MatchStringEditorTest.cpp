/*
 * Runs the match string editor's two answers, checkOk for accepting an entry and test for trying
 * it on sample lines, through tables of input and expected Reply. A reply carries a kind, a
 * message and the name of the control to focus, and the tables compare all three. The last test
 * gives the same expression to comparePageRevisions as a mustMatch option and requires both routes
 * to agree on whether the text matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/control/MatchStringEditor.h"
#include "app/page/PageComparison.h"

using matchstring::Reply;

// The match string is looked at before the description: with both empty, the reply speaks of the
// match string. Only truly empty text counts as missing, so a single blank passes in both fields,
// while "(", which does not compile, sends the user back to EditMatchString.
TEST(MatchStringEditorTest, OkTable)
{
    struct Case {
        std::string match, description;
        Reply::Kind kind;
        std::string message, focus;
    };
    const std::vector<Case> cases = {
        {"", "", Reply::Kind::Warning, "Please enter a match string", "EditMatchString"},
        {"", "d", Reply::Kind::Warning, "Please enter a match string", "EditMatchString"},
        {"x", "", Reply::Kind::Warning, "Please enter a short name or description", "EditDescription"},
        {" ", " ", Reply::Kind::None, "", ""},
        {"(", "d", Reply::Kind::Warning, "The match string is not a valid regular expression", "EditMatchString"},
        {"^[0-9]+$", "numbers", Reply::Kind::None, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match + "|" + c.description);
        const Reply r = matchstring::checkOk(c.match, c.description);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
}

TEST(MatchStringEditorTest, TestTable)
{
    struct Case {
        const char* name;
        std::string match;
        std::vector<std::string> lines;
        Reply::Kind kind;
        std::string message, focus;
    };
    const std::string error = "Error testing match string against entered text";
    // An empty list of lines is refused, but a list holding one empty line is a text that "^$"
    // matches. "one.+two" finds {"one", "two"} only because the dot also takes the break between
    // the lines. The forty a's before "!" make "^(a+)+$" try a huge number of splits in a
    // backtracking engine, and the expected reply is the error, not "No match."
    const std::vector<Case> cases = {
        {"no match string", "", {"x"}, Reply::Kind::Warning, "Please enter a match string", "EditMatchString"},
        {"no lines", "x", {}, Reply::Kind::Warning, "Please enter a test text to test your match string against",
         "MemoTestText"},
        {"one empty line is tested", "^$", {""}, Reply::Kind::Notice, "Match!", ""},
        {"case-sensitive", "price", {"PRICE"}, Reply::Kind::Notice, "No match.", ""},
        {"match", "price", {"the price"}, Reply::Kind::Notice, "Match!", ""},
        {"dot crosses the line break", "one.+two", {"one", "two"}, Reply::Kind::Notice, "Match!", ""},
        {"header example, no break after the last line", "^[0123456789.,]{1,}$", {"12,5"}, Reply::Kind::Notice,
         "Match!", ""},
        {"invalid expression", "(", {"x"}, Reply::Kind::Warning, error, ""},
        {"runaway expression", "^(a+)+$", {std::string(40, 'a') + "!"}, Reply::Kind::Warning, error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = matchstring::test(c.match, c.lines);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
}

// The Test button, given the text as the page shows it, answers as a check of that page does:
// the check reads the page's escaped text ("&amp;", "&lt;", numeric references) as shown.
TEST(MatchStringEditorTest, TestAnswersAsACheckDoes)
{
    struct Case {
        const char* match;
        const char* html;  // the changed paragraph in the page's source
        const char* shown; // what the user reads and types into the test text
        const char* written; // the paragraph in the written page
    };
    const Case cases[] = {
        {"Fish & Chips", "Fish &amp; Chips", "Fish & Chips", "Fish &amp; Chips"},
        {"price < 5", "price &lt; 5 today", "price < 5 today", "price &lt; 5 today"},
        {"size > 3", "size &gt; 3", "size > 3", "size &gt; 3"},
        {"\"fresh\"", "the &quot;fresh&quot; fish", "the \"fresh\" fish", "the &quot;fresh&quot; fish"},
        {"'daily'", "&#39;daily&#39; menu", "'daily' menu", "'daily' menu"},
        {"a & b", "a &#38; b", "a & b", "a &amp; b"},
        {"caf\xC3\xA9", "caf&#233; open", "caf\xC3\xA9 open", "caf\xC3\xA9 open"},
        {"&amp;", "Fish &amp; Chips", "Fish & Chips", "Fish &amp; Chips"},
        {"Fish & Chips", "Fish and Chips", "Fish and Chips", "Fish and Chips"},
    };
    // Only the second paragraph differs from the new page, so the expression is judged on that
    // change alone.
    const std::string oldPage = "<html><body><p>Menu</p><p>closed today</p></body></html>";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.match) + " | " + c.html);
        const Reply reply = matchstring::test(c.match, {c.shown});
        // A warning also differs from "Match!" and would agree with a page without changes below,
        // so it has to stop the row here.
        ASSERT_EQ(reply.kind, Reply::Kind::Notice) << reply.message;

        PageAnalysisOptions options;
        options.mustMatch = {c.match};
        const PageRevision oldRevision{oldPage, "utf-8"};
        const PageRevision newRevision{std::string("<html><body><p>Menu</p><p>") + c.html + "</p></body></html>",
                                       "utf-8"};
        PageComparisonResult result;
        std::string error;
        ASSERT_TRUE(comparePageRevisions("http://menu.test/", newRevision, &oldRevision, options, result, &error))
            << error;
        // For the pattern "&amp;" the user reads "Fish & Chips", so the button says "No match."
        // and the check must count no change, although the source holds those very characters.
        EXPECT_EQ(result.changesFound > 0, reply.message == "Match!") << reply.message;
        // The written page keeps the page's escaping.
        EXPECT_NE(result.page.find(c.written), std::string::npos) << result.page;
    }
}
