/*
 * Resolves the folders the program uses from environment variables, the password database and the
 * /proc link of the running executable. Lookups by variable accept only an absolute path,
 * otherwise fall back to a default, and trim trailing slashes so that callers can append "/name".
 * Paths are worked out anew at each call; the only changeable state kept here is the program
 * folder override, which a mutex guards.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex g_programFolderLock;
std::string g_programFolderOverride; // guarded by g_programFolderLock

// Unset, empty and relative values all come back as an empty string, which callers take as "use
// the fallback".
std::string absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::string();
    return value;
}

void stripTrailingSlashes(std::string& path)
{
    // The size test keeps the root and protects back() from an empty string: "/" stays "/", while
    // "/home/a//" becomes "/home/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

bool isFolder(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentFolder(const std::string& path)
{
    // "/a/b" gives "/a", "/a" gives "/", and "/" gives itself; a name without a slash gives an
    // empty string. makeFolders relies on the last two to end its recursion.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Reads XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs.
std::string documentsFromUserDirs(const std::string& home)
{
    std::ifstream in(configHomeFolder() + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(in, line)) {
        // Only a line that begins with the key counts, so one commented out with "#" is passed
        // over. The first match decides, even when its value turns out unusable.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const size_t end = line.find('"', key.size());
        if (end == std::string::npos)
            return std::string();
        std::string value = line.substr(key.size(), end - key.size());
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        return value.empty() || value[0] != '/' ? std::string() : value;
    }
    return std::string();
}

} // namespace

std::string homeFolder()
{
    std::string home = absoluteEnv("HOME");
    if (home.empty()) {
        struct passwd pw;
        struct passwd* found = nullptr;
        char buffer[4096];
        // getpwuid_r also returns 0 when the user has no entry, and only `found` tells the
        // difference. pw_dir points into `buffer`, so it is copied before that goes out of scope.
        if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr
            && found->pw_dir != nullptr && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    stripTrailingSlashes(home);
    return home.empty() ? std::string("/") : home;
}

std::string dataHomeFolder()
{
    std::string base = absoluteEnv("XDG_DATA_HOME");
    if (base.empty())
        base = homeFolder() + "/.local/share";
    stripTrailingSlashes(base);
    return base;
}

std::string configHomeFolder()
{
    std::string base = absoluteEnv("XDG_CONFIG_HOME");
    if (base.empty())
        base = homeFolder() + "/.config";
    stripTrailingSlashes(base);
    return base;
}

std::string userDataFolder()
{
    return dataHomeFolder() + "/Harrowick";
}

bool makeFolders(const std::string& path, unsigned mode, std::string* error)
{
    if (path.empty()) {
        if (error)
            *error = "empty folder name";
        return false;
    }
    if (isFolder(path))
        return true;
    const std::string parent = parentFolder(path);
    // Parents come first: for "/x/y/z" with only "/x" present, the calls descend to "/x", then
    // create "/x/y" and "/x/y/z".
    if (!parent.empty() && parent != path && !makeFolders(parent, mode, error))
        return false;
    // Another thread or process may create the folder after the check above, so EEXIST is no
    // failure yet; the next test tells a folder from a file of that name.
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        if (error)
            *error = "cannot create folder " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!isFolder(path)) {
        if (error)
            *error = path + " exists and is not a folder";
        return false;
    }
    return true;
}

bool ensureUserDataFolder(std::string* error)
{
    return makeFolders(userDataFolder(), 0700, error);
}

std::string documentsFolder()
{
    const std::string home = homeFolder();
    std::string documents = absoluteEnv("XDG_DOCUMENTS_DIR");
    if (documents.empty())
        documents = documentsFromUserDirs(home);
    // Nothing names one: the folder the desktops make for documents by default. The home folder
    // itself is no documents folder; a caller that needs an existing one checks it.
    if (documents.empty())
        documents = home + "/Documents";
    stripTrailingSlashes(documents);
    return documents;
}

std::string tempFolder()
{
    std::string temp = absoluteEnv("TMPDIR");
    if (temp.empty())
        temp = "/tmp";
    stripTrailingSlashes(temp);
    return temp;
}

std::string executablePath() { return programFileOf("/proc/self/exe"); }

std::string programFileOf(const std::string& exeLink)
{
    char buffer[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink(exeLink.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    static const std::string deletedMark = " (deleted)";
    // "/opt/app (deleted)" becomes "/opt/app". Comparing the sizes first keeps the unsigned
    // subtraction from wrapping on a short path.
    if (path.size() > deletedMark.size() && path.compare(path.size() - deletedMark.size(), deletedMark.size(), deletedMark) == 0)
        path.resize(path.size() - deletedMark.size());
    return path;
}

std::string programFolder()
{
    {
        std::lock_guard<std::mutex> guard(g_programFolderLock);
        if (!g_programFolderOverride.empty())
            return g_programFolderOverride;
    }
    const std::string exeFolder = parentFolder(executablePath());
    if (exeFolder.empty())
        return std::string(".");
    // For "/usr/bin/app" this tries "/usr/share/harrowick".
    const std::string installed = parentFolder(exeFolder) + "/share/harrowick";
    if (isFolder(installed))
        return installed;
    return exeFolder;
}

void setProgramFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_programFolderLock);
    g_programFolderOverride = folder;
    stripTrailingSlashes(g_programFolderOverride);
}

} // namespace platform
