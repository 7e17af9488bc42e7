#pragma once
// The autostart entry of the desktop session: $XDG_CONFIG_HOME/autostart/harrowick.desktop
// (default ~/.config/autostart), which starts the program minimized at log-in. Neither function
// throws or shows anything; both return whether the file is as asked afterwards.

#include <string>

// The path of the entry file; empty when no configuration folder can be found.
std::string autostartFilePath();
// Writes the entry for `program` (an absolute path) with the argument "minimized"; mode 0600.
bool writeAutostartEntry(const std::string& program);
// Removes the entry; a missing file is fine.
bool removeAutostartEntry();
// The running program's absolute path.
std::string currentProgramPath();
