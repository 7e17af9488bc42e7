/*
 * Shows a tracked site's page in an embedded browser: a view picks its content under the sites
 * lock, writes it to a temporary file, loads that file and waits for the positions of its change
 * marks. m_generation numbers the views, m_pendingGeneration is the view still waiting, and
 * m_lateGeneration is one whose wait ran out but whose page may still come; callbacks compare
 * these numbers to drop stale answers. Marks come from the page's own report or are read after
 * loadFinished, and both ways end in takeInChanges. Alongside, a timer marks the site read. The
 * browser is created on first need through createBrowser.
 */
#include "app/forms/WebBrowserPanel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>
#include <QStyle>
#include <QWheelEvent>

#include <ctime>

#include "app/control/HelpTopics.h"
#include "app/forms/HelpScheme.h"
#include "app/forms/HwWebPage.h"
#include "app/forms/TypedTextBox.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/ShellFolders.h"
#include "platform/Folders.h"
#include "platform/MessageTarget.h"
#include "platform/ShellOpen.h"

namespace {

// One minute in milliseconds. When it runs out only the loading sign is taken down; the load
// itself goes on.
constexpr int kLoadWaitMs = 60000;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Folder and name are joined without a separator, so the folder has to end in one; the fallback to
// the current directory adds its own.
std::string folderFilePath(const char* name)
{
    std::string folder = getTempPath();
    if (folder.empty())
        folder = QDir::currentPath().toStdString() + "/";
    return folder + name;
}

// Writes the bytes whole into `path` (truncated, owner-only); false when it cannot.
bool writeWholeFile(const std::string& path, const std::string& bytes)
{
    QFile file(qs(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The permissions are narrowed before the first byte goes in, not after the content is already
    // there.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    // write() may only have filled a buffer, so its count alone says little about the disk;
    // close() flushes, and the error state is asked after it.
    return written == static_cast<qint64>(bytes.size()) && file.error() == QFileDevice::NoError;
}

// Makes a jump inside a page compare equal to the page itself: "p.html#x" and "p.html" both give
// "p.html".
QUrl withoutFragment(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SiteAuthInterceptor

bool SiteAuthInterceptor::sameOrigin(const QUrl& a, const QUrl& b)
{
    if (!a.isValid() || !b.isValid())
        return false;
    const QString scheme = a.scheme().toLower();
    // Other schemes have no origin here, so a local page file never matches, not even itself.
    if (scheme != b.scheme().toLower() || (scheme != "http" && scheme != "https"))
        return false;
    // An address without a port gets its scheme's default: under http a bare host equals the same
    // host with port 80, and under https the same host with port 443.
    const int defaultPort = scheme == "https" ? 443 : 80;
    return a.host().toLower() == b.host().toLower() && a.port(defaultPort) == b.port(defaultPort);
}

// Origin and header value change together under the mutex, so a request cannot pair one site's
// password with another site's origin. An empty value clears both, which is how a site without a
// user name drops the credentials of the site viewed before it.
void SiteAuthInterceptor::setCredentials(const QUrl& siteUrl, const QByteArray& value)
{
    QMutexLocker lock(&m_mutex);
    m_origin = value.isEmpty() ? QUrl() : siteUrl;
    m_value = value;
}

void SiteAuthInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // The help rule comes first: a request it refuses is blocked and returns before any
    // credentials are looked at.
    if (!helpRequestAllowed(info.requestUrl(), info.initiator(),
                            info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)) {
        info.block(true);
        return;
    }
    // The page file pulls images and styles from the web, so each request is compared with the
    // site's origin; one to another host goes out without the header.
    QMutexLocker lock(&m_mutex);
    if (!m_value.isEmpty() && sameOrigin(m_origin, info.requestUrl()))
        info.setHttpHeader("Authorization", m_value);
}

// ---------------------------------------------------------------------------------------------
// WebBrowserPanel: construction

WebBrowserPanel::WebBrowserPanel(Configuration& config, MainWindowLocks& locks, WebBrowserHooks hooks,
                                 QTimer* viewTimer, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_locks(locks)
    , m_hooks(std::move(hooks))
    , m_viewTimer(viewTimer)
    , m_loadWaitMs(kLoadWaitMs)
{
    setObjectName("WebBrowserPanel");
    // A timer handed in keeps its owner. The 3000 ms of our own is only a starting value, because
    // startMarkAsReadDelay sets the interval before it starts the timer.
    if (!m_viewTimer) {
        m_viewTimer = new QTimer(this);
        m_viewTimer->setObjectName("ViewTimer");
        m_viewTimer->setInterval(3000);
    }
    // ViewTimerTimer can return without stopping the timer when the window is out of sight; a
    // repeating timer would then keep firing.
    m_viewTimer->setSingleShot(true);
    connect(m_viewTimer, &QTimer::timeout, this, &WebBrowserPanel::ViewTimerTimer);
    buildWidgets();
}

WebBrowserPanel::~WebBrowserPanel()
{
    // Answers still on their way from the page compare their number with this one and drop
    // themselves.
    ++m_generation;
    m_pendingGeneration = 0;
    // Ends the wait cursor of a view that is still loading, so that each begin has its end.
    setBusy(false);
    // The page must go before its profile.
    delete m_web;
    m_web = nullptr;
    // The profile is a child of this panel and is destroyed after this body, when view and page
    // are both gone.
    delete m_page;
    m_page = nullptr;
}

// Builds the hidden pop-up bar, the row with the buttons and the address box, and an empty
// placeholder for the browser. The widgets have the panel as parent or ancestor, so Qt deletes
// them with it.
void WebBrowserPanel::buildWidgets()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelPopUpBlocked = new QWidget(this);
    PanelPopUpBlocked->setObjectName("PanelPopUpBlocked");
    PanelPopUpBlocked->setFixedHeight(32);
    PanelPopUpBlocked->setAutoFillBackground(true);
    PanelPopUpBlocked->setBackgroundRole(QPalette::ToolTipBase);
    auto* barLayout = new QHBoxLayout(PanelPopUpBlocked);
    barLayout->setContentsMargins(6, 0, 6, 0);
    ImagePopUpBlocked = new QLabel(PanelPopUpBlocked);
    ImagePopUpBlocked->setObjectName("ImagePopUpBlocked");
    ImagePopUpBlocked->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    LabelPopUpBlocked = new QLabel(
        "Harrowick prevented this site from opening a popup window. Click here for options...", PanelPopUpBlocked);
    LabelPopUpBlocked->setObjectName("LabelPopUpBlocked");
    LabelPopUpBlocked->setForegroundRole(QPalette::ToolTipText);
    barLayout->addWidget(ImagePopUpBlocked);
    barLayout->addWidget(LabelPopUpBlocked, 1);
    PanelPopUpBlocked->hide();
    // The icon and the label cover most of the bar, so all three are watched and a click on any of
    // them opens the menu in eventFilter.
    for (QWidget* w : {PanelPopUpBlocked, static_cast<QWidget*>(ImagePopUpBlocked), static_cast<QWidget*>(LabelPopUpBlocked)})
        w->installEventFilter(this);
    layout->addWidget(PanelPopUpBlocked);

    PopUpBlockerPopUpMenu = new QMenu(this);
    PopUpBlockerPopUpMenu->setObjectName("PopUpBlockerPopUpMenu");
    auto addItem = [this](const char* name, const char* text, void (WebBrowserPanel::*slot)()) {
        QAction* action = PopUpBlockerPopUpMenu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
    };
    addItem("PopUpBlockerTemporarilyAllow", "Temporarily allow popups for this site",
            &WebBrowserPanel::PopUpBlockerTemporarilyAllowClick);
    addItem("PopUpBlockerPermanentlyAllow", "Permanently allow popups for this site",
            &WebBrowserPanel::PopUpBlockerPermanentlyAllowClick);
    addItem("PopUpBlockerDontShow", "Don't show this message when popups are blocked on this site",
            &WebBrowserPanel::PopUpBlockerDontShowClick);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 2, 2, 2);
    auto makeButton = [this, row](const char* name, const QString& text, const QString& hint) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(text);
        button->setToolTip(hint);
        // The buttons start disabled, as no page is shown yet; updateHistoryButtons and
        // updateChangeButtons enable them once there is somewhere to go.
        button->setEnabled(false);
        row->addWidget(button);
        return button;
    };
    ButtonBrowserBack = makeButton("ButtonBrowserBack", "Back", "Go back one page");
    ButtonBrowserForward = makeButton("ButtonBrowserForward", "Forward", "Go forward one page");
    ComboViewingSite = makeTypedTextBox(new QComboBox(this));
    ComboViewingSite->setObjectName("ComboViewingSite");
    ComboViewingSite->setEnabled(false);
    // The line edit exists only because makeTypedTextBox made the box editable. Filtering it
    // catches Enter before the combo box can act on it.
    ComboViewingSite->lineEdit()->installEventFilter(this);
    row->addWidget(ComboViewingSite, 1);
    ButtonPrevChange = makeButton("ButtonPrevChange", "Prev", "Go to previous change");
    ButtonNextChange = makeButton("ButtonNextChange", "Next", "Go to next change");
    layout->addLayout(row);

    connect(ButtonBrowserBack, &QToolButton::clicked, this, &WebBrowserPanel::ButtonBrowserBackClick);
    connect(ButtonBrowserForward, &QToolButton::clicked, this, &WebBrowserPanel::ButtonBrowserForwardClick);
    connect(ButtonNextChange, &QToolButton::clicked, this, &WebBrowserPanel::ButtonNextChangeClick);
    connect(ButtonPrevChange, &QToolButton::clicked, this, &WebBrowserPanel::ButtonPrevChangeClick);
    // activated() is emitted for a choice by the user only, so refilling the box and setting its
    // index in ViewSite does not start another view.
    connect(ComboViewingSite, qOverload<int>(&QComboBox::activated), this, &WebBrowserPanel::ComboViewingSiteClick);

    // The page area stays empty until createBrowser() puts the browser in its place.
    m_browserPlace = new QWidget(this);
    m_browserPlace->setObjectName("BrowserPlace");
    layout->addWidget(m_browserPlace, 1);
}

// Creates profile, interceptor, page and view once and returns at once on later calls, so a method
// can call it right before it uses m_web. The scheme handler and the interceptor are on the
// profile before the page exists, so the first request already passes through them.
void WebBrowserPanel::createBrowser()
{
    if (m_web)
        return;
    debugLog(DBG_BASIC, "TFormMain::createWebBrowser: Creating the browser");
    // A profile of our own, kept in memory. Page content may not read local files: a shown page
    // runs from a local file, and the data file holds passwords. It may load from the web (the
    // page's images and styles come from its site, reached through its base address). The
    // bundled help pages come through the help scheme, which serves the help folder alone.
    m_profile = new QWebEngineProfile(this);
    m_profile->installUrlSchemeHandler(
        HELP_SCHEME, new HelpSchemeHandler(QString::fromStdString(platform::programFolder() + "/help"), m_profile));
    m_interceptor = new SiteAuthInterceptor(m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // Lets scripts ask for a window at all; newWindowRequested then decides by the viewed site's
    // setting.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

    m_page = new HwWebPage(m_profile, this);
    m_web = new QWebEngineView(this);
    m_web->setObjectName("MyWebBrowser");
    m_web->setPage(m_page);
    m_web->installEventFilter(this);
    // replaceWidget() hands back the old layout item, which the caller owns, so it is deleted
    // here; the placeholder widget itself goes on the next line.
    delete layout()->replaceWidget(m_browserPlace, m_web);
    delete m_browserPlace;
    m_browserPlace = nullptr;

    // Two signals can complete a view. The marks report can come as soon as the page's elements
    // are there, while loadFinished comes after its images; whichever is first ends the wait.
    connect(m_page, &QWebEnginePage::loadFinished, this, &WebBrowserPanel::loadFinished);
    connect(m_page, &HwWebPage::marksReported, this, &WebBrowserPanel::marksKnown);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this] { updateHistoryButtons(); });
    connect(m_page, &QWebEnginePage::linkHovered, this, &WebBrowserPanel::linkHovered);
    connect(m_page, &QWebEnginePage::titleChanged, this, [](const QString& title) {
        debugLog(DBG_BASIC, "TFormMain::CppWebBrowser1TitleChange: [%s]", title.trimmed().toUtf8().constData());
    });
    // The browser starts empty (nothing waits for "about:blank"), or with the page that was
    // given to it before it existed.
    if (m_pendingLoad.isValid()) {
        const QUrl url = m_pendingLoad;
        // Cleared before the load, so the waiting page is handed over once only.
        m_pendingLoad = QUrl();
        m_web->load(url);
    }
    // Emitted last, when page and view are in place and connected, so a receiver may use the
    // panel's browser at once.
    emit browserCreated();
}

