#include "app/control/BrowserSandbox.h"

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

const char* const SANDBOX_OFF_VARIABLE = "QTWEBENGINE_DISABLE_SANDBOX";
const char* const ENGINE_FLAGS_VARIABLE = "QTWEBENGINE_CHROMIUM_FLAGS";

const char* const ROOT_WITHOUT_SANDBOX_TEXT =
    "Harrowick cannot start as root: the sandbox of its page view does not work for the root user.\n\n"
    "Start Harrowick as a normal user, or accept a page view without a sandbox: set "
    "QTWEBENGINE_DISABLE_SANDBOX=1, or start it as \"harrowick --webEngineArgs --no-sandbox\".";

namespace {

// Where the engine's own arguments begin among the program's: the engine reads none before it.
const char* const ENGINE_ARGUMENTS_MARK = "--webEngineArgs";

// The engine's switch as its command line reads it: "--" or "-" before the name, a value after
// "=" allowed; "--no-sandboxes" is another switch.
bool isNoSandboxSwitch(const std::string& word)
{
    std::string name = word;
    if (const size_t equals = name.find('='); equals != std::string::npos)
        name.resize(equals);
    return name == "--no-sandbox" || name == "-no-sandbox";
}

// A word without the white space at its ends (space, tab, line feed, vertical tab, form feed,
// carriage return), which the engine's command line leaves out of each word before it reads it:
// " --no-sandbox" is the switch, and "-- " ends the switches.
std::string trimmed(const std::string& word)
{
    const char* const whiteSpace = " \t\n\v\f\r";
    const size_t first = word.find_first_not_of(whiteSpace);
    if (first == std::string::npos)
        return {};
    return word.substr(first, word.find_last_not_of(whiteSpace) + 1 - first);
}

// Whether the engine's arguments (the flags variable's words, or the program's arguments after
// the mark) hold the switch. A bare "--" ends the switches: the words after it are plain
// arguments to the engine.
bool wordsTurnSandboxOff(const std::vector<std::string>& words)
{
    for (const std::string& untrimmed : words) {
        const std::string word = trimmed(untrimmed);
        if (word == "--")
            return false;
        if (isNoSandboxSwitch(word))
            return true;
    }
    return false;
}

// The engine's flags variable split as the engine splits it. Only a space ends a word: a tab or a
// line feed is a part of it. Double quotes, which are dropped, hold spaces in a word, anywhere in
// it: `--user-agent="a -- b"` is one word, `--user-agent=a -- b`, and `--no-"sand"box` is
// `--no-sandbox`; an unclosed quote runs to the end. Empty quotes before a space give an empty
// word (no switch); spaces alone give none.
std::vector<std::string> flagWords(const std::string& flags)
{
    enum class State { BetweenWords, Quoted, Unquoted };
    State state = State::BetweenWords;
    std::vector<std::string> words;
    std::string word;
    for (const char c : flags) {
        switch (state) {
        case State::BetweenWords:
            if (c == '"') {
                state = State::Quoted;
            } else if (c != ' ') {
                word += c;
                state = State::Unquoted;
            }
            break;
        case State::Quoted:
            if (c == '"')
                state = State::Unquoted;
            else
                word += c;
            break;
        case State::Unquoted:
            if (c == '"') {
                state = State::Quoted;
            } else if (c == ' ') {
                words.push_back(word);
                word.clear();
                state = State::BetweenWords;
            } else {
                word += c;
            }
            break;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The engine reads the program's arguments only after the first "--webEngineArgs", the whole
// argument spelled just so ("--webengineargs" is not the mark); a "--no-sandbox" before it, or
// without it, is the program's and does nothing.
std::vector<std::string> engineArguments(const std::vector<std::string>& arguments)
{
    const auto mark = std::find(arguments.begin(), arguments.end(), ENGINE_ARGUMENTS_MARK);
    if (mark == arguments.end())
        return {};
    return std::vector<std::string>(mark + 1, arguments.end());
}

} // namespace

BrowserSandboxStart browserSandboxStart(uid_t realUid, const char* sandboxOff, const char* engineFlags,
                                        const std::vector<std::string>& arguments)
{
    bool off = sandboxOff != nullptr;
    // The flags variable, when set, takes the place of the arguments.
    if (engineFlags)
        off = off || wordsTurnSandboxOff(flagWords(engineFlags));
    else
        off = off || wordsTurnSandboxOff(engineArguments(arguments));
    if (off)
        return BrowserSandboxStart::Unsandboxed;
    return realUid == 0 ? BrowserSandboxStart::RefusedAsRoot : BrowserSandboxStart::Sandboxed;
}

BrowserSandboxStart browserSandboxStartHere(const std::vector<std::string>& arguments)
{
    return browserSandboxStart(getuid(), std::getenv(SANDBOX_OFF_VARIABLE), std::getenv(ENGINE_FLAGS_VARIABLE),
                               arguments);
}
