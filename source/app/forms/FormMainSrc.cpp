// The main window's construction, its message map and the hand-over of posted messages from
// other threads to the GUI thread.

#include "app/forms/FormMainSrc.h"

#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/control/MainMessages.h"
#include "app/forms/QtTrayIcon.h"
#include "app/forms/StatusDetailsViewer.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "platform/qt/QtOnlineState.h"

namespace {

const QEvent::Type MAIN_MESSAGE_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

class MainMessageEvent : public QEvent {
public:
    explicit MainMessageEvent(platform::PostedMessage message)
        : QEvent(MAIN_MESSAGE_EVENT)
        , posted(std::move(message))
    {
    }
    platform::PostedMessage posted; // the payload is freed with the event if never handled
};

} // namespace

// Posts to the window while it lives. The window clears `window` in its destructor under the
// mutex, so a post racing with the destruction either lands before it (and is freed with the
// window's pending events) or is refused.
class TFormMain::Poster : public platform::MessageTarget {
public:
    explicit Poster(TFormMain* window) : m_window(window) {}

    bool post(int message, intptr_t wParam, intptr_t lParam,
              std::unique_ptr<platform::MessagePayload> payload) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_window)
            return false;
        platform::PostedMessage posted;
        posted.message = message;
        posted.wParam = wParam;
        posted.lParam = lParam;
        posted.payload = std::move(payload);
        QCoreApplication::postEvent(m_window, new MainMessageEvent(std::move(posted)));
        return true;
    }

    void detach()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_window = nullptr;
    }

private:
    std::mutex m_mutex;
    TFormMain* m_window; // guarded by m_mutex
};

TFormMain::TFormMain(Configuration& config, MainWindowServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_config(config)
    , m_services(std::move(services))
    , m_poster(std::make_shared<Poster>(this))
{
    setObjectName("FormMain");
    setWindowTitle("Harrowick");
    setWindowIcon(QIcon(":/icons/harrowick.png"));
    resize(767, 540 + 80);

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
    BackgroundTimer->setInterval(60 * 1000);
    connect(BackgroundTimer, &QTimer::timeout, this, &TFormMain::BackgroundTimerTimer);
    ViewTimer = new QTimer(this);
    ViewTimer->setObjectName("ViewTimer");
    ViewTimer->setSingleShot(true);

    buildPanels();
    buildMenus();
    buildToolbar();
    buildTrayMenu();
    buildAlerts();
    buildStatusBar();
}

TFormMain::~TFormMain()
{
    m_poster->detach();
    if (m_online)
        m_online->setListener(nullptr);
    m_config.setLayoutSource(nullptr); // the store must not read a dead window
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

    PanelSplitter->setStretchFactor(0, 0);
    PanelSplitter->setStretchFactor(1, 1);
    PanelSplitter->setSizes({180, 580});
    Splitter1->setSizes({170, 370});
    setCentralWidget(PanelMain);
}

bool TFormMain::event(QEvent* event)
{
    if (event->type() == MAIN_MESSAGE_EVENT) {
        dispatchMessage(static_cast<MainMessageEvent*>(event)->posted);
        return true;
    }
    return QMainWindow::event(event);
}

platform::MessageTarget& TFormMain::messageTarget()
{
    return *m_poster;
}

void TFormMain::dispatchMessage(platform::PostedMessage& message)
{
    if (m_observer)
        m_observer(message.message);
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
        default:
            break;
        }
    } catch (const std::exception& e) {
        debugLog(DBG_BASIC, "TFormMain::dispatchMessage: message %d failed: %s", message.message, e.what());
    } catch (...) {
        debugLog(DBG_BASIC, "TFormMain::dispatchMessage: message %d failed", message.message);
    }
}

void TFormMain::initGroupTree() {}
void TFormMain::initSiteGrid() {}
void TFormMain::createWebBrowser() {}
void TFormMain::displaySiteList() {}
