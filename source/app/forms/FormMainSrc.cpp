// The main window's construction, its message map and the hand-over of posted messages from
// other threads to the GUI thread.

#include "app/forms/FormMainSrc.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QOpenGLWidget>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/check/DownloadQueue.h"
#include "app/messages/MainMessages.h"
#include "app/control/CheckResults.h"
#include "app/control/CheckScheduler.h"
#include "app/messages/MainWindowLocks.h"
#include "platform/Timer.h"
#include "app/forms/DialogHelp.h"
#include "app/forms/ModalMinimizeFilter.h"
#include "app/forms/OpenDialogs.h"
#include "app/forms/PageViewDrawing.h"
#include "app/forms/QtTrayIcon.h"
#include "app/forms/SiteListPanel.h"
#include "app/mail/MailQueue.h"
#include "app/forms/StatusDetailsViewer.h"
#include "app/forms/WindowManagerRequests.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "platform/qt/QtMessageDispatcher.h"
#include "platform/qt/QtOnlineState.h"
#include "platform/qt/QtTimer.h"

// The icons and the round's sound are compiled into the static GUI library; a static library's
// resource initialiser is only linked in when something calls it.
static void initResources()
{
    Q_INIT_RESOURCE(FormMainIcons);
    Q_INIT_RESOURCE(FormMainSounds);
}

