#pragma once
// The problem-report dialog, shown after start-up when the crash hooks left a report file. The
// user reads the report, may add a mail address and a description, and decides: nothing is sent
// unless `CheckSubmit` is ticked in this very showing (it starts unticked), and the last page
// shown goes along only with its own box `CheckAttachPage`. Without a report host (a build
// setting, empty by default) nothing can be sent: the dialog shows the report, read-only, and the
// file that keeps it (`Label_ReportFile`), and hides what only a sent report would carry (the
// invitation to send, the mail address, the description and both boxes). The dialog itself
// sends nothing: showErrorReport() reads the choice afterwards and ends the report.
// User-interface thread only.

#include <string>

#include <QDialog>

#include "app/control/CrashReport.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

class TFormErrorReport : public QDialog {
    Q_OBJECT
public:
    explicit TFormErrorReport(QWidget* parent = nullptr);

    // The report file that the next showing loads, and whether a report can be sent at all.
    void setCrashFile(const std::string& path) { m_crashFile = path; }
    // Also sets the header's last line to say what OK will do, and shows the fields of a report
    // that can be sent, or the file that keeps one that cannot.
    void setSubmitPossible(bool possible);

    void FormShow();
    void MemoFeedbackChange();
    void ButtonOKClick();

    // The user's decision, with the mail address and description filled into `base`.
    CrashReportChoice choice(UserInfo base) const;

    int initialClientWidth = 0;

    QFrame* PanelCaption;
    QLabel* ImageCaption;
    QLabel* Label_Caption1;
    QLabel* Label_Caption2;
    QLabel* Label_Caption3;
    QFrame* BevelCaption;
    QLabel* Label_ReportFile;
    QPlainTextEdit* MemoIntro;
    QLabel* Label_Email;
    QLineEdit* EditEmail;
    QLabel* Label_Feedback;
    QPlainTextEdit* MemoFeedback;
    QPlainTextEdit* Label_UserInfo;
    QPlainTextEdit* MemoUserInfo;
    QCheckBox* CheckSubmit;
    QCheckBox* CheckAttachPage;
    QPushButton* ButtonOK;
    QStatusBar* StatusBar;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Escape: like OK, the only way out

private:
    std::string m_crashFile;
    bool m_submitPossible = false;
};

// The system values of "userinfo.txt" (screens, locale formats) with `osVersion`.
UserInfo systemUserInfo(const std::string& osVersion);

// When `crashFile` is a regular file (a link or anything else in its place is no report):
// shows the dialog modally, then ends the report (finishCrashReport:
// sent, kept for the next start, or deleted). Without an address nothing can be sent: the report
// is first moved to a file of its own (keepCrashReport), which the dialog names. Returns whether
// a report was shown.
bool showErrorReport(TFormErrorReport& form, const std::string& crashFile, const std::string& address,
                     const std::string& pageFile, const UserInfo& system, const std::string& caFile = "");
