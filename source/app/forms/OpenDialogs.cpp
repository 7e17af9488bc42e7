#include "app/forms/OpenDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QShowEvent>
#include <QWindow>

#ifdef HW_TASKBAR_XCB
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#endif

OpenDialogs::OpenDialogs(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

OpenDialogs::~OpenDialogs()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool OpenDialogs::opensAnew(const QShowEvent* event)
{
    return !event->spontaneous();
}

bool OpenDialogs::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The window system's own show and hide (a minimise, a restore) neither open nor close.
    if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous() || !watched->isWidgetType())
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [dialog](const QPointer<QDialog>& open) { return !open || open == dialog; }),
                 m_open.end());
    if (type == QEvent::Show)
        m_open.emplace_back(dialog);
    return false;
}

std::vector<QDialog*> OpenDialogs::inOrder() const
{
    std::vector<QDialog*> open;
    for (const QPointer<QDialog>& dialog : m_open) {
        if (dialog && dialog->isVisible())
            open.push_back(dialog);
    }
    QWidget* holding = QApplication::activeModalWidget();
    std::stable_partition(open.begin(), open.end(), [holding](QDialog* dialog) { return dialog != holding; });
    return open;
}

namespace {

void unminimizeOne(QDialog* dialog)
{
    if (dialog->windowState() & Qt::WindowMinimized)
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
}

// Asks the window manager to list `dialog` on task bars and pagers, or to leave it out of them
// (the EWMH states SKIP_TASKBAR and SKIP_PAGER, which a window that the window manager holds
// changes by this request, never by writing the property). Qt keeps no flag for them: they are
// sent over its own X connection. Nothing happens without one (another platform, the tests'
// offscreen one).
void listOnTaskBar(QDialog* dialog, bool listed)
{
#ifdef HW_TASKBAR_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !dialog->windowHandle())
        return;
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    // Asked of the server once: the program has one X connection for its whole life.
    static const xcb_atom_t state = atom("_NET_WM_STATE");
    static const xcb_atom_t skipTaskBar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    static const xcb_atom_t skipPager = atom("_NET_WM_STATE_SKIP_PAGER");
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(dialog->winId());
    event.type = state;
    event.data.data32[0] = listed ? 0 : 1; // remove, add
    event.data.data32[1] = skipTaskBar;
    event.data.data32[2] = skipPager;
    event.data.data32[3] = 1; // asked by the application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
#else
    (void)dialog;
    (void)listed;
#endif
}

} // namespace

void OpenDialogs::unminimize() const
{
    for (QDialog* dialog : inOrder())
        unminimizeOne(dialog);
    backOnTaskBar();
}

void OpenDialogs::leaveTaskBar() const
{
    for (QDialog* dialog : inOrder()) {
        if (!(dialog->windowState() & Qt::WindowMinimized))
            continue;
        if (std::find(m_offTaskBar.begin(), m_offTaskBar.end(), dialog) == m_offTaskBar.end())
            m_offTaskBar.emplace_back(dialog);
        listOnTaskBar(dialog, false);
    }
}

void OpenDialogs::backOnTaskBar() const
{
    // A dialog closed meanwhile is listed anew when it opens again: the window manager forgets
    // the states of a window it lets go.
    for (const QPointer<QDialog>& dialog : m_offTaskBar) {
        if (dialog && dialog->isVisible())
            listOnTaskBar(dialog, true);
    }
    m_offTaskBar.clear();
}

bool OpenDialogs::bringForward() const
{
    const std::vector<QDialog*> open = inOrder();
    for (QDialog* dialog : open) {
        unminimizeOne(dialog);
        dialog->show();
        dialog->raise();
    }
    backOnTaskBar();
    if (open.empty())
        return false;
    open.back()->activateWindow();
    return true;
}
