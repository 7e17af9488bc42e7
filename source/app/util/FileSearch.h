#pragma once
// Finding files for the importers: a recursive search by wildcard, and the address stored in an
// Internet shortcut (.url) or desktop link (.desktop) file. Any thread.

#include <cstdint>
#include <string>
#include <vector>

// The largest shortcut file readUrlFromShortcut reads; a larger one holds no address.
constexpr uint64_t MAX_SHORTCUT_FILE_SIZE = uint64_t(1) << 20;

// Appends to `list` the full path ("<folder>/<sub-folders>/<name>") of every regular file under
// `folder`, at any depth, whose name matches `pattern` (wildcardMatch: "*", "?", "\" escapes; case
// matters). Each folder's entries come sorted by name (bytewise); a sub-folder is searched
// completely where it is met. No symbolic link is followed or listed (no loops, no path leaves
// the folder), and pipes, sockets and devices are left out; an empty folder text or an unreadable
// folder adds nothing.
void findFilesRecursive(const std::string& folder, const std::string& pattern, std::vector<std::string>& list);

// The address in a shortcut file: the rest of the first line holding "url=" (any letter case),
// carriage returns dropped, trimmed of blanks and control characters; the line is read whole,
// however long. Empty when the path is empty, it is not a regular file (pipes are never waited
// on), it is larger than MAX_SHORTCUT_FILE_SIZE, cannot be read, or no line holds "url=".
std::string readUrlFromShortcut(const std::string& path);
