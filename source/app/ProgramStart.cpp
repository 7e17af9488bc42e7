#include "app/ProgramStart.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include "app/FormDatabaseUpgradeSrc.h"
#include "app/check/SiteCheck.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "app/forms/FormEditSiteSrc.h"
#include "app/forms/FormImportSrc.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/FormSchedulesSrc.h"
#include "app/import/ImportInterfaces.h"
#include "app/import/MainWindowImportLocks.h"
#include "app/mail/MailQueue.h"
#include "app/HarrowickApplication.h"
#include "app/control/BrowserSandbox.h"
#include "app/control/HelpTopics.h"
#include "app/control/LinkDrop.h"
#include "app/control/SmallWindows.h"
#include "app/forms/DialogHelp.h"
#include "app/forms/FormAboutSrc.h"
#include "app/forms/FormSplashSrc.h"
#include "app/forms/MemoTextEditor.h"
#include "app/forms/MemoDetailsViewer.h"
#include "app/forms/ProgramDialogs.h"
#include "app/messages/MainMessages.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "platform/qt/QtMessageSink.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TerminationSignals.h"

#include <QAction>

namespace {

// An import rebuilds the window's group tree and lists the sites again once its batch ended.
class WindowGroupTree : public GroupTreeSink {
public:
    explicit WindowGroupTree(TFormMain& window) : m_window(window) {}
    void displayGroupTree(bool keepSelection) override
    {
        if (SiteListPanel* list = m_window.siteList()) {
            list->displayGroupTree(keepSelection);
            list->refreshSiteList();
        }
        // The sites the import brought unread count at once, while the wizard still shows its end.
        m_window.showUnreadCount();
    }

private:
    TFormMain& m_window;
};

} // namespace

ProgramStart::ProgramStart() = default;

ProgramStart::~ProgramStart()
{
    m_dialogs.reset();
    m_window.reset(); // joins the check workers before the check they run goes
    m_siteCheck.reset();
    m_config.reset();
}

