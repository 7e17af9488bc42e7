// The main window's small windows and help: the floating drop window (placing, showing, hiding,
// its geometry for the preferences save), the about box, the help pages of the dialogs and the
// quick-start guide.

#include "app/forms/FormMainSrc.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include "app/check/DownloadQueue.h"
#include "app/control/HelpTopics.h"
#include "app/messages/MainWindowLocks.h"
#include "app/control/QuickStart.h"
#include "app/control/SmallWindows.h"
#include "app/forms/FormAboutSrc.h"
#include "app/forms/FormDropTargetSrc.h"
#include "app/forms/PositionOnActiveMonitor.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/forms/WindowManagerRequests.h"
#include "app/store/Configuration.h"
#include "app/store/HomeSite.h"
#include "app/util/DebugLog.h"
#include "platform/Folders.h"
#include "app/util/OpenForUser.h"
#include "platform/ShellOpen.h"

// ---- Drop window ----

void TFormMain::setDropTarget(TFormDropTarget* window)
{
    m_dropTarget = window;
    if (!window)
        return;
    debugLog(DBG_BASIC, "TFormMain::InitHandler: Handling FormDropTarget.");
    window->setContextMenu(TrayPopUpMenu);
    window->setRestoreMainWindow([this] {
        // The tray icon's double click, while the main window is out of sight: hidden in the
        // tray or minimised, also with a dialog open (which comes back with it). Minimised as the
        // window manager has it this moment too: Qt may not have taken that in yet.
        if (isVisible() && !isMinimized() && shownNow(this))
            return;
        tray_iconDblClick();
    });
    placeDropTarget();
    if (m_config.Pref.show_drop_target) {
        debugLog(DBG_BASIC, "TFormMain::InitHandler: Showing drop target.");
        showDropTarget();
    }
}

TFormDropTarget* TFormMain::dropTarget() const
{
    return m_dropTarget.data();
}

void TFormMain::placeDropTarget()
{
    const std::vector<ScreenRect> monitors = monitorRects();
    // The primary screen's work area, as the dialogs and the monitor list read it.
    ScreenRect area;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        area = workArea(*primary);
    const QPoint mouse = QCursor::pos();
    const ScreenRect placed =
        dropWindowStartGeometry(m_config.Pref.pos_drop_target_form, area, monitors, mouse.x(), mouse.y());
    m_dropTarget->setGeometry(placed.left, placed.top, placed.width, placed.height);
}

void TFormMain::showDropTarget()
{
    if (!m_dropTarget || m_dropTarget->isVisible())
        return;
    // Above every window, without taking the focus from the one the user works in.
    m_dropTarget->setAttribute(Qt::WA_ShowWithoutActivating);
    // On every workspace, as a desktop-wide target is: made transient for the program's hidden
    // leader window, it would stay on the workspace the program started on.
    m_dropTarget->winId();
    keepOnEveryWorkspace(m_dropTarget);
    m_dropTarget->show();
    keepOnEveryWorkspace(m_dropTarget);
    m_dropTarget->raise();
}

void TFormMain::hideDropTarget()
{
    if (m_dropTarget && m_dropTarget->isVisible())
        m_dropTarget->close();
}

LayoutSource::DropWindow TFormMain::dropWindow() const
{
    if (m_dropTarget)
        return m_dropTarget->dropWindowLayout();
    // No drop window: its saved place stays as it is.
    const int* pos = m_config.Pref.pos_drop_target_form;
    return DropWindow{pos[0], pos[1], pos[2], pos[3]};
}

// ---- About box ----

void TFormMain::ActionAbout(bool fromTray)
{
    debugLog(DBG_BASIC, "TFormMain::ActionAbout: BEGIN");
    if (fromTray) {
        closeDialogs();
        bringToUser();
    }
    QDialog* box = m_aboutFactory ? m_aboutFactory() : nullptr;
    if (!box || box->isVisible())
        return;
    m_aboutBox = box;
    if (box->parentWidget() != this)
        box->setParent(this, box->windowFlags()); // the window is its pop-up parent
    enableTrayIcon(false);
    if (fromTray) {
        box->raise();
        box->activateWindow();
    }
    box->exec();
    enableTrayIcon(true);
    debugLog(DBG_BASIC, "TFormMain::ActionAbout: END");
}

std::string TFormMain::dumpLockOwners()
{
    if (!m_locks)
        return std::string();
    return m_locks->dumpLockOwners(downloadQueue ? downloadQueue->queueStatusText() : std::string());
}

AboutHooks TFormMain::aboutHooks()
{
    AboutHooks hooks;
    hooks.savePreferences = [this] {
        DbLockGuard db(m_config, __FILE__, __LINE__);
        m_config.DB_savePreferences();
    };
    hooks.showDumpButton = [this](bool show) {
        if (QWidget* dump = findChild<QWidget*>("ButtonDumpToDisk"))
            dump->setVisible(show);
    };
    hooks.logToMemory = [this] { return m_config.Pref.log_to_memory; };
    hooks.lockOwners = [this] { return dumpLockOwners(); };
    hooks.emailStatusDetails = [this] { return emailStatusDetails; };
    hooks.dropWindow = [this] {
        DiagnosticsInput::Window window;
        const DropWindow place = dropWindow();
        window.top = place.top;
        window.left = place.left;
        window.width = place.width;
        window.height = place.height;
        window.visible = m_dropTarget && m_dropTarget->isVisible();
        return window;
    };
    hooks.homeLinkFile = [this] { return m_config.getHomeLinkFile(); };
    hooks.openURL = [](const std::string& url) { openForUser(url, "address", url); };
    return hooks;
}

// ---- Help ----

void TFormMain::showHelpContext(int context)
{
    const std::string page = helpTopicPage(context);
    const std::string path = platform::programFolder() + "/help/" + page;
    // A section of a page is reached through its address; a whole page by its file name.
    const std::string target = page.find('#') != std::string::npos ? "file://" + path : path;
    openForUser(target, "help page", target);
}

void TFormMain::MenuHelpQuickStartOnlineClick()
{
    if (!m_webBrowser)
        return;
    const std::string url = quickStartOnlineURL(homeSitePrefix(), m_config.affiliateID, bundledQuickStartPage());
    debugLog(DBG_BASIC, "TFormMain::MenuHelpQuickStartOnlineClick: [%s]", url.c_str());
    if (!m_config.Pref.view_internal_browser)
        showInternalBrowser(true);
    m_webBrowser->showGuide(QUrl(QString::fromStdString(url)), "Harrowick Quick Start Guide");
}
