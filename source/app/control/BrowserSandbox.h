#pragma once
// Whether the page view's browser engine may start. Its sandbox cannot work for the root user,
// and the engine then ends the whole process at once (status 1, one line on standard error) when
// the page view is made, unless the sandbox was turned off. The program asks first, before any
// window, so that it can say why it does not start. No Qt.

#include <string>
#include <vector>

#include <sys/types.h>

enum class BrowserSandboxStart {
    Sandboxed,     // a normal user, the sandbox left on: the engine runs with it
    Unsandboxed,   // the sandbox turned off by the user (any user): the engine runs without it
    RefusedAsRoot, // root, with the sandbox on: the engine would end the process
};

// The variable that turns the sandbox off (set to any value), and the engine's own flags.
extern const char* const SANDBOX_OFF_VARIABLE;   // "QTWEBENGINE_DISABLE_SANDBOX"
extern const char* const ENGINE_FLAGS_VARIABLE;  // "QTWEBENGINE_CHROMIUM_FLAGS"

// `realUid` is the real user id (the one the engine tests); `sandboxOff` and `engineFlags` the
// values of the two variables, null when unset; `arguments` the program's arguments without its
// name. The engine also takes "--no-sandbox" from its flags variable (split into words at spaces
// only, double quotes holding spaces in a word) or, when that is unset, from the program's
// arguments after "--webEngineArgs" (`harrowick --webEngineArgs --no-sandbox`; the mark spelled
// with just these capitals); a "--no-sandbox" of the program's own arguments, before that mark or
// without it, does not reach the engine.
BrowserSandboxStart browserSandboxStart(uid_t realUid, const char* sandboxOff, const char* engineFlags,
                                        const std::vector<std::string>& arguments);

// The same, for this process.
BrowserSandboxStart browserSandboxStartHere(const std::vector<std::string>& arguments);

// What the program says, on standard error and in a box, when it refuses to start as root.
extern const char* const ROOT_WITHOUT_SANDBOX_TEXT;
