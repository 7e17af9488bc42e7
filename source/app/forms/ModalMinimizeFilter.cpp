#include "app/forms/ModalMinimizeFilter.h"

#include <QApplication>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "app/util/DebugLog.h"

ModalMinimizeFilter::ModalMinimizeFilter(QWidget* mainWindow)
    : QObject(mainWindow)
    , m_main(mainWindow)
{
}

bool ModalMinimizeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::WindowStateChange || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow())
        return false;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const bool nowMinimized = widget->windowState() & Qt::WindowMinimized;
    const bool wasMinimized = old & Qt::WindowMinimized;
    if (widget == m_main) {
        // The main window is back: so is the dialog that was minimised with it.
        if (wasMinimized && !nowMinimized) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != m_main && (modal->windowState() & Qt::WindowMinimized))
                modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
        }
        return false;
    }
    if (!nowMinimized || wasMinimized || !widget->isModal())
        return false;
    if (m_main->isVisible() && !(m_main->windowState() & Qt::WindowMinimized)) {
        debugLog(DBG_BASIC, "ModalMinimizeFilter: a modal dialog was minimised, minimising the application");
        m_main->setWindowState(m_main->windowState() | Qt::WindowMinimized);
    }
    return false;
}
