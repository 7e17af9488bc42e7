/*
 * Builds one line of text that names the distribution and the running kernel. getOSVersionText
 * gathers the raw input, the os-release file and the uname fields, and passes it to
 * composeOSVersionText, which reads no files and makes no system calls. A source that could not be
 * read arrives there as empty text and its part is left out.
 */
#include "app/util/OsVersion.h"

#include <fstream>
#include <sstream>

#include <sys/utsname.h>

namespace {

const char kUnknown[] = "Could not determine OS version";

std::string readWhole(const char* path)
{
    std::ifstream in(path);
    if (!in)
        return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of KEY=value or KEY="value" in an os-release text; empty when absent.
std::string osReleaseValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Comparing from the start of the line with the "=" included keeps NAME from matching
        // PRETTY_NAME=, and VERSION from matching VERSION_ID=. The first matching line decides.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the byte after it kept, so \" gives a plain quote; a lone
            // backslash at the end stays.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.push_back(value[i]);
        }
        return unescaped;
    }
    return std::string();
}

} // namespace

std::string composeOSVersionText(const std::string& osRelease, const std::string& kernelName,
                                 const std::string& kernelRelease, const std::string& machine)
{
    std::string distribution = osReleaseValue(osRelease, "PRETTY_NAME");
    if (distribution.empty()) {
        distribution = osReleaseValue(osRelease, "NAME");
        const std::string version = osReleaseValue(osRelease, "VERSION");
        if (!distribution.empty() && !version.empty())
            distribution += " " + version;
    }
    std::string kernel;
    if (!kernelName.empty()) {
        kernel = kernelName;
        if (!kernelRelease.empty())
            kernel += " " + kernelRelease;
        if (!machine.empty())
            kernel += " " + machine;
    }
    if (distribution.empty() && kernel.empty())
        return kUnknown;
    if (distribution.empty())
        return kernel;
    if (kernel.empty())
        return distribution;
    return distribution + ", " + kernel;
}

int getOSVersionText(std::string& out)
{
    std::string osRelease = readWhole("/etc/os-release");
    if (osRelease.empty())
        osRelease = readWhole("/usr/lib/os-release");
    struct utsname names{};
    const bool haveUname = uname(&names) == 0;
    out = composeOSVersionText(osRelease, haveUname ? names.sysname : "", haveUname ? names.release : "",
                               haveUname ? names.machine : "");
    // The return code follows from the text itself, so the comparison must use the same constant
    // that composeOSVersionText returns.
    return out == kUnknown ? OS_CODE_UNKNOWN : OS_CODE_LINUX;
}