// ---------------------------------------------------------------------------------------------
// Page view

std::string WebBrowserPanel::pagePath()
{
    return folderFilePath("hrwick.html");
}

// A file of its own, so opening a site in the default browser does not overwrite the page file
// that the panel is showing.
std::string WebBrowserPanel::redirectPath()
{
    return folderFilePath("hrwick-redirect.html");
}

// A hook may be left unset, hence the test before the call.
void WebBrowserPanel::setStatus(const QString& text)
{
    if (m_hooks.setStatusText)
        m_hooks.setStatusText(text);
}

// Starts a view and returns before the page has loaded; viewFinished reports the end later. A view
// with nothing to load, a cancelled one and one replaced by a newer call end without that signal.
// `previous` and `online` choose which content is shown; with both false it is the current page.
void WebBrowserPanel::ViewSite(TrackedSite* site, bool previous, bool online)
{
    if (!site)
        return;
    createBrowser();
    // Raised before anything else, so mark positions still being read from the old page are
    // dropped when they arrive.
    const int generation = ++m_generation;
    const bool supersedes = m_pendingGeneration != 0;
    if (supersedes) {
        debugLog(DBG_BASIC, "TFormMain::ViewSite: View already in progress, cancelling");
        // The stopped load may report a failure, which loadFinished ignores, so it cannot end the
        // new view.
        m_web->stop();
    }
    m_pendingGeneration = 0;
    dropLateView();
    // The busy sign stays until the page is on screen (or the view ends without it).
    setBusy(true);

    m_navigateCount = 0;
    m_backUsesHistory = false;
    m_changes.reset();
    updateChangeButtons();

    const std::string path = pagePath();
    pageview::PageContent content;
    std::vector<std::pair<std::string, int>> comboItems;
    {
        // The sites lock is taken first and the database lock inside it. storePopupChoice uses the
        // same order; reversing it in one place could deadlock two threads.
        SitesLockGuard sites(m_locks);
        m_config.DB_LockDB(__FILE__, __LINE__);
        // No guard releases the database lock, so an exception must not get past DB_UnlockDB.
        // After a failure the view goes on with whatever the site holds.
        try {
            m_config.DB_loadSiteLastDownloaded(site);
        } catch (...) {
            debugLog(DBG_BASIC, "TFormMain::ViewSite: CAUGHT EXCEPTION loading the page texts");
        }
        m_config.DB_UnlockDB(__FILE__, __LINE__);
        // The page bytes and the combo rows are both made here, inside the lock and before
        // clearPageTexts() drops what they are made from.
        content = pageview::choosePageContent(*site, previous, online, m_config.getPageCss(),
                                              Configuration::getHighlightCss());
        // The combo offers the previous read revision only when there is one: decided while
        // the texts are loaded.
        comboItems = pageview::comboItems(*site);
        // The texts are needed only for this one page.
        site->clearPageTexts();
    }

    bool written = false;
    if (content.kind != pageview::ContentKind::Nothing) {
        // The disk is written after the locks are released, so a slow one does not hold up other
        // threads that need the sites.
        written = writeWholeFile(path, content.bytes);
        if (written)
            debugLog(DBG_BASIC, "TFormMain::ViewSite: File written to disk");
    }
    if (m_hooks.showInternalBrowser)
        m_hooks.showInternalBrowser();

    // No load follows in these two cases, so nothing later would take the busy sign down.
    if (content.kind == pageview::ContentKind::Nothing || !written) {
        setBusy(false);
        if (supersedes)
            setStatus(QString()); // the page that was loading is not coming
    }
    if (content.kind == pageview::ContentKind::Nothing) {
        // The check is queued only if nothingToShow says so, given the remembered id. That id is
        // cleared when a view gets its page or the site is forgotten.
        if (pageview::nothingToShow(m_siteAwaitingView, site->id)) {
            setStatus("Site not downloaded yet - queued for download");
            SitesLockGuard sites(m_locks);
            if (m_hooks.queueCheck)
                m_hooks.queueCheck(site);
        }
        return;
    }
    // Like the return above, this one leaves m_viewedSite, the page address and the credentials of
    // the previous page as they were.
    if (!written) {
        showWarning("The page could not be shown: the file %s could not be written.", path.c_str());
        return;
    }

    m_siteAwaitingView.clear();
    QByteArray authValue;
    QUrl siteUrl;
    {
        SitesLockGuard sites(m_locks);
        m_viewedSite = site;
        // Shown once the page is on screen; until then the user reads that it is loading.
        m_shownStatus = site->text_removed_not_tracked
                            ? "Text was removed from the page, but removed text is not displayed"
                            : QString();
        setStatus("Loading page ...");
        // Has to be set before the load: beforeNavigate refuses any local file but this one, and
        // loadFinished recognises the view's page by it.
        m_pageFileURL = QUrl::fromLocalFile(qs(path));
        // The previous and online views are themselves picked from this box, so only the plain
        // view refills it; the others leave the rows and the user's choice alone.
        if (!previous && !online) {
            ComboViewingSite->clear();
            for (const auto& [text, object] : comboItems)
                ComboViewingSite->addItem(qs(text), object);
            ComboViewingSite->setCurrentIndex(0);
            ComboViewingSite->setEnabled(true);
        }
        if (!site->auth_http_username.empty()) {
            debugLog(DBG_BASIC, "TFormMain::ViewSite: Set authentication properties");
            const std::string credentials = site->auth_http_username + ":" + site->auth_http_password;
            // The complete header value: user "a" with password "b" gives "a:b" and so "Basic
            // YTpi".
            authValue = "Basic " + QByteArray::fromStdString(credentials).toBase64();
        }
        siteUrl = QUrl(qs(site->url));
    }
    hidePopupBar();
    // Must come before the load, because the page requests its images and styles from the site
    // while it loads. For a site without a user name the value is empty and clears what the last
    // site left.
    m_interceptor->setCredentials(siteUrl, authValue);

    // Set before the load, so that even a very quick report finds the view it belongs to.
    m_pendingGeneration = generation;
    // A fresh random token for each view: a report from a page loaded earlier carries an older
    // one, and marksKnown drops it.
    m_marksToken = QString::number(QRandomGenerator::global()->generate64(), 16);
    m_page->reportMarksWhenReady(m_marksToken, m_config.Pref.scroll_to_first_change);
    m_web->load(m_pageFileURL);
    if (content.startsMarkAsRead) {
        // An error page starts the delay too, but is remembered as not being the site's page;
        // markSiteRead is told the difference.
        m_viewedPageShown = content.kind != pageview::ContentKind::Error;
        startMarkAsReadDelay(true);
    }
    // The wait is never cancelled, it only finds its number out of date. If view 5 is replaced by
    // view 6 after 10 seconds, the wait of 5 ends at 60 seconds, sees 6 pending and does nothing;
    // the wait of 6 ends at 70.
    QTimer::singleShot(m_loadWaitMs, this, [this, generation] {
        if (m_pendingGeneration == generation)
            loadWaitEnded(generation);
    });
}

