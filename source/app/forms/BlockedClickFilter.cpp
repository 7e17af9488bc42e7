#include "app/forms/BlockedClickFilter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define HW_BLOCKED_CLICKS_XCB 1
#endif

BlockedClickFilter::BlockedClickFilter(std::function<QWidget*()> window, std::function<void(bool)> pressed)
    : m_window(std::move(window))
    , m_pressed(std::move(pressed))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

BlockedClickFilter::~BlockedClickFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool BlockedClickFilter::leftButtonHeld()
{
#ifdef HW_BLOCKED_CLICKS_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool held = pointer && (pointer->mask & XCB_BUTTON_MASK_1);
    std::free(pointer);
    return held;
#else
    return false;
#endif
}

bool BlockedClickFilter::completesDoubleClick(unsigned long last, unsigned long time, int interval)
{
    return time >= last && time - last <= static_cast<unsigned long>(interval);
}

#ifdef HW_BLOCKED_CLICKS_XCB
namespace {

// A button event as the X server sends it: the core protocol's, or XInput 2's (which Qt asks for
// where the server has it). The XInput 2 device event is read by its fixed layout: event type at
// byte 8, device at 10, time at 12, button at 16, event window at 24, and the source device at 56
// (52 in the protocol: xcb puts the event's full sequence number after the first 32 bytes).
struct ButtonEvent {
    bool press = false;
    uint32_t button = 0;
    uint32_t time = 0;
    uint32_t window = 0;
};

constexpr uint8_t kGenericEvent = 35; // GenericEvent
constexpr uint16_t kXIButtonPress = 4;
constexpr uint16_t kXIButtonRelease = 5;
constexpr size_t kXIDeviceOffset = 10;
constexpr size_t kXISourceOffset = 56;

template <typename T>
T readAt(const void* message, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(message) + offset, sizeof value);
    return value;
}

bool buttonEvent(const void* message, ButtonEvent* out)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & ~0x80;
    if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        const auto* button = static_cast<const xcb_button_press_event_t*>(message);
        *out = {type == XCB_BUTTON_PRESS, button->detail, button->time, button->event};
        return true;
    }
    if (type != kGenericEvent)
        return false;
    const uint16_t xiType = readAt<uint16_t>(message, 8);
    if (xiType != kXIButtonPress && xiType != kXIButtonRelease)
        return false;
    // Qt asks for the events of the master pointer and also for those of some of the devices
    // that drive it (for their scrolling), so one press can come twice: by the device itself
    // (its own id as the source) and by the master pointer. Counted twice, a single press
    // completed a double click. The master pointer's report is the one taken.
    const size_t size = 36 + 4 * static_cast<size_t>(readAt<uint32_t>(message, 4));
    if (size < kXISourceOffset + 2
        || readAt<uint16_t>(message, kXIDeviceOffset) == readAt<uint16_t>(message, kXISourceOffset))
        return false;
    *out = {xiType == kXIButtonPress, readAt<uint32_t>(message, 16), readAt<uint32_t>(message, 12),
            readAt<uint32_t>(message, 24)};
    return true;
}

} // namespace
#endif

bool BlockedClickFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef HW_BLOCKED_CLICKS_XCB
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    ButtonEvent button;
    if (!buttonEvent(message, &button))
        return false;
    if (!QApplication::activeModalWidget())
        return false; // the application takes the click itself
    QWidget* window = m_window ? m_window() : nullptr;
    if (!window || window->internalWinId() == 0 || button.window != static_cast<uint32_t>(window->internalWinId()))
        return false;
    if (button.press && button.button == 1) {
        const bool doubleClick = m_havePress && completesDoubleClick(m_lastPress, button.time,
                                                                     QGuiApplication::styleHints()->mouseDoubleClickInterval());
        m_havePress = !doubleClick;
        m_lastPress = button.time;
        // Once the application has seen the click (and dropped it for the dialog): it then knows
        // the user's time, without which the window manager refuses to bring a window forward.
        // The call goes with the window, should that go first.
        if (m_pressed)
            QMetaObject::invokeMethod(window, [pressed = m_pressed, doubleClick] { pressed(doubleClick); },
                                      Qt::QueuedConnection);
    }
    return false; // the application drops it: no menu while the dialog holds the program
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}
