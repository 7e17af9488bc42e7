#pragma once
// Whether the machine can reach the Internet, as the system reports it. The flag may be read
// from any thread (the check engine asks before a check); it is set by a backend on the GUI
// thread (QNetworkInformation in the program) or by a test. With no backend the machine counts
// as online, so that a desktop without reachability reports never stops the checks.

#include <atomic>
#include <functional>
#include <mutex>

namespace platform {

class OnlineState {
public:
    virtual ~OnlineState() = default;

    // Any thread.
    bool isOnline() const { return m_online.load(std::memory_order_acquire); }

    // Called after every change of the flag, on the thread that made the change, with the new
    // value. Replaces any earlier listener; an empty function removes it. The listener must not
    // call setListener itself.
    void setListener(std::function<void(bool online)> listener);

protected:
    // Sets the flag; calls the listener when the value changed.
    void setOnline(bool online);

private:
    std::atomic<bool> m_online{true};
    std::mutex m_listenerMutex; // guards m_listener
    std::function<void(bool)> m_listener;
};

// An online state that the caller switches by hand: tests, and builds with no backend.
class ManualOnlineState : public OnlineState {
public:
    using OnlineState::setOnline;
};

} // namespace platform
