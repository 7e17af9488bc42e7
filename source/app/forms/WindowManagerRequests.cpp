#include "app/forms/WindowManagerRequests.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef HW_TASKBAR_XCB
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

#include <unistd.h>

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

#ifdef HW_TASKBAR_XCB
namespace {

// EWMH's workspace of a window that is on all of them.
constexpr uint32_t kEveryWorkspace = 0xFFFFFFFF;

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A request to the window manager about `window`: a client message sent to the root window.
void askRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// A property of 32-bit values (windows, atoms, cardinals) as the server has it now; empty when
// the window has none or is gone.
std::vector<uint32_t> values32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                               uint32_t most = 1024)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, most), nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(first, first + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

} // namespace
#endif

// The EWMH states SKIP_TASKBAR and SKIP_PAGER, which a window that the window manager holds changes
// by this request, never by writing the property. Qt keeps no flag for them.
void listOnTaskBar([[maybe_unused]] WId window, [[maybe_unused]] bool listed)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return;
    // Asked of the server once: the program has one X connection for its whole life.
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t skipTaskBar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    static const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    // Removed or added, skipTaskBar and skipPager, asked by the application.
    askRoot(c, static_cast<xcb_window_t>(window), state, {listed ? 0u : 1u, skipTaskBar, skipPager, 1});
    xcb_flush(c);
#endif
}

void forgetMinimisedState([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c || window->isVisible())
        return;
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::vector<uint32_t> states = values32(c, id, state, XCB_ATOM_ATOM);
    const auto kept = std::remove(states.begin(), states.end(), hidden);
    if (kept == states.end())
        return;
    states.erase(kept, states.end());
    // A withdrawn window's states are its client's to set (EWMH), as Qt does before it maps it.
    if (states.empty())
        xcb_delete_property(c, id, state);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(states.size()), states.data());
#endif
}

void listOnTaskBar([[maybe_unused]] QWidget* window, [[maybe_unused]] bool listed)
{
#ifdef HW_TASKBAR_XCB
    if (connectionFor(window))
        listOnTaskBar(window->winId(), listed);
#endif
}

// ICCCM: a client asks for an iconic window back by mapping it. A window manager may pass that
// request on to the window that the one asked for holds (openbox gives it to a modal window
// transient for it, which may be on screen already), and leave the one asked for iconic: a window
// that it still holds iconic is also asked into the normal state, which such a window manager
// carries out for the window itself and the others ignore.
void askBackOnScreen([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window);
    xcb_map_window(c, id);
    if (iconifiedByWindowManager(window)) {
        static const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
        constexpr uint32_t kNormalState = 1;
        askRoot(c, id, changeState, {kNormalState});
    }
    xcb_flush(c);
#endif
}

