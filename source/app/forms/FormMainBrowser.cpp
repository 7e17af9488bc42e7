// The main window's embedded browser and page view: creation, VIEW_SITE and VIEW_REMOTE_URL.
#include "app/forms/FormMainSrc.h"

#include <QAction>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "app/check/DownloadQueue.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/forms/WindowManagerRequests.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

namespace {

// Calls `then` on the next turn of the event loop after the window's first exposure: the window
// has been drawn by then. Removes itself afterwards.
class AfterFirstExposure : public QObject {
public:
    AfterFirstExposure(QWindow* window, QObject* context, std::function<void()> then)
        : QObject(window), m_context(context), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            window->removeEventFilter(this);
            QTimer::singleShot(0, m_context, m_then);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_then;
};

} // namespace

void TFormMain::createBrowserSoon(bool afterExposure)
{
    auto create = [this] {
        // Queued by the start; the end may have come first (a signal while the window was being
        // made): the engine's start would only hold the process up once the end is over.
        if (!m_webBrowser || m_shuttingDown)
            return;
        const bool maximized = windowState() & Qt::WindowMaximized;
        const QWindow* native = windowHandle();
        const WId nativeId = native ? native->winId() : 0;
        m_webBrowser->createBrowser();
        // The window keeps its native window (see buildPanels). Should Qt make it anew all
        // the same, the window system maps the new one without the maximised state the old one
        // had: it is asked for again, once the new window is on screen.
        if (!maximized || !windowHandle() || (windowHandle() == native && windowHandle()->winId() == nativeId))
            return;
        auto keepMaximized = [this] {
            m_shownMaximized = true;
            // From the normal place: the new window was mapped at the maximised size, which the
            // window manager would otherwise give back on un-maximise.
            if (isVisible() && !isMinimized())
                maximizeFromNormalPlace();
        };
        keepMaximized();
        new AfterFirstExposure(windowHandle(), this, keepMaximized);
    };
    if (afterExposure && windowHandle())
        new AfterFirstExposure(windowHandle(), this, create);
    else
        QTimer::singleShot(0, this, create);
}

void TFormMain::createWebBrowser()
{
    if (m_webBrowser)
        return;
    WebBrowserHooks hooks;
    hooks.setStatusText = [this](const QString& text) { setStatusText(text); };
    hooks.showLinkText = [this](const QString& text) { showLinkText(text); };
    hooks.queueCheck = [this](TrackedSite* site) {
        SitesLockGuard sites(*m_locks);
        CheckSite(site, false, 0);
    };
    // A site marked read from the page view loses its unread look in the grid at once.
    hooks.repaintRow = [this](TrackedSite* site) {
        if (site && gridHooks.followReadSite)
            gridHooks.followReadSite(site);
    };
    hooks.showInternalBrowser = [this] {
        auto* item = findChild<QAction*>("MenuViewInternalBrowser");
        if (item && !item->isChecked()) {
            debugLog(DBG_BASIC, "TFormMain::ViewSite: Show the internal browser");
            showInternalBrowser(true);
        }
    };
    hooks.setTrayIcon = [this](bool) { showUnreadCount(); };
    hooks.showUnreadCount = [this] { showUnreadCount(); };
    // As the window manager has it, too: Qt may not have told of its iconify (see nativeEvent).
    hooks.windowOnScreen = [this] { return isVisible() && !isMinimized() && !iconifiedByWindowManager(this); };
    hooks.target = &messageTarget();
    m_webBrowser = new WebBrowserPanel(m_config, *m_locks, std::move(hooks), ViewTimer, PanelBrowser);
    PanelBrowser->layout()->addWidget(m_webBrowser);
}

void TFormMain::ViewSite(TrackedSite* site, bool previous, bool online)
{
    if (m_webBrowser)
        m_webBrowser->ViewSite(site, previous, online);
}

void TFormMain::ViewSiteInDefaultBrowser(TrackedSite* site)
{
    if (m_webBrowser)
        m_webBrowser->ViewSiteInDefaultBrowser(site);
}

void TFormMain::ViewSiteHandler(platform::PostedMessage& message)
{
    TrackedSite* site = nullptr;
    {
        SitesLockGuard sites(*m_locks);
        site = m_config.findSiteById(std::to_string(static_cast<long long>(message.wParam)));
        if (site && site->deleted)
            site = nullptr;
    }
    if (!site)
        return;
    beginWaitCursor();
    debugLog(DBG_BASIC, "TFormMain::ViewSiteHandler: View [%s]", site->url.c_str());
    auto* internal = findChild<QAction*>("MenuViewInternalBrowser");
    if (message.lParam != 0 || (internal && !internal->isChecked()))
        ViewSiteInDefaultBrowser(site);
    else
        ViewSite(site, false, false);
    endWaitCursorUnlessLoading();
}

void TFormMain::endWaitCursorUnlessLoading()
{
    // A page on its way to the browser keeps the cursor: its view ends it once the page is on
    // screen.
    if (!m_webBrowser || !m_webBrowser->viewLoading())
        endWaitCursor();
}

void TFormMain::ViewRemoteURLHandler()
{
    if (m_webBrowser)
        m_webBrowser->ViewRemoteURLHandler();
}
