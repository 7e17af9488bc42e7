// Whether the page view's engine may start: refused only for root with the sandbox on.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/control/BrowserSandbox.h"

namespace {

struct Case {
    const char* name;
    uid_t uid;
    const char* sandboxOff;
    const char* engineFlags;
    std::vector<std::string> arguments;
    BrowserSandboxStart expected;
};

// Root's start, the sandbox variable unset: only the engine's own words can turn the sandbox off.
struct EngineWords {
    const char* name;
    const char* engineFlags;
    std::vector<std::string> arguments;
    BrowserSandboxStart expected;
};

} // namespace

// The start's name in a failed row, rather than its bytes.
void PrintTo(BrowserSandboxStart start, std::ostream* out)
{
    switch (start) {
    case BrowserSandboxStart::Sandboxed:
        *out << "Sandboxed";
        return;
    case BrowserSandboxStart::Unsandboxed:
        *out << "Unsandboxed";
        return;
    case BrowserSandboxStart::RefusedAsRoot:
        *out << "RefusedAsRoot";
        return;
    }
    *out << static_cast<int>(start);
}

TEST(BrowserSandboxTest, RefusesOnlyRootWithTheSandboxOn)
{
    using S = BrowserSandboxStart;
    const Case table[] = {
        // A normal user keeps the sandbox; nothing of root's applies.
        {"user", 1000, nullptr, nullptr, {}, S::Sandboxed},
        {"user, unrelated flags", 1000, nullptr, "--disable-gpu", {"minimized"}, S::Sandboxed},
        {"user who turned it off", 1000, "1", nullptr, {}, S::Unsandboxed},
        // Root: refused unless the sandbox is off.
        {"root", 0, nullptr, nullptr, {}, S::RefusedAsRoot},
        {"root, minimized", 0, nullptr, nullptr, {"minimized"}, S::RefusedAsRoot},
        {"root, variable set", 0, "1", nullptr, {}, S::Unsandboxed},
        {"root, variable set empty", 0, "", nullptr, {}, S::Unsandboxed},
        {"root, variable 0 (any value counts)", 0, "0", nullptr, {}, S::Unsandboxed},
        {"root, flag in the engine's flags", 0, nullptr, "--disable-gpu --no-sandbox", {}, S::Unsandboxed},
        {"root, flag only as a part of a word", 0, nullptr, "--no-sandboxes", {}, S::RefusedAsRoot},
        {"root, unrelated engine flags", 0, nullptr, "--disable-gpu", {}, S::RefusedAsRoot},
        {"root, flag in the engine's flags with a value", 0, nullptr, "--no-sandbox=1", {}, S::Unsandboxed},
        {"root, flag in the engine's flags with one dash", 0, nullptr, "-no-sandbox", {}, S::Unsandboxed},
        {"root, flag after the end of the engine's switches", 0, nullptr, "-- --no-sandbox", {}, S::RefusedAsRoot},
        // The engine reads the program's arguments only after "--webEngineArgs".
        {"root, flag as the engine's argument", 0, nullptr, nullptr, {"--webEngineArgs", "--no-sandbox"},
         S::Unsandboxed},
        {"root, engine's arguments marked in another case", 0, nullptr, nullptr,
         {"minimized", "--WEBENGINEARGS", "--disable-gpu", "--no-sandbox"}, S::RefusedAsRoot},
        {"root, flag as the program's own argument", 0, nullptr, nullptr, {"--no-sandbox"}, S::RefusedAsRoot},
        {"root, flag before the engine's arguments", 0, nullptr, nullptr,
         {"--no-sandbox", "--webEngineArgs", "--disable-gpu"}, S::RefusedAsRoot},
        {"root, only the mark", 0, nullptr, nullptr, {"--webEngineArgs"}, S::RefusedAsRoot},
        // The engine reads the arguments only when its flags variable is unset.
        {"root, argument hidden by the flags variable", 0, nullptr, "--disable-gpu",
         {"--webEngineArgs", "--no-sandbox"}, S::RefusedAsRoot},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(browserSandboxStart(c.uid, c.sandboxOff, c.engineFlags, c.arguments), c.expected);
    }
}

