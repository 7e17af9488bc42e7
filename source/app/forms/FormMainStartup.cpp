// The main window's start-up (init, then INIT_APPLICATION), its orderly end and the layout it
// hands to the preferences save.

#include "app/forms/FormMainSrc.h"
#include "app/forms/WebBrowserPanel.h"

#include <cstdio>
#include <ctime>
#include <string>

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include "app/check/DownloadQueue.h"
#include "app/control/CheckResults.h"
#include "app/control/HelpTopics.h"
#include "app/messages/MainWindowLocks.h"
#include "app/control/QuickStart.h"
#include "app/control/WindowRules.h"
#include "app/forms/AlertWindow.h"
#include "app/forms/DialogHelp.h"
#include "app/forms/PositionOnActiveMonitor.h"
#include "app/forms/QtTrayIcon.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/HomeSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "platform/Folders.h"
#include "platform/OnlineState.h"
#include "platform/qt/QtMessageDispatcher.h"
#include "platform/qt/QtTimer.h"

bool TFormMain::init()
{
    debugLog(DBG_BASIC, "TFormMain::init: BEGIN");
    if (initialized) {
        debugLog(DBG_BASIC, "TFormMain::init: END - already initialized");
        return false;
    }
    if (!tray_icon) {
        auto* own = new QtTrayIcon;
        m_ownTray.reset(own);
        tray_icon = own;
    }
    tray_icon->setMenu(TrayPopUpMenu);
    tray_icon->setToolTip("Harrowick");
    tray_icon->setActivatedHandler([this]() { tray_iconDblClick(); });
    tray_icon->setEnabled(true);
    // Shown whether or not a notification area runs yet: the icon docks into one that starts
    // later. Minimising to the tray asks for the area at the moment of the minimise.
    tray_icon->setVisible(true);

    placeSavedWindow();
    debugLog(DBG_BASIC, "TFormMain::init: Form positioning done");
    setWindowTitle("Harrowick");
    AlertView->setCaption("Harrowick");
    findChild<QAction*>("TrayPopUpOpen")->setText("&Open Harrowick");

    debugLog(DBG_BASIC, "TFormMain::init: Create mutexes");
    m_locks = std::make_unique<MainWindowLocks>(m_config);
    createCheckParts();

    debugLog(DBG_BASIC, "TFormMain::init: Loading data");
    setStatusText("Loading sites ...");
    bool loaded = false;
    try {
        loaded = m_config.loadSites();
        if (!loaded)
            debugLog(DBG_BASIC, "TFormMain::init: Could not load data");
    } catch (...) {
        debugLog(DBG_BASIC, "TFormMain::init: Could not load data");
        showWarning("Could not load the tracked sites.");
    }
    if (!loaded) {
        shutDown(true);
        return false;
    }
    debugLog(DBG_BASIC, "TFormMain::init: Done");
    setStatusText("Ready.");
    debugLog(DBG_BASIC, "TFormMain::init: Configuration loaded");

    debugLog(DBG_BASIC, "TFormMain::init: Setting up web browser");
    createWebBrowser();
    if (m_config.Pref.extra3 == 0) {
        // A fresh installation: the browser starts with the welcome page and its link to the
        // quick-start guide; otherwise it stays empty.
        const std::string guide = getQuickStartURL();
        m_webBrowser->showWelcome(welcomePage(guide, m_config.Pref.schedule_only_when_minimized,
                                              m_config.Pref.delay_min_after_startup));
    }
    initSiteGrid();
    addBuiltinSites();
    showInternalBrowser(m_config.Pref.view_internal_browser);
    initGroupTree();
    displaySiteList();
    fillScheduleMenus();
    // A start with unread sites says how many; "Ready." only while there are none.
    if (getUnreadSiteCount() != 0)
        showUnreadCount();

    time_started = static_cast<int64_t>(std::time(nullptr));
    debugLog(DBG_BASIC, "TFormMain::init: time_started: %ld", static_cast<long>(time_started));
    initialized = true;
    // Help and F1 in every dialog open their page through the window (until it is destroyed).
    setDialogHelpOpener([this](int context) { showHelpContext(context); });
    showOnlineState();
    m_online->setListener([this](bool online) {
        // The backend may report from any thread; the handler runs on the window's.
        QMetaObject::invokeMethod(this, [this, online]() { INetDetectorChanged(online); }, Qt::QueuedConnection);
    });
    findChild<QAction*>("MenuSearchInURL")->setChecked(m_config.Pref.search_in_url);
    findChild<QAction*>("MenuSearchInName")->setChecked(m_config.Pref.search_in_name);
    findChild<QAction*>("MenuSearchInNotes")->setChecked(m_config.Pref.search_in_notes);
    findChild<QAction*>("MenuSearchCaseSensitive")->setChecked(m_config.Pref.search_case_sensitive);
    m_config.setLayoutSource(this);
    debugLog(DBG_BASIC, "TFormMain::init: END");
    return true;
}