// Starts the delay afresh, replacing one that is running. `inPageView` is false for the default
// browser, whose delay runs whether or not this window is on screen.
void WebBrowserPanel::startMarkAsReadDelay(bool inPageView)
{
    m_delayInPageView = inPageView;
    m_markAwaitsWindow = false;
    // A site counts as read once its page has been on view for the delay. Out of sight (a check's
    // end shows the viewed site again while the window is minimised or in the tray) the delay,
    // a delay of 0 too, waits until the window is back on screen.
    if (inPageView && !windowOnScreen()) {
        m_viewTimer->stop();
        m_markAwaitsWindow = true;
        debugLog(DBG_BASIC, "TFormMain::ViewSite: The window is out of sight, the mark-as-read delay waits for it");
        return;
    }
    const int delay = m_config.Pref.mark_as_read_delay;
    // The preference is in seconds: 5 gives 5000 ms, and 0 marks the site read right here without
    // the timer.
    if (delay != 0) {
        m_viewTimer->setInterval(delay * 1000);
        m_viewTimer->start();
    } else {
        m_viewTimer->stop();
        markViewedSiteRead();
    }
}

// With no hook to ask, the window counts as on screen, so the delay runs as usual.
bool WebBrowserPanel::windowOnScreen() const
{
    return !m_hooks.windowOnScreen || m_hooks.windowOnScreen();
}

