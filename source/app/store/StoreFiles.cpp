/*
 * Checks, creates, renames and copies files and folders through Linux system calls, and tells of
 * failure by the return value. Renaming and copying leave an existing target untouched.
 */
#include "app/store/StoreFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/WriteAll.h"

// stat() follows symbolic links, so a link to a regular file counts.
bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createPrivateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    if (folderExists(path))
        return true;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    // Parents come first: "/a/b/" is trimmed to "/a/b" and recurses for "/a", where the slash at 0
    // ends the recursion.
    if (slash != std::string::npos && slash > 0 && !createPrivateFolder(trimmed.substr(0, slash)))
        return false;
    // EEXIST is no failure, as another process may have just made the folder; the last check still
    // rejects a file of that name.
    if (mkdir(trimmed.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return folderExists(trimmed);
}

bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse a replacement itself: a hard link can, for a file.
    struct stat st;
    // lstat() also sees a symbolic link whose target is gone.
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    // link() itself fails if the name has appeared since the check above.
    if (link(from.c_str(), to.c_str()) == 0)
        return unlink(from.c_str()) == 0;
    return false;
}

bool copyFileNoReplace(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!platform::writeAll(out, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    if (ok && fsync(out) != 0)
        ok = false;
    // close() can report a late write error, so its result counts too.
    if (close(out) != 0)
        ok = false;
    close(in);
    if (!ok)
        unlink(to.c_str());
    return ok;
}

bool makePrivateFile(const std::string& path)
{
    return chmod(path.c_str(), 0600) == 0;
}

bool makePrivateFolder(const std::string& path)
{
    return chmod(path.c_str(), 0700) == 0;
}
