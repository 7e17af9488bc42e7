#include "common/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hwtest {

pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<int>& ignoredSignals)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (ignoredSignals.empty()) {
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            return -1;
        return pid;
    }
    // posix_spawn can only set signals to their default action: the ignored ones are set in the
    // child between fork and exec (an exec keeps them ignored), with async-signal-safe calls only,
    // as this process may have threads. A failed exec ends the child with status 127.
    pid = fork();
    if (pid == 0) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (int signalNumber : ignoredSignals)
            sigaction(signalNumber, &ignore, nullptr);
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    return pid;
}

bool waitForExit(pid_t pid, std::chrono::milliseconds limit, int* status)
{
    int ignored = 0;
    if (!status)
        status = &ignored;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (waitForExit(pid, grace))
        return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace hwtest
