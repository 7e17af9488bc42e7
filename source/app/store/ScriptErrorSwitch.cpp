/*
 * Keeps one process-wide atomic flag, false until set, so callers need no lock.
 */
#include "app/store/ScriptErrorSwitch.h"

#include <atomic>

namespace {
std::atomic<bool> g_ignoreScriptErrors{false};
}

void setIgnoreScriptErrors(bool on)
{
    g_ignoreScriptErrors.store(on);
}

bool ignoreScriptErrors()
{
    return g_ignoreScriptErrors.load();
}
