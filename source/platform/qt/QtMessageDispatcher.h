#pragma once
// The program's MessageTarget: a post from any thread becomes a Qt event for a dispatcher that
// lives on the GUI thread, which calls the handler registered for the message number there.
//
//     QtMessageDispatcher dispatcher([](int n) { return mainWindowHandles(n); });
//     dispatcher.registerHandler(CHECK_DONE, [this](platform::PostedMessage& m) { ... });
//     worker: dispatcher.post(CHECK_DONE, slot);
//
// Handlers run on the dispatcher's thread, one at a time, in posting order per poster. A number
// without a handler (or one the filter refuses) is dropped without effect. The payload belongs to
// the event: a handler may move it out of the message; otherwise it is freed when the event is
// deleted, after the handler returns, also when the handler returns early or throws. Events still
// queued when the dispatcher is destroyed are deleted with their payloads; a post after that point
// (or after close()) returns false and frees its payload at once.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QObject>

#include "platform/MessageTarget.h"

namespace platform {

class QtMessageDispatcher : public QObject, public MessageTarget {
    Q_OBJECT
public:
    using Handler = std::function<void(PostedMessage&)>;
    // Decides which numbers may have a handler; null accepts every number.
    using Filter = std::function<bool(int message)>;

    // Lives on the thread that creates it (the GUI thread).
    explicit QtMessageDispatcher(Filter filter = nullptr, QObject* parent = nullptr);
    ~QtMessageDispatcher() override;

    // GUI thread. Sets (or, with a null handler, removes) the handler of `message`. False, and
    // nothing registered, when the filter refuses the number.
    bool registerHandler(int message, Handler handler);

    // Any thread. Never waits for the handler.
    bool post(int message, intptr_t wParam = 0, intptr_t lParam = 0,
              std::unique_ptr<MessagePayload> payload = nullptr) override;

    // Any thread: refuses every later post, as when the window has gone. Queued events stay
    // queued and are still handled unless the dispatcher is destroyed first.
    void close();

    // The Qt event type that carries a posted message.
    static int eventType();

protected:
    bool event(QEvent* e) override;

private:
    Filter m_filter;
    std::map<int, Handler> m_handlers; // GUI thread only
    std::mutex m_postMutex;            // guards m_open; held while an event is handed to Qt
    bool m_open = true;
};

} // namespace platform
