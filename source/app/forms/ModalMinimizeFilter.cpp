#include "app/forms/ModalMinimizeFilter.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "app/forms/OpenDialogs.h"
#include "app/forms/WindowManagerRequests.h"
#include "app/util/DebugLog.h"

ModalMinimizeFilter::ModalMinimizeFilter(QWidget* mainWindow, OpenDialogs& dialogs, Program program)
    : QObject(mainWindow)
    , m_main(mainWindow)
    , m_dialogs(dialogs)
    , m_program(std::move(program))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

ModalMinimizeFilter::~ModalMinimizeFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ModalMinimizeFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    WId id = 0;
    FocusNews kind = FocusNews::Given;
    if (isFocusChangeNews(eventType, message, &id, &kind))
        return focusForMinimisedModal(id) || oldFocusNewsBeneathModal(id, kind);
    const bool wmState = isWindowStateNews(eventType, message, &id);
    if (!wmState && !isNetWindowStateNews(eventType, message, &id))
        return false;
    // Looked at once Qt has taken the news in.
    QPointer<QWidget> window = QWidget::find(id);
    if (!window || !window->isWindow())
        return false;
    if (wmState)
        QTimer::singleShot(0, this, [this, window] { noticeMissedMinimize(window); });
    if (std::find(m_outOfSight.begin(), m_outOfSight.end(), window) != m_outOfSight.end())
        QTimer::singleShot(0, this, [this, window] { noticeMinimiseOutOfSight(window); });
    return false;
}

void ModalMinimizeFilter::noticeMinimiseOutOfSight(QWidget* dialog)
{
    m_outOfSight.erase(std::remove(m_outOfSight.begin(), m_outOfSight.end(), nullptr), m_outOfSight.end());
    if (!dialog || (m_program.ending && m_program.ending()))
        return;
    const auto listed = std::find(m_outOfSight.begin(), m_outOfSight.end(), dialog);
    if (listed == m_outOfSight.end())
        return;
    // Out of sight still, or back on screen (Qt's word of that, which follows, ends the list's hold).
    if (!dialog->isVisible() || !(dialog->windowState() & Qt::WindowMinimized) || !iconifiedByWindowManager(dialog)
        || outOfSightUnminimised(dialog))
        return;
    m_outOfSight.erase(listed);
    // Qt took the dialog for minimised as it went out of sight, and has no news of the user's
    // minimise since: the window manager's hidden state tells it.
    debugLog(DBG_BASIC, "ModalMinimizeFilter: a modal dialog out of sight was minimised");
    takeDialogsMinimise();
}

void ModalMinimizeFilter::takeDialogsMinimise()
{
    // Minimised with the window on screen, or after it went to the tray (the window manager may
    // minimise the window first); one minimised to the task bar has the dialog there beside it.
    if (mainInSight() || !m_main->isVisible()) {
        debugLog(DBG_BASIC, "ModalMinimizeFilter: a modal dialog was minimised, minimising the application");
        if (m_program.minimize)
            m_program.minimize();
    }
}

bool ModalMinimizeFilter::focusForMinimisedModal(WId window) const
{
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* given = QWidget::find(window);
    if (!modal || !given || OpenDialogs::keptOffScreen(modal) || given->window() == modal
        || modal->isAncestorOf(given))
        return false;
    // Minimised in Qt (the program's own minimise, or the window manager's taken in), or held
    // iconified by the window manager this moment (the news of it still on its way): no window is
    // to be activated for it.
    return (modal->windowState() & Qt::WindowMinimized) || iconifiedByWindowManager(modal);
}

bool ModalMinimizeFilter::oldFocusNewsBeneathModal(WId window, FocusNews kind) const
{
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* given = QWidget::find(window);
    if (!modal || !given || OpenDialogs::keptOffScreen(modal) || kind == FocusNews::Offered)
        return false;
    // Only a window that the dialog blocks: not the dialog, nor a window that belongs to it (an
    // alert that follows it).
    for (QWindow* w = given->window()->windowHandle(); w; w = w->transientParent()) {
        if (w == modal->windowHandle())
            return false;
    }
    if (modal->isAncestorOf(given))
        return false;
    // The focus taken away from such a window went elsewhere: the dialog, which has it already or
    // was asked for it as the window got it, or another program's window, from which an activation
    // would take it back. The focus given is news only while the window still has it.
    return kind == FocusNews::Lost || !holdsInputFocus(window);
}

