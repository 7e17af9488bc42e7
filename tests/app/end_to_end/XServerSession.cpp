#include "XServerSession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "common/ChildProcess.h"

extern char** environ;

namespace endtoend {

namespace {

constexpr const char* kServer = "/usr/bin/Xvfb";
constexpr const char* kTray = "/usr/bin/trayer";
constexpr const char* kWindowManager = "/usr/bin/openbox";

// Starts `argv` with `env`. The child gets SIGTERM when this thread ends; `keepFd` (when >= 0)
// stays open across exec; stdout and stderr go to `logFd` (when >= 0). Only system calls run
// between fork and exec, so this is safe in a process that has threads.
pid_t spawnTied(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd, int logFd)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid; // -1 on failure
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(126);
    if (keepFd >= 0 && fcntl(keepFd, F_SETFD, 0) != 0)
        _exit(126);
    if (logFd >= 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// This process's environment with DISPLAY set to `display`.
std::vector<std::string> environmentWithDisplay(const std::string& display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    }
    env.push_back("DISPLAY=" + display);
    return env;
}

// Reads the display number that Xvfb writes to -displayfd once it accepts clients; empty on
// time-out or when the server ended first.
std::string readDisplayNumber(int fd, std::chrono::milliseconds limit)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {}; // the server closed the pipe without a number: it did not start
        text.append(buffer, static_cast<size_t>(n));
        const size_t end = text.find('\n');
        if (end != std::string::npos)
            return text.substr(0, end);
    }
}

} // namespace

XServerSession::~XServerSession()
{
    stop();
}

bool XServerSession::start(std::string* error, bool withTray)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::vector<std::string> serverArgs = {kServer, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                                 "1280x800x24", "-nolisten", "tcp", "-noreset"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_server = spawnTied(serverArgs, env, pipeFds[1], devNull);
    close(pipeFds[1]);
    if (devNull >= 0)
        close(devNull);
    const std::string number = m_server > 0 ? readDisplayNumber(pipeFds[0], std::chrono::seconds(30)) : std::string();
    close(pipeFds[0]);
    if (number.empty()) {
        *error = "Xvfb did not start (is it installed? see scripts/packages.txt)";
        stop();
        return false;
    }
    m_display = ":" + number;
    if (withTray && !startTray(error)) {
        stop();
        return false;
    }
    return true;
}

bool XServerSession::startTray(std::string* error)
{
    return startClient({kTray, "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
                       "trayer", &m_tray, error);
}

bool XServerSession::startWindowManager(std::string* error)
{
    return startClient({kWindowManager, "--sm-disable"}, "openbox", &m_windowManager, error);
}

bool XServerSession::startClient(const std::vector<std::string>& argv, const char* name, pid_t* pid,
                                 std::string* error)
{
    if (m_display.empty() || *pid > 0) {
        *error = m_display.empty() ? std::string("no X server runs") : std::string(name) + " runs already";
        return false;
    }
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    *pid = spawnTied(argv, environmentWithDisplay(m_display), -1, devNull);
    if (devNull >= 0)
        close(devNull);
    if (*pid <= 0) {
        *error = std::string(name) + " could not be started (is it installed? see scripts/packages.txt)";
        *pid = -1;
        return false;
    }
    return true;
}

void XServerSession::stop()
{
    // The tray host and the window manager first: they are clients of the server.
    for (pid_t* client : {&m_tray, &m_windowManager}) {
        if (*client > 0)
            hwtest::stopProcess(*client, std::chrono::seconds(5));
        *client = -1;
    }
    if (m_server > 0)
        hwtest::stopProcess(m_server, std::chrono::seconds(5));
    m_server = -1;
    m_display.clear();
}

} // namespace endtoend
