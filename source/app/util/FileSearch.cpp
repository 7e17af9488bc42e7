#include "app/util/FileSearch.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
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
    std::unique_ptr<DIR, DirCloser> dir(opendir(base.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = base + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            findFilesRecursive(path, pattern, list);
            continue;
        }
        if (S_ISLNK(st.st_mode) && (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)))
            continue; // broken links and links to folders
        if (wildcardMatch(pattern, name))
            list.push_back(path);
    }
}

std::string readUrlFromShortcut(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file)
        return std::string();
    char piece[256]; // 254 characters, the line feed and the NUL
    while (std::fgets(piece, sizeof piece - 1, file.get()) != nullptr) {
        const std::string text = piece;
        const size_t at = findNoCase(text, "url=");
        if (at != std::string::npos)
            return trimmed(text.substr(at + 4));
    }
    return std::string();
}
