// The window's commands on many rows, through the real main window (offscreen):
//
//   build/bench/hw_commands_bench [--sites N[,N...]] [--cap SECONDS] [--only KEY[,KEY...]] [--runs R]
//   build/bench/hw_commands_bench --list
//
// For each size (2,000 sites by default; --sites 2000,10000 for both) and each command (every one
// by default; --list names them), a process of its own generates a data file of that many sites
// in 50 groups (CommandData.h), starts the program on it with its window shown offscreen, sets the
// command up (the tree node shown, the rows selected; all sites are marked as the command needs,
// so that it changes every one) and gives it: a drag of rows onto a group (the view's own drag
// start, then the drop), mark as read or unread from the list or the tree, Ctrl+Shift+A under
// "Unread sites", follow-up on and off, a change of schedule, Check (the sites point at a local
// port that never answers, so the checks stay queued), a rename and a merge of groups, and a drag
// of every row during a round against a small local server. Printed per run, in milliseconds
// (CommandRun.h): the window's time until it is idle again, the command's own event, and the
// longest time the event loop did not turn; then what the command left, from memory and from the
// data file. A command that has not ended after --cap seconds (60) is ended and shown as
// "n/a (over N s)". The last lines are a table of the window's times (the median of --runs runs).
// Every server is on 127.0.0.1; the data files live in a temporary folder that is removed.
//
// One command by hand, in this process (DIR an empty folder; HW_TRACE_EVENTS=1 prints every event
// the window handles from the command on, on standard error):
//
//   build/bench/hw_commands_bench --child KEY --sites N --dir DIR --cap SECONDS

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRun.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::vector<int> sizes{2000};
    int capSeconds = 60;
    int runs = 1;
    std::vector<std::string> only;
    bool list = false;
};

struct RunResult {
    bool ok = false;
    bool overCap = false;
    bool idle = false;
    double windowMs = 0, commandMs = 0, gapMs = 0;
    int rows = 0;
    std::string outcome;
    std::string notes; // what the run said before its result (kept for a run past the cap)
    std::string error;
};

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

bool parseOptions(int argc, char** argv, Options& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--sites" && hasValue) {
            out.sizes.clear();
            for (const std::string& item : splitList(argv[++i]))
                out.sizes.push_back(std::atoi(item.c_str()));
        } else if (arg == "--cap" && hasValue) {
            out.capSeconds = std::atoi(argv[++i]);
        } else if (arg == "--runs" && hasValue) {
            out.runs = std::atoi(argv[++i]);
        } else if (arg == "--only" && hasValue) {
            out.only = splitList(argv[++i]);
        } else if (arg == "--list") {
            out.list = true;
        } else {
            return false;
        }
    }
    const bool sizesOk = !out.sizes.empty() && std::all_of(out.sizes.begin(), out.sizes.end(),
                                                            [](int n) { return n >= 10 && n <= 1000000; });
    return sizesOk && out.capSeconds >= 1 && out.runs >= 1;
}

std::string lastLines(const std::string& path, size_t count)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        text += "    " + lines[i] + "\n";
    return text;
}

bool parseResult(const std::string& line, RunResult& result)
{
    int idle = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "result %lf %lf %lf %d %d |%n", &result.windowMs, &result.commandMs, &result.gapMs,
                    &idle, &result.rows, &used) < 5 || used == 0)
        return false;
    result.idle = idle != 0;
    result.outcome = line.substr(static_cast<size_t>(used) + 1);
    result.ok = true;
    return true;
}

// One command in a process of its own, ended when the command runs past the cap.
RunResult runChild(const std::string& key, int sites, int capSeconds, const std::filesystem::path& base)
{
    RunResult result;
    std::string dir = (base / "run-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        result.error = "could not make a folder for the run";
        return result;
    }
    const std::string log = dir + "/stderr.txt";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.error = "no pipe";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string sitesText = std::to_string(sites);
    const std::string capText = std::to_string(capSeconds);
    const char* args[] = {"hw_commands_bench", "--child", key.c_str(), "--sites", sitesText.c_str(), "--dir",
                          dir.c_str(), "--cap", capText.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        result.error = std::string("could not start: ") + std::strerror(spawned);
        return result;
    }
    // The start (data file and window) may take long at large sizes; the command gets the cap,
    // and a few seconds more to report that the window did not become idle within it.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(300);
    std::string pending;
    bool ended = false;
    while (!ended && !result.ok) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.overCap = true;
            break;
        }
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            ended = true;
            break;
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "ready")
                deadline = Clock::now() + std::chrono::seconds(capSeconds + 10);
            else if (line.rfind("result ", 0) == 0)
                parseResult(line, result);
            else if (line.rfind("note ", 0) == 0)
                result.notes += (result.notes.empty() ? "" : "; ") + line.substr(5);
        }
    }
    close(out[0]);
    if (!result.ok && !ended)
        kill(pid, SIGKILL);
    int status = 0;
    const Clock::time_point exitDeadline = Clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > exitDeadline)
            kill(pid, SIGKILL);
        usleep(20000);
    }
    if (!result.ok && !result.overCap)
        result.error = "the run ended without a result:\n" + lastLines(log, 15);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}

