// The main window's own commands: minimising, restoring and closing (with or without the tray),
// the tray and Check menus, help, the data folder, the internal-browser switch and the enabling
// of command items.

#include "app/forms/FormMainSrc.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QSplitter>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "app/check/DownloadQueue.h"
#include "app/messages/MainMessages.h"
#include "app/control/StatusTexts.h"
#include "app/control/WindowRules.h"
#include "app/forms/FormErrorReportSrc.h"
#include "app/forms/FormSchedulesSrc.h"
#include "app/forms/OpenDialogs.h"
#include "app/forms/RuledDialog.h"
#include "app/forms/TrayIcon.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/forms/WindowManagerRequests.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "platform/Folders.h"
#include "app/util/OpenForUser.h"
#include "platform/ShellOpen.h"

QueueRunState TFormMain::queueRunState() const
{
    if (!downloadQueue)
        return QueueRunState::Absent;
    if (downloadQueue->isCancelling())
        return QueueRunState::Cancelling;
    if (downloadQueue->isPaused())
        return downloadQueue->isAutoPaused() ? QueueRunState::PausedByProgram : QueueRunState::PausedByUser;
    return QueueRunState::Running;
}

int64_t TFormMain::schedulerNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TFormMain::keepSchedulerRunning()
{
    // A running timer keeps its time: starting it again would push the next pass a whole
    // interval on each time the window is shown, minimised or sent to the tray. A resting one
    // keeps its rhythm: it waits only for the rest of the interval, and a pass that fell due while
    // the window was shown comes at once. start(ms) leaves the shorter wait as the interval; the
    // pass puts the whole interval back.
    if (!BackgroundTimer->isActive())
        BackgroundTimer->start(static_cast<int>(m_schedulerRhythm.startDelay(schedulerNow())));
}

void TFormMain::setSchedulerInterval(int milliseconds)
{
    m_schedulerRhythm.setInterval(milliseconds, schedulerNow());
    BackgroundTimer->setInterval(static_cast<int>(m_schedulerRhythm.interval())); // restarts a running timer
}

bool TFormMain::minimizedByUser() const
{
    return isMinimized() && !m_outOfSight;
}

void TFormMain::followSchedulerSetting()
{
    // Out of sight on another workspace, or rolled up, the window counts as shown: "only while
    // minimised" means the user's minimise.
    const bool shownOnScreen = isVisible() && !minimizedByUser();
    if (shownOnScreen && !schedulerRunsWhileShown(m_config.Pref.schedule_only_when_minimized)) {
        m_schedulerRhythm.rests(schedulerNow());
        BackgroundTimer->stop();
    } else {
        keepSchedulerRunning();
    }
}

void TFormMain::hideToTray()
{
    if (isVisible() && !isMinimized())
        m_shownMaximized = windowState() & Qt::WindowMaximized;
    hide();
    // Every open dialog goes to the tray with the window, off the task bar, and comes back with
    // it (whichever way the user brings it back).
    m_openDialogs->goAway(true);
    // The window went to the tray: the scheduler runs while it is out of sight.
    keepSchedulerRunning();
}

void TFormMain::minimizeWithDialog()
{
    if (!isVisible()) {
        // Hidden in the tray already (the window manager minimised the window first): the dialog
        // goes there with it. Before the window's first show there is no tray to go to.
        if (m_everShown)
            m_openDialogs->goAway(true);
        return;
    }
    if (decideMinimize(m_config.Pref.minimize_to_tray, tray_icon && tray_icon->isAvailable()) ==
        WindowPlacement::HiddenInTray) {
        // Straight to the tray: minimised first, the window manager would bring the dialog back
        // on screen alone when the window leaves the task bar for the tray.
        hideToTray();
    } else {
        m_openDialogs->minimise(this);
    }
}

bool TFormMain::dialogOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

void TFormMain::tray_iconDblClick()
{
    debugLog(DBG_BASIC, "TFormMain::tray_iconDblClick: BEGIN");
    alertClicked = true;
    // An open dialog stays open and comes back with the window; otherwise what is left open goes.
    if (!dialogOpen())
        closeDialogs();
    restoreWindow();
    debugLog(DBG_BASIC, "TFormMain::tray_iconDblClick: END");
}

