/*
 * Creates and deletes the desktop file that starts the program at log-in. Writing and removing
 * both ask autostartFilePath() for the location on each call, so they meet at the same file as
 * long as the environment stays the same. A write quotes the program path, fills a temporary file
 * beside the target and renames it over the entry, so a reader finds the old entry or the complete
 * new one.
 */
#include "app/store/AutostartEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/store/StoreFiles.h"

std::string autostartFilePath()
{
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    std::string folder;
    if (config && config[0] == '/')
        folder = config;
    else if (home && home[0] == '/')
        folder = std::string(home) + "/.config";
    else
        return std::string();
    return folder + "/autostart/harrowick.desktop";
}

namespace {

// Quotes a path for the Exec key: inside double quotes, ", `, $ and \ take a backslash, and
// every backslash of the result is doubled once more by the desktop file's string escaping.
std::string quotedExec(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The second pass runs over the finished quoting: a $ in the path became \$ above and becomes
    // \\$ here.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

bool writeAutostartEntry(const std::string& program)
{
    std::string path = autostartFilePath();
    // A line break in the path would end the Exec line early and turn the rest into lines of its
    // own.
    if (path.empty() || program.empty() || program.find_first_of("\r\n") != std::string::npos)
        return false;
    if (!createPrivateFolder(path.substr(0, path.rfind('/'))))
        return false;
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Harrowick\n"
                       "Comment=Watches web pages for changes\n"
                       "Exec=" +
                       quotedExec(program) +
                       " minimized\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n";
    std::string temporary = path + ".tmp";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write; it also reports a
    // failure to flush buffered text.
    ok = fclose(file) == 0 && ok;
    ok = ok && makePrivateFile(temporary) && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

bool removeAutostartEntry()
{
    std::string path = autostartFilePath();
    if (path.empty())
        return true;
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string currentProgramPath()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}