TFormMain::TFormMain(Configuration& config, MainWindowServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_config(config)
    , m_services(std::move(services))
{
    initResources();
    setObjectName("FormMain");
    setWindowTitle("Harrowick");
    setWindowIcon(QIcon(":/icons/harrowick.png"));
    resize(767, 540 + 80);

    // Every number the window handles goes through its message map.
    m_dispatcher = std::make_unique<platform::QtMessageDispatcher>(mainWindowHandles);
    for (int message = INIT_APPLICATION; message <= SET_PAUSE_STATE; ++message) {
        if (mainWindowHandles(message))
            m_dispatcher->registerHandler(message, [this](platform::PostedMessage& m) { dispatchMessage(m); });
    }

    tray_icon = m_services.tray;
    m_online = m_services.online;
    if (!m_online) {
        m_ownOnline = std::make_unique<platform::QtOnlineState>();
        m_online = m_ownOnline.get();
    }
    m_detailsViewer = m_services.detailsViewer;
    if (!m_detailsViewer) {
        m_ownViewer = std::make_unique<PlainDetailsViewer>();
        m_detailsViewer = m_ownViewer.get();
    }

    BackgroundTimer = new QTimer(this);
    BackgroundTimer->setObjectName("BackgroundTimer");
    BackgroundTimer->setInterval(static_cast<int>(m_schedulerRhythm.interval())); // a minute
    connect(BackgroundTimer, &QTimer::timeout, this, &TFormMain::BackgroundTimerTimer);
    ViewTimer = new QTimer(this);
    ViewTimer->setObjectName("ViewTimer");
    ViewTimer->setSingleShot(true);
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setObjectName("RedrawTimer");
    m_redrawTimer->setSingleShot(true);
    m_redrawTimer->setInterval(kRedrawDelayMs);
    connect(m_redrawTimer, &QTimer::timeout, this, &TFormMain::redrawNow);

    buildPanels();
    buildMenus();
    buildToolbar();
    buildTrayMenu();
    buildAlerts();
    buildStatusBar();
    connectSiteCommands();
    // A modal dialog minimised takes the whole program down with it, and brings it back.
    m_openDialogs = new OpenDialogs(this);
    // The user's minimise of the window just back, which the way back took for the one it came
    // back from: taken now, as any minimise of the user's.
    connect(m_openDialogs, &OpenDialogs::minimisedSinceBack, this, [this](QWidget* window) {
        if (window != this || m_shuttingDown || !isVisible() || !isMinimized() || !iconifiedByWindowManager(this)
            || outOfSightUnminimised(this))
            return;
        debugLog(DBG_BASIC, "TFormMain: minimised since it came back, a minimise of the user's");
        takeMinimise();
    });
    qApp->installEventFilter(new ModalMinimizeFilter(
        this, *m_openDialogs,
        {[this] { minimizeWithDialog(); }, [this] { restoreWindow(); }, [this] { return m_shuttingDown; },
         [this] { return m_outOfSight; }}));
}

TFormMain::~TFormMain()
{
    if (initialized)
        setDialogHelpOpener(nullptr); // it points at this window
    m_dispatcher->close();
    // The queues join their threads; what those post now is refused.
    downloadQueue.reset();
    mailQueue.reset();
    m_queueTimer.reset();
    m_dispatcher.reset(); // messages still queued are freed with their payloads
    if (m_online)
        m_online->setListener(nullptr);
    m_config.setLayoutSource(nullptr); // the store must not read a dead window
    m_config.setWriteFailureNotice(nullptr);
}

void TFormMain::buildPanels()
{
    PanelMain = new QWidget(this);
    PanelMain->setObjectName("PanelMain");
    auto* mainLayout = new QHBoxLayout(PanelMain);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    PanelSplitter = new QSplitter(Qt::Horizontal, PanelMain);
    PanelSplitter->setObjectName("PanelSplitter");
    mainLayout->addWidget(PanelSplitter);

    PanelGroups = new QWidget(PanelSplitter);
    PanelGroups->setObjectName("PanelGroups");
    PanelGroups->setLayout(new QVBoxLayout);
    PanelGroups->layout()->setContentsMargins(0, 0, 0, 0);

    Splitter1 = new QSplitter(Qt::Vertical, PanelSplitter);
    Splitter1->setObjectName("Splitter1");
    PanelTop = new QWidget(Splitter1);
    PanelTop->setObjectName("PanelTop");
    auto* topLayout = new QVBoxLayout(PanelTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    PanelPages = new QWidget(PanelTop);
    PanelPages->setObjectName("PanelPages");
    auto* pagesLayout = new QVBoxLayout(PanelPages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    NewGridView = new QTreeView(PanelPages);
    NewGridView->setObjectName("NewGridView");
    NewGridView->setRootIsDecorated(false);
    NewGridView->header()->setSortIndicatorShown(true);
    pagesLayout->addWidget(NewGridView);
    topLayout->addWidget(PanelPages);

    PanelBottom = new QWidget(Splitter1);
    PanelBottom->setObjectName("PanelBottom");
    auto* bottomLayout = new QVBoxLayout(PanelBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    PanelBrowser = new QWidget(PanelBottom);
    PanelBrowser->setObjectName("PanelBrowser");
    PanelBrowser->setLayout(new QVBoxLayout);
    PanelBrowser->layout()->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(PanelBrowser, 1);
    // The page view's browser, made once the window is on screen, draws with OpenGL, and Qt gives
    // a window the OpenGL surface it needs only as it makes the window's native window: the
    // browser's arrival had Qt make the native window anew, which the window system mapped without
    // its maximised state and at a size the window's contents did not follow (the status bar, the
    // list and the page view kept the normal size in a maximised frame). A hidden OpenGL widget,
    // there before anything makes the native window, has Qt make the one the browser needs, once.
    // Only where OpenGL is to be had: elsewhere the browser draws by software and needs no such
    // surface, and the widget would have the window drawn through an OpenGL that is not there.
    if (openGLAvailable()) {
        auto* surface = new QOpenGLWidget(PanelBrowser);
        surface->setObjectName("BrowserSurface");
        surface->hide();
    }

    PanelSplitter->setStretchFactor(0, 0);
    PanelSplitter->setStretchFactor(1, 1);
    // A taller window gives its height to the page view; the list keeps its own.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    PanelSplitter->setSizes({180, 580});
    Splitter1->setSizes({170, 370});
    setCentralWidget(PanelMain);
}

platform::MessageTarget& TFormMain::messageTarget()
{
    return *m_dispatcher;
}

void TFormMain::dispatchMessage(platform::PostedMessage& message)
{
    if (m_observer)
        m_observer(message.message);
    // Taken in during the end: results count, a start or an alert no longer does.
    if (m_shuttingDown && (message.message == INIT_APPLICATION || message.message == MAIL_QUEUE_POPUP ||
                           message.message == DOWNLOAD_THREAD_POPUP))
        return;
    // A handler must not let an exception into Qt's event delivery.
    try {
        switch (message.message) {
        case INIT_APPLICATION:
            InitHandler();
            break;
        case MAIL_QUEUE_POPUP:
            MailQueuePopupHandler(message);
            break;
        case DOWNLOAD_THREAD_POPUP:
            DownloadThreadPopupHandler(message);
            break;
        case SET_STOP_STATE:
            MessageHandler_SetStopState(message.wParam);
            break;
        case SHOW_ACTIVE_DOWNLOAD_COUNT:
            MessageHandler_ShowActiveDownloadCount(message.wParam, message.lParam);
            break;
        case SET_PAUSE_STATE:
            MessageHandler_SetPauseState(message.wParam);
            break;
        case VIEW_SITE:
            ViewSiteHandler(message);
            break;
        case VIEW_REMOTE_URL:
            ViewRemoteURLHandler();
            break;
        case UPDATE_ICON:
            DownloadQueueUpdateIconHandler(message);
            break;
        case UPDATE_STATUS:
            DownloadQueueUpdateStatusHandler(message);
            break;
        case CHECK_DONE:
            DownloadQueueDoneHandler(message);
            break;
        case DOWNLOAD_COMPLETE:
            DownloadCompleteHandler(message);
            break;
        case STOP_CHECKING:
            MessageHandler_Stop();
            break;
        case DELETE_SITES:
            DeleteSitesHandler();
            break;
        case CHECK_GROUP:
            MessageHandler_CheckGroup();
            break;
        case CHECK_ALL_SITES:
            MessageHandler_CheckAllSites();
            break;
        default:
            // URL_DROP, MARK_FOR_FOLLOW_UP and the group commands' messages
            if (m_siteList)
                m_siteList->handleMessage(message);
            break;
        }
    } catch (const std::exception& e) {
        debugLog(DBG_BASIC, "TFormMain::dispatchMessage: message %d failed: %s", message.message, e.what());
    } catch (...) {
        debugLog(DBG_BASIC, "TFormMain::dispatchMessage: message %d failed", message.message);
    }
}