void TFormMain::placeSavedWindow()
{
    const int* pos = m_config.Pref.pos_main_form;
    debugLog(DBG_BASIC,
             "TFormMain::init: MainFormPos values: top=%d,left=%d,width=%d,height=%d,maximized=%d,"
             "groups width=%d,list height=%d",
             pos[0], pos[1], pos[2], pos[3], pos[4], pos[5], pos[6]);
    if (pos[0] == -1) {
        // Nothing saved (a fresh profile): the window opens in the middle of the work area
        // rather than wherever the window system puts a window without a place.
        placeFirstTime(this);
        m_normalPlace.start(screenRect(geometry()));
        return;
    }
    debugLog(DBG_BASIC, "TFormMain::init: Adjust main form position.");
    if (pos[2] != 0 && pos[3] != 0) {
        setGeometry(pos[1], pos[0], pos[2], pos[3]);
        PositionOnActiveMonitor(this, false);
    }
    m_normalPlace.start(screenRect(geometry()));
    if (pos[4])
        setWindowState(windowState() | Qt::WindowMaximized);
    m_shownMaximized = pos[4] != 0;
    // The splitters get their saved sizes at the first show (applySavedSplitters): before it the
    // panes have no real size to share out.
    if (pos[6] != -1)
        m_listHeight = pos[6];
}

void TFormMain::noteNormalPlace()
{
    if (!isVisible() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QScreen* on = screen();
    if (!on)
        return;
    m_normalPlace.seen(screenRect(geometry()), screenRect(frameGeometry()), workArea(*on));
}

void TFormMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    noteNormalPlace();
}

void TFormMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    noteNormalPlace();
}

