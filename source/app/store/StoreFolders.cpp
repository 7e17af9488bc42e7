#include "app/store/StoreFolders.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string executableFolder()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "./";
    std::string path(buffer, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

StoreFolders StoreFolders::fromEnvironment()
{
    StoreFolders folders;
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (xdg && xdg[0] == '/')
        folders.appDataFolder = withSlash(xdg);
    else if (home && home[0] == '/')
        folders.appDataFolder = withSlash(std::string(home) + "/.local/share");

    // Installed: <prefix>/bin/harrowick with its data in <prefix>/share/harrowick.
    std::string exeFolder = executableFolder();
    std::string installed = exeFolder + "../share/harrowick/";
    folders.programFolder = isFile(installed + "hrwick.def") ? installed : exeFolder;
    return folders;
}

std::string personalDataFolder(const StoreFolders& folders)
{
    if (folders.appDataFolder.empty())
        return std::string();
    return folders.appDataFolder + "Harrowick";
}