void askBackOnScreen([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    if (connectionFor(window))
        askBackOnScreen(window->winId());
#endif
}

bool iconifiedByWindowManager([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return false;
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    constexpr uint32_t kIconicState = 3;
    const std::vector<uint32_t> state = values32(c, static_cast<xcb_window_t>(window), wmState, wmState, 2);
    return !state.empty() && state.front() == kIconicState;
#else
    return false;
#endif
}

bool iconifiedByWindowManager([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    return connectionFor(window) && iconifiedByWindowManager(window->winId());
#else
    return false;
#endif
}

#ifdef HW_TASKBAR_XCB
namespace {

// The workspace `window` is on when it is not the one shown; none for a window on the one shown or
// on every workspace (0xFFFFFFFF), or when the window manager does not tell.
std::optional<uint32_t> workspaceNotShown(xcb_connection_t* c, xcb_window_t window)
{
    static const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    static const xcb_atom_t currentDesktop = atom(c, "_NET_CURRENT_DESKTOP");
    const std::vector<uint32_t> on = values32(c, window, desktop, XCB_ATOM_CARDINAL, 1);
    const std::vector<uint32_t> shown = values32(c, rootOf(c), currentDesktop, XCB_ATOM_CARDINAL, 1);
    if (on.empty() || shown.empty() || on.front() == kEveryWorkspace || on.front() == shown.front())
        return std::nullopt;
    return on.front();
}

} // namespace
#endif

bool outOfSightUnminimised([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c || !iconifiedByWindowManager(window))
        return false;
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    static const xcb_atom_t shaded = atom(c, "_NET_WM_STATE_SHADED");
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::vector<uint32_t> states = values32(c, id, state, XCB_ATOM_ATOM);
    const auto has = [&states](xcb_atom_t wanted) {
        return std::find(states.begin(), states.end(), wanted) != states.end();
    };
    if (has(hidden))
        return false;
    if (has(shaded))
        return true;
    return workspaceNotShown(c, id).has_value();
#else
    return false;
#endif
}

void askIntoSight([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return;
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t shaded = atom(c, "_NET_WM_STATE_SHADED");
    static const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    static const xcb_atom_t currentDesktop = atom(c, "_NET_CURRENT_DESKTOP");
    constexpr uint32_t kRemove = 0;
    constexpr uint32_t kFromUser = 2;
    const auto id = static_cast<xcb_window_t>(window->winId());
    askRoot(c, id, state, {kRemove, shaded, 0, kFromUser});
    // The workspace it is on shown, as a pager asks (a window manager activates a window on
    // another workspace only once that one is shown).
    if (const std::optional<uint32_t> on = workspaceNotShown(c, id))
        askRoot(c, rootOf(c), currentDesktop, {*on, XCB_CURRENT_TIME});
    askRoot(c, id, active, {kFromUser, XCB_CURRENT_TIME, 0});
    xcb_flush(c);
#endif
}

void askMinimisedOutOfSight([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return;
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    static const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
    constexpr uint32_t kAdd = 1;
    constexpr uint32_t kFromUser = 2;
    constexpr uint32_t kIconicState = 3;
    const auto id = static_cast<xcb_window_t>(window->winId());
    askRoot(c, id, state, {kAdd, hidden, 0, kFromUser});
    askRoot(c, id, changeState, {kIconicState});
    xcb_flush(c);
#endif
}

void keepOnEveryWorkspace([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return;
    static const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const auto id = static_cast<xcb_window_t>(window->winId());
    const uint32_t every = kEveryWorkspace;
    // Written for a window manager that takes the window in from now on; asked of one that holds
    // it already (EWMH: the property is the client's only while the window is withdrawn).
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &every);
    if (window->isVisible()) {
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
        constexpr uint32_t kFromUser = 2;
        askRoot(c, id, desktop, {kEveryWorkspace, kFromUser});
    }
    xcb_flush(c);
#endif
}

bool onEveryWorkspace([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return false;
    static const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const std::vector<uint32_t> on =
        values32(c, static_cast<xcb_window_t>(window->winId()), desktop, XCB_ATOM_CARDINAL, 1);
    return !on.empty() && on.front() == kEveryWorkspace;
#else
    return false;
#endif
}

void askStateReadAgain([[maybe_unused]] QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return;
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    // Nothing appended: the value stays the window manager's, and its listeners hear of a change.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()), wmState, wmState, 32,
                        0, nullptr);
    xcb_flush(c);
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

#ifdef HW_TASKBAR_XCB
namespace {

// Whether the X server has `window` mapped and viewable this moment.
bool mappedOnServer(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return mapped;
}

} // namespace
#endif

bool shownNow([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    if (xcb_connection_t* c = xConnection())
        return mappedOnServer(c, static_cast<xcb_window_t>(window)) && !iconifiedByWindowManager(window);
#endif
    return false;
}

bool shownNow(QWidget* window)
{
#ifdef HW_TASKBAR_XCB
    if (connectionFor(window))
        return shownNow(window->winId());
#endif
    return window->windowHandle() && window->windowHandle()->isExposed();
}

bool listedOnTaskBar([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return false;
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t skipTaskBar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const std::vector<uint32_t> states = values32(c, static_cast<xcb_window_t>(window), state, XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), skipTaskBar) == states.end();
#else
    return false;
#endif
}

void askIconified([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return;
    static const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
    constexpr uint32_t kIconicState = 3;
    askRoot(c, static_cast<xcb_window_t>(window), changeState, {kIconicState});
    xcb_flush(c);
#endif
}

#ifdef HW_TASKBAR_XCB
namespace {

// Whether the window manager's active window is one of Qt's windows in the program.
bool programActive(xcb_connection_t* c, xcb_atom_t active)
{
    const std::vector<uint32_t> now = values32(c, rootOf(c), active, XCB_ATOM_WINDOW, 1);
    if (now.empty() || now.front() == XCB_WINDOW_NONE)
        return false;
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [id = now.front()](QWindow* w) { return w->handle() && w->winId() == id; });
}

} // namespace
#endif

void askActive([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return;
    static const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    // With no time of the user's own: the user's click brought the program back. Asked as an
    // application's request, a window manager that prevents focus stealing refuses it while a window
    // of another group has the focus (openbox does, and the desktop's dialog belongs to the other
    // toolkit's group, not to Qt's): when that window is the program's own (the drop window the
    // user double-clicked), the activation stays within the program and is asked as the user's.
    constexpr uint32_t kFromApplication = 1;
    constexpr uint32_t kFromUser = 2;
    const uint32_t source = programActive(c, active) ? kFromUser : kFromApplication;
    askRoot(c, static_cast<xcb_window_t>(window), active, {source, XCB_CURRENT_TIME, 0});
    xcb_flush(c);
#endif
}

void askToClose([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return;
    static const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    static const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    const auto id = static_cast<xcb_window_t>(window);
    // A window that does not take the request would be killed with its client by a window manager:
    // here that client is the program's own process.
    const std::vector<uint32_t> taken = values32(c, id, protocols, XCB_ATOM_ATOM);
    if (std::find(taken.begin(), taken.end(), deleteWindow) == taken.end())
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With no event mask the server hands it to the client that made the window.
    xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
#endif
}

void askTransientForReadAgain([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window);
    const std::vector<uint32_t> over = values32(c, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    if (over.empty())
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        over.data());
    xcb_flush(c);
#endif
}

std::vector<WId> otherToolkitDialogs([[maybe_unused]] const std::vector<QWidget*>& owners)
{
    std::vector<WId> found;
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return found;
    std::vector<xcb_window_t> ownerIds;
    for (QWidget* owner : owners) {
        if (owner && owner->windowHandle())
            ownerIds.push_back(static_cast<xcb_window_t>(owner->winId()));
    }
    if (ownerIds.empty())
        return found;
    static const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    static const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_window_t root = rootOf(c);
    std::vector<uint32_t> candidates = values32(c, root, clientList, XCB_ATOM_WINDOW, 65536);
    if (candidates.empty()) {
        // No window manager that keeps the list: the root's own children that are mapped.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            candidates.assign(children, children + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [c](uint32_t child) { return !mappedOnServer(c, child); }),
                         candidates.end());
    }
    // Qt's own windows, those that have a window on the server.
    std::vector<WId> qtWindows;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle())
            qtWindows.push_back(window->winId());
    }
    // The other toolkit's windows of this process that stand on a window, with the window each
    // stands on.
    struct Standing {
        xcb_window_t window;
        xcb_window_t over;
    };
    std::vector<Standing> standing;
    const auto pid = static_cast<uint32_t>(getpid());
    for (const uint32_t candidate : candidates) {
        const std::vector<uint32_t> over = values32(c, candidate, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
        if (over.empty() || over.front() == XCB_WINDOW_NONE)
            continue;
        const std::vector<uint32_t> process = values32(c, candidate, pidAtom, XCB_ATOM_CARDINAL, 1);
        if (process.empty() || process.front() != pid)
            continue;
        if (std::find(qtWindows.begin(), qtWindows.end(), static_cast<WId>(candidate)) != qtWindows.end())
            continue;
        standing.push_back({candidate, over.front()});
    }
    // Those over an owner, then those over them (the question the desktop's dialog asks over
    // itself, a window of its own toolkit), and so on: each after the window it stands on.
    std::vector<xcb_window_t> beneath = ownerIds;
    for (bool more = true; more;) {
        more = false;
        for (auto it = standing.begin(); it != standing.end();) {
            if (std::find(beneath.begin(), beneath.end(), it->over) == beneath.end()) {
                ++it;
                continue;
            }
            found.push_back(static_cast<WId>(it->window));
            beneath.push_back(it->window);
            it = standing.erase(it);
            more = true;
        }
    }
#endif
    return found;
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

#ifdef HW_TASKBAR_XCB
namespace {

// The window the turns ask about, made with the first turn: never mapped, it tells of its
// properties' changes.
xcb_window_t g_turnWindow = XCB_WINDOW_NONE;

xcb_window_t turnWindow(xcb_connection_t* c)
{
    if (g_turnWindow == XCB_WINDOW_NONE) {
        g_turnWindow = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, g_turnWindow, rootOf(c), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    return g_turnWindow;
}

} // namespace
#endif

bool windowManagerAnswersTurns()
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return false;
    static const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
    static const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    static const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    // A window manager that runs now (a gone one may have left its list on the root window).
    const std::vector<uint32_t> checking = values32(c, rootOf(c), check, XCB_ATOM_WINDOW);
    if (checking.empty() || values32(c, checking.front(), check, XCB_ATOM_WINDOW) != checking)
        return false;
    const std::vector<uint32_t> offered = values32(c, rootOf(c), supported, XCB_ATOM_ATOM);
    return std::find(offered.begin(), offered.end(), request) != offered.end();
#else
    return false;
#endif
}

bool askWindowManagerTurn()
{
#ifdef HW_TASKBAR_XCB
    if (!windowManagerAnswersTurns())
        return false;
    xcb_connection_t* c = xConnection();
    static const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    askRoot(c, turnWindow(c), request, {});
    xcb_flush(c);
    return true;
#else
    return false;
#endif
}

bool isWindowManagerTurnAnswer([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message)
{
#ifdef HW_TASKBAR_XCB
    const auto* notify = xEventOf<xcb_property_notify_event_t>(eventType, message, XCB_PROPERTY_NOTIFY);
    xcb_connection_t* c = xConnection();
    if (!notify || !c)
        return false;
    static const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    // Every window the window manager takes in gets its frame extents: no turn asked, none answered.
    return g_turnWindow != XCB_WINDOW_NONE && notify->atom == extents && notify->window == g_turnWindow
           && notify->state == XCB_PROPERTY_NEW_VALUE;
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

bool markRequests([[maybe_unused]] QWidget* window, [[maybe_unused]] uint32_t* mark)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = connectionFor(window);
    if (!c)
        return false;
    *mark = xcb_no_operation(c).sequence;
    xcb_flush(c);
    return true;
#else
    return false;
#endif
}

bool isNewsSince([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message,
                 [[maybe_unused]] uint32_t mark)
{
#ifdef HW_TASKBAR_XCB
    if (eventType != "xcb_generic_event_t" || !message)
        return true;
    // An event carries the number of the program's last request that the X server had carried out
    // when it sent the event (widened by xcb to the number the request was sent with); counted on
    // from the mark, so that the count may wrap round.
    const uint32_t carriedOut = static_cast<const xcb_generic_event_t*>(message)->full_sequence;
    return static_cast<int32_t>(carriedOut - mark) >= 0;
#else
    return true;
#endif
}

bool isFocusNews([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message,
                 [[maybe_unused]] WId* window)
{
#ifdef HW_TASKBAR_XCB
    if (const auto* focus = xEventOf<xcb_focus_in_event_t>(eventType, message, XCB_FOCUS_IN)) {
        *window = static_cast<WId>(focus->event);
        return true;
    }
    const auto* client = xEventOf<xcb_client_message_event_t>(eventType, message, XCB_CLIENT_MESSAGE);
    xcb_connection_t* c = xConnection();
    if (!client || !c)
        return false;
    static const xcb_atom_t takeFocus = atom(c, "WM_TAKE_FOCUS");
    if (client->format != 32 || takeFocus == XCB_ATOM_NONE || client->data.data32[0] != takeFocus)
        return false;
    *window = static_cast<WId>(client->window);
    return true;
#else
    return false;
#endif
}

bool isFocusChangeNews(const QByteArray& eventType, void* message, WId* window)
{
    FocusNews kind = FocusNews::Given;
    return isFocusChangeNews(eventType, message, window, &kind);
}

bool isFocusChangeNews([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message,
                       [[maybe_unused]] WId* window, [[maybe_unused]] FocusNews* kind)
{
#ifdef HW_TASKBAR_XCB
    // A FocusOut is laid out as a FocusIn.
    const auto* focus = xEventOf<xcb_focus_in_event_t>(eventType, message, XCB_FOCUS_IN);
    *kind = FocusNews::Given;
    if (!focus) {
        focus = xEventOf<xcb_focus_out_event_t>(eventType, message, XCB_FOCUS_OUT);
        *kind = FocusNews::Lost;
    }
    if (!focus) {
        *kind = FocusNews::Offered;
        return isFocusNews(eventType, message, window); // WM_TAKE_FOCUS
    }
    if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
        return false;
    *window = static_cast<WId>(focus->event);
    return true;
#else
    return false;
#endif
}

bool holdsInputFocus([[maybe_unused]] WId window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return false;
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t at = focus ? focus->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(focus);
    // From the window that has it up to the root window.
    while (at != XCB_WINDOW_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT) {
        if (at == static_cast<xcb_window_t>(window))
            return true;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        const xcb_window_t parent = tree && tree->parent != tree->root ? tree->parent : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
        std::free(tree);
        at = parent;
    }
    return false;
#else
    return false;
#endif
}

#ifdef HW_TASKBAR_XCB
namespace {

// Whether a native event tells of a change of the property `property` of a window; its window in
// *window.
bool isPropertyNews(const QByteArray& eventType, void* message, xcb_atom_t property, WId* window)
{
    const auto* notify = xEventOf<xcb_property_notify_event_t>(eventType, message, XCB_PROPERTY_NOTIFY);
    if (!notify || notify->atom != property)
        return false;
    *window = static_cast<WId>(notify->window);
    return true;
}

} // namespace
#endif

bool isWindowStateNews([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message,
                       [[maybe_unused]] WId* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return false;
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    return isPropertyNews(eventType, message, wmState, window);
#else
    return false;
#endif
}

bool isNetWindowStateNews([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] void* message,
                          [[maybe_unused]] WId* window)
{
#ifdef HW_TASKBAR_XCB
    xcb_connection_t* c = xConnection();
    if (!c)
        return false;
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    return isPropertyNews(eventType, message, state, window);
#else
    return false;
#endif
}
