#pragma once
// The folders the program asks the desktop for. Paths returned here end with "/".
// Callable from any thread unless noted.

#include <functional>
#include <string>

enum SpecialFolderCode {
    SPECIAL_FOLDER_DOCUMENTS = 4,  // the user's documents folder
    SPECIAL_FOLDER_APPDATA = 6,    // the per-user application-data folder ($XDG_DATA_HOME)
    SPECIAL_FOLDER_FAVORITES = 7,  // no such folder here: the user picks one
};

// Stores the folder of `code` with a trailing "/" in `out` and returns true; for a code without
// a folder (favourites included) returns false and leaves `out` unchanged.
bool getSpecialFolder(int code, std::string& out);

// The folder for temporary page files: the per-user folder (created 0700 when missing), with a
// trailing "/". Empty when it cannot be made.
std::string getTempPath();
void getTempPath(std::string& out);

// Shows the program's folder picker ("Select root folder"); true with the chosen folder in `out`,
// false with `out` unchanged on cancel or when no picker is installed. GUI thread only.
bool browseForFolder(std::string& out);
// Installed by the program at start-up (a Qt folder dialog). An empty function removes it.
void setFolderBrowser(std::function<bool(std::string&)> browser);

// The screen's colour depth in bits per pixel, as the program noted it at start-up (0: unknown).
int getColorDepth();
void setColorDepth(int bitsPerPixel);
