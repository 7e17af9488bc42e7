/*
 * Creates and deletes the desktop entry that starts a program at login. Writing goes through a
 * temporary file beside the target that is renamed over it, so a reader finds either the old entry
 * or the complete new one. Both operations derive the path from the same name, so removal needs
 * the name used for writing.
 */
#include "platform/Autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Folders.h"
#include "platform/WriteAll.h"

namespace platform {

namespace {

} // namespace

std::string autostartFilePath(const std::string& name)
{
    return configHomeFolder() + "/autostart/" + name + ".desktop";
}

std::string autostartExecLine(const std::string& program, const std::string& params)
{
    // Inside a quoted Exec argument ", `, $ and \ take a backslash; a literal % is written %%.
    std::string line = "\"";
    // The program path "/opt/a$b/100%" becomes "/opt/a\$b/100%%" between the quotes.
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            line.push_back('\\');
        if (c == '%')
            line.push_back('%');
        line.push_back(c);
    }
    line.push_back('"');
    // The parameters are appended as given, so that they stay separate arguments; quoting and
    // escaping them is up to the caller.
    if (!params.empty())
        line += " " + params;
    return line;
}

bool writeAutostartFile(const std::string& name, const std::string& displayName,
                        const std::string& program, const std::string& params, std::string* error)
{
    const std::string folder = configHomeFolder() + "/autostart";
    if (!makeFolders(folder, 0700, error))
        return false;
    const std::string path = autostartFilePath(name);
    const std::string temp = path + ".tmp";
    const std::string content = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=" + displayName + "\n"
                                "Exec=" + autostartExecLine(program, params) + "\n"
                                "Terminal=false\n"
                                "X-GNOME-Autostart-enabled=true\n";
    // O_TRUNC clears what an interrupted earlier run may have left under the temporary name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, content.data(), content.size());
    // Closes the descriptor even after a failed write, so it cannot leak. A failed close counts as
    // a failed write, and the rename is then not tried.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool removeAutostartFile(const std::string& name)
{
    // errno is looked at only when unlink fails.
    return ::unlink(autostartFilePath(name).c_str()) == 0 || errno == ENOENT;
}

} // namespace platform