void TFormMain::maximizeFromNormalPlace()
{
    if (windowState() & Qt::WindowMaximized)
        return;
    // The window manager keeps the place a window has when it is maximised, for the un-maximise.
    const ScreenRect normal = m_normalPlace.place();
    if (normal.width > 0 && normal.height > 0)
        setGeometry(normal.left, normal.top, normal.width, normal.height);
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TFormMain::applySavedSplitters()
{
    const int* pos = m_config.Pref.pos_main_form;
    const int savedGroups = pos[0] == -1 ? -1 : pos[5];
    const QList<int> across = PanelSplitter->sizes();
    const SplitSizes groups = splitterSizes(savedGroups, 180, across.value(0) + across.value(1), kMinGroupsWidth,
                                            kMinSiteListWidth);
    PanelSplitter->setSizes({groups.first, groups.second});
    if (PanelBottom->isVisible())
        splitListAndBrowser();
}

void TFormMain::splitListAndBrowser()
{
    const int saved = m_listHeight; // -1: nothing saved, the default height
    const QList<int> down = Splitter1->sizes();
    int total = down.value(0) + down.value(1);
    if (total <= 0)
        total = Splitter1->height() - Splitter1->handleWidth();
    const SplitSizes list = splitterSizes(saved, 170, total, kMinSiteListHeight, kMinBrowserHeight);
    Splitter1->setSizes({list.first, list.second});
}

void TFormMain::addBuiltinSites()
{
    // loadSites has added the updates site itself.
    if (m_config.hasPartnersSite)
        return;
    DbLockGuard lock(m_config, __FILE__, __LINE__);
    if (m_config.addPartnersSite())
        m_config.hasPartnersSite = true;
}

void TFormMain::showOnlineState()
{
    if (!m_config.Pref.enable_online_check) {
        StatusPanel1->setText(QString());
        StatusPanel1->setToolTip(QString());
        StatusPanel1Image->hide();
        return;
    }
    showOnlineCaption(m_online->isOnline());
}

void TFormMain::InitHandler()
{
    debugLog(DBG_BASIC, "TFormMain::InitHandler BEGIN");
    std::vector<std::string> arguments;
    for (const QString& a : m_services.arguments)
        arguments.push_back(a.toStdString());
    if (isMinimizedArgument(arguments))
        m_startMinimized = true;
    if (application_starting) {
        debugLog(DBG_BASIC, "TFormMain::InitHandler: application_starting.");
        application_starting = false;
        applyStartupPlacement();
    }
    debugLog(DBG_BASIC, "TFormMain::InitHandler: Setting tray icon state");
    setTrayIconState(getUnreadSiteCount() != 0);
    if (!downloadQueue && !createQueues())
        return;
    debugLog(DBG_BASIC, "TFormMain::InitHandler END");
}

void TFormMain::applyStartupPlacement()
{
    const Preferences& pref = m_config.Pref;
    StartupDecision decision = decideStartup(m_startMinimized, pref.minimize_to_tray,
                                             tray_icon && tray_icon->isAvailable(),
                                             pref.schedule_only_when_minimized);
    switch (decision.placement) {
    case WindowPlacement::HiddenInTray:
        debugLog(DBG_BASIC, "TFormMain::InitHandler: Starting minimized");
        hide();
        createBrowserSoon(false); // nothing on screen to wait for
        break;
    case WindowPlacement::Minimized:
        debugLog(DBG_BASIC, "TFormMain::InitHandler: Starting minimized");
        showMinimized();
        break;
    case WindowPlacement::Shown:
        debugLog(DBG_BASIC, "TFormMain::InitHandler: Showing main form.");
        if (windowState() & Qt::WindowMaximized)
            showMaximized();
        else
            showNormal();
        raise();
        activateWindow();
        break;
    }
    if (decision.schedulerRunning)
        keepSchedulerRunning();
    else
        BackgroundTimer->stop();
}

bool TFormMain::createQueues()
{
    debugLog(DBG_BASIC, "TFormMain::InitHandler: Allocate download queue");
    try {
        m_queueTimer = std::make_unique<platform::QtTimer>();
        CheckBody body = m_services.checkBody ? m_services.checkBody : [](TCheckThread&, ThreadInfo&) {};
        downloadQueue = std::make_unique<DownloadQueue>(m_config, *m_dispatcher, *m_queueTimer, std::move(body));
    } catch (...) {
        showWarning("Could not initialize DownloadQueue object - OUT OF MEMORY. Please free some resources by "
                    "stopping other applications and then try again");
        m_exitStatus = 1;
        shutDown(true);
        return false;
    }
    debugLog(DBG_BASIC, "TFormMain::InitHandler: Allocate mail queue");
    try {
        mailQueue = std::make_unique<MailQueue>(m_config, *m_dispatcher, time_started);
    } catch (...) {
        showWarning("Could not initialize MailQueue object - OUT OF MEMORY. Please free some resources by "
                    "stopping other applications and then try again");
        m_exitStatus = 1;
        shutDown(true);
        return false;
    }
    debugLog(DBG_BASIC, "TFormMain::InitHandler: Load pending mails");
    mailQueue->loadStoredMails(); // a database error has shown its box; the start goes on
    debugLog(DBG_BASIC, "TFormMain::InitHandler: Done.");
    return true;
}

std::string TFormMain::bundledQuickStartPage()
{
    return helpPageAddress("quick-start.html");
}

std::string TFormMain::getQuickStartURL()
{
    return quickStartURL(homeSitePrefix(), m_config.Pref.extra3, getSiteCount(), m_config.affiliateID,
                         bundledQuickStartPage());
}

int TFormMain::getUnreadSiteCount()
{
    if (!m_locks)
        return static_cast<int>(m_config.unreadSiteIds.size());
    SitesLockGuard sites(*m_locks);
    return static_cast<int>(m_config.unreadSiteIds.size());
}

int TFormMain::getSiteCount()
{
    std::unique_ptr<SitesLockGuard> sites;
    if (m_locks)
        sites = std::make_unique<SitesLockGuard>(*m_locks);
    UrlsLockGuard urls(m_config);
    return static_cast<int>(m_config.urlToSiteId.size());
}

void TFormMain::shutDown(bool noSave)
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    // Before anything is stored: a dialog still open was never confirmed.
    endDialogs();
    if (tray_icon)
        tray_icon->setEnabled(false);
    debugLog(DBG_BASIC, "TFormMain::shutDown: Shutting down");
    ViewTimer->stop();
    if (m_webBrowser)
        m_webBrowser->cancelView();
    BackgroundTimer->stop();
    if (downloadQueue) {
        debugLog(DBG_BASIC, "TFormMain::shutDown: Signalling stop to download queue");
        downloadQueue->cancelAll(true);
    }
    // The mail queue's stop aborts a transfer in progress and joins; it runs while the rest of
    // the end goes on and is waited for with the other threads.
    std::shared_ptr<StopInBackground> mailStop;
    if (mailQueue) {
        debugLog(DBG_BASIC, "TFormMain::shutDown: Signalling stop to mail queue");
        MailQueue* queue = mailQueue.get();
        // At once, not when the stop's thread gets to it: a check that ends now queues no mail.
        queue->refuseNewMails();
        mailStop = std::make_shared<StopInBackground>([queue]() { queue->stop(true); });
    }

    if (!noSave) {
        storeGridLayout();
        debugLog(DBG_BASIC, "TFormMain::shutDown: Save preferences");
        DbLockGuard lock(m_config, __FILE__, __LINE__);
        if (!m_config.DB_savePreferences())
            noteSaveFailed("The preferences and the window layout");
        debugLog(DBG_BASIC, "TFormMain::shutDown: Done");
    }
    hideDropTarget();
    for (AlertWindow* alert : {AlertView, AlertEmailQueue, AlertDownloadThread})
        alert->close();

    // Messages already posted (finished checks among them) are taken in before the end, and
    // their results committed: the program may end without closing the data file.
    QCoreApplication::sendPostedEvents(m_dispatcher.get());
    // Only the last attempt counts: what it writes includes what an earlier one could not.
    bool resultsSaved = !m_intake || m_intake->finishWrites();
    debugLog(DBG_BASIC, "TFormMain::shutDown: Close main form");
    if (tray_icon)
        tray_icon->setVisible(false);
    hide();
    debugLog(DBG_BASIC, "TFormMain::shutDown: Wait for queue threads to shut down");
    for (const std::string& name : joinAllWithin(threadJoinSteps(mailStop), SHUTDOWN_JOIN_LIMIT)) {
        debugLog(DBG_BASIC, "TFormMain::shutDown: Still running threads in %s", name.c_str());
        m_threadsStuck = true;
    }
    if (!m_threadsStuck) {
        // A check past its last cancel test ends during the join and posts CHECK_DONE then. Its
        // record outlives the join: take its result in and commit it before the store closes.
        debugLog(DBG_BASIC, "TFormMain::shutDown: Take in the results of checks ended meanwhile");
        QCoreApplication::sendPostedEvents(m_dispatcher.get());
        resultsSaved = !m_intake || m_intake->finishWrites();
    }
    if (!resultsSaved)
        noteSaveFailed("The results of checks");
    // Mails kept in memory while the disk was full are stored now for the next start, and the
    // rows of sent or emptied mails deleted, which would otherwise go out at the next start.
    if (mailQueue) {
        const MailQueue::KeptMails kept = mailQueue->saveKeptMails();
        if (kept.unstored > 0)
            noteSaveFailed("The mail queue");
        if (kept.undeleted > 0) {
            const std::string deletion = "The deletion of " + std::to_string(kept.undeleted) +
                                         (kept.undeleted == 1 ? " mail" : " mails") + " from the mail queue";
            noteSaveFailed(deletion.c_str());
        }
    }
    if (m_saveFailed && m_exitStatus == 0)
        m_exitStatus = 1;
    debugLog(DBG_BASIC, "TFormMain::shutDown: ===== TERMINATE APPLICATION =====");
    emit terminated(m_exitStatus);
}