// Stops a running delay when the window leaves the screen and starts a full new one when it is
// back: with a delay of 5 seconds, 3 seconds seen before minimising do not count.
void WebBrowserPanel::windowOnScreenChanged()
{
    if (!m_viewedSite || !m_delayInPageView)
        return;
    if (!windowOnScreen()) {
        // Only a delay that was still running is kept for later. If the site has been marked
        // already, the timer is idle and nothing waits for the window.
        if (m_viewTimer->isActive()) {
            m_viewTimer->stop();
            m_markAwaitsWindow = true;
        }
        return;
    }
    if (m_markAwaitsWindow)
        startMarkAsReadDelay(true);
}

// Serves three cases for the page file: a pending view, a late view whose wait had ended, and a
// page whose marks are already known. A failed load does not end a pending view; the wait does
// that.
void WebBrowserPanel::loadFinished(bool ok)
{
    installWheelFilter();
    updateHistoryButtons();
    // A load given up for a newer one reports a failure; the newer load reports on its own.
    if (!ok || withoutFragment(m_page->url()) != m_pageFileURL)
        return;
    if (m_pendingGeneration == 0) {
        if (m_lateGeneration != 0 && m_lateGeneration == m_generation) {
            // The page of a view whose wait had ended, and its marks have not come with its
            // elements: they are read now.
            collectChangeMarkers([this, generation = m_lateGeneration](std::vector<int> positions) {
                if (m_lateGeneration == generation)
                    lateChangesKnown(std::move(positions));
            });
            return;
        }
        // The marks were read before the page's images had come; these may have moved them.
        m_changes.setMarkersDirty();
        return;
    }
    // No marks report has come before the end of the load, so finishView asks the page for the
    // marks itself.
    if (m_pendingGeneration == m_generation)
        finishView(m_pendingGeneration, true);
}

void WebBrowserPanel::marksKnown(const QString& token, const std::vector<int>& positions)
{
    // A different token means the report belongs to a page that is no longer wanted.
    if (token != m_marksToken)
        return;
    if (m_lateGeneration != 0 && m_lateGeneration == m_generation) {
        lateChangesKnown(positions);
        return;
    }
    if (m_pendingGeneration == 0 || m_pendingGeneration != m_generation)
        return;
    const int generation = m_pendingGeneration;
    // Cleared first, so the loadFinished that follows for the same page does not search again but
    // only flags the positions as outdated.
    m_pendingGeneration = 0;
    debugLog(DBG_BASIC, "TFormMain::ViewSite: Find changes in page");
    showFirstChange(generation, positions);
}

// Ends the pending view. If `loaded` is false, it closes without a change search. Otherwise the
// page is asked for its marks, and the busy sign stays until the answer reaches showFirstChange.
void WebBrowserPanel::finishView(int generation, bool loaded)
{
    m_pendingGeneration = 0;
    if (!loaded) {
        debugLog(DBG_BASIC, "TFormMain::ViewSite: Timeout or request cancelled - don't jump to first change");
        endLoadingSign();
        // The page is being replaced, so a report from it would no longer belong to a view.
        if (m_page)
            m_page->stopReportingMarks();
        emit viewFinished(generation, false);
        return;
    }
    debugLog(DBG_BASIC, "TFormMain::ViewSite: Find changes in page");
    collectChangeMarkers(
        [this, generation](std::vector<int> positions) { showFirstChange(generation, std::move(positions)); });
}

