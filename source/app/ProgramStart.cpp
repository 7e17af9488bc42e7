#include "app/ProgramStart.h"

#include <ctime>

#include <QCoreApplication>
#include <QTimer>

#include "app/FormDatabaseUpgradeSrc.h"
#include "app/HarrowickApplication.h"
#include "app/control/LinkDrop.h"
#include "app/control/SmallWindows.h"
#include "app/forms/FormSplashSrc.h"
#include "app/forms/MemoDetailsViewer.h"
#include "app/forms/ProgramDialogs.h"
#include "app/control/MainMessages.h"
#include "app/forms/FormMainSrc.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TerminationSignals.h"

ProgramStart::ProgramStart() = default;

ProgramStart::~ProgramStart()
{
    m_dialogs.reset();
    m_window.reset();
    m_config.reset();
}

std::optional<int> ProgramStart::start(const StartOptions& options)
{
    // Installed first, so that a signal that comes during the start is kept in the pipe and
    // handled by the event loop, never by the default action.
    if (options.catchSignals)
        m_signals = std::make_unique<platform::TerminationSignals>();
    if (!options.instanceName.isEmpty()) {
        m_instance = std::make_unique<platform::SingleInstance>(options.instanceName);
        if (!m_instance->claim())
            return 0; // the running instance has been asked to come forward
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
    m_window = std::make_unique<TFormMain>(*m_config, services);
    connect(m_window.get(), &TFormMain::terminated, this, &ProgramStart::finished);
    if (!m_window->init())
        return 1;

    if (m_instance) {
        connect(m_instance.get(), &platform::SingleInstance::activationRequested, m_window.get(), [this]() {
            m_window->alertClicked = true;
            m_window->closeDialogs();
            m_window->restoreWindow();
        });
    }
    if (m_signals) {
        connect(m_signals.get(), &platform::TerminationSignals::terminationRequested, m_window.get(),
                [this](int signalNumber) {
                    debugLog(DBG_BASIC, "ProgramStart: signal %d, shutting down", signalNumber);
                    m_window->shutDown(false);
                });
    }
    m_window->application_starting = true;
    m_window->messageTarget().post(INIT_APPLICATION);
    // Runs after the posted INIT_APPLICATION has been handled.
    QTimer::singleShot(0, this, &ProgramStart::dialogsStartupEnded);
    return std::nullopt;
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
    m_droppedLinks = std::make_unique<DroppedLinkList>();
    m_dialogs = std::make_unique<ProgramDialogs>(*m_config, *m_droppedLinks, m_window->messageTarget());
    if (auto* app = qobject_cast<HarrowickApplication*>(QCoreApplication::instance()))
        m_dialogs->startupEnded(*app, m_crashFile, m_window->getSiteCount());
}
