#include "common/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hwtest {

pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<int>& ignoredSignals,
                   const std::string& outputFile)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Every other signal starts at its default action, whatever this process was started with
    // (a test run under nohup or as a background job ignores SIGHUP or SIGINT).
    if (ignoredSignals.empty()) {
        posix_spawnattr_t attributes;
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (!outputFile.empty()) {
            posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        }
        const int error = posix_spawn(&pid, args[0], &files, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        return error == 0 ? pid : -1;
    }
    // posix_spawn can only set signals to their default action: the ignored ones are set in the
    // child between fork and exec (an exec keeps them ignored), with async-signal-safe calls only,
    // as this process may have threads. A failed exec ends the child with status 127.
    pid = fork();
    if (pid == 0) {
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            bool ignored = false;
            for (int listed : ignoredSignals)
                ignored = ignored || listed == signalNumber;
            action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
            sigaction(signalNumber, &action, nullptr); // fails harmlessly for SIGKILL and SIGSTOP
        }
        if (!outputFile.empty()) {
            const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
                _exit(127);
        }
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

bool childRunning(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    // A child already waited for has given its number back; the system may have handed it to a
    // process that is none of ours since.
    if (!childRunning(pid))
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
