// The test suites' child processes: a child's number is free again once it was waited for.

#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "common/ChildProcess.h"
#include "common/TestEnv.h"

namespace {

using namespace std::chrono_literals;

const char* const kLastProcessNumber = "/proc/sys/kernel/ns_last_pid";

// The number the system gave its newest process; 0 when it cannot be read.
pid_t lastProcessNumber()
{
    pid_t last = 0;
    std::ifstream(kLastProcessNumber) >> last;
    return last;
}

// Makes the next process this system starts get `pid`, where this process may choose it (root in
// its process-number namespace); false elsewhere.
bool nextProcessNumberIs(pid_t pid)
{
    std::ofstream last(kLastProcessNumber);
    last << (pid - 1);
    last.close();
    return !last.fail();
}

// The state letter of `pid` (R, S, T, Z, ...); 0 when it is gone.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : 0;
}

// The signals pending for the whole of process `pid`, bit n-1 for signal n.
unsigned long long pendingSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// Runs `end` as the scope closes, however the test leaves it.
class AtScopeEnd {
public:
    explicit AtScopeEnd(std::function<void()> end) : m_end(std::move(end)) {}
    ~AtScopeEnd() { m_end(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> m_end;
};

} // namespace

// Once a child was waited for, the system may give its number to any process started after it
// (a test of another suite in the same run, say): stopping that child again, as a test's clean-up
// does for every child it started, must not signal the process that took the number. Here that
// process is a shell's background child, which is no child of this process.
TEST(ChildProcessTest, StoppingAChildAlreadyWaitedForSignalsNoProcessThatTookItsNumber)
{
    const pid_t first = hwtest::spawnProcess({"/bin/true"});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(hwtest::waitForExit(first, 60s));
    // The numbering goes on afterwards from where it was, so that the processes started beside
    // this test do not get numbers freed only a moment ago.
    const pid_t lastBefore = lastProcessNumber();
    const AtScopeEnd numberingBack([lastBefore] {
        if (lastBefore > 0 && lastProcessNumber() < lastBefore)
            nextProcessNumberIs(lastBefore + 1);
    });
    const hwtest::TempDir folder;
    const std::string pidFile = folder.path() + "/stranger";
    pid_t stranger = -1;
    auto endStranger = [&] {
        if (stranger > 0)
            kill(stranger, SIGKILL);
        stranger = -1;
    };
    // Whichever way the test ends, the process it made goes too.
    const AtScopeEnd strangerGoes(endStranger);
    // The shell and what it starts before its background child take the numbers before `first`,
    // the background child `first`; another process of the machine may come between.
    int lead = 1;
    for (int attempt = 0; attempt < 20 && stranger != first && lead > 0 && lead < first; ++attempt) {
        endStranger();
        if (!nextProcessNumberIs(first - lead))
            GTEST_SKIP() << "this process cannot choose the next process number";
        const pid_t shell =
            hwtest::spawnProcess({"/bin/sh", "-c", "/bin/sleep 600 </dev/null >/dev/null 2>&1 & echo $! >" + pidFile});
        ASSERT_GT(shell, 0);
        int status = 0;
        ASSERT_TRUE(hwtest::waitForExit(shell, 60s, &status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::ifstream(pidFile) >> stranger;
        ASSERT_GT(stranger, 0);
        lead += stranger - first;
    }
    if (stranger != first) {
        endStranger();
        GTEST_SKIP() << "other processes kept taking the number";
    }
    // Stopped, it keeps any signal sent to it pending, where it can be read.
    ASSERT_EQ(kill(stranger, SIGSTOP), 0);
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (processState(stranger) != 'T' && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(processState(stranger), 'T');
    hwtest::stopProcess(first, 5000ms);
    EXPECT_EQ(pendingSignals(stranger) & (1ull << (SIGTERM - 1)), 0u)
        << "the process that took the number was signalled";
    EXPECT_EQ(processState(stranger), 'T');
    endStranger();
}
