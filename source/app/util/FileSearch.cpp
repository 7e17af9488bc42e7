/*
 * Searches folder trees for file names matching a wildcard and pulls the address out of shortcut
 * files. The search reads one folder's names, closes it, then sorts and descends, appending to the
 * caller's list as it goes. The shortcut reader opens first and checks the open descriptor, so the
 * file it tests is the file it reads. Failures surface only as nothing added or an empty string.
 */
#include "app/util/FileSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "app/util/TextUtils.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool isTrim(unsigned char c)
{
    // Needs the unsigned value: as signed chars, UTF-8 bytes from 0x80 up would be negative and be
    // trimmed as blanks.
    return c <= 0x20 || c == 0x7F;
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrim(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isTrim(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

size_t findNoCase(const std::string& text, const char* needle)
{
    const size_t n = std::strlen(needle);
    // Written as a sum because text.size() - n would wrap round for a text shorter than the
    // needle.
    for (size_t i = 0; i + n <= text.size(); ++i) {
        if (strncasecmp(text.c_str() + i, needle, n) == 0)
            return i;
    }
    return std::string::npos;
}

} // namespace

void findFilesRecursive(const std::string& folder, const std::string& pattern, std::vector<std::string>& list)
{
    if (folder.empty())
        return;
    std::string base = folder;
    addTrailingSlash(base);
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, DirCloser> dir(opendir(base.c_str()));
        if (!dir)
            return;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
    } // closed before descending, so deep trees do not hold one descriptor per level
    // readdir gives no particular order; sorting makes the resulting list repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = base + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        // The pattern is not applied to folder names: "*.url" still descends into a folder called
        // "links".
        if (S_ISDIR(st.st_mode))
            findFilesRecursive(path, pattern, list);
        else if (S_ISREG(st.st_mode) && wildcardMatch(pattern, name))
            list.push_back(path); // links, pipes and devices are never listed
    }
}

std::string readUrlFromShortcut(const std::string& path)
{
    if (path.empty())
        return std::string();
    // O_NONBLOCK: a pipe named like a shortcut must not hang the caller before fstat refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::unique_ptr<FILE, FileCloser> file(fdopen(fd, "rb"));
    // When fdopen fails the descriptor still belongs to this function; once it succeeds, `file`
    // closes it on every return.
    if (!file) {
        close(fd);
        return std::string();
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > MAX_SHORTCUT_FILE_SIZE)
        return std::string();
    std::string content(size_t(st.st_size), '\0');
    // Keeps only the bytes really read, in case the file shrank after fstat.
    content.resize(std::fread(content.data(), 1, content.size(), file.get()));
    size_t lineStart = 0;
    while (lineStart < content.size()) {
        size_t lineEnd = content.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = content.size();
        std::string line = content.substr(lineStart, lineEnd - lineStart);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        const size_t at = findNoCase(line, "url=");
        // The 4 is the length of "url=": "URL= abc " matches at 0, leaves " abc " and returns
        // "abc".
        if (at != std::string::npos)
            return trimmed(line.substr(at + 4));
        lineStart = lineEnd + 1;
    }
    return std::string();
}