std::string withThousands(double value)
{
    std::string digits = std::to_string(static_cast<long long>(value + 0.5));
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    return first;
}

std::string cell(const std::vector<RunResult>& runs, int capSeconds)
{
    std::vector<double> times;
    for (const RunResult& run : runs) {
        if (run.overCap)
            return "n/a (over " + std::to_string(capSeconds) + " s)";
        if (!run.ok)
            return "failed";
        if (!run.idle)
            return "n/a (not idle within " + std::to_string(capSeconds) + " s)";
        times.push_back(run.windowMs);
    }
    std::sort(times.begin(), times.end());
    return withThousands(times[times.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        if (argc != 9)
            return 2;
        return runBenchCommand(1, argv, argv[2], std::atoi(argv[4]), argv[6], std::atoi(argv[8]));
    }
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--sites N[,N...]] [--cap SECONDS] [--only KEY[,KEY...]] [--runs R] | --list\n",
                     argv[0]);
        return 2;
    }
    std::vector<BenchCommand> commands;
    for (const BenchCommand& command : benchCommands())
        if (options.only.empty() ||
            std::find(options.only.begin(), options.only.end(), command.key) != options.only.end())
            commands.push_back(command);
    if (options.list || commands.empty()) {
        for (const BenchCommand& command : benchCommands())
            std::printf("%-13s %s\n", command.key, command.title);
        return options.list ? 0 : 2;
    }
    std::string base = (std::filesystem::temp_directory_path() / "hw_commands_bench-XXXXXX").string();
    if (!mkdtemp(base.data())) {
        std::fprintf(stderr, "could not make a temporary folder\n");
        return 1;
    }
    const std::string loadStart = loadAverage();
    std::printf("hw_commands_bench: sites in 50 groups, the real main window offscreen, cap %d s, %d run(s) each; "
                "load %s\n",
                options.capSeconds, options.runs, loadStart.c_str());
    std::map<std::pair<std::string, int>, std::vector<RunResult>> results;
    bool allOk = true;
    for (int sites : options.sizes) {
        for (const BenchCommand& command : commands) {
            for (int r = 0; r < options.runs; ++r) {
                RunResult run = runChild(command.key, sites, options.capSeconds, base);
                std::printf("%6d sites  %-58s ", sites, command.title);
                if (run.overCap)
                    std::printf("n/a (over %d s)%s%s\n", options.capSeconds, run.notes.empty() ? "" : " | ",
                                run.notes.c_str());
                else if (!run.ok)
                    std::printf("failed: %s\n", run.error.c_str());
                else
                    std::printf("rows %d: window %s ms%s, command %s ms, longest gap %s ms | %s\n", run.rows,
                                withThousands(run.windowMs).c_str(), run.idle ? "" : " (not idle)",
                                withThousands(run.commandMs).c_str(), withThousands(run.gapMs).c_str(),
                                run.outcome.c_str());
                std::fflush(stdout);
                allOk = allOk && (run.ok || run.overCap);
                results[{command.key, sites}].push_back(std::move(run));
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);

    std::printf("\nThe window's time, ms (load %s at the start, %s at the end):\n\n| command |", loadStart.c_str(),
                loadAverage().c_str());
    for (int sites : options.sizes)
        std::printf(" %s sites |", withThousands(sites).c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < options.sizes.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const BenchCommand& command : commands) {
        std::printf("| %s |", command.title);
        for (int sites : options.sizes)
            std::printf(" %s |", cell(results[{command.key, sites}], options.capSeconds).c_str());
        std::printf("\n");
    }
    return allOk ? 0 : 1;
}
