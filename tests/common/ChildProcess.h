#pragma once
// Child processes for the test suites: fixture servers and helper commands, started without a
// shell and always reaped.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hwtest {

// Starts argv[0] (a full path) with the arguments and this process's environment; -1 when it
// cannot be started. The child starts with every signal at its default action, except those in
// `ignoredSignals`, which are ignored, as nohup or a shell's background job leave them (a failed
// exec then ends the child with status 127 instead of giving -1). With `outputFile`, the child's
// standard output and standard error go to that file (created or emptied).
pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<int>& ignoredSignals = {},
                   const std::string& outputFile = {});

// Waits at most `limit` for the child to end; true when it has ended and was reaped (its wait
// status in *status when given), or is no child of this process.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr);

// Ends the child: SIGTERM, then SIGKILL when it is still there after `grace`; reaps it. A child
// that has already ended, or was already waited for, is left alone: its number may be another
// process's by now.
void stopProcess(pid_t pid, std::chrono::milliseconds grace);

// True while `pid` is a child of this process that has not ended; a child found ended is reaped.
bool childRunning(pid_t pid);

} // namespace hwtest