void TFormMain::restoreWindow()
{
    // The end hides the window for good: no click (the tray's, the drop window's, a second
    // start's) brings it back while the end runs.
    if (m_shuttingDown)
        return;
    m_openDialogs->markWayBack();
    // Rolled up, or on another workspace: the window manager is asked to put it in sight, which
    // Qt's restore below does not.
    if (m_outOfSight || outOfSightUnminimised(this))
        askIntoSight(this);
    // Back from the tray: the window manager's word of the minimise the window went by is not
    // written back with the states Qt sets as it shows the window.
    forgetMinimisedState(this);
    // As the window last stood on screen: the window manager forgets a maximised window's state
    // while it is hidden in the tray.
    Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (m_shownMaximized)
        state |= Qt::WindowMaximized;
    if (windowState() != state)
        setWindowState(state);
    show();
    raise();
    // The dialogs open when the program went out of sight come back with it, each of them (one
    // left minimised beneath would hold the window out of reach), the innermost in front and
    // active. The window is activated only when no dialog is: its activation, which the window
    // system may carry out after the dialog's, would send the activation on to the dialog once
    // more, and a dialog minimised meanwhile would come back alone.
    m_openDialogs->bringForward();
}

void TFormMain::bringToUser()
{
    if (isVisible() && (isMinimized() || m_outOfSight || iconifiedByWindowManager(this)))
        restoreWindow();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    debugLog(DBG_BASIC, "TFormMain::FormClose: BEGIN.");
    if (m_shuttingDown) {
        event->accept();
        return;
    }
    const Preferences& pref = m_config.Pref;
    switch (decideClose(pref.minimize_on_close, pref.minimize_to_tray, tray_icon && tray_icon->isAvailable())) {
    case CloseDecision::HideToTray:
        event->ignore();
        hideToTray();
        break;
    case CloseDecision::Minimize:
        event->ignore();
        // Also a window that is rolled up (its close box is still there): see OpenDialogs::minimise.
        m_openDialogs->minimise(this);
        break;
    case CloseDecision::ShutDown:
        // The end through the close box saves like every other end.
        event->ignore();
        shutDown(false);
        break;
    }
    debugLog(DBG_BASIC, "TFormMain::FormClose: END.");
}

void TFormMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || m_shuttingDown)
        return;
    if (m_webBrowser)
        m_webBrowser->windowOnScreenChanged();
    // How the window stands on screen; hidden or minimised, it keeps what it had.
    if (isVisible() && !(windowState() & Qt::WindowMinimized))
        m_shownMaximized = windowState() & Qt::WindowMaximized;
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (!(windowState() & Qt::WindowMinimized)) {
        m_outOfSight = false;
        return;
    }
    if (change->oldState() & Qt::WindowMinimized)
        return;
    if (m_openDialogs->onItsWayBack(this)) {
        // The news of the minimise the window is coming back from, taken in late (the user clicked
        // the tray while the program was still going out of sight): no minimise of the user's.
        // The way back asks the window back again.
        debugLog(DBG_BASIC, "TFormMain::changeEvent: an old minimise of the window on its way back");
        return;
    }
    if (outOfSightUnminimised(this)) {
        // Another workspace shown, or the window rolled up: the window manager holds it iconic,
        // which Qt takes for minimised, but the user minimised nothing. The window and its dialogs
        // stay as they are and come back with the workspace or the roll-down.
        m_outOfSight = true;
        debugLog(DBG_BASIC, "TFormMain::changeEvent: out of sight (another workspace, or rolled up): no minimise");
        return;
    }
    if (event->spontaneous() && onXServer(this) && !iconifiedByWindowManager(this)) {
        // Qt's word of a minimise that the window manager does not hold (it put the window back
        // already, or Qt kept an old minimise and handed it on with a change of the window's other
        // states): no minimise of the user's. Qt reads the window manager's word again, which puts
        // the window back in Qt too, or brings the minimise as it stands now.
        m_outOfSight = true;
        debugLog(DBG_BASIC, "TFormMain::changeEvent: minimised in Qt alone, the window manager's word read again");
        askStateReadAgain(this);
        return;
    }
    takeMinimise();
}