void TFormMain::noteSaveFailed(const char* what)
{
    m_saveFailed = true;
    debugLog(DBG_BASIC, "TFormMain::shutDown: %s could not be saved", what);
    std::fprintf(stderr, "Harrowick: %s could not be saved.\n", what);
}

std::vector<JoinStep> TFormMain::threadJoinSteps(std::shared_ptr<StopInBackground> mailStop)
{
    std::vector<JoinStep> steps;
    if (downloadQueue) {
        // The user-interface thread only waits from here on, so the queue's stop (a call of the
        // user-interface thread) runs alone on its helper thread.
        DownloadQueue* queue = downloadQueue.get();
        auto stop = std::make_shared<StopInBackground>([queue]() { queue->stop(); });
        steps.push_back({"the check workers", [stop](std::chrono::milliseconds r) { return stop->waitFor(r); }});
    }
    if (mailStop)
        steps.push_back({"the mail threads", [mailStop](std::chrono::milliseconds r) { return mailStop->waitFor(r); }});
    return steps;
}

void TFormMain::storeGridLayout()
{
    QAbstractItemModel* model = NewGridView->model();
    const int columns = model ? model->columnCount() : 0;
    if (columns < 1)
        return;
    Preferences& pref = m_config.Pref;
    for (int i = 0; i < SITE_LIST_POSITIONS; ++i)
        pref.site_list_columns[i] = i < columns ? NewGridView->columnWidth(i) : 10;
    pref.sort_column = NewGridView->header()->sortIndicatorSection();
    pref.sort_ascending = NewGridView->header()->sortIndicatorOrder() == Qt::AscendingOrder;
}

