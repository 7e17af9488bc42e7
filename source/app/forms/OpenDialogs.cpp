#include "app/forms/OpenDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QShowEvent>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "app/forms/WindowManagerRequests.h"
#include "app/util/DebugLog.h"

namespace {

// How often, and how many times, the way back looks whether every dialog is on screen again.
constexpr int kSettleLookMs = 200;
constexpr int kSettleLooks = 150;

} // namespace

OpenDialogs::OpenDialogs(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Known by its name among the window's objects: "WayBackLooks".
    m_settle.setParent(this);
    m_settle.setObjectName("WayBackLooks");
    m_settle.setInterval(kSettleLookMs);
    connect(&m_settle, &QTimer::timeout, this, &OpenDialogs::lookSoon);
}

OpenDialogs::~OpenDialogs()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void OpenDialogs::leaveTheWayBack(const QWidget* window)
{
    // Its minimise, which the program asked, may yet take it off the screen.
    if (window && minimising(window))
        return;
    if (window == m_window && m_linkWhenBack && onItsWayBack(window)) {
        m_linkWhenBack = false;
        // Read from the X server: not from within the news being taken in.
        QTimer::singleShot(0, this, &OpenDialogs::linkDesktopDialogsAgain);
    }
    m_comingBack.erase(std::remove_if(m_comingBack.begin(), m_comingBack.end(),
                                      [window](const QPointer<QWidget>& back) { return !back || back == window; }),
                       m_comingBack.end());
    if (window && window->windowHandle())
        m_mappedAgain.erase(std::remove(m_mappedAgain.begin(), m_mappedAgain.end(), window->internalWinId()),
                            m_mappedAgain.end());
}

bool OpenDialogs::mappedAgain(const QWidget* window) const
{
    return window->windowHandle()
           && std::find(m_mappedAgain.begin(), m_mappedAgain.end(), window->internalWinId()) != m_mappedAgain.end();
}

bool OpenDialogs::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    WId id = 0;
    if (isMapNews(eventType, message, &id)) {
        // On screen again since the program asked for it: from now on a minimise is the user's.
        // Qt passes on what it reads in its own order, the map as the window's expose, after the
        // news read before it (the window manager's minimise that the window comes back from) and
        // before the news read after it (the user's minimise of the window just back): the way
        // back ends there (see eventFilter), not here, ahead of both. A map from before the way
        // back (the one before the minimise it comes back from, read late on a busy machine) is
        // none of its news: taken for it, the minimise after it would be taken for the user's.
        if (m_wayBackMark && !isNewsSince(eventType, message, *m_wayBackMark))
            return false;
        for (const QPointer<QWidget>& back : m_comingBack) {
            if (back && back->windowHandle() && back->internalWinId() == id)
                m_mappedAgain.push_back(id);
        }
    } else if (isFocusNews(eventType, message, &id)) {
        // Qt passes the focus that a window blocked by its modal dialog is given on to that dialog
        // (the drop window the user double-clicked, openbox ending the move that its press began);
        // a dialog kept off the screen cannot take it, and the desktop's dialog in its place is
        // asked instead. Looked at once the news is taken in.
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* given = QWidget::find(id);
        if (modal && keptOffScreen(modal) && given && given->window() != modal)
            QTimer::singleShot(0, this, &OpenDialogs::focusToDesktopDialog);
    } else if ((isWindowStateNews(eventType, message, &id) || isNetWindowStateNews(eventType, message, &id))) {
        // Looked at once Qt has taken the news in.
        for (QWidget* own : ownWindows()) {
            if (own->windowHandle() && own->internalWinId() == id)
                QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(own)] { leaveNoMinimiseUnheld(window); });
        }
    } else if (isWindowManagerTurnAnswer(eventType, message)) {
        turnAnswered();
    } else if (m_lookMarked && isLookMark(eventType, message)) {
        // Every piece of news sent before the look has been taken in.
        m_lookMarked = false;
        QTimer::singleShot(0, this, &OpenDialogs::settle);
    }
    return false;
}

bool OpenDialogs::opensAnew(const QShowEvent* event)
{
    return !event->spontaneous();
}

bool OpenDialogs::keptOffScreen(const QWidget* window)
{
    return window->testAttribute(Qt::WA_DontShowOnScreen);
}

