#pragma once
// The embedded browser of the main window and the page view that drives it: a QWebEngineView
// ("MyWebBrowser") with our own page class in a profile of its own, the Back/Forward buttons,
// the viewing combo, the Next/Prev change buttons, the pop-up information bar and its menu. The
// profile serves the bundled help pages under the help scheme (HelpScheme.h).
//
// The browser itself (its profile, page and view) is made by createBrowser(), which the main
// window calls once it is on screen: the web engine's start-up would otherwise hold back the
// window's first appearance. Every step that needs the browser makes it first when it does not
// exist yet; the welcome page given before it exists is shown as soon as it is made.
//
// A view writes the page to show into "hrwick.html" in the per-user folder and loads that file.
// Its steps up to the navigation run at once; the change search continues as soon as the page's
// elements are there (its images and other parts may still be on their way; the marks are read
// again at the next step once they have come), or when it has loaded. From the start until then
// the wait cursor and the status text "Loading page ..." are on. The wait for the page ends after
// 60 s: the view ends then with its busy sign, but the page may still come, and its marks are
// read when it does, so that Next and Prev follow them as for a page that came in time. A newer
// view, a navigation elsewhere, or cancelView() at shut-down, supersedes a running one: each view
// has a generation number and a late load of an older view is ignored. No event loop is spun and
// no lock is held across the wait. User-interface thread only.

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/control/PageView.h"

class Configuration;
class MainWindowLocks;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;
struct TrackedSite;

namespace platform {
class MessageTarget;
}

// Adds the site's "Authorization: Basic" header to requests for the site's own origin (scheme,
// host and port) only, and blocks the loads of help files into pages other than the help pages
// (helpRequestAllowed). Called on the network thread; set from the user-interface thread.
class SiteAuthInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // `siteUrl`'s origin gets `value` ("Basic ..."); an empty value clears the rule.
    void setCredentials(const QUrl& siteUrl, const QByteArray& value);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    static bool sameOrigin(const QUrl& a, const QUrl& b);

private:
    QMutex m_mutex;
    QUrl m_origin;
    QByteArray m_value;
};

class HwWebPage;

// What the panel asks of the window around it. Every member may be empty.
struct WebBrowserHooks {
    std::function<void(const QString&)> setStatusText;   // the first status-bar panel
    // The address of the link under the mouse over the first panel; an empty text when the
    // mouse has left the link or the page, which brings back what the address covered.
    std::function<void(const QString&)> showLinkText;
    std::function<void(TrackedSite*)> queueCheck;        // a check of a site with nothing to show yet
    std::function<void()> showInternalBrowser;           // the browser panel is made visible
    std::function<void(TrackedSite*)> repaintRow;        // the site's grid row after marking read
    std::function<void(bool anyUnread)> setTrayIcon;     // the tray's unread look after marking read
    // The first panel's text once a page with nothing of its own to say is on screen: the unread
    // count, as the window shows it everywhere else.
    std::function<void()> showUnreadCount;
    // Whether the window is on screen (neither minimised nor hidden in the tray); null: always.
    std::function<bool()> windowOnScreen;
    platform::MessageTarget* target = nullptr;           // receives VIEW_REMOTE_URL; null: a queued call
};

class WebBrowserPanel : public QWidget {
    Q_OBJECT
public:
    // `viewTimer` is the window's mark-as-read timer (null: the panel makes its own "ViewTimer").
    WebBrowserPanel(Configuration& config, MainWindowLocks& locks, WebBrowserHooks hooks, QTimer* viewTimer,
                    QWidget* parent = nullptr);
    ~WebBrowserPanel() override;

    // ---- Page view ----
    // Shows `site` (previous: the previous read revision, online: the live site). Returns once
    // the page is on its way; viewFinished() follows.
    void ViewSite(TrackedSite* site, bool previous, bool online);
    // Opens the site in the default browser through the redirect file and starts the
    // mark-as-read delay; false (with a warning) when the file cannot be written or opened.
    bool ViewSiteInDefaultBrowser(TrackedSite* site);
    // Shows a guide page (the quick-start guide) in place of a site: the combo holds only `title`,
    // the viewed site stays. The bundled help pages come through the help scheme (HelpScheme.h).
    void showGuide(const QUrl& url, const QString& title);
    // The welcome page of a fresh installation: `html` written to the page file and shown. False
    // (logged only) when the page file cannot be written.
    bool showWelcome(const std::string& html);
    // Shut-down: the running view is given up and the mark-as-read timer stopped.
    void cancelView();
    // VIEW_REMOTE_URL: navigates to the address built for a relative link of the page file.
    void ViewRemoteURLHandler();
    // The window went out of sight or came back on screen. The page view's mark-as-read delay
    // runs only while the window is on screen: going away stops it, and coming back with the
    // page still shown starts it afresh.
    void windowOnScreenChanged();
    // The mark-as-read timer fired, or the delay is 0.
    void ViewTimerTimer();
    void markViewedSiteRead();
    // A view is on its way to the screen: its busy sign (wait cursor, status text) is on.
    bool viewLoading() const { return m_busy; }
    // How long a view waits for its page before its busy sign ends (60 s); `ms` applies from the
    // next view on. Tests shorten it.
    void setLoadWait(int ms) { m_loadWaitMs = ms; }

    // "hrwick.html" / "hrwick-redirect.html" in the per-user folder (the current folder when
    // there is none).
    static std::string pagePath();
    static std::string redirectPath();

