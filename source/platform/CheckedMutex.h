#pragma once
// A plain (not recursive) mutex that knows which thread holds it and from where. A thread that
// asks again for the lock it already holds would wait for itself for ever; with the checks on,
// it stops the process at once instead, naming both places, so that a test that would hang fails
// with its cause. With the checks off the second take is reported through the report hook (the
// debug log) and then waits as a plain mutex would.
//
// The checks are on in debug builds, in every test executable (setLockChecks(true)) and when the
// environment variable HW_LOCK_CHECKS is 1.
//
// Usable as a standard lockable (std::lock_guard, std::unique_lock); lock(file, line) names the
// place for the holder text.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

void setLockChecks(bool on);
bool lockChecks();
// Where a second take by the holder is reported while the checks are off (null: standard error).
void setLockReport(std::function<void(const std::string&)> report);

// Code that can queue work, show a box or run an event loop calls this first, naming itself: a
// thread that holds a checked mutex there could meet its own lock again further on (another
// worker's record, the timer's tick inside a box). With the checks on such a call stops the
// process at once, naming `what`, the place of the call and where the lock was taken; with them
// off it is reported as above and goes on.
void expectNoCheckedLock(const char* what, const char* file, int line);

class CheckedMutex {
public:
    CheckedMutex() = default;
    CheckedMutex(const CheckedMutex&) = delete;
    CheckedMutex& operator=(const CheckedMutex&) = delete;

    void lock(const char* file, int line);
    void lock() { lock(nullptr, 0); }
    bool try_lock();
    void unlock();

    bool heldByCurrentThread() const;

private:
    void taken(const char* file, int line);

    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    // Written by the holder only, read by a thread that holds the lock already (the check below),
    // so the owner's own writes are the only ones it can see.
    const char* m_file = nullptr;
    int m_line = 0;
};

} // namespace platform
