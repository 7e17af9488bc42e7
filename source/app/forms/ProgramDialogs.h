#pragma once
// The dialogs' side of the program's start-up: the crash reporting from the first moment, the
// splash, the program-wide instances of the small windows, and the error report once the main
// window has started. The main window's start-up calls these at its steps; everything runs on the
// user-interface thread.

#include <memory>
#include <string>

class Configuration;
class DroppedLinkList;
class HarrowickApplication;
class QWidget;
class TFormAbout;
class TFormDebugOptions;
class TFormDropTarget;
class TFormErrorReport;
class TFormMemo;
class TFormSplash;
struct AboutHooks;

namespace platform {
class MessageTarget;
}

// Installs the fatal-signal hooks and the event loop's exception catch for `crashFile`. Until
// startupEnded() a caught exception is only written down; the next start shows it. False when the
// signal hooks could not be installed (logged; the program goes on).
bool installCrashReporting(HarrowickApplication& app, const std::string& crashFile);

// The splash when the preferences ask for it (show_splash_screen), shown; null otherwise.
std::unique_ptr<TFormSplash> showSplashIfWanted(const Configuration& config);

// The temporary page file last shown in the page view ("hrwick.html" in the per-user folder).
std::string lastPageFile(const Configuration& config);

class ProgramDialogs {
public:
    // `config`, `links` and `mainWindow` must outlive the object.
    ProgramDialogs(Configuration& config, DroppedLinkList& links, platform::MessageTarget& mainWindow);
    ~ProgramDialogs();
    ProgramDialogs(const ProgramDialogs&) = delete;
    ProgramDialogs& operator=(const ProgramDialogs&) = delete;

    // The about box, built on first use with the main window's hooks.
    TFormAbout& about(const AboutHooks& hooks);
    TFormMemo& memo() { return *m_memo; }
    TFormDebugOptions& debugOptions() { return *m_debugOptions; }
    TFormErrorReport& errorReport() { return *m_errorReport; }
    TFormDropTarget& dropTarget() { return *m_dropTarget; }

    // The main window has started: from now on a caught exception queues the report at once;
    // a report left by an earlier run (or by this start-up) is shown now. `siteCount` goes into
    // the report address.
    void startupEnded(HarrowickApplication& app, const std::string& crashFile, int siteCount);

    // Shows the report of `crashFile` when it exists (the error-report dialog, then send, keep or
    // delete). `caFile`: extra trusted certificates, for tests.
    bool showPendingReport(const std::string& crashFile, int siteCount, const std::string& caFile = "");

private:
    Configuration& m_config;
    std::unique_ptr<TFormMemo> m_memo;
    std::unique_ptr<TFormDebugOptions> m_debugOptions;
    std::unique_ptr<TFormErrorReport> m_errorReport;
    std::unique_ptr<TFormDropTarget> m_dropTarget;
    std::unique_ptr<TFormAbout> m_about;
    HarrowickApplication* m_app = nullptr; // set by startupEnded; its report call is removed with us
    bool m_reportOpen = false;
};
