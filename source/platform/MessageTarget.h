#pragma once
// Messages posted from any thread to a window that handles them on its own thread, with the
// numbers the program has always used (WM_USER + n). The program's window implements the
// interface by posting a Qt event; tests use QueueMessageTarget.
//
// A message may carry an owned payload. It belongs to the message from the moment it is
// posted: the handler takes it, and a message that is never handled (the receiver closed or
// destroyed with messages still queued) frees it with itself.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

constexpr int WM_USER = 0x0400;

// Base of every record that travels with a posted message.
class MessagePayload {
public:
    virtual ~MessagePayload() = default;
};

struct PostedMessage {
    int message = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    std::unique_ptr<MessagePayload> payload;

    // The payload as its concrete record, or null when there is none or it is of another type.
    template <typename T>
    T* payloadAs() const { return dynamic_cast<T*>(payload.get()); }
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message and returns at once, never waiting for its handler. False when the
    // receiver is gone (the message and its payload are dropped). Any thread.
    virtual bool post(int message, intptr_t wParam = 0, intptr_t lParam = 0,
                      std::unique_ptr<MessagePayload> payload = nullptr) = 0;
};

// A thread-safe queue of posted messages, for tests and for code that drains it itself.
class QueueMessageTarget : public MessageTarget {
public:
    bool post(int message, intptr_t wParam = 0, intptr_t lParam = 0,
              std::unique_ptr<MessagePayload> payload = nullptr) override;

    // Removes and returns everything queued so far, oldest first.
    std::vector<PostedMessage> takeAll();
    // Waits up to `timeout` for a message and removes it; false on time-out.
    bool waitAndTake(PostedMessage& out, std::chrono::milliseconds timeout);
    size_t size() const;
    // After close() every post returns false and is dropped, as when the window has gone; the
    // payloads of messages still queued are freed.
    void close();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<PostedMessage> m_queue; // guarded by m_mutex
    bool m_closed = false;             // guarded by m_mutex
};

} // namespace platform
