#pragma once
// The about box: product, version, build date, the maker's links (build settings; a link with
// nothing to open is hidden) and scrolling credits. Three hidden key sequences (HiddenKeySequences:
// "LOG", "CRASH", "DUMP") open the debug options, raise the test crash (SIGFPE, which the crash
// hooks report at the next start) or show the diagnostics. User-interface thread only.

#include <functional>
#include <string>

#include <QDialog>

#include "app/control/Diagnostics.h"
#include "app/control/HiddenKeySequences.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TFormDebugOptions;
class TFormMemo;

// What the about box needs of the rest of the program; the main window fills it. Empty functions
// do nothing or give empty texts.
struct AboutHooks {
    std::function<void()> savePreferences;        // after the debug options: the preferences save
    std::function<void(bool)> showDumpButton;     // the main window's "Dump to disk" button
    std::function<bool()> logToMemory;            // the preference log_to_memory
    std::function<std::string()> lockOwners;      // TFormMain::dumpLockOwners
    std::function<std::string()> emailStatusDetails;
    std::function<DiagnosticsInput::Window()> dropWindow;
    std::function<std::string()> homeLinkFile;    // path of "hrwick-home.url"
    std::function<void(const std::string&)> openURL; // the URL opener (http, https, mailto)
    std::function<void()> testCrash;              // default: raise SIGFPE
};

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    // The debug-options and information windows are the program's global instances; they must
    // outlive the box.
    TFormAbout(TFormDebugOptions& debugOptions, TFormMemo& memo, AboutHooks hooks, QWidget* parent = nullptr);

    void FormShow();
    void FormClose();
    // One key-down of the box or its button; never consumes the key.
    void FormKeyDown(int key);
    void URLHomePageClick();
    void URLSupportClick();
    void ButtonOKClick();
    void showDiagnostics();

    // The address that the home-page link opens: the http(s) URL of the home link file when it
    // gives one, else the maker's web site; empty: nothing to open.
    std::string homePageTarget() const;

    HiddenKeySequences sequences;

    QLabel* Image1;
    QLabel* Label_About1;
    QLabel* Label_About2;
    QLabel* Label_About5a;
    QLabel* URLHomePage;
    QLabel* Label_About5b;
    QLabel* URLSupport;
    QPlainTextEdit* ScrollingCredits1;
    QPushButton* ButtonOK;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void creditsStep();

    TFormDebugOptions& m_debugOptions;
    TFormMemo& m_memo;
    AboutHooks m_hooks;
    QTimer* m_creditsTimer;
};