// Unlike finishView with false, this leaves the page's report switched on and keeps the number as
// m_lateGeneration. A page that comes after the minute still gets its change buttons and its jump,
// though viewFinished has already said false.
void WebBrowserPanel::loadWaitEnded(int generation)
{
    debugLog(DBG_BASIC, "TFormMain::ViewSite: Timeout - the changes are found once the page has come");
    m_pendingGeneration = 0;
    // The page still reports its marks when its elements are there.
    m_lateGeneration = generation;
    endLoadingSign();
    emit viewFinished(generation, false);
}

// Takes the marks in without touching the status text or emitting viewFinished again, as both were
// settled when the wait ended.
void WebBrowserPanel::lateChangesKnown(std::vector<int> positions)
{
    debugLog(DBG_BASIC, "TFormMain::ViewSite: Find changes in the page that came after the wait");
    // Cleared first, so if both the report and the reading after loadFinished arrive, the second
    // finds no late view.
    m_lateGeneration = 0;
    takeInChanges(std::move(positions));
}

// For the moment something else takes the late page's place: a new view, a cancelled one or a
// navigation elsewhere. Without it, marks could be taken in for a page that is gone.
void WebBrowserPanel::dropLateView()
{
    if (m_lateGeneration == 0)
        return;
    m_lateGeneration = 0;
    if (m_page)
        m_page->stopReportingMarks();
}

// The buttons and the status are up to date before viewFinished goes out, so a receiver sees the
// finished state.
void WebBrowserPanel::showFirstChange(int generation, std::vector<int> positions)
{
    takeInChanges(std::move(positions));
    endLoadingSign();
    emit viewFinished(generation, true);
}

void WebBrowserPanel::takeInChanges(std::vector<int> positions)
{
    // pageLoaded keeps the positions and gives back the one to scroll to, or nothing when no jump
    // is wanted. A value of 840 becomes scrollTo(0,840) below.
    const std::optional<int> first = m_changes.pageLoaded(std::move(positions), m_config.Pref.scroll_to_first_change);
    debugLog(DBG_BASIC, "TFormMain::ViewSite: %s", m_changes.changePositions().empty() ? "No changes found" : "Changes found");
    updateChangeButtons();
    if (first) {
        // Only a page that has not been scrolled yet goes to the first change.
        m_page->runJavaScript(QString("if(window.scrollY===0)window.scrollTo(0,%1);").arg(*first));
    }
    // The page file shown again later (Back) opens at its top, as it always did.
    m_page->stopReportingMarks();
}

// Pairs each beginWaitCursor with one endWaitCursor by ignoring a repeated value. When a view
// replaces one still loading, ViewSite calls this with true twice, but the cursor begins once.
void WebBrowserPanel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        beginWaitCursor();
    else
        endWaitCursor();
}

// Replaces "Loading page ..." with the view's own status text. If there is none, the unread count
// is shown, or the text is cleared when that hook is unset.
void WebBrowserPanel::endLoadingSign()
{
    setBusy(false);
    if (m_shownStatus.isEmpty() && m_hooks.showUnreadCount)
        m_hooks.showUnreadCount();
    else
        setStatus(m_shownStatus);
}

// Reads the positions of the marks from the page and passes them to `done` later. `done` is not
// called at all if there is no page or a newer view has begun: an answer asked for under
// generation 7 is dropped once m_generation is 8. No cleanup may therefore depend on it alone.
void WebBrowserPanel::collectChangeMarkers(std::function<void(std::vector<int>)> done)
{
    if (!m_page)
        return; // no page on screen yet, so no marks
    const int generation = m_generation;
    m_page->readMarks([this, generation, done = std::move(done)](std::vector<int> positions) {
        if (generation == m_generation)
            done(std::move(positions));
    });
}

void WebBrowserPanel::cancelView()
{
    ++m_generation;
    if (m_pendingGeneration != 0) {
        // Only while a view is pending does the status text still say that it is loading; the text
        // of a finished page is left alone.
        endLoadingSign();
        if (m_page)
            m_page->stopReportingMarks();
    }
    m_pendingGeneration = 0;
    dropLateView();
    // Needed besides endLoadingSign: when finishView has cleared the pending number but the marks
    // are still being read, the raised generation drops that answer, and nothing else would end
    // the busy sign.
    setBusy(false);
    m_viewTimer->stop();
    m_markAwaitsWindow = false;
    if (m_web)
        m_web->stop();
}

// Lets go of the pointer to a site, so that no timer or click uses it later. The page on screen
// stays. The site must still exist, since its id is read.
void WebBrowserPanel::forgetSite(const TrackedSite* site)
{
    if (site && m_viewedSite == site) {
        m_viewedSite = nullptr;
        m_viewTimer->stop();
        m_markAwaitsWindow = false;
    }
    if (site && m_siteAwaitingView == site->id)
        m_siteAwaitingView.clear();
}

void WebBrowserPanel::siteDeleted(const TrackedSite* site)
{
    // Has to be found out before forgetSite clears m_viewedSite, after which the comparison would
    // fail.
    const bool shown = site && m_viewedSite == site;
    forgetSite(site);
    if (!shown)
        return;
    cancelView();
    m_changes.reset();
    ComboViewingSite->clear();
    // Empties the browser, so the deleted site's page does not stay on view.
    if (m_web)
        m_web->setHtml(QString());
    updateChangeButtons();
}

