#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/control/MatchStringEditor.h"

using matchstring::Reply;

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
    const std::string invalid = "The match string is not a valid regular expression";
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
        // Said as OK says it, whatever the test text; a valid one that fails to run keeps the
        // general text.
        {"invalid expression", "(", {"x"}, Reply::Kind::Warning, invalid, "EditMatchString"},
        {"unbalanced bracket class", "[a-", {"a"}, Reply::Kind::Warning, invalid, "EditMatchString"},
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
