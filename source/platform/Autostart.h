#pragma once
// The autostart entry: an XDG autostart file $XDG_CONFIG_HOME/autostart/<name>.desktop (default
// ~/.config/autostart) that starts the program when the user logs in. Any thread.

#include <string>

namespace platform {

// The path of the autostart file for `name` (e.g. "harrowick").
std::string autostartFilePath(const std::string& name);

// Writes the autostart file for `name`, replacing any earlier one, with
// Exec="<program>" <params> (just "<program>" when params is empty). The program path is quoted
// and escaped as desktop entries require. The file is written whole (temporary file + rename),
// mode 0600. False, with `error` set, on failure.
bool writeAutostartFile(const std::string& name, const std::string& displayName,
                        const std::string& program, const std::string& params,
                        std::string* error = nullptr);

// Removes the autostart file for `name`; a missing file is no error. False only when an existing
// file could not be removed.
bool removeAutostartFile(const std::string& name);

// The Exec= value for a program and its parameters.
std::string autostartExecLine(const std::string& program, const std::string& params);

} // namespace platform