// Writes a small redirect page and has the desktop open that file. On success the site becomes the
// viewed one and its mark-as-read delay starts; each failure warns the user and returns false.
bool WebBrowserPanel::ViewSiteInDefaultBrowser(TrackedSite* site)
{
    if (!site)
        return false;
    debugLog(DBG_BASIC, "TFormMain::ViewSiteInDefaultBrowser: BEGIN");
    const std::string path = redirectPath();
    std::optional<std::string> page;
    std::string url;
    bool checkFailed = false;
    {
        // Everything needed from the site is copied under the lock, so the warnings and the start
        // of the browser below run without holding it.
        SitesLockGuard sites(m_locks);
        url = site->url;
        page = pageview::redirectPage(url);
        checkFailed = lastCheckFailed(site->error_status);
    }
    if (!page) {
        showWarning("The address %s cannot be opened in the default browser: only http and https addresses can.",
                    url.c_str());
        return false;
    }
    if (!writeWholeFile(path, *page)) {
        showWarning("The site could not be opened in the default browser: the file %s could not be written.",
                    path.c_str());
        return false;
    }
    // The address is captured by value, so the callback does not depend on this call's local
    // variables.
    if (!platform::shellOpen(path, [url](const std::string& why) {
            showWarning("The default browser could not be started (%s).\n\nYou can open the address by hand:\n\n%s",
                        why.c_str(), url.c_str());
        }))
        return false;
    // Set only now that the browser was started; the failures above leave the viewed site and its
    // delay unchanged.
    m_viewedSite = site;
    // The live address has just failed: what the browser shows is no revision of the page, so the
    // view reads as the error page does.
    m_viewedPageShown = !checkFailed;
    startMarkAsReadDelay(false);
    return true;
}

void WebBrowserPanel::ViewTimerTimer()
{
    debugLog(DBG_BASIC, "TFormMain::ViewTimerTimer: BEGIN");
    if (m_delayInPageView && !windowOnScreen()) {
        // Gone out of sight as the delay ended, before the window's news came in.
        m_markAwaitsWindow = true;
        debugLog(DBG_BASIC, "TFormMain::ViewTimerTimer: END: the window is out of sight");
        return;
    }
    markViewedSiteRead();
    debugLog(DBG_BASIC, "TFormMain::ViewTimerTimer: END");
}

void WebBrowserPanel::markViewedSiteRead()
{
    // Also reached directly when the delay is 0; clearing the timer and the waiting flag keeps the
    // same view from being marked a second time.
    m_viewTimer->stop();
    m_markAwaitsWindow = false;
    if (!m_viewedSite)
        return;
    pageview::MarkReadHooks hooks{m_hooks.repaintRow, m_hooks.setTrayIcon};
    // The time is in seconds since 1970. The last argument is false when the user saw an error
    // instead of the site's page.
    pageview::markSiteRead(m_config, m_locks, m_viewedSite, static_cast<int64_t>(std::time(nullptr)), hooks,
                           m_viewedPageShown);
}

// ---------------------------------------------------------------------------------------------
// Navigation, history and status

bool WebBrowserPanel::beforeNavigate(const QUrl& url)
{
    // The result tells whether the navigation may go ahead. The page file itself and web addresses
    // may; any other local file is refused and, with a site in view, turned into an address on
    // that site.
    const QUrl plain = withoutFragment(url);
    debugLog(DBG_BASIC, "TFormMain::CppWebBrowser1BeforeNavigate2: AnsiURL [%s]", url.toString().toUtf8().constData());
    if (url.isLocalFile() && (m_pageFileURL.isEmpty() || plain != m_pageFileURL)) {
        // A relative link of the page file: it leads into the site, never to a local file.
        if (m_viewedSite) {
            const QString folder = QFileInfo(qs(pagePath())).absolutePath();
            // Undoes the browser's resolving against the temporary folder: the link "news/a.html"
            // arrives as that path below the folder and becomes "news/a.html" again. On a site
            // page at "/dir/index.html" it then leads to "/dir/news/a.html".
            QString relative = QDir(folder).relativeFilePath(url.toLocalFile());
            // toLocalFile() gives the path only, so query and fragment are put back by hand, still
            // encoded.
            if (url.hasQuery())
                relative += "?" + url.query(QUrl::FullyEncoded);
            if (url.hasFragment())
                relative += "#" + url.fragment(QUrl::FullyEncoded);
            QUrl root;
            {
                GridLockGuard grid(m_locks);
                root = QUrl(qs(m_viewedSite->url));
            }
            m_remoteURL = root.resolved(QUrl(relative, QUrl::TolerantMode));
            debugLog(DBG_BASIC, "TFormMain::CppWebBrowser1BeforeNavigate2: remote [%s]",
                     m_remoteURL.toString().toUtf8().constData());
            // The new load is not started from inside the decision about this one. Either way it
            // is put off to the event loop, after false has been returned, and the address waits
            // in m_remoteURL.
            if (m_hooks.target)
                m_hooks.target->post(VIEW_REMOTE_URL, 0, 0);
            else
                QMetaObject::invokeMethod(this, &WebBrowserPanel::ViewRemoteURLHandler, Qt::QueuedConnection);
        }
        m_currentURL = url;
        if (m_pendingGeneration != 0)
            finishView(m_pendingGeneration, false);
        dropLateView();
        // Counts the steps away from the page file; while it is not 0, Back can return to that
        // file even without browser history.
        ++m_navigateCount;
        m_changes.navigatedAway();
        updateChangeButtons();
        return false;
    }
    m_currentURL = url;
    const bool pageFile = !m_pageFileURL.isEmpty() && plain == m_pageFileURL;
    // The page of a running view is being replaced (a script, a pop-up shown in its place): no
    // change search on whatever loads next.
    if (!pageFile && m_pendingGeneration != 0)
        finishView(m_pendingGeneration, false);
    if (!pageFile)
        dropLateView();
    if (pageFile) {
        // Back on the page file, the way back starts from nothing again.
        m_navigateCount = 0;
        m_backUsesHistory = false;
        m_changes.pageFileShown();
    } else {
        // The empty browser is not a page the user went to, so it does not count as a step.
        if (url != QUrl("about:blank"))
            ++m_navigateCount;
        m_changes.navigatedAway();
    }
    updateChangeButtons();
    return true;
}

// Shows a guide page in the browser without changing the viewed site. The box gets a single row
// with the title, in place of the site's views.
void WebBrowserPanel::showGuide(const QUrl& url, const QString& title)
{
    ComboViewingSite->clear();
    ComboViewingSite->addItem(title, pageview::COMBO_CURRENT);
    ComboViewingSite->setCurrentIndex(0);
    ComboViewingSite->setEnabled(true);
    createBrowser();
    m_web->load(url);
}

