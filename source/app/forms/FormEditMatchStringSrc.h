#pragma once
// The match-string editor: one entry of a site's "Ignore changes" or "Match strings" list (a
// regular expression and a short description), with a Test button that runs the expression on a
// sample text exactly as a check would. One instance is reused for every entry; the sample text
// stays from one use to the next. User-interface thread.

#include <string>

#include <QDialog>

class DialogKeyFilter;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFormEditMatchString : public QDialog {
    Q_OBJECT
public:
    explicit TFormEditMatchString(QWidget* parent = nullptr);

    // Empties both edits, runs the dialog modally and writes the edits into the arguments whatever
    // the outcome. True unless the dialog was cancelled (Cancel, Escape, close box).
    bool addMatchString(std::string& matchString, std::string& description);
    // As addMatchString, starting from the arguments' texts.
    bool editMatchString(std::string& matchString, std::string& description);

    bool cancelled = false;
    bool keyHandled = false;

signals:
    void helpRequested(int context);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool run(std::string& matchString, std::string& description);
    void ButtonOKClick();
    void ButtonCancelClick();
    void ButtonTestClick();

    QLineEdit* EditMatchString;
    QLineEdit* EditDescription;
    QPlainTextEdit* MemoTestText;
    QPushButton* ButtonTest;
    QPushButton* ButtonHelp;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    DialogKeyFilter* m_keys;
    bool m_closing = false; // OK or Cancel decided the end; the close that follows is ours
};
