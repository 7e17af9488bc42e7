#include "platform/CrashHooks.h"

#include <csignal>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "common/ChildProcess.h"
#include "common/TestEnv.h"

namespace {

struct CrashCase {
    const char* how;
    int signal;
    const char* signalText;
    const char* extraText; // must also appear; empty for none
};

int backtraceLines(const std::string& report)
{
    std::istringstream lines(report.substr(report.find("Backtrace:\n") + 11));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (!line.empty())
            ++count;
    }
    return count;
}

TEST(CrashHooksTest, ProgramDiesBySignalAndLeavesPrivateReport)
{
    const CrashCase cases[] = {
        {"segv", SIGSEGV, "Signal: 11 (SIGSEGV)", ""},
        {"abort", SIGABRT, "Signal: 6 (SIGABRT)", ""},
        {"throw", SIGABRT, "Signal: 6 (SIGABRT)",
         "Uncaught exception: std::runtime_error\nwhat(): probe failure for the report\n"},
        {"fpe", SIGFPE, "Signal: 8 (SIGFPE)", ""},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.how);
        hwtest::TempDir dir;
        const std::string report = dir.file("hrwick.elf");
        pid_t pid = hwtest::spawnProcess({HW_CRASH_PROBE, report, c.how});
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(hwtest::waitForExit(pid, std::chrono::seconds(30), &status));
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        struct stat st{};
        ASSERT_EQ(stat(report.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string text = hwtest::readFile(report);
        EXPECT_NE(text.find(c.signalText), std::string::npos) << text;
        EXPECT_NE(text.find("\nVersion: 320\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nTime: "), std::string::npos) << text;
        EXPECT_NE(text.find("\nAddress: 0x"), std::string::npos) << text;
        ASSERT_NE(text.find("Backtrace:\n"), std::string::npos) << text;
        EXPECT_GE(backtraceLines(text), 3) << text;
        if (*c.extraText) {
            EXPECT_EQ(text.rfind(c.extraText, 0), 0u) << text; // written first, kept by the signal's part
        }
    }
}

TEST(CrashHooksTest, RefusesPathThatDoesNotFit)
{
    EXPECT_FALSE(platform::installCrashHooks(std::string(5000, 'x'), 320));
    EXPECT_FALSE(platform::installCrashHooks("", 320));
}

} // namespace
