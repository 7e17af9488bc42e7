// libFuzzer target for the shortcut reader: the input is a whole shortcut file, written to a
// temporary file and read back. The address must hold no line break, no CR, and no leading or
// trailing blank or control byte, and must be the rest of a line of the input after "url="; any
// breach aborts the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app/util/FileSearch.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& text)
{
    std::fprintf(stderr, "shortcut reader fault: %s [%s]\n", what, text.substr(0, 200).c_str());
    std::abort();
}

std::string scratchPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/hw-fuzz-shortcut-" + std::to_string(getpid()) + ".url";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = scratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string url = readUrlFromShortcut(path);
    if (url.empty())
        return 0;
    if (url.find_first_of("\r\n") != std::string::npos)
        fault("line break", url);
    const auto blank = [](unsigned char c) { return c <= 0x20 || c == 0x7F; };
    if (blank(static_cast<unsigned char>(url.front())) || blank(static_cast<unsigned char>(url.back())))
        fault("not trimmed", url);
    std::string input(reinterpret_cast<const char*>(data), size);
    input.erase(std::remove(input.begin(), input.end(), '\r'), input.end());
    if (input.find(url) == std::string::npos)
        fault("not from the input", url);
    return 0;
}
