#pragma once
// The application-wide busy cursor. The program installs a handler that sets the Qt override
// cursor; without one the calls only record the state.

#include <functional>

namespace platform {

void setWaitCursor(bool busy);
bool waitCursorShown();
// Installs the function that really shows or hides the cursor (GUI thread only).
void setWaitCursorHandler(std::function<void(bool)> handler);

} // namespace platform