bool TFormMain::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    WId window = 0;
    const bool wmState = isWindowStateNews(eventType, message, &window) && window == winId();
    if (wmState) {
        // Qt may pass over the window manager's iconify of the window, and never tell (it keeps
        // the word of an old minimise as the last it told): the page view asks the window manager.
        QTimer::singleShot(0, this, [this] {
            if (m_webBrowser && !m_shuttingDown)
                m_webBrowser->windowOnScreenChanged();
        });
    }
    if (m_outOfSight && (wmState || (isNetWindowStateNews(eventType, message, &window) && window == winId())))
        QTimer::singleShot(0, this, [this] { noticeMinimiseOutOfSight(); });
    return QMainWindow::nativeEvent(eventType, message, result);
}

void TFormMain::noticeMinimiseOutOfSight()
{
    if (!m_outOfSight || m_shuttingDown || !isMinimized() || !iconifiedByWindowManager(this)
        || outOfSightUnminimised(this))
        return;
    m_outOfSight = false;
    debugLog(DBG_BASIC, "TFormMain::noticeMinimiseOutOfSight: the window out of sight was minimised");
    takeMinimise();
}

void TFormMain::takeMinimise()
{
    debugLog(DBG_BASIC, "TFormMain::SysCommandHandler: BEGIN");
    if (decideMinimize(m_config.Pref.minimize_to_tray, tray_icon && tray_icon->isAvailable()) ==
        WindowPlacement::HiddenInTray) {
        // Hidden as it is: restoreWindow brings it back as it stood on screen. Leaving the
        // minimised state first would put it back on screen (and its dialog) for a moment.
        QTimer::singleShot(0, this, [this]() {
            if (isMinimized())
                hideToTray();
        });
    } else {
        // Every open dialog goes down with the window, beside it on the task bar.
        m_openDialogs->goAway(false);
        keepSchedulerRunning();
    }
    debugLog(DBG_BASIC, "TFormMain::SysCommandHandler: END");
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_everShown) {
        applySavedSplitters();
        createBrowserSoon(!isMinimized());
    }
    m_everShown = true;
    if (m_webBrowser)
        m_webBrowser->windowOnScreenChanged();
    FormShow();
}

void TFormMain::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (m_webBrowser)
        m_webBrowser->windowOnScreenChanged();
}

void TFormMain::FormShow()
{
    debugLog(DBG_BASIC, "TFormMain::FormShow: BEGIN");
    if (alertClicked) {
        debugLog(DBG_BASIC, "TFormMain::FormShow: Alert clicked");
        alertClicked = false;
        if (QWidget* tree = findChild<QWidget*>("GroupTree"))
            tree->setFocus();
    }
    followSchedulerSetting();
    if (QWidget* dump = findChild<QWidget*>("ButtonDumpToDisk"))
        dump->setVisible(m_config.Pref.log_to_memory);
    debugLog(DBG_BASIC, "TFormMain::FormShow: END");
}

void TFormMain::keyPressEvent(QKeyEvent* event)
{
    keyHandled = false;
    if (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_A) {
        QWidget* focus = focusWidget();
        if (auto* edit = qobject_cast<QLineEdit*>(focus))
            edit->selectAll();
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(focus))
            memo->selectAll();
        else if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit())
            combo->lineEdit()->selectAll();
        keyHandled = true;
    }
    QMainWindow::keyPressEvent(event);
}

void TFormMain::AlertViewDblClick()
{
    alertClicked = true;
    if (tray_icon)
        restoreWindow();
}

void TFormMain::TrayPopUpExitClick()
{
    shutDown(false);
}

