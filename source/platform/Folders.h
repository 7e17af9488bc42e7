#pragma once
// Where the program keeps and finds its files, from the XDG variables so that tests can move
// HOME. All functions read the environment at each call and may be called from any thread, as
// long as no other thread changes the environment at the same time.

#include <string>

namespace platform {

// $HOME, or the password database's home folder; "/" when neither is known.
std::string homeFolder();

// The XDG base folders: $XDG_DATA_HOME (or $XDG_CONFIG_HOME) when it is an absolute path, else
// ~/.local/share (or ~/.config). No trailing "/".
std::string dataHomeFolder();
std::string configHomeFolder();

// The per-user folder: $XDG_DATA_HOME/Harrowick, or ~/.local/share/Harrowick when the variable
// is unset, empty or not absolute. No trailing "/". Does not create it.
std::string userDataFolder();

// Creates the per-user folder (and missing parents) with mode 0700 for the new levels. True when
// it exists afterwards as a folder; on failure `error` (when given) holds the reason.
bool ensureUserDataFolder(std::string* error = nullptr);

// Creates `path` and its missing parents with mode `mode`; true when it is a folder afterwards.
bool makeFolders(const std::string& path, unsigned mode, std::string* error = nullptr);

// The user's documents folder: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents; it need not exist. No trailing "/".
std::string documentsFolder();

// $TMPDIR when it is an absolute path, else "/tmp". No trailing "/".
std::string tempFolder();

// The absolute path of the running program ("/proc/self/exe"); empty when it cannot be read.
std::string executablePath();
// The program file a process's "exe" link (`exeLink`, as "/proc/self/exe") names. When the file
// was replaced while the process ran (an update), the link reads "<path> (deleted)": the path is
// where the program lives all the same. Empty when the link cannot be read.
std::string programFileOf(const std::string& exeLink);

// The program folder: the data folder of an installed program (<prefix>/share/harrowick next to
// <prefix>/bin), else the executable's own folder (a build tree). setProgramFolder overrides it
// (tests, or a start-up option); an empty text removes the override.
std::string programFolder();
void setProgramFolder(const std::string& folder);

} // namespace platform
