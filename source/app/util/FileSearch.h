#pragma once
// Finding files for the importers: a recursive search by wildcard, and the address stored in an
// Internet shortcut (.url) or desktop link (.desktop) file. Any thread.

#include <string>
#include <vector>

// Appends to `list` the full path ("<folder>/<sub-folders>/<name>") of every file under `folder`,
// at any depth, whose name matches `pattern` (wildcardMatch: "*", "?", "\" escapes; case
// matters). Entries come in the order the file system lists them; a sub-folder is searched
// completely where it is met. Links to folders are not followed (no loops); an empty folder text
// or an unreadable folder adds nothing.
void findFilesRecursive(const std::string& folder, const std::string& pattern, std::vector<std::string>& list);

// The address in a shortcut file: reading the file in pieces of at most 254 characters (one line,
// or the next 254 characters of a longer one), the text after the first "url=" (any letter case)
// of the first piece that holds one, trimmed of blanks and control characters. Empty when the
// path is empty, the file cannot be read or no piece holds "url=".
std::string readUrlFromShortcut(const std::string& path);