std::optional<int> ProgramStart::start(const StartOptions& options)
{
    m_unattendedEndLimit = options.unattendedEndLimit;
    // Installed first, so that a signal that comes during the start is kept in the pipe and
    // handled by the event loop, never by the default action. A box or notice of the start runs
    // the event loop too, which reads the signal then: it is kept for the end of the start, and
    // the box is closed, since nobody may be there to close it.
    if (options.catchSignals) {
        m_signals = std::make_unique<platform::TerminationSignals>();
        connect(m_signals.get(), &platform::TerminationSignals::terminationRequested, this, &ProgramStart::takeSignal);
    }
    // One that came before (main takes the signals first thing): nothing is open yet.
    if (signalledDuringStart()) {
        debugLog(DBG_BASIC, "ProgramStart: signal %d before the start, ending", m_startSignal);
        return 0;
    }
    if (!options.instanceName.isEmpty()) {
        m_instance = std::make_unique<platform::SingleInstance>(options.instanceName);
        m_instance->setWaitLimits(options.instanceStartingWait, options.instanceRunningWait);
        // SIGTERM, SIGINT and SIGHUP end the wait for the running instance's answer, as they end
        // the program.
        const auto signalled = [this] { return m_signals && m_signals->takePending() != 0; };
        if (!m_instance->claim(signalled)) {
            // The running instance has been asked to come forward. When it did not answer, its
            // window probably did not come: say so rather than end without a word.
            if (m_instance->otherInstanceSilent()) {
                // Nobody may be there to close the box: the signals close it.
                showWarning("%s", "Harrowick is already running, but it did not answer the request to show its "
                                  "window.\n\nIf it has stopped responding, end it and start Harrowick again.");
                return 1;
            }
            return 0;
        }
    }

    // The page view's engine would end the process when the window makes it: say why first. A
    // later start hands over to a running instance above whatever its user.
    std::vector<std::string> arguments;
    for (const QString& argument : options.arguments)
        arguments.push_back(argument.toStdString());
    if (browserSandboxStartHere(arguments) == BrowserSandboxStart::RefusedAsRoot) {
        std::fprintf(stderr, "%s\n", ROOT_WITHOUT_SANDBOX_TEXT);
        std::fflush(stderr);
        if (!signalledDuringStart())
            showError("%s", ROOT_WITHOUT_SANDBOX_TEXT);
        return 1;
    }

    int status = 0;
    m_config = startConfiguration(&status);
    if (!m_config)
        return status != 0 ? status : 1;
    {
        TFormDatabaseUpgrade notice;
        m_config->setUpgradeNotice(&notice);
        bool loaded = m_config->loadPreferences();
        m_config->setUpgradeNotice(nullptr);
        if (!loaded)
            return 1;
    }
    if (signalledDuringStart()) {
        // It came while the upgrade notice or a box was up, or while nothing read it: nothing
        // has been opened yet that the end would save.
        debugLog(DBG_BASIC, "ProgramStart: signal %d during the start, ending", m_startSignal);
        return 0;
    }
    // Crash reports from here on; until the window has started a report is only written down.
    m_crashFile = m_config->GetCrashFilename();
    if (auto* app = qobject_cast<HarrowickApplication*>(QCoreApplication::instance()))
        installCrashReporting(*app, m_crashFile);
    m_splash = showSplashIfWanted(*m_config);

    MainWindowServices services;
    services.tray = options.tray;
    services.online = options.online;
    services.detailsViewer = options.detailsViewer;
    if (!services.detailsViewer) {
        m_memoViewer = std::make_unique<MemoDetailsViewer>();
        services.detailsViewer = m_memoViewer.get();
    }
    services.arguments = options.arguments;
    services.checkBody = options.checkBody;
    if (!services.checkBody) {
        // The workers start only in INIT_APPLICATION, after m_siteCheck exists.
        services.checkBody = [this](TCheckThread& thread, ThreadInfo& info) { m_siteCheck->run(thread, info); };
    }
    m_window = std::make_unique<TFormMain>(*m_config, services);
    if (!options.checkBody) {
        SiteCheck::Environment environment{
            .config = *m_config,
            .mailQueue = [this]() -> MailQueue* { return m_window ? m_window->mailQueue.get() : nullptr; },
            .online = m_window->onlineState(),
            .siteCount = [this] { return m_window ? m_window->getSiteCount() : 0; },
        };
        m_siteCheck = std::make_unique<SiteCheck>(std::move(environment));
    }
    connect(m_window.get(), &TFormMain::terminated, this, &ProgramStart::finished);
    if (!m_window->init())
        return 1;
    createCommandDialogs(options.importFilePicker);

    if (m_instance) {
        // A later start does what a click on the tray icon does: the program comes forward, and an
        // open dialog (with whatever it holds) comes back with it, in front, rather than being
        // closed under the user. The later start has had its answer by now.
        connect(m_instance.get(), &platform::SingleInstance::activationRequested, m_window.get(),
                [this]() { m_window->tray_iconDblClick(); });
    }
    // From here on a signal ends the window in order (takeSignal).
    m_windowEnds = true;
    // Ends from outside the window take the same orderly end as Exit and the signals: the
    // application object told to quit (the desktop session's end arrives that way) and the
    // session manager's request to save before the user logs out, which may come while the
    // window is hidden in the tray. The quit is taken before Qt asks the windows to close: the
    // window's close would otherwise take it for the close box (an end with boxes) or, with
    // "minimise on close", refuse it. The loop's end that follows the window's own end is left
    // alone.
    QCoreApplication::instance()->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_window.get(), [this]() {
        if (!m_window->isShuttingDown())
            endUnattended("the application quits");
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, m_window.get(),
                [this]() { endUnattended("the session ends"); });
    }
    m_window->application_starting = true;
    m_window->messageTarget().post(INIT_APPLICATION);
    // Runs after the posted INIT_APPLICATION has been handled.
    QTimer::singleShot(0, this, &ProgramStart::dialogsStartupEnded);
    // From then on the event loop answers a later start at once: it need no longer wait for
    // the start to end.
    if (m_instance)
        QTimer::singleShot(0, m_instance.get(), &platform::SingleInstance::markStarted);
    if (signalledDuringStart()) {
        // A signal read by a box of the window's start, or one that came while nothing read it:
        // the window, up now, ends in order at the first turn of the event loop (after
        // INIT_APPLICATION), as for a signal that came just before it.
        const std::string reason = "signal " + std::to_string(m_startSignal);
        QTimer::singleShot(0, this, [this, reason] { endUnattended(reason); });
    }
    return std::nullopt;
}

bool ProgramStart::signalledDuringStart()
{
    if (m_signals) {
        if (const int pending = m_signals->takePending(); pending != 0)
            m_startSignal = pending;
    }
    return m_startSignal != 0;
}

void ProgramStart::takeSignal(int signalNumber)
{
    if (m_windowEnds && m_window) {
        endUnattended("signal " + std::to_string(signalNumber));
        return;
    }
    m_startSignal = signalNumber;
    platform::closeOpenMessageBoxes();
}

bool ProgramStart::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && m_window &&
        !m_window->isShuttingDown())
        endUnattended("the application quits");
    return QObject::eventFilter(watched, event);
}

