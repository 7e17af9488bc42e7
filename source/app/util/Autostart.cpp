#include "app/util/Autostart.h"

#include <cctype>

#include "platform/Autostart.h"
#include "platform/Folders.h"

namespace {
// "Harrowick" -> "harrowick"; anything but letters, digits, "-" and "_" becomes "_", so that a
// value name can never reach outside the autostart folder.
std::string fileNameFor(const std::string& valueName)
{
    std::string name;
    for (unsigned char c : valueName)
        name.push_back(std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(std::tolower(c)) : '_');
    return name.empty() ? std::string("_") : name;
}
} // namespace

bool setAutostart(bool currentUser, const std::string& valueName, const std::string& params)
{
    if (!currentUser)
        return false;
    const std::string program = platform::executablePath();
    if (program.empty())
        return false;
    return platform::writeAutostartFile(fileNameFor(valueName), valueName, program, params);
}

void removeAutostart(const std::string& valueName)
{
    platform::removeAutostartFile(fileNameFor(valueName));
}
