#pragma once
// Messages posted from any thread to a window that handles them on its own thread, with the
// numbers the program has always used (WM_USER + n). The program's window implements the
// interface by posting a Qt event; tests use QueueMessageTarget.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

constexpr int WM_USER = 0x0400;

struct PostedMessage {
    int message;
    intptr_t wParam;
    intptr_t lParam;
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message and returns at once, never waiting for its handler. False when the
    // receiver is gone (the message is dropped). Any thread.
    virtual bool post(int message, intptr_t wParam = 0, intptr_t lParam = 0) = 0;
};

// A thread-safe queue of posted messages, for tests and for code that drains it itself.
class QueueMessageTarget : public MessageTarget {
public:
    bool post(int message, intptr_t wParam = 0, intptr_t lParam = 0) override;

    // Removes and returns everything queued so far, oldest first.
    std::vector<PostedMessage> takeAll();
    // Waits up to `timeout` for a message and removes it; false on time-out.
    bool waitAndTake(PostedMessage& out, std::chrono::milliseconds timeout);
    size_t size() const;
    // After close() every post returns false and is dropped, as when the window has gone.
    void close();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<PostedMessage> m_queue; // guarded by m_mutex
    bool m_closed = false;             // guarded by m_mutex
};

} // namespace platform
