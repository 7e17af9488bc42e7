#include "app/control/BrowserSandbox.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

const char* const SANDBOX_OFF_VARIABLE = "QTWEBENGINE_DISABLE_SANDBOX";
const char* const ENGINE_FLAGS_VARIABLE = "QTWEBENGINE_CHROMIUM_FLAGS";

const char* const ROOT_WITHOUT_SANDBOX_TEXT =
    "Harrowick cannot start as root: the sandbox of its page view does not work for the root user.\n\n"
    "Start Harrowick as a normal user, or set QTWEBENGINE_DISABLE_SANDBOX=1 and accept a page view "
    "without a sandbox.";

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

// Whether the engine's arguments (the flags variable's words, or the program's arguments after
// the mark) hold the switch. A bare "--" ends the switches: the words after it are plain
// arguments to the engine.
template <typename Words>
bool wordsTurnSandboxOff(const Words& words)
{
    for (const std::string& word : words) {
        if (word == "--")
            return false;
        if (isNoSandboxSwitch(word))
            return true;
    }
    return false;
}

// The engine's flags variable is split at spaces.
std::vector<std::string> flagWords(const std::string& flags)
{
    std::istringstream stream(flags);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word)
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
