// Entry point of every test executable: each run gets a fresh temporary HOME and XDG folders,
// so no test ever reads or writes the user's real files.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/TestEnv.h"
#include "platform/CheckedMutex.h"

int main(int argc, char** argv)
{
    // Line by line, so that a test stopped at its time limit still shows every failure it met
    // before: ctest kills it, and what waits in a full buffer is lost with it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    testing::InitGoogleTest(&argc, argv);
    // A lock asked for twice by its holder stops the test with both places instead of hanging it.
    platform::setLockChecks(true);
    hwtest::TempHome home;
    return RUN_ALL_TESTS();
}
