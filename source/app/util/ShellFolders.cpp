/*
 * Finds folders through the platform layer and keeps two settings that the program installs: the
 * folder picker and the colour depth. Folder paths get their trailing slash here. The picker is
 * guarded by a mutex and the colour depth is atomic.
 */
#include "app/util/ShellFolders.h"

#include <atomic>
#include <mutex>

#include "app/util/TextUtils.h"
#include "platform/Folders.h"

namespace {
std::mutex g_browserLock;
std::function<bool(std::string&)> g_browser; // guarded by g_browserLock
std::atomic<int> g_colorDepth{0};
} // namespace

bool getSpecialFolder(int code, std::string& out)
{
    std::string folder;
    switch (code) {
    case SPECIAL_FOLDER_DOCUMENTS:
        folder = platform::documentsFolder();
        break;
    case SPECIAL_FOLDER_APPDATA:
        folder = platform::dataHomeFolder();
        break;
    // SPECIAL_FOLDER_FAVORITES ends here too.
    default:
        return false;
    }
    if (folder.empty())
        return false;
    addTrailingSlash(folder);
    out = folder;
    return true;
}

std::string getTempPath()
{
    if (!platform::ensureUserDataFolder())
        return std::string();
    std::string folder = platform::userDataFolder();
    addTrailingSlash(folder);
    return folder;
}

void getTempPath(std::string& out)
{
    out = getTempPath();
}

bool browseForFolder(std::string& out)
{
    std::function<bool(std::string&)> browser;
    {
        std::lock_guard<std::mutex> guard(g_browserLock);
        // The picker is copied under the lock and called after it is released, so a long dialog
        // does not block setFolderBrowser, and a picker that calls it does not deadlock.
        browser = g_browser;
    }
    if (!browser)
        return false;
    std::string chosen;
    if (!browser(chosen) || chosen.empty())
        return false;
    out = chosen;
    return true;
}

void setFolderBrowser(std::function<bool(std::string&)> browser)
{
    std::lock_guard<std::mutex> guard(g_browserLock);
    g_browser = std::move(browser);
}

int getColorDepth() { return g_colorDepth.load(); }
void setColorDepth(int bitsPerPixel) { g_colorDepth.store(bitsPerPixel); }
