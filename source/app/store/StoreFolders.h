#pragma once
// The two folders the data-file search works with. Paths are UTF-8 and end with "/".
//   appDataFolder: the user's application-data folder ($XDG_DATA_HOME, else ~/.local/share);
//                  empty when it cannot be found, and the steps that need it are then skipped.
//   programFolder: the folder that holds the template hrwick.def and hrwick-home.url:
//                  <prefix>/share/harrowick when installed, the executable's folder in a build tree.

#include <string>

struct StoreFolders {
    std::string appDataFolder;
    std::string programFolder;

    // The folders of this process, read from the environment and /proc/self/exe.
    static StoreFolders fromEnvironment();
};

// The per-user folder "Harrowick" under appDataFolder, without a trailing "/"; empty when
// appDataFolder is empty.
std::string personalDataFolder(const StoreFolders& folders);
