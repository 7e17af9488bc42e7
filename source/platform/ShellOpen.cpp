#include "platform/ShellOpen.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace platform {

namespace {

std::mutex g_commandLock;
std::string g_command = "xdg-open"; // guarded by g_commandLock

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool hasControlCharacters(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

bool existsLocally(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Starts the opener on `target` without a shell; its pid, or -1 with the reason in `why`.
pid_t startOpener(const std::string& target, std::string& command, std::string& why)
{
    {
        std::lock_guard<std::mutex> guard(g_commandLock);
        command = g_command;
    }
    std::vector<char*> argv = {command.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, command.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        why = "cannot start " + command + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// Waits for the opener to end; false when it did not end by itself.
bool waitForOpener(pid_t pid, int& exitStatus)
{
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited < 0 || !WIFEXITED(status))
        return false;
    exitStatus = WEXITSTATUS(status);
    return true;
}

} // namespace

bool isOpenableTarget(const std::string& target)
{
    if (target.empty() || hasControlCharacters(target))
        return false;
    if (startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://"))
        return target.size() > 8;
    if (startsWithNoCase(target, "mailto:") || startsWithNoCase(target, "file://"))
        return true;
    return target[0] == '/' && existsLocally(target);
}

void setShellOpenCommand(const std::string& command)
{
    std::lock_guard<std::mutex> guard(g_commandLock);
    g_command = command.empty() ? std::string("xdg-open") : command;
}

bool shellOpen(const std::string& target, std::string* error, int* exitCode)
{
    if (!isOpenableTarget(target)) {
        if (error)
            *error = "refused to open [" + target + "]: only http, https, mailto and local files";
        return false;
    }
    std::string command, why;
    const pid_t pid = startOpener(target, command, why);
    if (pid < 0) {
        if (error)
            *error = why;
        return false;
    }
    if (exitCode == nullptr) {
        // Reap the opener in the background so that it never lingers as a zombie.
        std::thread([pid] {
            int status = 0;
            waitForOpener(pid, status);
        }).detach();
        return true;
    }
    if (!waitForOpener(pid, *exitCode)) {
        if (error)
            *error = command + " did not end normally";
        *exitCode = -1;
        return false;
    }
    return true;
}

bool shellOpen(const std::string& target, std::function<void(const std::string& why)> onFailure)
{
    if (!isOpenableTarget(target)) {
        if (onFailure)
            onFailure("only http, https, mailto and local files can be opened");
        return false;
    }
    std::string command, why;
    const pid_t pid = startOpener(target, command, why);
    if (pid < 0) {
        if (onFailure)
            onFailure(why);
        return false;
    }
    // The opener's verdict comes when it ends; the caller does not wait for it.
    std::thread([pid, command, onFailure = std::move(onFailure)] {
        int status = 0;
        const bool ended = waitForOpener(pid, status);
        if (!onFailure)
            return;
        if (!ended)
            onFailure(command + " did not end normally");
        else if (status != 0)
            onFailure(command + " ended with status " + std::to_string(status));
    }).detach();
    return true;
}

} // namespace platform
