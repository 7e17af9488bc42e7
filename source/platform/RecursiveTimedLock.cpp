#include "platform/RecursiveTimedLock.h"

#include "platform/ThreadId.h"

#if defined(__SANITIZE_THREAD__)
#define HW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HW_THREAD_SANITIZER 1
#endif
#endif
#ifndef HW_THREAD_SANITIZER
#define HW_THREAD_SANITIZER 0
#endif

namespace platform {

const char* const RecursiveTimedLock::kNoOne = "No-one";

bool RecursiveTimedLock::tryLockFor(std::chrono::milliseconds timeout, const char* file, int line,
                                    std::string* previousHolder)
{
#if HW_THREAD_SANITIZER
    // ThreadSanitizer (as shipped with GCC 12) does not see the pthread_mutex_clocklock call behind
    // try_lock_for, so it would miss the take and report the matching release as a fault. Under
    // it, wait by polling try_lock instead.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#else
    if (!m_mutex.try_lock_for(timeout))
        return false;
#endif
    setHolder(file, line, previousHolder);
    return true;
}

void RecursiveTimedLock::lock(const char* file, int line)
{
    m_mutex.lock();
    setHolder(file, line);
}

void RecursiveTimedLock::unlock()
{
    {
        std::lock_guard<std::mutex> guard(m_holderLock);
        m_holder = kNoOne;
        if (m_depth > 0 && --m_depth == 0)
            m_owner = std::thread::id();
    }
    m_mutex.unlock();
}

std::string RecursiveTimedLock::holder() const
{
    std::lock_guard<std::mutex> guard(m_holderLock);
    return m_holder;
}

bool RecursiveTimedLock::heldByCurrentThread() const
{
    std::lock_guard<std::mutex> guard(m_holderLock);
    return m_depth > 0 && m_owner == std::this_thread::get_id();
}

int RecursiveTimedLock::depth() const
{
    std::lock_guard<std::mutex> guard(m_holderLock);
    return m_depth;
}

void RecursiveTimedLock::setHolder(const char* file, int line, std::string* previousHolder)
{
    std::string text = file != nullptr ? file : "?";
    text += ":" + std::to_string(line) + ", thread: " + std::to_string(currentThreadId());
    std::lock_guard<std::mutex> guard(m_holderLock);
    if (previousHolder)
        *previousHolder = m_holder;
    m_holder = std::move(text);
    ++m_depth;
    m_owner = std::this_thread::get_id();
}

} // namespace platform
