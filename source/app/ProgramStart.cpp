#include "app/ProgramStart.h"

#include "app/FormDatabaseUpgradeSrc.h"
#include "app/control/MainMessages.h"
#include "app/forms/FormMainSrc.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TerminationSignals.h"

ProgramStart::ProgramStart() = default;

ProgramStart::~ProgramStart()
{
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

    MainWindowServices services;
    services.tray = options.tray;
    services.online = options.online;
    services.detailsViewer = options.detailsViewer;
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
    return std::nullopt;
}
