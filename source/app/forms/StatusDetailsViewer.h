#pragma once
// Shows the full report behind an alert's "Click to read details" (the e-mail transcript, the
// save-to-disk report) in a text window over `parent`: the main window, or the modal dialog that
// runs (a window of the main window's would be blocked behind it). The memo window of the dialogs
// implements it in the program; tests record what they are handed.

#include <QString>

class QWidget;

class StatusDetailsViewer {
public:
    virtual ~StatusDetailsViewer() = default;
    // Shows `text` under `caption` ("Email status", "Save-to-disk status") without blocking:
    // the window stays up until the user closes it. GUI thread.
    virtual void showDetails(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// A plain read-only text window, until the memo window of the dialogs takes its place.
class PlainDetailsViewer : public StatusDetailsViewer {
public:
    void showDetails(QWidget* parent, const QString& caption, const QString& text) override;
};
