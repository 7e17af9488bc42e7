#pragma once
// A recursive lock that is taken in timed slices and remembers who holds it, for the lock
// diagnostics and the debug log. The thread that holds it may take it again and must release it
// as often as it took it.
//
// Holder text: "<file>:<line>, thread: <id>" while held, "No-one" while free. Every take sets it,
// every release resets it to "No-one" (so after an inner release it reads "No-one" although the
// outer take still holds the lock). holder() may be called from any thread at any time and
// always returns a whole text.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class RecursiveTimedLock {
public:
    RecursiveTimedLock() = default;
    RecursiveTimedLock(const RecursiveTimedLock&) = delete;
    RecursiveTimedLock& operator=(const RecursiveTimedLock&) = delete;

    // Waits at most `timeout` for the lock; true when the calling thread holds it afterwards.
    // On success the holder text names `file` and `line` (null file: "?"), and `previousHolder`
    // (when given) receives the holder text as it stood just before this take.
    bool tryLockFor(std::chrono::milliseconds timeout, const char* file, int line,
                    std::string* previousHolder = nullptr);
    // Waits as long as it takes.
    void lock(const char* file, int line);
    // Releases one take. Only the holding thread may call it.
    void unlock();
    // True when the calling thread holds the lock (for callers that must refuse a foreign release).
    bool heldByCurrentThread() const;

    std::string holder() const;
    // The number of takes not yet released (by whichever thread holds it).
    int depth() const;

    static const char* const kNoOne; // "No-one"

private:
    void setHolder(const char* file, int line, std::string* previousHolder = nullptr);

    std::recursive_timed_mutex m_mutex;
    mutable std::mutex m_holderLock; // guards m_holder, m_depth and m_owner
    std::string m_holder = kNoOne;
    int m_depth = 0;
    std::thread::id m_owner;
};

// Takes the lock for the lifetime of the guard (waiting as long as it takes).
class RecursiveLockGuard {
public:
    RecursiveLockGuard(RecursiveTimedLock& lock, const char* file, int line) : m_lock(lock)
    {
        m_lock.lock(file, line);
    }
    ~RecursiveLockGuard() { m_lock.unlock(); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

private:
    RecursiveTimedLock& m_lock;
};

} // namespace platform
