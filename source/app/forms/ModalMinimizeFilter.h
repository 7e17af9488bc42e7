#pragma once
// Minimising a modal dialog minimises the whole program. A window manager minimises the dialog
// alone and leaves the main window it blocks on screen, where it can do nothing; with this filter
// the main window goes down with it (by its own minimise rules, which `minimizeProgram` applies:
// to the tray or to the task bar), and when the main window comes back every minimised dialog
// comes back with it, stacked as it was. A dialog closed while minimised opens in view the next time. Installed on the
// application by the main window. User-interface thread only.

#include <functional>

#include <QObject>

class OpenDialogs;
class QWidget;

class ModalMinimizeFilter : public QObject {
    Q_OBJECT
public:
    // `mainWindow` and `dialogs` must outlive the filter (the filter is normally the window's
    // child). `minimizeProgram` takes the main window out of sight when a modal dialog was
    // minimised while it was shown.
    ModalMinimizeFilter(QWidget* mainWindow, const OpenDialogs& dialogs, std::function<void()> minimizeProgram);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_main;
    const OpenDialogs& m_dialogs;
    std::function<void()> m_minimizeProgram;
};
