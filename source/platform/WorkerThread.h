#pragma once
// A worker thread with the suspend/resume semantics the program's workers were built on, over
// a condition variable: the body suspends itself when it runs out of work, another thread resumes
// it when work arrives, and shut-down wakes it and joins it.
//
//     WorkerThread worker([](WorkerThread& self) {
//         while (self.suspend())          // false once stopping
//             doQueuedWork();
//     });
//     worker.resume();                    // from any thread
//     worker.stopAndJoin();               // or the destructor
//
// A resume() that comes while the body is not suspended is kept, so the next suspend() returns
// at once: no wake-up is lost. The body must return soon after suspend() or sleepFor() report
// that the thread is stopping; exceptions leaving the body are caught and dropped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class WorkerThread {
public:
    using Body = std::function<void(WorkerThread&)>;

    // Starts the thread at once; with `startSuspended` the body is called only after the first
    // resume() (or never, when the worker is stopped first).
    explicit WorkerThread(Body body, bool startSuspended = false);
    // Stops and joins.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Called from the body: waits until resumed or stopping. True when resumed, false when the
    // thread must end.
    bool suspend();
    // Called from the body: waits up to `duration`, ending early when stopping. False when the
    // thread must end.
    bool sleepFor(std::chrono::milliseconds duration);
    // Called from the body: waits up to `duration`, ending early when resumed (a resume that came
    // while the body was busy counts, as for suspend()) or when stopping. False when the thread
    // must end.
    bool waitFor(std::chrono::milliseconds duration);

    // Any thread: lets a suspended body go on (or the next suspend() return at once).
    void resume();
    // Any thread: asks the body to end and wakes it.
    void requestStop();
    bool stopRequested() const;
    // True while the body waits in suspend() (or the thread waits for its first resume).
    bool isSuspended() const;
    // True once the body has returned.
    bool finished() const;
    // Asks the body to end, wakes it and waits for the thread. Safe to call more than once;
    // must not be called from the worker itself.
    void stopAndJoin();

private:
    void run(Body body, bool startSuspended);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_resumePending = false; // guarded by m_mutex
    bool m_stop = false;          // guarded by m_mutex
    bool m_suspended = false;     // guarded by m_mutex
    bool m_finished = false;      // guarded by m_mutex
    std::thread m_thread;
};

} // namespace platform
