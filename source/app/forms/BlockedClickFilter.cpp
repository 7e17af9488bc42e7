#include "app/forms/BlockedClickFilter.h"

#include <cstdint>
#include <cstring>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define HW_BLOCKED_CLICKS_XCB 1
#endif

BlockedClickFilter::BlockedClickFilter(std::function<QWidget*()> window, std::function<void(bool)> pressed,
                                       std::function<void(const Pointer&)> pointer)
    : m_window(std::move(window))
    , m_pressed(std::move(pressed))
    , m_pointer(std::move(pointer))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

BlockedClickFilter::~BlockedClickFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool BlockedClickFilter::completesDoubleClick(unsigned long last, unsigned long time, int interval)
{
    return time >= last && time - last <= static_cast<unsigned long>(interval);
}

#ifdef HW_BLOCKED_CLICKS_XCB
namespace {

// A button or motion event as the X server sends it: the core protocol's, or XInput 2's (which Qt
// asks for where the server has it). The XInput 2 device event is read by its fixed layout: event
// type at byte 8, device at 10, time at 12, button at 16, event window at 24, the pointer's place
// on the root window at 36 and 40 (16.16 fixed point), the source device at 56 and the mask of the
// buttons held at 84 (32, 36, 52 and 80 in the protocol: xcb puts the event's full sequence number
// after the first 32 bytes).
struct PointerEvent {
    enum class Kind { Press, Release, Motion } kind = Kind::Motion;
    uint32_t button = 0;
    uint32_t time = 0;
    uint32_t window = 0;
    double rootX = 0;
    double rootY = 0;
    bool leftHeld = false; // the left button down as the event came (before a press or release)
};

constexpr uint8_t kGenericEvent = 35; // GenericEvent
constexpr uint16_t kXIButtonPress = 4;
constexpr uint16_t kXIButtonRelease = 5;
constexpr uint16_t kXIMotion = 6;
constexpr size_t kXIDeviceOffset = 10;
constexpr size_t kXIRootXOffset = 36;
constexpr size_t kXIRootYOffset = 40;
constexpr size_t kXIButtonsLengthOffset = 52;
constexpr size_t kXISourceOffset = 56;
constexpr size_t kXIButtonsOffset = 84;

template <typename T>
T readAt(const void* message, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(message) + offset, sizeof value);
    return value;
}

bool coreEvent(const void* message, uint8_t type, PointerEvent* out)
{
    if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        const auto* button = static_cast<const xcb_button_press_event_t*>(message);
        *out = {type == XCB_BUTTON_PRESS ? PointerEvent::Kind::Press : PointerEvent::Kind::Release,
                button->detail,
                button->time,
                button->event,
                static_cast<double>(button->root_x),
                static_cast<double>(button->root_y),
                (button->state & XCB_BUTTON_MASK_1) != 0};
        return true;
    }
    if (type == XCB_MOTION_NOTIFY) {
        const auto* motion = static_cast<const xcb_motion_notify_event_t*>(message);
        *out = {PointerEvent::Kind::Motion,
                0,
                motion->time,
                motion->event,
                static_cast<double>(motion->root_x),
                static_cast<double>(motion->root_y),
                (motion->state & XCB_BUTTON_MASK_1) != 0};
        return true;
    }
    return false;
}

bool pointerEvent(const void* message, PointerEvent* out)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & ~0x80;
    if (type != kGenericEvent)
        return coreEvent(message, type, out);
    const uint16_t xiType = readAt<uint16_t>(message, 8);
    if (xiType != kXIButtonPress && xiType != kXIButtonRelease && xiType != kXIMotion)
        return false;
    // Qt asks for the events of the master pointer and also for those of some of the devices
    // that drive it (for their scrolling), so one press can come twice: by the device itself
    // (its own id as the source) and by the master pointer. Counted twice, a single press
    // completed a double click. The master pointer's report is the one taken.
    const size_t size = 36 + 4 * static_cast<size_t>(readAt<uint32_t>(message, 4));
    if (size < kXISourceOffset + 2
        || readAt<uint16_t>(message, kXIDeviceOffset) == readAt<uint16_t>(message, kXISourceOffset))
        return false;
    const size_t buttonsLength = 4 * static_cast<size_t>(readAt<uint16_t>(message, kXIButtonsLengthOffset));
    const bool leftHeld = buttonsLength > 0 && size >= kXIButtonsOffset + 1
                          && (readAt<uint8_t>(message, kXIButtonsOffset) & (1u << 1)) != 0;
    const PointerEvent::Kind kind = xiType == kXIButtonPress     ? PointerEvent::Kind::Press
                                    : xiType == kXIButtonRelease ? PointerEvent::Kind::Release
                                                                 : PointerEvent::Kind::Motion;
    *out = {kind,
            readAt<uint32_t>(message, 16),
            readAt<uint32_t>(message, 12),
            readAt<uint32_t>(message, 24),
            readAt<int32_t>(message, kXIRootXOffset) / 65536.0,
            readAt<int32_t>(message, kXIRootYOffset) / 65536.0,
            leftHeld};
    return true;
}

} // namespace
#endif

bool BlockedClickFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef HW_BLOCKED_CLICKS_XCB
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    PointerEvent event;
    if (!pointerEvent(message, &event))
        return false;
    if (!QApplication::activeModalWidget())
        return false; // the application takes the click itself
    QWidget* window = m_window ? m_window() : nullptr;
    if (!window || window->internalWinId() == 0 || event.window != static_cast<uint32_t>(window->internalWinId()))
        return false;
    const bool leftButton = event.kind == PointerEvent::Kind::Motion ? event.leftHeld : event.button == 1;
    if (!leftButton)
        return false;
    // The calls go once the application has seen the event (and dropped it for the dialog): it
    // then knows the user's time, without which the window manager refuses to bring a window
    // forward. They go with the window, should that go first.
    if (m_pointer) {
        const qreal ratio = window->devicePixelRatioF();
        const Pointer pointer{event.kind == PointerEvent::Kind::Press     ? Pointer::Kind::Press
                              : event.kind == PointerEvent::Kind::Release ? Pointer::Kind::Release
                                                                          : Pointer::Kind::Motion,
                              QPointF(event.rootX / ratio, event.rootY / ratio).toPoint()};
        QMetaObject::invokeMethod(window, [call = m_pointer, pointer] { call(pointer); }, Qt::QueuedConnection);
    }
    if (event.kind == PointerEvent::Kind::Press) {
        const bool doubleClick = m_havePress && completesDoubleClick(m_lastPress, event.time,
                                                                     QGuiApplication::styleHints()->mouseDoubleClickInterval());
        m_havePress = !doubleClick;
        m_lastPress = event.time;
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
