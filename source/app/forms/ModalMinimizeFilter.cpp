#include "app/forms/ModalMinimizeFilter.h"

#include <QWidget>
#include <QWindowStateChangeEvent>

#include "app/forms/OpenDialogs.h"
#include "app/util/DebugLog.h"

ModalMinimizeFilter::ModalMinimizeFilter(QWidget* mainWindow, const OpenDialogs& dialogs,
                                         std::function<void()> minimizeProgram)
    : QObject(mainWindow)
    , m_main(mainWindow)
    , m_dialogs(dialogs)
    , m_minimizeProgram(std::move(minimizeProgram))
{
}

bool ModalMinimizeFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::WindowStateChange && type != QEvent::Close) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow())
        return false;
    if (type == QEvent::Close) {
        // A dialog closed while minimised (a second start closes the open dialogs) would keep the
        // state and open minimised the next time, taking the program with it. Its state is
        // cleared while it is still mapped: on a window already hidden the window system would
        // map it again.
        if (widget != m_main && (widget->windowState() & Qt::WindowMinimized))
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        return false;
    }
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const bool nowMinimized = widget->windowState() & Qt::WindowMinimized;
    const bool wasMinimized = old & Qt::WindowMinimized;
    if (widget == m_main) {
        // The main window is back: so is every dialog that was minimised with it, not only the
        // one that holds the program (a dialog opened on another leaves the one beneath it
        // minimised otherwise, holding the window out of reach).
        if (wasMinimized && !nowMinimized)
            m_dialogs.unminimize();
        return false;
    }
    if (!nowMinimized || wasMinimized || !widget->isModal())
        return false;
    if (m_main->isVisible() && !(m_main->windowState() & Qt::WindowMinimized)) {
        debugLog(DBG_BASIC, "ModalMinimizeFilter: a modal dialog was minimised, minimising the application");
        if (m_minimizeProgram)
            m_minimizeProgram();
    }
    return false;
}
