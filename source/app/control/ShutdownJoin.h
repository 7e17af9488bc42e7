#pragma once
// The last step of the orderly end: every part that owns threads (the check queue, the mail
// queue) has been told to stop; now each is joined, all within one overall limit, so that a
// thread stuck in a system call cannot hold the end for ever. What did not end in time is
// reported by name; the caller logs it and ends the process at once (its data is saved by then).

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

struct JoinStep {
    std::string name;
    // Waits at most `remaining` for the part's threads to end; true when they all have.
    std::function<bool(std::chrono::milliseconds remaining)> join;
};

constexpr std::chrono::milliseconds SHUTDOWN_JOIN_LIMIT{5000};

// Runs the steps in order, each with what is left of `limit` (never less than 0). Returns the
// names of the steps that reported threads still running.
std::vector<std::string> joinAllWithin(const std::vector<JoinStep>& steps, std::chrono::milliseconds limit);

// Runs a blocking stop-and-join call (a queue's stop()) on a thread of its own from the moment
// it is made, so that the caller can wait for it with a limit. The thread is detached: when the
// call never returns, the caller reports it and ends the process (std::quick_exit); nothing here
// waits for it. The function and what it uses must stay alive until it returns.
class StopInBackground {
public:
    explicit StopInBackground(std::function<void()> stopAndJoin);
    // True when the call has returned within `limit` (at once when it already has).
    bool waitFor(std::chrono::milliseconds limit);

private:
    std::shared_future<void> m_done;
};