    TrackedSite* viewedSite() const { return m_viewedSite; }
    // The id of the site a view queued because it had nothing to show (empty for none); the end
    // of the round shows it again.
    const std::string& siteAwaitingViewId() const { return m_siteAwaitingView; }
    void forgetSite(const TrackedSite* site);
    // The site is being deleted: forgotten, and when it is the one on screen its page makes way
    // for an empty view (no combo entries, no changes to step through).
    void siteDeleted(const TrackedSite* site);
    // Makes the profile, the page and the view ("MyWebBrowser") when they do not exist yet, and
    // then signals browserCreated(). The window calls it once it is on screen.
    void createBrowser();
    // The browser view; null until createBrowser().
    QWebEngineView* web() const { return m_web; }
    const pageview::ChangeNavigation& changes() const { return m_changes; }
    int viewGeneration() const { return m_generation; }

    // ---- Browser events and controls (the page class and the tests call these) ----
    bool beforeNavigate(const QUrl& url);
    QWebEnginePage* newWindowRequested();
    void linkHovered(const QString& url);
    void ButtonBrowserBackClick();
    void ButtonBrowserForwardClick();
    void ButtonNextChangeClick();
    void ButtonPrevChangeClick();
    void ComboViewingSiteClick(int index);
    void ComboViewingSiteEnter();
    void PopUpBlockerTemporarilyAllowClick();
    void PopUpBlockerPermanentlyAllowClick();
    void PopUpBlockerDontShowClick();

signals:
    // The browser view exists now (web() is no longer null).
    void browserCreated();
    // The view `generation` has ended: loaded (the change search ran) or not (time-out, cancel).
    // After a time-out the change search still runs once the page has come, with no signal.
    void viewFinished(int generation, bool loaded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void setStatus(const QString& text);
    void updateChangeButtons();
    void updateHistoryButtons();
    void loadFinished(bool ok);
    void finishView(int generation, bool loaded);
    // The wait for the view's page is over before the page came: the view ends, and its marks are
    // read when the page comes.
    void loadWaitEnded(int generation);
    // The page of a view whose wait had ended has come; `positions` are its marks.
    void lateChangesKnown(std::vector<int> positions);
    // The view whose wait ended is superseded: the marks of whatever comes are not its own.
    void dropLateView();
    // The page reported its marks (document order) under `token`: the running view with that
    // token ends with them, without waiting for the rest of the page to load.
    void marksKnown(const QString& token, const std::vector<int>& positions);
    void showFirstChange(int generation, std::vector<int> positions);
    // Next and Prev from the marks of the view's page, and the first change into view.
    void takeInChanges(std::vector<int> positions);
    void setBusy(bool busy);
    void endLoadingSign(); // the cursor back, and the status text of the page on screen
    void storePopupChoice(int value);
    void hidePopupBar();
    void showPopupBar();
    void installWheelFilter();
    void scrollTo(int y);
    // Reads the marker positions of the page on screen, then calls `done` (dropped when a newer
    // view has started meanwhile).
    void collectChangeMarkers(std::function<void(std::vector<int>)> done);
    // `inPageView`: the page is shown in the page view, so the delay needs the window on screen;
    // a page in the default browser is on view whatever the window does.
    void startMarkAsReadDelay(bool inPageView);
    bool windowOnScreen() const;

    Configuration& m_config;
    MainWindowLocks& m_locks;
    WebBrowserHooks m_hooks;

    QWebEngineProfile* m_profile = nullptr;
    SiteAuthInterceptor* m_interceptor = nullptr;
    HwWebPage* m_page = nullptr;
    QWebEngineView* m_web = nullptr;
    QWidget* m_browserPlace = nullptr; // holds the browser's place in the layout until it exists
    QUrl m_pendingLoad;                // the page to show once the browser exists
    QTimer* m_viewTimer = nullptr;
    QWidget* PanelPopUpBlocked = nullptr;
    QLabel* ImagePopUpBlocked = nullptr;
    QLabel* LabelPopUpBlocked = nullptr;
    QMenu* PopUpBlockerPopUpMenu = nullptr;
    QToolButton* ButtonBrowserBack = nullptr;
    QToolButton* ButtonBrowserForward = nullptr;
    QToolButton* ButtonPrevChange = nullptr;
    QToolButton* ButtonNextChange = nullptr;
    QComboBox* ComboViewingSite = nullptr;
    QObject* m_wheelTarget = nullptr;

    TrackedSite* m_viewedSite = nullptr;
    // Whether the view that marks m_viewedSite read showed its page (false for the error page).
    bool m_viewedPageShown = true;
    bool m_delayInPageView = false;  // the delay for m_viewedSite is the page view's
    bool m_markAwaitsWindow = false; // the page view's delay waits for the window to come on screen
    std::string m_siteAwaitingView;
    QUrl m_pageFileURL;
    QUrl m_currentURL;
    QUrl m_remoteURL;
    int m_navigateCount = 0;
    bool m_backUsesHistory = false;
    pageview::ChangeNavigation m_changes;
    int m_generation = 0;        // the newest view
    int m_pendingGeneration = 0; // the view waiting for its page to load; 0 for none
    // The view whose wait ended before its page had come; its marks are still to be read. 0 for none.
    int m_lateGeneration = 0;
    int m_loadWaitMs;
    QString m_marksToken;        // tags the marks reported by the pending view's page
    QString m_shownStatus;       // the status text once the pending view's page is on screen
    bool m_busy = false;         // the wait cursor is on for a view
};
