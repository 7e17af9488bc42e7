#include "app/forms/OpenDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QShowEvent>
#include <QWindow>

#include "app/forms/WindowManagerRequests.h"
#include "app/util/DebugLog.h"

namespace {

// How often, and how many times, the way back looks whether every dialog is on screen again.
constexpr int kSettleLookMs = 200;
constexpr int kSettleLooks = 150;

} // namespace

OpenDialogs::OpenDialogs(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    m_settle.setInterval(kSettleLookMs);
    connect(&m_settle, &QTimer::timeout, this, &OpenDialogs::settle);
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
    if (type == QEvent::Expose && !m_comingBack.empty()) {
        // A dialog of the way back is on screen: from now on a minimise is the user's.
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && window->isExposed()) {
            m_comingBack.erase(std::remove_if(m_comingBack.begin(), m_comingBack.end(),
                                              [window](const QPointer<QDialog>& dialog) {
                                                  return !dialog || dialog->windowHandle() == window;
                                              }),
                               m_comingBack.end());
        }
        return false;
    }
    // The window system's own show and hide (a minimise, a restore) neither open nor close.
    if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous() || !watched->isWidgetType())
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [dialog](const QPointer<QDialog>& open) { return !open || open == dialog; }),
                 m_open.end());
    if (type == QEvent::Show) {
        // Transient for the dialog it opens over (the one opened last and still open), else for
        // its owner's window: a shared editor belongs to whichever dialog opened it this time.
        // The show event comes before the window is mapped, which is when the window manager reads it.
        QWidget* over = nullptr;
        for (auto it = m_open.rbegin(); it != m_open.rend() && !over; ++it) {
            if (*it && (*it)->isVisible())
                over = *it;
        }
        if (!over && dialog->parentWidget())
            over = dialog->parentWidget()->window();
        QWindow* own = dialog->windowHandle();
        QWindow* beneath = over ? over->windowHandle() : nullptr;
        if (own && beneath && own->transientParent() != beneath)
            own->setTransientParent(beneath);
        m_open.emplace_back(dialog);
    }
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

} // namespace

void OpenDialogs::goAway(bool toTray)
{
    // Minimising a modal dialog takes the program out of sight, which comes back here.
    if (m_goingAway)
        return;
    m_goingAway = true;
    m_settle.stop();
    m_comingBack.clear();
    const std::vector<QDialog*> open = inOrder();
    const std::vector<QPointer<QDialog>> going(open.begin(), open.end());
    for (const QPointer<QDialog>& dialog : going) {
        if (!dialog || !dialog->isVisible())
            continue;
        if (!(dialog->windowState() & Qt::WindowMinimized))
            dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
        if (!toTray)
            continue;
        if (std::find(m_offTaskBar.begin(), m_offTaskBar.end(), dialog) == m_offTaskBar.end())
            m_offTaskBar.emplace_back(dialog);
        listOnTaskBar(dialog, false);
    }
    m_goingAway = false;
}

void OpenDialogs::backOnTaskBar()
{
    // A dialog closed meanwhile is listed anew when it opens again: the window manager forgets
    // the states of a window it lets go.
    for (const QPointer<QDialog>& dialog : m_offTaskBar) {
        if (dialog && dialog->isVisible())
            listOnTaskBar(dialog, true);
    }
    m_offTaskBar.clear();
}

bool OpenDialogs::bringForward()
{
    const std::vector<QDialog*> open = inOrder();
    // Not shown anew: a dialog that is open is visible already, and some select their text when
    // shown (an input dialog's line).
    m_comingBack.clear();
    for (QDialog* dialog : open) {
        if (dialog->windowHandle() && !dialog->windowHandle()->isExposed())
            m_comingBack.emplace_back(dialog);
        unminimizeOne(dialog);
        dialog->raise();
    }
    backOnTaskBar();
    if (open.empty())
        return false;
    open.back()->activateWindow();
    settleSoon();
    return true;
}

void OpenDialogs::settleSoon()
{
    m_settleLooks = 0;
    m_askedAgain = false;
    m_settle.start();
}

bool OpenDialogs::onItsWayBack(const QWidget* dialog) const
{
    return std::find(m_comingBack.begin(), m_comingBack.end(), dialog) != m_comingBack.end();
}

void OpenDialogs::settle()
{
    const std::vector<QDialog*> open = inOrder();
    bool waiting = false;
    for (QDialog* dialog : open) {
        if (dialog->windowState() & Qt::WindowMinimized) {
            // The news of the minimise it came back from, taken in late: asked back once more.
            if (onItsWayBack(dialog)) {
                waiting = true;
                unminimizeOne(dialog);
                continue;
            }
            // Minimised again by the user: the program went out of sight once more.
            m_settle.stop();
            return;
        }
        if (!dialog->windowHandle() || dialog->windowHandle()->isExposed())
            continue;
        // Still out of sight: the window manager dropped the request (or has yet to carry it out,
        // when asking again does no harm).
        waiting = true;
        m_askedAgain = true;
        debugLog(DBG_BASIC, "OpenDialogs::settle: %s is still out of sight, asking again",
                 dialog->objectName().toStdString().c_str());
        askBackOnScreen(dialog);
        listOnTaskBar(dialog, true);
    }
    if (waiting && ++m_settleLooks < kSettleLooks)
        return;
    m_settle.stop();
    m_comingBack.clear();
    // What came back late may stand above the dialog opened on it: stacked again, the innermost
    // in front.
    if (waiting || !m_askedAgain || open.empty())
        return;
    for (QDialog* dialog : open)
        dialog->raise();
    open.back()->activateWindow();
}