// Uses the same file as the site views. With m_pageFileURL set to it, beforeNavigate lets the page
// through, and the next view overwrites it.
bool WebBrowserPanel::showWelcome(const std::string& html)
{
    const std::string path = pagePath();
    if (!writeWholeFile(path, html)) {
        debugLog(DBG_BASIC, "TFormMain::createWebBrowser: The welcome page could not be written");
        return false;
    }
    m_pageFileURL = QUrl::fromLocalFile(qs(path));
    // At start-up the browser does not exist yet: it shows the page once it is made.
    if (m_web)
        m_web->load(m_pageFileURL);
    else
        m_pendingLoad = m_pageFileURL;
    return true;
}

void WebBrowserPanel::ViewRemoteURLHandler()
{
    debugLog(DBG_BASIC, "TFormMain::ViewRemoteURLHandler: BEGIN");
    if (!m_remoteURL.isEmpty()) {
        // Copied and cleared before the load, so a second message for the same link finds nothing
        // to do.
        const QUrl target = m_remoteURL;
        m_remoteURL = QUrl();
        createBrowser();
        m_web->load(target);
    }
    debugLog(DBG_BASIC, "TFormMain::ViewRemoteURLHandler: END");
}

// Decides whether Back is enabled and what it does. On a page away from the page file it walks the
// browser's history. On the page file it is off even if history exists, since the file is the
// starting point of a view. Its callers are signals of the page, so m_page is set.
void WebBrowserPanel::updateHistoryButtons()
{
    QWebEngineHistory* history = m_page->history();
    ButtonBrowserForward->setEnabled(history->canGoForward());
    const bool canBack = history->canGoBack();
    const QUrl current = withoutFragment(m_page->url());
    if (canBack && !current.isEmpty() && current != QUrl("about:blank") && current != m_pageFileURL) {
        ButtonBrowserBack->setEnabled(true);
        m_backUsesHistory = true;
    } else if (canBack) {
        ButtonBrowserBack->setEnabled(false);
        m_backUsesHistory = false;
        m_navigateCount = 0;
    } else {
        m_backUsesHistory = false;
        // Away from the page file without history: Back shows the page file again.
        ButtonBrowserBack->setEnabled(m_navigateCount != 0 && !m_pageFileURL.isEmpty());
    }
}

void WebBrowserPanel::ButtonBrowserBackClick()
{
    createBrowser();
    // The flag comes from the last updateHistoryButtons. Without history, Back loads the page file
    // again and then has nowhere further to go.
    if (m_backUsesHistory) {
        m_web->back();
        return;
    }
    if (!m_pageFileURL.isEmpty())
        m_web->load(m_pageFileURL);
    m_navigateCount = 0;
    m_backUsesHistory = false;
    ButtonBrowserBack->setEnabled(false);
}

void WebBrowserPanel::ButtonBrowserForwardClick()
{
    createBrowser();
    m_web->forward();
}

// linkStatusText may give no text for an address; the status shown before then stays.
void WebBrowserPanel::linkHovered(const QString& url)
{
    debugLog(DBG_BASIC, "TFormMain::CppWebBrowser1StatusTextChange: [%s]", url.trimmed().toUtf8().constData());
    if (!m_hooks.showLinkText)
        return;
    // The page reports an empty address when the mouse leaves a link.
    if (url.trimmed().isEmpty())
        m_hooks.showLinkText(QString());
    else if (auto text = pageview::linkStatusText(url.toStdString()))
        m_hooks.showLinkText(qs(*text));
}

// ---------------------------------------------------------------------------------------------
// Change buttons

void WebBrowserPanel::updateChangeButtons()
{
    ButtonNextChange->setEnabled(m_changes.nextEnabled());
    ButtonPrevChange->setEnabled(m_changes.prevEnabled());
}

void WebBrowserPanel::scrollTo(int y)
{
    if (!m_page)
        return;
    m_page->runJavaScript(QString("window.scrollTo(0,%1);").arg(y));
}

// Scrolls at once if the known positions still hold. After a resize or late images they may not,
// so the page is asked for them first and the step is taken when the answer comes.
void WebBrowserPanel::ButtonNextChangeClick()
{
    auto step = [this] {
        if (auto target = m_changes.next())
            scrollTo(*target);
        updateChangeButtons();
    };
    if (m_changes.needsRebuildForNext()) {
        // `step` is copied into the callback, because the answer arrives after this method has
        // returned.
        collectChangeMarkers([this, step](std::vector<int> positions) {
            m_changes.rebuild(std::move(positions));
            step();
        });
        return;
    }
    step();
}

// The counterpart of Next. Whether the positions must be read again is asked separately for this
// direction.
void WebBrowserPanel::ButtonPrevChangeClick()
{
    auto step = [this] {
        if (auto target = m_changes.prev())
            scrollTo(*target);
        updateChangeButtons();
    };
    if (m_changes.needsRebuildForPrev()) {
        collectChangeMarkers([this, step](std::vector<int> positions) {
            m_changes.rebuild(std::move(positions));
            step();
        });
        return;
    }
    step();
}

void WebBrowserPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width wraps the text differently and moves the marks. They are only flagged here and
    // read again on a later click, so dragging the window's edge does not run a script at each
    // step.
    m_changes.setMarkersDirty();
}

// ---------------------------------------------------------------------------------------------
// Viewing combo

void WebBrowserPanel::ComboViewingSiteClick(int index)
{
    if (!m_viewedSite || index < 0)
        return;
    // The number stored with the row chooses the view, so the row's text can change freely.
    switch (ComboViewingSite->itemData(index).toInt()) {
    case pageview::COMBO_CURRENT:
        ViewSite(m_viewedSite, false, false);
        break;
    case pageview::COMBO_PREVIOUS:
        ViewSite(m_viewedSite, true, false);
        break;
    case pageview::COMBO_ONLINE:
        ViewSite(m_viewedSite, false, true);
        break;
    default:
        break;
    }
}

