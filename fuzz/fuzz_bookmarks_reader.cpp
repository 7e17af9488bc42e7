// libFuzzer target for the bookmarks reader: the input is a whole bookmarks file. Every entry
// must carry well-formed UTF-8 without NUL bytes, a non-empty title, an address with "http://" or
// "https://" in it and none of the skipped schemes, and a group path that starts with the base
// and ends with "\"; any breach aborts the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/import/BookmarksReader.h"
#include "app/page/PageCharset.h"
#include "app/util/TextUtils.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& text)
{
    std::fprintf(stderr, "bookmarks reader fault: %s [%s]\n", what, text.substr(0, 200).c_str());
    std::abort();
}

void checkText(const char* what, const std::string& text)
{
    if (!isWellFormedUtf8(text) || text.find('\0') != std::string::npos)
        fault(what, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    readBookmarks(text, "Base", [](const BookmarkEntry& e) {
        checkText("title", e.title);
        checkText("url", e.url);
        checkText("group", e.groupPath);
        if (e.title.empty())
            fault("empty title", e.url);
        const std::string lower = toLowerAscii(e.url);
        if (lower.find("http://") == std::string::npos && lower.find("https://") == std::string::npos)
            fault("no scheme", e.url);
        for (const char* scheme : {"place:", "javascript:", "data:", "about:", "file:", "mailto:"})
            if (lower.rfind(scheme, 0) == 0)
                fault("skipped scheme", e.url);
        if (e.groupPath.rfind("Base\\", 0) != 0 || e.groupPath.back() != '\\')
            fault("group path", e.groupPath);
    });
    return 0;
}
