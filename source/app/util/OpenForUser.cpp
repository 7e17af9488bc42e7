/*
 * Hands the target to the platform's opener with a callback that logs a failure and warns the
 * user; the texts are captured by value because the callback may run after openForUser has
 * returned.
 */
#include "app/util/OpenForUser.h"

#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "platform/ShellOpen.h"

void openForUser(const std::string& target, const std::string& what, const std::string& shown)
{
    platform::shellOpen(target, [what, shown](const std::string& why) {
        debugLog(DBG_BASIC, "openForUser: cannot open [%s]: %s", shown.c_str(), why.c_str());
        showWarning("The %s could not be opened with the desktop's default program (%s).\n\nYou can open it by "
                    "hand:\n\n%s",
                    what.c_str(), why.c_str(), shown.c_str());
    });
}
