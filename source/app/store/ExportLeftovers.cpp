#include "app/store/ExportLeftovers.h"

#include <cerrno>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/store/StoreFolders.h"
#include "platform/WriteAll.h"

namespace {

// The marker keeps the pattern off the user's own files: "sites.xml.backup" has six letters too.
const char kMarker[] = ".hrwick-export-";
constexpr size_t kRandom = 6;
// The note in the per-user folder: the full path of the export file being written.
const char kNoteName[] = "/export.pending";

bool isTemporaryOf(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + kRandom || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

std::string notePath(const StoreFolders& folders)
{
    const std::string folder = personalDataFolder(folders);
    return folder.empty() ? std::string() : folder + kNoteName;
}

// The note names the file by its full path, so that a start in another working folder finds it.
std::string absolute(const std::string& fileName)
{
    if (fileName.empty() || fileName[0] == '/')
        return fileName;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + fileName : fileName;
}

} // namespace

std::string exportTemporaryTemplate(const std::string& fileName)
{
    return fileName + kMarker + std::string(kRandom, 'X');
}

void noteExportBegins(const StoreFolders& folders, const std::string& fileName)
{
    const std::string note = notePath(folders);
    if (note.empty())
        return;
    const int fd = open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const std::string text = absolute(fileName);
    platform::writeAll(fd, text.data(), text.size());
    close(fd);
}

void noteExportEnded(const StoreFolders& folders)
{
    const std::string note = notePath(folders);
    if (!note.empty())
        unlink(note.c_str());
}

void removeExportTemporaries(const std::string& fileName)
{
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? fileName : fileName.substr(slash + 1)) + kMarker;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int fd = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        struct stat st;
        if (isTemporaryOf(e->d_name, prefix) && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlinkat(fd, e->d_name, 0);
    }
    closedir(dir);
}

void removeUnendedExportLeftovers(const StoreFolders& folders)
{
    const std::string note = notePath(folders);
    if (note.empty())
        return;
    const int fd = open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    std::string fileName;
    char buffer[4096];
    ssize_t n;
    while (fileName.size() <= PATH_MAX && ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            fileName.append(buffer, size_t(n));
    close(fd);
    if (!fileName.empty() && fileName.size() <= PATH_MAX)
        removeExportTemporaries(fileName);
    unlink(note.c_str());
}