// Runs when Enter is pressed in the box. The text decides: it may name the current or the previous
// view, be an address to open, or be neither. The two views need a viewed site and do nothing
// without one.
void WebBrowserPanel::ComboViewingSiteEnter()
{
    const std::string text = ComboViewingSite->currentText().toStdString();
    switch (pageview::comboEnterAction(text)) {
    case pageview::ComboEnter::NavigateTo: {
        // fromUserInput() completes a bare host name to an http address, but it also turns an
        // absolute path into a local file, which is refused below.
        const QUrl url = QUrl::fromUserInput(qs(text));
        m_changes.navigatedAway();
        updateChangeButtons();
        if (!url.isValid() || url.isLocalFile()) {
            setStatus("Invalid URL entered");
            return;
        }
        createBrowser();
        m_web->load(url);
        return;
    }
    case pageview::ComboEnter::Current:
        if (m_viewedSite)
            ViewSite(m_viewedSite, false, false);
        return;
    case pageview::ComboEnter::Previous:
        if (m_viewedSite)
            ViewSite(m_viewedSite, true, false);
        return;
    case pageview::ComboEnter::Invalid:
        m_changes.navigatedAway();
        updateChangeButtons();
        setStatus("Invalid URL entered");
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Pop-up windows

QWebEnginePage* WebBrowserPanel::newWindowRequested()
{
    pageview::PopupDecision decision;
    {
        // The decision reads the site's pop-up settings, which the menu's handlers change under
        // this same lock.
        SitesLockGuard sites(m_locks);
        decision = pageview::decidePopup(m_viewedSite);
    }
    switch (decision) {
    case pageview::PopupDecision::Block:
        // A null page tells the browser that no window is opened.
        return nullptr;
    case pageview::PopupDecision::BlockAndShowBar:
        showPopupBar();
        return nullptr;
    case pageview::PopupDecision::Allow:
    case pageview::PopupDecision::Default:
        break;
    }
    // The one browser shows the new window's page in its place.
    auto* popup = new QWebEnginePage(m_profile, this);
    // This page is never shown; it serves only to learn where the new window is heading. Its first
    // address that is not empty is loaded in the panel's own view.
    connect(popup, &QWebEnginePage::urlChanged, this, [this, popup](const QUrl& url) {
        if (url.isEmpty())
            return;
        // Disconnected first, so a redirect that reports another address does not start a second
        // load. deleteLater() is needed because the page is still emitting this signal.
        popup->disconnect(this);
        popup->deleteLater();
        m_web->load(url);
    });
    return popup;
}

void WebBrowserPanel::showPopupBar()
{
    PanelPopUpBlocked->show();
}

void WebBrowserPanel::hidePopupBar()
{
    PanelPopUpBlocked->hide();
}

void WebBrowserPanel::PopUpBlockerTemporarilyAllowClick()
{
    if (m_viewedSite) {
        SitesLockGuard sites(m_locks);
        // Changes the site in memory only; nothing is written to the database here.
        m_viewedSite->popups_allowed_temporarily = true;
    }
    hidePopupBar();
}

// Stores the lasting choice, 1 for allowing pop-ups and 2 for not showing the bar, as the two
// handlers below pass it. The value is set in memory first, so if storing fails it still applies
// to this run and the user is warned.
void WebBrowserPanel::storePopupChoice(int value)
{
    if (m_viewedSite) {
        SitesLockGuard sites(m_locks);
        m_viewedSite->popups_allowed = value;
        m_config.DB_LockDB(__FILE__, __LINE__);
        bool stored = false;
        // An exception counts as not stored and must not skip the unlock that follows.
        try {
            stored = m_config.DB_updateSite(m_viewedSite, false);
        } catch (...) {
            stored = false;
        }
        m_config.DB_UnlockDB(__FILE__, __LINE__);
        if (!stored)
            showWarning("The pop-up setting of %s could not be stored.", m_viewedSite->name.c_str());
    }
    hidePopupBar();
}

void WebBrowserPanel::PopUpBlockerPermanentlyAllowClick()
{
    storePopupChoice(1);
}

void WebBrowserPanel::PopUpBlockerDontShowClick()
{
    storePopupChoice(2);
}

// ---------------------------------------------------------------------------------------------
// Events: the bar's menu, Enter in the combo, the wheel over the browser

void WebBrowserPanel::installWheelFilter()
{
    // Wheel events go to the view's inner widget, its focus proxy, and not to the view. The web
    // engine may replace that widget, so this runs again after loads and new children, and moves
    // on to the new one.
    QObject* target = m_web->focusProxy();
    if (target && target != m_wheelTarget) {
        target->installEventFilter(this);
        m_wheelTarget = target;
    }
}

// One filter serves the pop-up bar, the address line, the view and its inner widget. Returning
// true swallows the event; whatever is not handled goes on to the base class.
bool WebBrowserPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == PanelPopUpBlocked || watched == LabelPopUpBlocked || watched == ImagePopUpBlocked)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        PopUpBlockerPopUpMenu->popup(mouse->globalPosition().toPoint());
        return true;
    }
    if (watched == ComboViewingSite->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ComboViewingSiteEnter();
            // Swallowed, so that the combo box does not handle the same Enter as well.
            return true;
        }
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            ComboViewingSite->lineEdit()->selectAll();
            return true;
        }
    }
    if (event->type() == QEvent::Wheel && (watched == m_wheelTarget || watched == m_web)) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The vertical turn is converted to pixels and scrolled by script in place of the
        // browser's own scrolling. A result of 0 leaves the event to the browser.
        const int pixels = pageview::wheelScrollPixels(wheel->angleDelta().y());
        if (pixels != 0) {
            m_page->runJavaScript(QString("window.scrollBy(0,%1);").arg(pixels));
            return true;
        }
    }
    // A mouse that leaves the page from a link leaves its address behind otherwise.
    if (event->type() == QEvent::Leave && watched == m_web && m_hooks.showLinkText)
        m_hooks.showLinkText(QString());
    // The event comes while the child is still being set up, so the focus proxy is looked up on
    // the next turn of the event loop. With the panel as context, the call is dropped if the panel
    // goes first.
    if (event->type() == QEvent::ChildAdded && watched == m_web)
        QTimer::singleShot(0, this, [this] { installWheelFilter(); });
    return QWidget::eventFilter(watched, event);
}
