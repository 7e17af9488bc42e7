#include "platform/qt/QtMessageDispatcher.h"

#include <QCoreApplication>
#include <QEvent>

#include "app/util/DebugLog.h"

namespace platform {

namespace {

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(PostedMessage message)
        : QEvent(static_cast<QEvent::Type>(QtMessageDispatcher::eventType()))
        , posted(std::move(message))
    {
    }
    PostedMessage posted; // owns the payload until the event is deleted
};

} // namespace

int QtMessageDispatcher::eventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

QtMessageDispatcher::QtMessageDispatcher(Filter filter, QObject* parent)
    : QObject(parent)
    , m_filter(std::move(filter))
{
}

QtMessageDispatcher::~QtMessageDispatcher()
{
    // After close() no thread is inside postEvent for this object; ~QObject then deletes the
    // events still queued for it, and with them their payloads.
    close();
}

bool QtMessageDispatcher::registerHandler(int message, Handler handler)
{
    if (m_filter && !m_filter(message))
        return false;
    if (handler)
        m_handlers[message] = std::move(handler);
    else
        m_handlers.erase(message);
    return true;
}

bool QtMessageDispatcher::post(int message, intptr_t wParam, intptr_t lParam,
                               std::unique_ptr<MessagePayload> payload)
{
    auto* e = new MessageEvent({message, wParam, lParam, std::move(payload)});
    std::lock_guard<std::mutex> guard(m_postMutex);
    if (!m_open) {
        delete e;
        return false;
    }
    QCoreApplication::postEvent(this, e); // takes ownership of the event
    return true;
}

void QtMessageDispatcher::close()
{
    std::lock_guard<std::mutex> guard(m_postMutex);
    m_open = false;
}

bool QtMessageDispatcher::event(QEvent* e)
{
    if (e->type() != eventType())
        return QObject::event(e);
    auto* message = static_cast<MessageEvent*>(e);
    auto found = m_handlers.find(message->posted.message);
    if (found == m_handlers.end())
        return true; // not ours to handle: the import pages' own numbers, 3041, unknown
    // An exception must not leave a Qt event handler; the payload is freed with the event.
    try {
        Handler handler = found->second; // a handler may re-register itself
        handler(message->posted);
    } catch (const std::exception& ex) {
        debugLog(DBG_BASIC, "QtMessageDispatcher::event: CAUGHT EXCEPTION handling %d: %s",
                 message->posted.message, ex.what());
    } catch (...) {
        debugLog(DBG_BASIC, "QtMessageDispatcher::event: CAUGHT EXCEPTION handling %d",
                 message->posted.message);
    }
    return true;
}

} // namespace platform
