// The built program started as root with the page view's sandbox on, on an X display of the
// test's own: it says why it cannot start, on standard error and in a box, and ends in order.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "XServerSession.h"
#include "common/ChildProcess.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"

namespace {

using namespace std::chrono_literals;

const std::string PROGRAM = std::string(HW_BINARY_DIR) + "/source/app/harrowick";

// Readiness only: the start of a program under load takes seconds.
constexpr std::chrono::milliseconds READY_WAIT = std::chrono::minutes(2);

// The window tree of the display, as xwininfo prints it; empty when it cannot be read.
std::string windowTree(const std::string& folder)
{
    const std::string output = folder + "/xwininfo.txt";
    const pid_t pid = hwtest::spawnProcess({"/usr/bin/xwininfo", "-root", "-tree"}, {}, output);
    int status = -1;
    if (pid <= 0 || !hwtest::waitForExit(pid, READY_WAIT, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return hwtest::readFile(output);
}

} // namespace

// Without QTWEBENGINE_DISABLE_SANDBOX the engine of the page view would end the process at once
// when the window makes it. The program refuses the start before that: the reason and what to do
// on standard error and in an error box, which stays until it is closed (here by SIGTERM, as a
// session's end closes it), then status 1. So it does with the switch the engine's message names,
// "--no-sandbox", where the engine does not read it: among the program's own arguments (the engine
// reads them only after "--webEngineArgs", spelled so), or joined by a tab to another word of the
// engine's flags variable (which the engine splits at spaces only). See ProgramProcessTest for the
// starts that turn the sandbox off. Only root sees this; a normal user's start keeps the sandbox
// (see BrowserSandboxTest and the run script's test).
TEST(RootStart, WithTheSandboxOnTheProgramSaysWhyAndEndsInOrder)
{
    if (getuid() != 0)
        GTEST_SKIP() << "the refusal is for root; this test runs as a normal user";
    endtoend::XServerSession x;
    std::string error;
    ASSERT_TRUE(x.start(&error, false)) << error;
    const std::string home = std::getenv("HOME"); // the test's own (see TestMain)
    const std::string runtime = home + "/runtime";
    const std::string temp = home + "/tmp";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    hwtest::ScopedEnv display("DISPLAY", x.display().c_str());
    hwtest::ScopedEnv qpa("QT_QPA_PLATFORM", "xcb");
    hwtest::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
    hwtest::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
    hwtest::ScopedEnv tmp("TMPDIR", temp.c_str());
    hwtest::ScopedEnv xauthority("XAUTHORITY", nullptr);
    hwtest::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);

    const struct {
        std::vector<std::string> arguments;
        const char* engineFlags;
    } table[] = {
        {{}, nullptr},
        {{"--no-sandbox"}, nullptr},
        {{"minimized", "--no-sandbox"}, nullptr},
        {{"--WEBENGINEARGS", "--no-sandbox"}, nullptr},
        {{}, "--disable-gpu\t--no-sandbox"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::PrintToString(row.arguments) + ", flags " +
                     (row.engineFlags ? testing::PrintToString(std::string(row.engineFlags)) : "unset"));
        hwtest::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", row.engineFlags);
        const std::string output = home + "/program-output.txt";
        std::vector<std::string> argv{PROGRAM};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const pid_t pid = hwtest::spawnProcess(argv, {}, output);
        ASSERT_GT(pid, 0);
        int status = -1;
        bool ended = false;
        bool boxShown = false;
        const auto deadline = std::chrono::steady_clock::now() + READY_WAIT;
        while (!boxShown && !ended && std::chrono::steady_clock::now() < deadline) {
            boxShown = windowTree(home).find("\"Harrowick Error\"") != std::string::npos;
            ended = !boxShown && hwtest::waitForExit(pid, 20ms, &status);
        }
        const std::string said = hwtest::readFile(output);
        if (!ended && !boxShown)
            hwtest::stopProcess(pid, 5000ms);
        ASSERT_FALSE(ended) << "ended with " << status << " and no box:\n" << said;
        ASSERT_TRUE(boxShown) << said;
        // The same text on standard error, before the box; the engine was never started.
        EXPECT_NE(said.find("Harrowick cannot start as root"), std::string::npos) << said;
        EXPECT_NE(said.find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << said;
        EXPECT_NE(said.find("harrowick --webEngineArgs --no-sandbox"), std::string::npos) << said;
        EXPECT_EQ(said.find("Running as root without"), std::string::npos) << said;

        ASSERT_EQ(kill(pid, SIGTERM), 0);
        ended = hwtest::waitForExit(pid, READY_WAIT, &status);
        if (!ended)
            hwtest::stopProcess(pid, 5000ms);
        ASSERT_TRUE(ended) << "the box did not close on SIGTERM";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
}
