/*
 * Finds the application-data and program folders and gives both a closing slash, so that names can
 * be appended directly.
 */
#include "app/store/StoreFolders.h"

#include "app/util/ShellFolders.h"
#include "platform/Folders.h"

namespace {

std::string withSlash(std::string path)
{
    // An empty path stays empty: a slash would turn "not found" into the root folder.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

} // namespace

StoreFolders StoreFolders::fromEnvironment()
{
    StoreFolders folders;
    std::string appData;
    if (getSpecialFolder(SPECIAL_FOLDER_APPDATA, appData))
        folders.appDataFolder = withSlash(appData);
    folders.programFolder = withSlash(platform::programFolder());
    return folders;
}

std::string personalDataFolder(const StoreFolders& folders)
{
    if (folders.appDataFolder.empty())
        return std::string();
    return folders.appDataFolder + "Harrowick";
}