// The engine's words as the engine reads them: the mark of its arguments only as spelled; its
// flags variable split at spaces alone, double quotes holding spaces in a word and dropped; white
// space around each word left out before the switch is looked for.
TEST(BrowserSandboxTest, ReadsTheEnginesWordsAsTheEngineDoes)
{
    using S = BrowserSandboxStart;
    const EngineWords table[] = {
        // The mark is case-sensitive.
        {"mark in capitals", nullptr, {"--WEBENGINEARGS", "--no-sandbox"}, S::RefusedAsRoot},
        {"mark in small letters", nullptr, {"--webengineargs", "--no-sandbox"}, S::RefusedAsRoot},
        // Only a space ends a word of the flags variable.
        {"tab between the flags", "--disable-gpu\t--no-sandbox", {}, S::RefusedAsRoot},
        {"line feed between the flags", "--disable-gpu\n--no-sandbox", {}, S::RefusedAsRoot},
        {"several spaces, before, between and after", "   --disable-gpu    \"--no-sandbox\"   ", {},
         S::Unsandboxed},
        // Double quotes hold spaces in a word and are dropped.
        {"switch in quotes", "\"--no-sandbox\"", {}, S::Unsandboxed},
        {"quotes in the middle of the switch", "--no-\"sand\"box", {}, S::Unsandboxed},
        {"an unclosed quote runs to the end", "\"--no-sandbox", {}, S::Unsandboxed},
        {"quoted value holding a bare --", "--user-agent=\"a -- b\" --no-sandbox", {}, S::Unsandboxed},
        {"quoted value holding the switch's text", "--user-agent=\"x --no-sandbox=y\"", {}, S::RefusedAsRoot},
        {"a bare -- in quotes ends the switches", "\"--\" --no-sandbox", {}, S::RefusedAsRoot},
        // White space around a word does not count.
        {"quoted switch after a space", "\" --no-sandbox\"", {}, S::Unsandboxed},
        {"quoted bare -- before a space", "\"-- \" --no-sandbox", {}, S::RefusedAsRoot},
        {"engine's argument after a space", nullptr, {"--webEngineArgs", " --no-sandbox"}, S::Unsandboxed},
    };
    for (const EngineWords& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(browserSandboxStart(0, nullptr, c.engineFlags, c.arguments), c.expected);
    }
}

// Each of the six white-space characters (space, tab, line feed, vertical tab, form feed, carriage
// return), alone at either end of a word, is left out before the word is read, in the flags
// variable and in the engine's arguments alike; inside a word it stays, so the word is no switch.
TEST(BrowserSandboxTest, WhiteSpaceAtTheEndsOfAWordIsLeftOutAndInsideItStays)
{
    using S = BrowserSandboxStart;
    const struct {
        const char* name;
        char c;
    } spaces[] = {{"space", ' '},        {"tab", '\t'},       {"line feed", '\n'},
                  {"vertical tab", '\v'}, {"form feed", '\f'}, {"carriage return", '\r'}};
    for (const auto& space : spaces) {
        const std::string c(1, space.c);
        const struct {
            const char* where;
            std::vector<std::string> words;
            BrowserSandboxStart expected;
        } rows[] = {
            {"before the switch", {c + "--no-sandbox"}, S::Unsandboxed},
            {"after the switch", {"--no-sandbox" + c}, S::Unsandboxed},
            {"after a bare --, which still ends the switches", {"--" + c, "--no-sandbox"}, S::RefusedAsRoot},
            {"inside the switch", {"--no-" + c + "sandbox"}, S::RefusedAsRoot},
            {"between another flag and the switch", {"--disable-gpu" + c + "--no-sandbox"}, S::RefusedAsRoot},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(space.name) + " " + row.where);
            // Each word in quotes, so that a space stays in it.
            std::string flags;
            for (const std::string& word : row.words)
                flags += (flags.empty() ? "\"" : " \"") + word + "\"";
            EXPECT_EQ(browserSandboxStart(0, nullptr, flags.c_str(), {}), row.expected) << "flags";
            std::vector<std::string> arguments = {"--webEngineArgs"};
            arguments.insert(arguments.end(), row.words.begin(), row.words.end());
            EXPECT_EQ(browserSandboxStart(0, nullptr, nullptr, arguments), row.expected) << "arguments";
        }
    }
}

TEST(BrowserSandboxTest, TheRefusalSaysWhatToDo)
{
    const std::string text = ROOT_WITHOUT_SANDBOX_TEXT;
    EXPECT_NE(text.find("as root"), std::string::npos);
    EXPECT_NE(text.find("normal user"), std::string::npos);
    EXPECT_NE(text.find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos);
    // The engine's own switch, where the engine reads it.
    EXPECT_NE(text.find("\"harrowick --webEngineArgs --no-sandbox\""), std::string::npos);
    EXPECT_EQ(std::string(SANDBOX_OFF_VARIABLE), "QTWEBENGINE_DISABLE_SANDBOX");
}
