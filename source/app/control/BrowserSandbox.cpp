#include "app/control/BrowserSandbox.h"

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

const char* const NO_SANDBOX_FLAG = "--no-sandbox";

// The engine's flags variable is split at spaces.
bool flagsTurnSandboxOff(const std::string& flags)
{
    std::istringstream words(flags);
    std::string word;
    while (words >> word) {
        if (word == NO_SANDBOX_FLAG)
            return true;
    }
    return false;
}

} // namespace

BrowserSandboxStart browserSandboxStart(uid_t realUid, const char* sandboxOff, const char* engineFlags,
                                        const std::vector<std::string>& arguments)
{
    bool off = sandboxOff != nullptr;
    if (engineFlags) {
        off = off || flagsTurnSandboxOff(engineFlags);
    } else {
        for (const std::string& argument : arguments)
            off = off || argument == NO_SANDBOX_FLAG;
    }
    if (off)
        return BrowserSandboxStart::Unsandboxed;
    return realUid == 0 ? BrowserSandboxStart::RefusedAsRoot : BrowserSandboxStart::Sandboxed;
}

BrowserSandboxStart browserSandboxStartHere(const std::vector<std::string>& arguments)
{
    return browserSandboxStart(getuid(), std::getenv(SANDBOX_OFF_VARIABLE), std::getenv(ENGINE_FLAGS_VARIABLE),
                               arguments);
}