LayoutSource::MainWindow TFormMain::mainWindow() const
{
    const int* pos = m_config.Pref.pos_main_form;
    MainWindow w{pos[0], pos[1], pos[2], pos[3], pos[4] != 0, pos[5], pos[6]};
    if (!m_everShown)
        return w; // never laid out: keep what was saved
    // The normal place whatever the window's state: maximised, minimised or hidden in the tray.
    const ScreenRect normal = m_normalPlace.place();
    if (normal.width > 0 && normal.height > 0) {
        w.top = normal.top;
        w.left = normal.left;
        w.width = normal.width;
        w.height = normal.height;
    }
    // Hidden in the tray or minimised, the window keeps the state it had on screen.
    w.maximized = (isVisible() && !isMinimized()) ? bool(windowState() & Qt::WindowMaximized) : m_shownMaximized;
    w.groupsWidth = PanelGroups->width();
    w.listHeight = PanelBottom->isVisible() ? PanelTop->height() : m_listHeight;
    return w;
}

std::vector<int> TFormMain::gridColumnWidths() const
{
    std::vector<int> widths;
    QAbstractItemModel* model = NewGridView->model();
    const int columns = model ? model->columnCount() : 0;
    if (columns < 1) {
        // No grid built: the saved widths stay as they are.
        widths.assign(m_config.Pref.site_list_columns, m_config.Pref.site_list_columns + SITE_LIST_POSITIONS);
        return widths;
    }
    for (int i = 0; i < columns; ++i)
        widths.push_back(NewGridView->columnWidth(i));
    return widths;
}
