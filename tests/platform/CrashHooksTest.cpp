#include "platform/CrashHooks.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ChildProcess.h"
#include "common/TestEnv.h"

namespace {

struct CrashCase {
    const char* how;
    int signal;
    const char* signalText;
    const char* extraText; // must also appear; empty for none
    const char* cause;     // the line after the signal's: "Address: 0x" for a fault, else who sent it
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

// The text of the line that starts with `label`, without the label; "-" when there is none.
std::string lineAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find("\n" + label);
    if (at == std::string::npos)
        return "-";
    const size_t from = at + 1 + label.size();
    return text.substr(from, text.find('\n', from) - from);
}

// The report's time as it reads: "YYYY-MM-DD HH:MM:SS UTC"; -1 when it does not read so.
time_t reportTime(const std::string& text)
{
    std::tm utc{};
    char zone[8] = {};
    if (sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %7s", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
               &utc.tm_min, &utc.tm_sec, zone) != 7 ||
        std::string(zone) != "UTC" || text.size() != 23)
        return -1;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return timegm(&utc);
}

// Runs the probe until it ends; for "wait", sends it `sent` from this process once it is ready.
// Under a sanitizer on a busy machine the probe can take long to start and to write its report:
// the test waits for each event, bounded only against a probe that hangs.
bool runProbe(const std::string& report, const std::string& how, int sent, int* status)
{
    constexpr auto kHung = std::chrono::minutes(10);
    pid_t pid = hwtest::spawnProcess({HW_CRASH_PROBE, report, how});
    if (pid <= 0)
        return false;
    if (how == "wait") {
        struct stat st;
        const auto deadline = std::chrono::steady_clock::now() + kHung;
        while (stat((report + ".ready").c_str(), &st) != 0) {
            // Ended before it was ready: its status tells how.
            if (hwtest::waitForExit(pid, std::chrono::milliseconds(0), status))
                return true;
            if (std::chrono::steady_clock::now() >= deadline) {
                hwtest::stopProcess(pid, std::chrono::seconds(1));
                return false;
            }
            usleep(10 * 1000);
        }
        kill(pid, sent);
    }
    if (hwtest::waitForExit(pid, kHung, status))
        return true;
    hwtest::stopProcess(pid, std::chrono::seconds(1));
    return false;
}

// The report names the signal, and for a fault of the processor the address it refers to; for a
// signal that a process sent (the program's own abort() included) it names the sender instead,
// as no address belongs to it. The time reads as a date and time with its zone.
TEST(CrashHooksTest, ProgramDiesBySignalAndLeavesPrivateReport)
{
    std::string ownName = hwtest::readFile("/proc/self/comm");
    if (!ownName.empty() && ownName.back() == '\n')
        ownName.pop_back();
    const std::string byTheTest = "process " + std::to_string(getpid()) + " (" + ownName + ")";
    const CrashCase cases[] = {
        {"segv", SIGSEGV, "Signal: 11 (SIGSEGV)", "", "Address: 0x"},
        {"divide", SIGFPE, "Signal: 8 (SIGFPE)", "", "Address: 0x"},
        {"abort", SIGABRT, "Signal: 6 (SIGABRT)", "", "Sent by: the program itself"},
        {"throw", SIGABRT, "Signal: 6 (SIGABRT)",
         "Uncaught exception: std::runtime_error\nwhat(): probe failure for the report\n",
         "Sent by: the program itself"},
        {"fpe", SIGFPE, "Signal: 8 (SIGFPE)", "", "Sent by: the program itself"},
        {"wait", SIGBUS, "Signal: 7 (SIGBUS)", "", ""}, // sent by this test: named below
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.how);
        hwtest::TempDir dir;
        const std::string report = dir.file("hrwick.elf");
        const time_t before = time(nullptr);
        int status = 0;
        ASSERT_TRUE(runProbe(report, c.how, c.signal, &status));
        const time_t after = time(nullptr);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        struct stat st{};
        ASSERT_EQ(stat(report.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string text = hwtest::readFile(report);
        const std::string cause = *c.cause ? std::string(c.cause) : "Sent by: " + byTheTest;
        EXPECT_NE(text.find(std::string(c.signalText) + "\n" + cause), std::string::npos) << text;
        if (cause.rfind("Address: ", 0) == 0) {
            EXPECT_EQ(lineAfter(text, "Sent by: "), "-") << text;
            EXPECT_NE(lineAfter(text, "Address: "), "0x0") << text;
        } else {
            EXPECT_EQ(lineAfter(text, "Address: "), "-") << text;
            EXPECT_EQ(lineAfter(text, "Sent by: "), cause.substr(9)) << text;
        }
        EXPECT_NE(text.find("\nVersion: 320\n"), std::string::npos) << text;
        const time_t written = reportTime(lineAfter(text, "Time: "));
        EXPECT_GE(written, before) << text;
        EXPECT_LE(written, after) << text;
        ASSERT_NE(text.find("Backtrace:\n"), std::string::npos) << text;
        EXPECT_GE(backtraceLines(text), 3) << text;
        if (*c.extraText) {
            EXPECT_EQ(text.rfind(c.extraText, 0), 0u) << text; // written first, kept by the signal's part
        }
    }
}

// A link in the report's place is not written through: the file it points at keeps its text and
// its mode, and the report is a file of its own.
TEST(CrashHooksTest, AReportNeverGoesThroughALink)
{
    hwtest::TempDir dir;
    const std::string report = dir.file("hrwick.elf");
    const std::string users = dir.file("users.txt");
    ASSERT_TRUE(hwtest::writeFile(users, "the user's"));
    ASSERT_EQ(chmod(users.c_str(), 0644), 0);
    ASSERT_EQ(symlink(users.c_str(), report.c_str()), 0);
    int status = 0;
    ASSERT_TRUE(runProbe(report, "segv", 0, &status));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;

    EXPECT_EQ(hwtest::readFile(users), "the user's");
    struct stat st{};
    ASSERT_EQ(stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(lstat(report.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(hwtest::readFile(report).rfind("Signal: 11 (SIGSEGV)\n", 0), 0u);
}

TEST(CrashHooksTest, RefusesPathThatDoesNotFit)
{
    EXPECT_FALSE(platform::installCrashHooks(std::string(5000, 'x'), 320));
    EXPECT_FALSE(platform::installCrashHooks("", 320));
}

} // namespace