QWidget* ModalMinimizeFilter::ownWindow(QObject* window) const
{
    if (!window->isWindowType())
        return nullptr;
    if (window == static_cast<QObject*>(m_main->windowHandle()))
        return m_main;
    for (QDialog* dialog : m_dialogs.inOrder()) {
        if (window == static_cast<QObject*>(dialog->windowHandle()))
            return dialog;
    }
    return nullptr;
}

void ModalMinimizeFilter::noticeMissedRestore(QWidget* window, bool exposed)
{
    m_unmappedMinimized.erase(std::remove(m_unmappedMinimized.begin(), m_unmappedMinimized.end(), nullptr),
                              m_unmappedMinimized.end());
    const auto listed = std::find(m_unmappedMinimized.begin(), m_unmappedMinimized.end(), window);
    const bool wasUnmapped = listed != m_unmappedMinimized.end();
    if (wasUnmapped)
        m_unmappedMinimized.erase(listed);
    if (!(window->windowState() & Qt::WindowMinimized))
        return;
    if (!exposed) {
        // Minimised and off the screen: the window manager has carried the minimise out.
        m_unmappedMinimized.emplace_back(window);
        return;
    }
    // On screen again since, and the window manager does not hold it iconified: restored.
    if (!wasUnmapped || (m_program.ending && m_program.ending()) || iconifiedByWindowManager(window))
        return;
    debugLog(DBG_BASIC, "ModalMinimizeFilter: %s was restored by the window manager unknown to Qt",
             window->objectName().toStdString().c_str());
    QTimer::singleShot(0, this, [window = QPointer<QWidget>(window)] {
        if (window && (window->windowState() & Qt::WindowMinimized) && window->windowHandle()
            && window->windowHandle()->isExposed() && !iconifiedByWindowManager(window))
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    });
}

void ModalMinimizeFilter::noticeMissedMinimize(QWidget* window)
{
    if (!window || !window->isVisible() || (window->windowState() & Qt::WindowMinimized)
        || (window != m_main && !(qobject_cast<QDialog*>(window) && window->isModal()))
        || m_dialogs.onItsWayBack(window) || (window == m_main && m_mainOnItsWayBack)
        || (m_program.ending && m_program.ending())
        || !iconifiedByWindowManager(window) || outOfSightUnminimised(window))
        return;
    debugLog(DBG_BASIC, "ModalMinimizeFilter: %s was minimised by the window manager unknown to Qt",
             window->objectName().toStdString().c_str());
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
}

bool ModalMinimizeFilter::mainOutOfSight() const
{
    return m_program.outOfSight && m_program.outOfSight();
}

bool ModalMinimizeFilter::mainInSight() const
{
    return m_main->isVisible() && !(m_main->windowState() & Qt::WindowMinimized);
}

