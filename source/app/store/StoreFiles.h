#pragma once
// Small file-system steps of the data-file search. Paths are UTF-8. None of them throws.

#include <string>

bool fileExists(const std::string& path);   // a regular file
bool folderExists(const std::string& path); // a directory
// Creates the folder and any missing parents with mode 0700. True when it exists afterwards.
bool createPrivateFolder(const std::string& path);
// Renames a file or folder; fails (false) when anything of the new name exists. errno is kept.
bool renameNoReplace(const std::string& from, const std::string& to);
// Copies a file to a new file of mode 0600; fails when the target exists. A failed copy leaves
// no target behind.
bool copyFileNoReplace(const std::string& from, const std::string& to);
// Sets the mode of a file to 0600; false on failure.
bool makePrivateFile(const std::string& path);
// Sets the mode of a folder to 0700; false on failure.
bool makePrivateFolder(const std::string& path);