void ProgramStart::endUnattended(const std::string& reason)
{
    if (!m_boxesToLog) {
        // Nobody is there to answer a box: until the process ends, the failures of this end
        // (a save on a full disk, say) are written to the debug log and standard error instead,
        // and a question is answered "No".
        m_boxesToLog = std::make_unique<MessageBoxesToLog>();
        if (m_unattendedEndLimit.count() > 0) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_unattendedEndLimit).count();
            const std::string message =
                "Harrowick: the end did not finish within " + std::to_string(seconds) + " s; ending without it.\n";
            m_endDeadline = std::make_unique<EndDeadline>(m_unattendedEndLimit, [message] {
                // Nothing here may wait for what holds the end up (a file system that does not
                // answer, say): neither the debug log's lock nor a stdio lock, only one write.
                [[maybe_unused]] ssize_t written = write(STDERR_FILENO, message.data(), message.size());
                std::_Exit(1);
            });
        }
    }
    // A box already open (an Exit waiting for the answer to its failed save, say) is closed, so
    // that the end under way goes on.
    platform::closeOpenMessageBoxes();
    if (m_window->isShuttingDown())
        return;
    debugLog(DBG_BASIC, "ProgramStart: %s, shutting down", reason.c_str());
    m_window->shutDown(false);
}

void ProgramStart::dialogsStartupEnded()
{
    if (!m_window || m_window->isShuttingDown())
        return;
    if (m_splash) {
        // At least 3 s on screen, by a timer: the event loop keeps running meanwhile.
        const int64_t wait = splashRemainingMilliseconds(m_splash->shownTime, static_cast<int64_t>(std::time(nullptr)));
        QTimer::singleShot(static_cast<int>(wait), this, [this] { m_splash.reset(); });
    }
    // The drop window fills the same list that the grid's drops fill and URL_DROP drains.
    m_droppedLinks = std::make_unique<DroppedLinkList>();
    DroppedLinkList& links = m_window->siteList() ? m_window->siteList()->droppedURLs : *m_droppedLinks;
    m_dialogs = std::make_unique<ProgramDialogs>(*m_config, links, m_window->messageTarget());
    // The drop window is placed now and shown when the preferences ask for it; the about box is
    // made when the window first opens it.
    m_window->setDropTarget(&m_dialogs->dropTarget());
    m_window->setAboutBox([this]() -> QDialog* {
        return m_dialogs && m_window ? &m_dialogs->about(m_window->aboutHooks()) : nullptr;
    });
    if (auto* app = qobject_cast<HarrowickApplication*>(QCoreApplication::instance()))
        m_dialogs->startupEnded(*app, m_crashFile, m_window->getSiteCount());
    // The mail queue exists once INIT_APPLICATION has run: the test mail goes through it.
    if (m_preferences)
        m_preferences->setMailQueue(m_window->mailQueue.get(), &m_window->messageTarget());
}

void ProgramStart::createCommandDialogs(FilePicker* importFilePicker)
{
    TFormMain* window = m_window.get();
    auto* matchEditor = new TFormEditMatchString(window);
    m_siteEditor = new TFormEditSite(*m_config, *matchEditor, window);
    m_siteEditor->setLocks(&window->listLocks());
    m_memoEditor = std::make_unique<MemoTextEditor>();
    m_siteEditor->setMemoEditor(m_memoEditor.get());
    window->setSiteEditor(m_siteEditor);

    auto* schedules = new TFormSchedules(window);
    m_preferences = new TFormPreferences(*schedules, window->listLocks(), window);
    window->setPreferencesDialog(m_preferences);

    // Help buttons and F1 open the dialog's page through the window.
    connect(m_siteEditor, &TFormEditSite::helpRequested, window, &TFormMain::showHelpContext);
    connect(matchEditor, &TFormEditMatchString::helpRequested, window, &TFormMain::showHelpContext);
    connect(schedules, &TFormSchedules::helpRequested, window, &TFormMain::showHelpContext);
    connect(m_preferences, &TFormPreferences::helpRequested, window, &TFormMain::showHelpContext);
    installHelpKey(m_siteEditor, HELP_SITE_EDITOR);
    installHelpKey(matchEditor, HELP_MATCH_STRINGS);
    installHelpKey(schedules, HELP_SCHEDULES);
    installHelpKey(m_preferences, HELP_PREFERENCES);

    m_importLocks = std::make_unique<MainWindowImportLocks>(window->listLocks());
    m_importGroupTree = std::make_unique<WindowGroupTree>(*window);
    FilePicker& picker = importFilePicker ? *importFilePicker : qtFilePicker();
    m_import = new TFormImport(*m_config, picker, *m_importLocks, *m_importGroupTree, window);
    m_import->setProgramEnding([window] { return window->isShuttingDown(); });
    if (QAction* item = window->findChild<QAction*>("MenuFileImport")) {
        item->setEnabled(true);
        connect(item, &QAction::triggered, m_import, [this, window] {
            m_import->runModal();
            // An import may bring schedules and unread sites.
            window->fillScheduleMenus();
            window->showUnreadCount();
        });
    }
}