bool OpenDialogs::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowStateChange && !event->spontaneous() && watched->isWidgetType()) {
        // The program's own minimise (Qt's word of the window manager's is spontaneous), sent to
        // the window manager just before this news. Also of a window out of sight this moment: the
        // window manager may put it back on screen before it takes the request in (it passes the
        // focus it gives a window that the dialog blocks on to the dialog, and restores it).
        auto* window = static_cast<QWidget*>(watched);
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (window->isWindow() && window->isVisible() && (window->windowState() & Qt::WindowMinimized)
            && !(change->oldState() & Qt::WindowMinimized) && onXServer(window))
            minimiseAsked(window->winId());
        return false;
    }
    if (type == QEvent::Expose && (!m_comingBack.empty() || m_activateWhenBack)) {
        // Qt's word that a window of the way back is on screen ends its way back, when the window
        // system (where the program reads it) has it on screen too.
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && window->isExposed()) {
            for (const QPointer<QWidget>& back : std::vector<QPointer<QWidget>>(m_comingBack)) {
                if (back && back->windowHandle() == window && (mappedAgain(back) || shownNow(back))) {
                    debugLog(DBG_BASIC, "OpenDialogs: %s is exposed, back", back->objectName().toStdString().c_str());
                    // On screen since the way back (its map read), and iconic again now: Qt's word
                    // of that minimise came before this one.
                    const bool minimisedSince = mappedAgain(back) && (back->windowState() & Qt::WindowMinimized)
                                                && iconifiedByWindowManager(back.data());
                    leaveTheWayBack(back);
                    if (minimisedSince && !onItsWayBack(back)) {
                        debugLog(DBG_BASIC, "OpenDialogs: %s was minimised since it came back",
                                 back->objectName().toStdString().c_str());
                        QTimer::singleShot(0, this, [this, back] {
                            if (back)
                                emit minimisedSinceBack(back);
                        });
                    }
                }
            }
            if (m_activateWhenBack && m_activateWhenBack->windowHandle() == window)
                activateOnceBack();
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

std::vector<QDialog*> OpenDialogs::onScreenInOrder() const
{
    std::vector<QDialog*> open = inOrder();
    open.erase(std::remove_if(open.begin(), open.end(), keptOffScreen), open.end());
    return open;
}

std::vector<WId> OpenDialogs::desktopDialogs() const
{
    const std::vector<QDialog*> open = inOrder();
    if (std::none_of(open.begin(), open.end(), keptOffScreen))
        return {};
    // Shown over the window or the dialog that the one kept off the screen was opened on.
    std::vector<QWidget*> owners;
    if (m_window)
        owners.push_back(m_window);
    for (QDialog* dialog : open) {
        if (!keptOffScreen(dialog))
            owners.push_back(dialog);
    }
    return otherToolkitDialogs(owners);
}

void OpenDialogs::closeDesktopDialogs()
{
    closeInnermostFirst(desktopDialogs(), [](WId window) { askToClose(window); });
}

void OpenDialogs::closeInnermostFirst(const std::vector<WId>& desktop, const std::function<void(WId)>& askToClose)
{
    for (auto window = desktop.rbegin(); window != desktop.rend(); ++window)
        askToClose(*window);
}

namespace {

void unminimizeOne(QWidget* window)
{
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

} // namespace

void OpenDialogs::goAway(bool toTray)
{
    // Minimising a modal dialog takes the program out of sight, which comes back here.
    if (m_goingAway)
        return;
    m_goingAway = true;
    stopLooking();
    m_lookMarked = false;
    m_activateWhenBack = nullptr;
    m_activateDesktopWhenBack = false;
    const std::vector<QDialog*> open = onScreenInOrder();
    const std::vector<QPointer<QDialog>> going(open.begin(), open.end());
    for (const QPointer<QDialog>& dialog : going) {
        if (!dialog || !dialog->isVisible())
            continue;
        minimise(dialog);
        if (!toTray)
            continue;
        if (std::find(m_offTaskBar.begin(), m_offTaskBar.end(), dialog) == m_offTaskBar.end())
            m_offTaskBar.emplace_back(dialog);
        listOnTaskBar(dialog, false);
    }
    // The window manager may take a dialog transient for a window along (openbox does), or leave
    // it on screen alone.
    for (const WId dialog : desktopDialogs()) {
        if (!iconifiedByWindowManager(dialog))
            askIconified(dialog);
        if (!toTray || !listedOnTaskBar(dialog))
            continue;
        if (std::find(m_desktopOffTaskBar.begin(), m_desktopOffTaskBar.end(), dialog) == m_desktopOffTaskBar.end())
            m_desktopOffTaskBar.push_back(dialog);
        listOnTaskBar(dialog, false);
    }
    m_goingAway = false;
}

void OpenDialogs::minimise(QWidget* window)
{
    if (outOfSightUnminimised(window)) {
        debugLog(DBG_BASIC, "OpenDialogs::minimise: %s is out of sight, its minimise asked of the window manager",
                 window->objectName().toStdString().c_str());
        askMinimisedOutOfSight(window);
        minimiseAsked(window->winId());
        return;
    }
    if (!(window->windowState() & Qt::WindowMinimized))
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
}

std::vector<QWidget*> OpenDialogs::ownWindows() const
{
    std::vector<QWidget*> own;
    if (m_window)
        own.push_back(m_window);
    for (QDialog* dialog : inOrder())
        own.push_back(dialog);
    return own;
}

void OpenDialogs::leaveNoMinimiseUnheld(QWidget* window)
{
    if (!window || !window->isVisible() || !(window->windowState() & Qt::WindowMinimized) || !onXServer(window)
        || minimising(window) || !shownNow(window) || !windowManagerAnswersTurns())
        return;
    debugLog(DBG_BASIC, "OpenDialogs: %s is on screen while Qt held it minimised: put back in step",
             window->objectName().toStdString().c_str());
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // Qt's own word of the window's state, kept apart from the one above, is read anew from the
    // window manager too: left as it was, Qt would take the user's next minimise for no news.
    askStateReadAgain(window);
}

void OpenDialogs::focusToDesktopDialog()
{
    // Only while the program is on screen: asked of a dialog that is away, the activation would
    // bring it back, and the program with it.
    if (!m_window || !m_window->isVisible() || (m_window->windowState() & Qt::WindowMinimized))
        return;
    const std::vector<WId> desktop = desktopDialogs();
    if (!desktop.empty() && shownNow(desktop.back()))
        askActive(desktop.back());
}

void OpenDialogs::linkDesktopDialogsAgain()
{
    // The window manager let the main window go on its way to the tray and manages it anew now,
    // and with that forgot which windows are its dialogs: Qt writes the link of its own dialogs
    // again whenever it shows one, the other toolkit does not. Unlinked, the desktop's dialog
    // falls behind the blocked window at a click on it, and its minimise takes it alone away.
    for (const WId dialog : desktopDialogs())
        askTransientForReadAgain(dialog);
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
    // One gone meanwhile: the window manager drops a request about a window it does not hold.
    for (const WId dialog : m_desktopOffTaskBar)
        listOnTaskBar(dialog, true);
    m_desktopOffTaskBar.clear();
}

void OpenDialogs::markWayBack()
{
    uint32_t mark = 0;
    if (m_window && markRequests(m_window, &mark))
        m_wayBackMark = mark;
    else
        m_wayBackMark.reset();
}

bool OpenDialogs::bringForward()
{
    const std::vector<QDialog*> open = onScreenInOrder();
    const std::vector<WId> desktop = desktopDialogs();
    // Not shown anew: a dialog that is open is visible already, and some select their text when
    // shown (an input dialog's line).
    m_comingBack.clear();
    m_mappedAgain.clear();
    m_desktopComingBack.clear();
    m_linkWhenBack = false;
    m_wayBack.assign(open.begin(), open.end());
    if (m_window)
        m_wayBack.emplace_back(m_window);
    if (m_window && m_window->isVisible() && !staysOnScreen(m_window))
        m_comingBack.emplace_back(m_window);
    for (QDialog* dialog : open) {
        if (!staysOnScreen(dialog))
            m_comingBack.emplace_back(dialog);
        unminimizeOne(dialog);
        dialog->raise();
    }
    // The desktop's dialogs stand in front of the window or dialog they were opened on.
    for (const WId dialog : desktop) {
        if (shownNow(dialog))
            continue;
        m_desktopComingBack.push_back(dialog);
        askBackOnScreen(dialog);
    }
    debugLog(DBG_BASIC, "OpenDialogs::bringForward: %zu of %zu windows on their way back, %zu of the desktop's dialogs",
             m_comingBack.size(), m_wayBack.size(), m_desktopComingBack.size());
    backOnTaskBar();
    // The desktop's dialogs are linked to the window they stand on again once the window manager
    // holds the main window: at once when it is on screen, else when it comes.
    if (!desktop.empty()) {
        if (onItsWayBack(m_window))
            m_linkWhenBack = true;
        else
            linkDesktopDialogsAgain();
    }
    settleSoon();
    // The innermost dialog, else the main window, takes the activation: at once when it is on
    // screen (and Qt has the news of it), else as Qt takes in the news of it on screen (the
    // desktop's dialog: once the way back has it there). Asked of a window that Qt does not yet
    // know on screen, Qt would send the activation whenever it next takes in such news, and that
    // may be after the user took the program away again: it would bring the window back.
    if (!desktop.empty()) {
        if (shownNow(desktop.back()))
            askActive(desktop.back());
        else
            m_activateDesktopWhenBack = true;
        return true;
    }
    QWidget* front = open.empty() ? m_window : open.back();
    if (front && front->windowHandle() && front->windowHandle()->isExposed() && staysOnScreen(front))
        front->activateWindow();
    else
        m_activateWhenBack = front;
    return !open.empty();
}

void OpenDialogs::activateOnceBack()
{
    // As Qt takes in the news that the window is on screen, and only while the X server has it
    // there: the user can take it away again only once it is on screen, so the request comes
    // before any minimise of the user's that the window manager has yet to carry out. Asked later
    // (once the way back is over), it could come after such a minimise, and bring the window back
    // alone.
    QWidget* window = m_activateWhenBack;
    if (!window || !window->isVisible() || !staysOnScreen(window))
        return;
    m_activateWhenBack = nullptr;
    window->activateWindow();
}

void OpenDialogs::settleSoon()
{
    // A way back that starts while one is being looked after (the main window's restore brings
    // the dialogs back too) goes on with the same looks, so that the looking ends.
    if (!m_settle.isActive()) {
        m_settleLooks = 0;
        m_settleTicks = 0;
        m_askedAgain = false;
        m_activateWhenBack = nullptr;
        m_activateDesktopWhenBack = false;
    }
    m_settle.start();
}

void OpenDialogs::lookSoon()
{
    // Bounded even should no mark come back (the window's native window made anew meanwhile).
    if (++m_settleTicks > 2 * kSettleLooks) {
        stopLooking();
        return;
    }
    if (m_window && sendLookMark(m_window))
        m_lookMarked = true;
    else
        settle();
}

bool OpenDialogs::onItsWayBack(const QWidget* window) const
{
    return std::find(m_comingBack.begin(), m_comingBack.end(), window) != m_comingBack.end();
}

void OpenDialogs::stopLooking()
{
    m_settle.stop();
    m_comingBack.clear();
    m_mappedAgain.clear();
    m_desktopComingBack.clear();
    m_linkWhenBack = false;
}

void OpenDialogs::settle()
{
    if (!m_settle.isActive())
        return; // the way back ended meanwhile (the program went away again)
    const std::vector<QDialog*> open = onScreenInOrder();
    std::vector<QPointer<QWidget>> windows;
    if (m_window && m_window->isVisible())
        windows.emplace_back(m_window);
    windows.insert(windows.end(), open.begin(), open.end());
    bool waiting = false;
    for (const QPointer<QWidget>& window : windows) {
        // Bringing one back may have closed another meanwhile.
        if (!window || !window->isVisible() || !window->windowHandle())
            continue;
        // One opened since the way back began (a box of a check) is on its own way to the screen.
        if (std::find(m_wayBack.begin(), m_wayBack.end(), window) == m_wayBack.end())
            continue;
        const bool comingBack = onItsWayBack(window);
        if (window->windowState() & Qt::WindowMinimized) {
            // The news of the minimise it came back from, taken in late: asked back once more.
            if (comingBack) {
                debugLog(DBG_BASIC, "OpenDialogs::settle: %s is minimised on its way back, asked back once more",
                         window->objectName().toStdString().c_str());
                waiting = true;
                unminimizeOne(window);
                continue;
            }
            // Minimised again by the user: the program went out of sight once more.
            debugLog(DBG_BASIC, "OpenDialogs::settle: %s is minimised again, the way back ends",
                     window->objectName().toStdString().c_str());
            stopLooking();
            return;
        }
        const bool shown = shownNow(window);
        if (!comingBack) {
            if (shown)
                continue;
            // On screen again on this way back, and out of sight since: the user took the program
            // away once more, and the news of it has yet to come in. Asked back, it would come alone.
            debugLog(DBG_BASIC, "OpenDialogs::settle: %s is out of sight again, the way back ends",
                     window->objectName().toStdString().c_str());
            stopLooking();
            return;
        }
        if (shown && minimising(window)) {
            // The window manager has yet to carry out the program's minimise: asked back once
            // that is done.
            waiting = true;
            continue;
        }
        if (shown) {
            debugLog(DBG_BASIC, "OpenDialogs::settle: %s is back", window->objectName().toStdString().c_str());
            leaveTheWayBack(window);
            continue;
        }
        // Still out of sight: the window manager dropped the request or passed it on to another
        // window (or has yet to carry it out, when asking again does no harm).
        waiting = true;
        m_askedAgain = true;
        debugLog(DBG_BASIC, "OpenDialogs::settle: %s is still out of sight, asking again",
                 window->objectName().toStdString().c_str());
        askBackOnScreen(window);
        if (window != m_window)
            listOnTaskBar(window, true);
    }
    // The desktop's dialogs still open, until each is on screen; asked of the X server only while
    // one is on its way back, and for the activation at the end.
    const std::vector<WId> desktop = m_desktopComingBack.empty() ? std::vector<WId>() : desktopDialogs();
    for (const WId dialog : std::vector<WId>(m_desktopComingBack)) {
        const bool open = std::find(desktop.begin(), desktop.end(), dialog) != desktop.end();
        if (!open || shownNow(dialog)) {
            m_desktopComingBack.erase(std::find(m_desktopComingBack.begin(), m_desktopComingBack.end(), dialog));
            continue;
        }
        waiting = true;
        m_askedAgain = true;
        debugLog(DBG_BASIC, "OpenDialogs::settle: the desktop's dialog 0x%llx is still out of sight, asking again",
                 static_cast<unsigned long long>(dialog));
        askBackOnScreen(dialog);
    }
    if (waiting && ++m_settleLooks < kSettleLooks)
        return;
    debugLog(DBG_BASIC, "OpenDialogs::settle: the way back ends after %d looks%s", m_settleLooks,
             waiting ? ", still waiting" : "");
    stopLooking();
    // What came back late may stand above the dialog opened on it: stacked again, the innermost
    // in front, and active. The activation only of a window the X server has on screen this
    // moment: asked of one that the user minimised since the last look, it would bring it back.
    if (waiting || !(m_askedAgain || m_activateWhenBack || m_activateDesktopWhenBack))
        return;
    m_activateWhenBack = nullptr;
    m_activateDesktopWhenBack = false;
    for (QDialog* dialog : open)
        dialog->raise();
    if (const std::vector<WId> desktopNow = desktopDialogs(); !desktopNow.empty()) {
        if (shownNow(desktopNow.back()))
            askActive(desktopNow.back());
        return;
    }
    QWidget* front = open.empty() ? m_window : open.back();
    if (front && front->isVisible() && shownNow(front))
        front->activateWindow();
}

void OpenDialogs::minimiseAsked(WId window)
{
    // Carried out once the window manager answers a turn asked after the request: one asked now,
    // or, while one is on its way (asked before the request), the one after it.
    unsigned turn = m_turnsAsked + 1;
    if (m_turnsAnswered == m_turnsAsked) {
        // A window manager that cannot tell when it is done leaves the X server's word to go by.
        if (!askWindowManagerTurn())
            return;
        turn = ++m_turnsAsked;
    }
    m_minimising.push_back({window, turn});
}

void OpenDialogs::turnAnswered()
{
    if (m_turnsAnswered == m_turnsAsked)
        return; // not one of this object's
    ++m_turnsAnswered;
    const unsigned answered = m_turnsAnswered;
    m_minimising.erase(std::remove_if(m_minimising.begin(), m_minimising.end(),
                                      [answered](const Minimising& asked) { return asked.turn <= answered; }),
                       m_minimising.end());
    // A minimise the window manager has taken in and not carried out leaves the window on screen.
    QTimer::singleShot(0, this, [this] {
        for (QWidget* own : ownWindows())
            leaveNoMinimiseUnheld(own);
    });
    if (m_minimising.empty() || m_turnsAnswered != m_turnsAsked)
        return;
    if (askWindowManagerTurn())
        ++m_turnsAsked;
    else
        m_minimising.clear();
}

bool OpenDialogs::minimising(WId window) const
{
    return std::any_of(m_minimising.begin(), m_minimising.end(),
                       [window](const Minimising& asked) { return asked.window == window; });
}

bool OpenDialogs::minimising(const QWidget* window) const
{
    return !m_minimising.empty() && window->windowHandle() && minimising(window->internalWinId());
}

bool OpenDialogs::staysOnScreen(QWidget* window) const
{
    return shownNow(window) && !minimising(window);
}
