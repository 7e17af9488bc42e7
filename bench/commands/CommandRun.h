#pragma once
// One command of hw_commands_bench, run in this process on the real main window (offscreen) over
// a data file made for it (see CommandData.h). The driver (CommandsBench.cpp) starts one process
// per command and size, so every command finds the window as the program starts, and a command
// that does not end is ended from outside.
//
// What is measured, on the window's thread: the command is given as one event of the event loop,
// as a click would; "window" is the time from the command until the window has handled its last
// event before it stays idle for 300 ms (the posted handlers, the gathered redraw and the paint
// included); "command" until the command's own event returns; "gap" the longest event the loop
// handled meanwhile, the command's included: the longest time the window did not answer.

#include <string>
#include <vector>

struct BenchCommand {
    const char* key;   // as given to --only
    const char* title; // for the tables
};

// Every command of the benchmark, in the order of its tables.
const std::vector<BenchCommand>& benchCommands();

// Runs command `key` on `sites` sites, with its home in the folder `dir` (which the caller made
// and removes). Standard output gets "ready" when the window is up and the command is about to
// be given, then one line "result WINDOW COMMAND GAP IDLE ROWS | OUTCOME" (times in ms; IDLE 0
// when the window was not idle within `capSeconds`; OUTCOME says what the command left).
// On success the process ends at once, without the window's orderly end (which would wait for
// checks still in flight); otherwise the exit status is returned, the reason on standard error.
int runBenchCommand(int argc, char** argv, const std::string& key, int sites, const std::string& dir,
                    int capSeconds);
