#pragma once
// How each command of hw_commands_bench is set up on the window and given, and what it left.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QTimer>

#include "WindowTurns.h"

class LocalPageServer;
class ProgramStart;
class TFormMain;

// What a command needs of the running program.
struct CommandScene {
    WindowTurns& app;
    QTimer& watch; // ticks every 10 ms; its events are not the window's
    ProgramStart& program;
    TFormMain& window;
    LocalPageServer& server;
    int sites = 0;
};

// Runs the event loop until the window has handled no event for `quiet`, at least `minimum` from
// now and at most `limit`. True when it became quiet.
bool settle(const CommandScene& scene, std::chrono::milliseconds quiet, std::chrono::milliseconds minimum,
            std::chrono::milliseconds limit);

struct CommandPlan {
    int rows = 0;                  // the rows the command works on
    std::function<void()> give;    // gives the command (one event of the loop)
    std::function<std::string()> outcome;
    // A command that opens the text box: the answer typed into it. The time runs from its OK.
    std::optional<QString> answer;
    // During a round the window is never idle: "window" is then the time until the loop turns
    // after the command, and the gap is watched for two seconds more.
    bool duringRound = false;
    std::function<std::string()> roundNote; // results taken in before, during and after
};

// Sets the window up for command `key` (the tree node shown, the rows selected, a round started)
// and returns how to give it; none (the reason on standard error) when that fails.
std::optional<CommandPlan> planCommand(const CommandScene& scene, const std::string& key);
