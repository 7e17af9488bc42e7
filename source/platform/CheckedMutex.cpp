/*
 * Wraps a standard mutex with a record of its holder, and keeps a per-thread count of the wrapped
 * locks held. Taking a lock checks the holder first, then waits, then records; releasing clears
 * the record before letting go. Both misuse checks end in one fault routine, which aborts or
 * reports depending on a process-wide switch.
 */
#include "platform/CheckedMutex.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

bool initialChecks()
{
#ifndef NDEBUG
    return true;
#else
    // Read once, during static initialisation; later changes go through setLockChecks. Only the
    // first character is compared.
    const char* env = std::getenv("HW_LOCK_CHECKS");
    return env && env[0] == '1';
#endif
}

std::atomic<bool> g_checks{initialChecks()};
std::mutex g_reportLock;
std::function<void(const std::string&)> g_report;

std::string place(const char* file, int line)
{
    return file ? std::string(file) + ":" + std::to_string(line) : std::string("?");
}

// The checked mutexes the thread holds, and where it took the last of them.
thread_local int t_held = 0;
thread_local const char* t_lastFile = nullptr;
thread_local int t_lastLine = 0;

void fault(const std::string& text)
{
    if (lockChecks()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        std::abort();
    }
    std::function<void(const std::string&)> report;
    {
        // Copies the hook under the lock and calls it after release, so a hook may call
        // setLockReport without blocking itself.
        std::lock_guard<std::mutex> guard(g_reportLock);
        report = g_report;
    }
    if (report)
        report(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

void setLockChecks(bool on) { g_checks = on; }
bool lockChecks() { return g_checks; }

void setLockReport(std::function<void(const std::string&)> report)
{
    std::lock_guard<std::mutex> guard(g_reportLock);
    g_report = std::move(report);
}

void CheckedMutex::lock(const char* file, int line)
{
    // Relaxed order is enough: the owner can equal this thread's id only through this thread's own
    // store, and it sees its own writes in order.
    if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id())
        fault("A thread asked again for a lock it holds: held since " + place(m_file, m_line) + ", asked again at "
              + place(file, line));
    m_mutex.lock();
    // Must follow the lock, because the plain fields it writes are guarded by the mutex.
    taken(file, line);
}

bool CheckedMutex::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    taken(nullptr, 0);
    return true;
}

void CheckedMutex::taken(const char* file, int line)
{
    m_file = file;
    m_line = line;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++t_held;
    t_lastFile = file;
    t_lastLine = line;
}

void CheckedMutex::unlock()
{
    // Cleared while the mutex is still held; after the release these writes could wipe out the
    // next holder's record.
    m_file = nullptr;
    m_line = 0;
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    if (t_held > 0)
        --t_held;
    m_mutex.unlock();
}

void expectNoCheckedLock(const char* what, const char* file, int line)
{
    // Counts this thread's locks across all checked mutexes, not those of other threads.
    if (t_held == 0)
        return;
    fault(std::string(what) + " while a plain lock is held: called at " + place(file, line) + ", lock taken at "
          + place(t_lastFile, t_lastLine));
}

bool CheckedMutex::heldByCurrentThread() const
{
    return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace platform