bool ModalMinimizeFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The main window on its way back, until it is on screen: the window system may still tell of
    // the minimise it comes back from (see noticeMissedMinimize).
    if (type == QEvent::Expose) {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window)
            return false;
        const bool exposed = window->isExposed();
        if (window == m_main->windowHandle() && exposed)
            m_mainOnItsWayBack = false;
        if (QWidget* own = ownWindow(window))
            noticeMissedRestore(own, exposed);
        return false;
    }
    if (watched == m_main
        && ((type == QEvent::Show && !event->spontaneous())
            || (type == QEvent::WindowStateChange && !(m_main->windowState() & Qt::WindowMinimized)
                && (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized))))
        m_mainOnItsWayBack = true;
    if ((type != QEvent::WindowStateChange && type != QEvent::Close && type != QEvent::Hide)
        || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow())
        return false;
    if (type == QEvent::Hide) {
        // A dialog closes (the window system's own hide, a minimise, is spontaneous). While the
        // program is active, the window beneath takes the activation once the closing is over
        // (Qt has already taken it from the closing dialog, but not yet from the program).
        if (event->spontaneous() || widget == m_main || !qobject_cast<QDialog*>(widget)
            || QGuiApplication::applicationState() != Qt::ApplicationActive)
            return false;
        QWidget* parent = widget->parentWidget();
        m_beneath = parent ? parent->window() : m_main;
        if (!m_activationDue) {
            m_activationDue = true;
            QTimer::singleShot(0, this, &ModalMinimizeFilter::activateBeneath);
        }
        return false;
    }
    if (type == QEvent::Close) {
        // A dialog closed while minimised (the tray menu's Open closes the open dialogs) would
        // keep the state and open minimised the next time, taking the program with it. Its state
        // is cleared while it is still mapped: on a window already hidden the window system
        // would map it again.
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
        // minimised otherwise, holding the window out of reach), stacked as it was. A hidden
        // window that leaves the minimised state is not back: it went to the tray (the window
        // system's news of its withdrawal), or the tray's way back brings the dialogs itself once
        // the window is shown. Taken for a way back, the tray's withdrawal would list the dialogs
        // on the task bar again and ask them back.
        if (wasMinimized && !nowMinimized && m_main->isVisible() && !mainOutOfSight()) {
            m_dialogs.markWayBack();
            m_dialogs.bringForward();
        }
        return false;
    }
    if (!widget->isModal())
        return false;
    if (!nowMinimized)
        m_outOfSight.erase(std::remove(m_outOfSight.begin(), m_outOfSight.end(), widget), m_outOfSight.end());
    if (wasMinimized && !nowMinimized) {
        // Back on screen while the window is out of sight: the window manager brought it back
        // (its task bar entry, a pager), and the program comes with it. One that the program
        // brings back itself finds the window on its way up by then.
        if (!mainInSight())
            QTimer::singleShot(0, this, [this, dialog = QPointer<QWidget>(widget)] { restoreFor(dialog); });
        return false;
    }
    if (!nowMinimized || wasMinimized)
        return false;
    if (m_dialogs.onItsWayBack(widget)) {
        debugLog(DBG_BASIC, "ModalMinimizeFilter: an old minimise of a dialog on its way back, asked back again");
        return false;
    }
    if (outOfSightUnminimised(widget)) {
        // Another workspace shown, or the dialog rolled up: nobody minimised it. The user's
        // minimise of it from there (a task bar's) marks it hidden, and brings no news from Qt.
        debugLog(DBG_BASIC, "ModalMinimizeFilter: a modal dialog out of sight (another workspace, or rolled up)");
        if (std::find(m_outOfSight.begin(), m_outOfSight.end(), widget) == m_outOfSight.end())
            m_outOfSight.emplace_back(widget);
        return false;
    }
    takeDialogsMinimise();
    return false;
}

void ModalMinimizeFilter::restoreFor(QWidget* dialog)
{
    // Still on screen, the window still out of sight: nothing has brought it back meanwhile, and
    // the dialog was not minimised again or closed.
    if (!dialog || !dialog->isVisible() || (dialog->windowState() & Qt::WindowMinimized) || mainInSight()
        || mainOutOfSight() || (m_program.ending && m_program.ending()))
        return;
    debugLog(DBG_BASIC, "ModalMinimizeFilter: a modal dialog came back, restoring the application");
    if (m_program.restore)
        m_program.restore();
}

void ModalMinimizeFilter::activateBeneath()
{
    m_activationDue = false;
    if (m_program.ending && m_program.ending())
        return;
    // A dialog still open holds the program: it takes the activation (the window beneath it would
    // hand it on). Otherwise the window the dialog was opened on, or the first one beneath that is
    // still open.
    QWidget* target = QApplication::activeModalWidget();
    if (!target) {
        target = m_beneath ? m_beneath.data() : m_main;
        while (target != m_main && !target->isVisible()) {
            QWidget* parent = target->parentWidget();
            target = parent ? parent->window() : m_main;
        }
    }
    if (!target->isVisible() || (target->windowState() & Qt::WindowMinimized) || !mainInSight())
        return;
    // Taken out of sight meanwhile (rolled up, another workspace shown, minimised), as the window
    // manager has it before Qt tells: the activation would bring it back.
    if (iconifiedByWindowManager(target) || iconifiedByWindowManager(m_main))
        return;
    target->activateWindow();
}
