#pragma once
// The information window: a large text, OK and Encode. One instance serves the about box's
// diagnostics (Encode shown); the main window and the site editor show their own instance per use
// through showText, with their caption and without Encode, and read the text back afterwards.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TFormMemo : public QDialog {
    Q_OBJECT
public:
    explicit TFormMemo(QWidget* parent = nullptr);

    // Shows `text` modally in a window of its own under `caption` (Encode hidden) and returns the
    // text as the user left it.
    static QString showText(QWidget* parent, const QString& caption, const QString& text);

    void ButtonOKClick();
    // The whole text percent-encoded, line breaks as CR LF ("%0D%0A").
    void ButtonEncodeClick();

    QPlainTextEdit* Memo;
    QPushButton* ButtonOK;
    QPushButton* ButtonEncode;
};