void TFormMain::closeDialogs()
{
    const std::vector<QDialog*> open = m_openDialogs->inOrder();
    // A question open (a "Save changes?", a refused entry's box, the error report's send) is the
    // user's to answer: a dialog closed under it would ask again or lose what it holds.
    const auto asks = [](QDialog* dialog) {
        return qobject_cast<QMessageBox*>(dialog) || qobject_cast<TFormErrorReport*>(dialog);
    };
    if (std::any_of(open.begin(), open.end(), asks)) {
        debugLog(DBG_BASIC, "TFormMain::closeDialogs: a question is open, nothing closed");
        return;
    }
    // Innermost first: an outer dialog ends only once the dialogs opened on it have. Closing one
    // may ask (and so run the event loop): each is looked at again when its turn comes.
    std::vector<QPointer<QDialog>> closing(open.rbegin(), open.rend());
    for (const QPointer<QDialog>& dialog : closing) {
        if (dialog && dialog->isVisible())
            dialog->close();
    }
}

void TFormMain::endDialogs()
{
    // The desktop's own dialogs first (a question asked over one holds the end in a loop of its
    // toolkit's until it is gone); Qt's own stand-ins for them end with the others below.
    m_openDialogs->closeDesktopDialogs();
    if (m_aboutBox && m_aboutBox->isVisible())
        m_aboutBox->close();
    for (QDialog* dialog : findChildren<QDialog*>()) {
        if (auto* ruled = qobject_cast<RuledDialog*>(dialog))
            ruled->endCancelled();
        else if (auto* schedules = qobject_cast<TFormSchedules*>(dialog))
            schedules->endCancelled();
        else if (dialog->isVisible() && !qobject_cast<QMessageBox*>(dialog)) // boxes: the end's own rule
            dialog->done(QDialog::Rejected);
    }
}

void TFormMain::setCommandEnabled(int command, bool enabled)
{
    for (const std::string& name : commandItemNames(command)) {
        if (QAction* item = findChild<QAction*>(QString::fromStdString(name)))
            item->setEnabled(enabled);
    }
}

void TFormMain::showInternalBrowser(bool show)
{
    findChild<QAction*>("MenuViewInternalBrowser")->setChecked(show);
    m_config.Pref.view_internal_browser = show;
    if (!show) {
        if (PanelBottom->isVisible() && m_everShown)
            m_listHeight = PanelTop->height();
        PanelBottom->hide();
        setCommandEnabled(4, false);
        return;
    }
    PanelBottom->show();
    // Before the first show the panes have no real height; the show shares it out.
    if (m_everShown)
        splitListAndBrowser();
}

void TFormMain::ActionStop()
{
    debugLog(DBG_BASIC, "TFormMain::ActionStop: BEGIN");
    setStatusText("Stopping...");
    messageTarget().post(STOP_CHECKING);
    debugLog(DBG_BASIC, "TFormMain::ActionStop: END");
}

void TFormMain::ActionCheckAllSites()
{
    messageTarget().post(CHECK_ALL_SITES);
}

void TFormMain::ActionPause(bool paused)
{
    if (!downloadQueue)
        return;
    setStatusText(paused ? "Pausing ..." : "Resuming ...");
    downloadQueue->setPaused(paused, false); // the user's pause, not the queue's own
}

void TFormMain::MenuCheckPauseClick()
{
    bool paused = findChild<QAction*>("MenuCheckPause")->isChecked();
    ActionPause(paused);
    setPauseChecked(paused);
}

void TFormMain::showHelpPage(const char* page)
{
    const std::string path = platform::programFolder() + "/help/" + page;
    openForUser(path, "help page", path);
}

void TFormMain::showHelpContents() { showHelpPage("index.html"); }
void TFormMain::showHelpSearch() { showHelpPage("index.html"); }
void TFormMain::showHelpFAQ() { showHelpPage("faq.html"); }
void TFormMain::showHelpEULA() { showHelpPage("license.html"); }

void TFormMain::MenuFileOpenDataFolderClick()
{
    std::string file = m_config.getDatabaseFile();
    size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return;
    openForUser(file.substr(0, slash), "data folder", file.substr(0, slash));
}
