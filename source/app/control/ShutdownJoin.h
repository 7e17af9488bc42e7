#pragma once
// The last step of the orderly end: every part that owns threads (the check queue, the mail
// queue) has been told to stop; now each is joined, all within one overall limit, so that a
// thread stuck in a system call cannot hold the end for ever. What did not end in time is
// reported by name; the caller logs it and ends the process at once (its data is saved by then).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// How long an end that nobody watches (a termination signal, the end of the desktop session)
// may take before the process is ended without finishing it: well inside the half minute after
// which a session manager or a service manager kills a process that was asked to end.
constexpr std::chrono::milliseconds UNATTENDED_END_LIMIT{20000};

// The last bound of such an end, for what nothing else bounds (a lock held elsewhere, a data
// file that another process keeps busy, a file system that does not answer): when the object
// still lives `limit` after it was made, `expired` runs on a thread of its own and is expected to
// end the process. Destroying the object first (the end is over) cancels it; the destructor
// returns at once unless `expired` is running.
class EndDeadline {
public:
    EndDeadline(std::chrono::milliseconds limit, std::function<void()> expired);
    ~EndDeadline();
    EndDeadline(const EndDeadline&) = delete;
    EndDeadline& operator=(const EndDeadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cancel;
    bool m_cancelled = false;
    std::thread m_thread; // last: started once the members it uses exist
};
