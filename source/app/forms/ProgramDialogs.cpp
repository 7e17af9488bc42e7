/*
 * Ties the application's exception catch to the dialog that reports it. installCrashReporting()
 * sets the crash file without a callback, startupEnded() sets it again with one that opens the
 * report, and the destructor takes that callback away. The about box is handed two of the other
 * dialogs, so they are built before it and, by the order of the members, destroyed after it.
 */
#include "app/forms/ProgramDialogs.h"

#include "app/HarrowickApplication.h"
#include "app/control/CrashReport.h"
#include "app/forms/FormAboutSrc.h"
#include "app/forms/FormDebugOptionsSrc.h"
#include "app/forms/FormDropTargetSrc.h"
#include "app/forms/FormErrorReportSrc.h"
#include "app/forms/FormMemoSrc.h"
#include "app/forms/FormSplashSrc.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "platform/CrashHooks.h"

bool installCrashReporting(HarrowickApplication& app, const std::string& crashFile)
{
    // Set whatever becomes of the signal hooks below, so that exceptions are still caught when
    // those cannot be installed.
    app.setExceptionReport(crashFile, nullptr);
    const bool hooked = platform::installCrashHooks(crashFile, REPORT_PRODUCT_VERSION);
    if (!hooked)
        debugLog(DBG_BASIC, "installCrashReporting: cannot install the crash hooks for [%s]", crashFile.c_str());
    return hooked;
}

std::unique_ptr<TFormSplash> showSplashIfWanted(const Configuration& config)
{
    if (!config.Pref.show_splash_screen)
        return nullptr;
    auto splash = std::make_unique<TFormSplash>();
    splash->show();
    return splash;
}

std::string lastPageFile(const Configuration& config)
{
    const std::string folder = personalDataFolder(config.folders());
    // An unknown folder gives an empty path, not a file name at the root of the file system.
    return folder.empty() ? std::string() : folder + "/hrwick.html";
}

ProgramDialogs::ProgramDialogs(Configuration& config, DroppedLinkList& links, platform::MessageTarget& mainWindow)
    : m_config(config)
    , m_memo(std::make_unique<TFormMemo>())
    , m_debugOptions(std::make_unique<TFormDebugOptions>(config.Pref))
    , m_errorReport(std::make_unique<TFormErrorReport>())
    , m_dropTarget(std::make_unique<TFormDropTarget>(links, mainWindow))
{
}

ProgramDialogs::~ProgramDialogs()
{
    // The callback holds a pointer to this object and must not outlive it. The file name is passed
    // back unchanged, so later exceptions still have their file. The application must still exist
    // here if startupEnded() ran.
    if (m_app)
        m_app->setExceptionReport(m_app->exceptionReportFile(), nullptr);
}

TFormAbout& ProgramDialogs::about(const AboutHooks& hooks)
{
    // Only the hooks of the first call are used; later calls return the same box.
    if (!m_about)
        m_about = std::make_unique<TFormAbout>(*m_debugOptions, *m_memo, hooks);
    return *m_about;
}

void ProgramDialogs::startupEnded(HarrowickApplication& app, const std::string& crashFile, int siteCount)
{
    m_app = &app;
    // The callback keeps its own copies of the file name and count, as it runs after this call has
    // returned. It is set before the report is shown, and m_reportOpen turns it away while that
    // dialog is open.
    app.setExceptionReport(crashFile, [this, crashFile, siteCount] { showPendingReport(crashFile, siteCount); });
    showPendingReport(crashFile, siteCount);
}

bool ProgramDialogs::showPendingReport(const std::string& crashFile, int siteCount, const std::string& caFile)
{
    // A second exception while the dialog is open is in the same file; it is shown once.
    if (m_reportOpen)
        return false;
    m_reportOpen = true;
    const std::string address =
        crashReportAddress(crashReportHost(), m_config.Pref.extra3, siteCount, m_config.affiliateID);
    const bool shown = showErrorReport(*m_errorReport, crashFile, address, lastPageFile(m_config),
                                       systemUserInfo(m_config.osVersionText), caFile);
    m_reportOpen = false;
    return shown;
}
