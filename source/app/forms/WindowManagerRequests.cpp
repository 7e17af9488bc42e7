#include "app/forms/WindowManagerRequests.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef HW_TASKBAR_XCB
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#endif

#ifdef HW_TASKBAR_XCB
namespace {

// Qt's own X connection; null on another platform (the tests' offscreen one).
xcb_connection_t* xConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The X window of `window` when it has one and Qt talks to an X server.
xcb_connection_t* connectionFor(QWidget* window)
{
    return window->windowHandle() ? xConnection() : nullptr;
}

} // namespace
#endif

// The EWMH states SKIP_TASKBAR and SKIP_PAGER, which a window that the window manager holds changes
// by this request, never by writing the property. Qt keeps no flag for them.
void listOnTaskBar([[maybe_unused]] QWidget* window, [[maybe_unused]] bool listed)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return;
    // Asked of the server once: the program has one X connection for its whole life.
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t skipTaskBar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    static const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = state;
    event.data.data32[0] = listed ? 0 : 1; // remove, add
    event.data.data32[1] = skipTaskBar;
    event.data.data32[2] = skipPager;
    event.data.data32[3] = 1; // asked by the application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
#endif
}

// ICCCM: a client asks for an iconic window back by mapping it. A window manager may pass that
// request on to the window that the one asked for holds (openbox gives it to a modal window
// transient for it, which may be on screen already), and leave the one asked for iconic: a window
// that it still holds iconic is also asked into the normal state, which such a window manager
// carries out for the window itself and the others ignore.
void askBackOnScreen([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_map_window(c, id);
    if (iconifiedByWindowManager(window)) {
        static const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
        constexpr uint32_t kNormalState = 1;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = changeState;
        event.data.data32[0] = kNormalState;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
#endif
}

bool iconifiedByWindowManager([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return false;
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), wmState, wmState, 0, 2), nullptr);
    bool iconic = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        constexpr uint32_t kIconicState = 3;
        iconic = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == kIconicState;
    }
    std::free(reply);
    return iconic;
#else
    return false;
#endif
}

bool onXServer([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    return connectionFor(window) != nullptr;
#else
    return false;
#endif
}

bool shownNow(QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    if (xcb_connection_t* c = connectionFor(window)) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window->winId())), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return mapped && !iconifiedByWindowManager(window);
    }
#endif
    return window->windowHandle() && window->windowHandle()->isExposed();
}

#ifdef HW_TASKBAR_XCB
namespace {

// The property whose change is the look mark: the program's own, on its own window.
xcb_atom_t lookMarkAtom(xcb_connection_t* c)
{
    static const xcb_atom_t mark = atom(c, "_HARROWICK_LOOK");
    return mark;
}

// The X event that a native event filter got, when it is of `type`; null for any other.
template <typename Event>
const Event* xEventOf(const QByteArray& eventType, void* message, uint8_t type)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return nullptr;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    return (event->response_type & ~0x80) == type ? reinterpret_cast<const Event*>(event) : nullptr;
}

} // namespace
#endif

bool sendLookMark([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return false;
    static uint32_t count = 0;
    ++count;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), lookMarkAtom(c),
                        XCB_ATOM_CARDINAL, 32, 1, &count);
    xcb_flush(c);
    return true;
#else
    return false;
#endif
}

bool isLookMark([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message)
{
#ifdef HW_TASKBAR_XCB
    const auto* notify = xEventOf<xcb_property_notify_event_t>(eventType, message, XCB_PROPERTY_NOTIFY);
    xcb_connection_t* c = xConnection();
    return notify && c && notify->atom == lookMarkAtom(c);
#else
    return false;
#endif
}

bool isMapNews([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message,
               [[maybe_unused]] WId* window)
{
#ifdef HW_TASKBAR_XCB
    const auto* notify = xEventOf<xcb_map_notify_event_t>(eventType, message, XCB_MAP_NOTIFY);
    // The window's own news (structure), not its parent's of a child.
    if (!notify || notify->event != notify->window)
        return false;
    *window = static_cast<WId>(notify->window);
    return true;
#else
    return false;
#endif
}

bool isWindowStateNews([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message,
                       [[maybe_unused]] WId* window)
{
#ifdef HW_TASKBAR_XCB
    const auto* notify = xEventOf<xcb_property_notify_event_t>(eventType, message, XCB_PROPERTY_NOTIFY);
    xcb_connection_t* c = xConnection();
    if (!notify || !c)
        return false;
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    if (notify->atom != wmState)
        return false;
    *window = static_cast<WId>(notify->window);
    return true;
#else
    return false;
#endif
}
