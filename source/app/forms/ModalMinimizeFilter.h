#pragma once
// Minimising a modal dialog minimises the whole program. A window manager minimises the dialog
// alone and leaves the main window it blocks on screen, where it can do nothing; with this filter
// the main window goes down with it (by its own minimise rules, which `Program::minimize`
// applies: to the tray or to the task bar), and when the main window comes back every minimised
// dialog comes back with it, stacked as it was. A dialog that the window manager brings back
// while the program is out of sight (its task bar entry, a pager) brings the program back with
// it, as the tray's click does. A dialog closed while minimised opens in view the next time.
// A dialog that Qt keeps off the screen (see OpenDialogs) never comes into this: it is never
// mapped, so the window manager keeps no state of it, and the program never minimises it.
//
// When a dialog (or a question asked over one) closes while the program is active, the window
// beneath it is activated: the dialog that still holds the program, else the one it was opened on,
// else the main window. Left to the window manager, the activation went now and then to another
// window of the program (the drop window), which then took the keyboard.
//
// Installed on the application by the main window. User-interface thread only.

#include <functional>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QtGui/qwindowdefs.h>

#include "app/forms/WindowManagerRequests.h"

class OpenDialogs;
class QWidget;

class ModalMinimizeFilter : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // What the filter asks of the program.
    struct Program {
        // Takes the main window out of sight, or sends the dialog after it to the tray: a modal
        // dialog was minimised while the window was on screen or hidden in the tray.
        std::function<void()> minimize;
        // Brings the main window back with every open dialog, as the tray's click does.
        std::function<void()> restore;
        // Whether the program is ending: no window is activated or brought back then.
        std::function<bool()> ending;
        // Whether the main window is out of sight without a minimise (another workspace shown, or
        // rolled up): its dialogs stay as they are and come back with it by the window manager.
        std::function<bool()> outOfSight;
    };

    // `mainWindow` and `dialogs` must outlive the filter (the filter is normally the window's
    // child).
    ModalMinimizeFilter(QWidget* mainWindow, OpenDialogs& dialogs, Program program);
    ~ModalMinimizeFilter() override;

    // The window manager's news of a window's state: see noticeMissedMinimize. The news that a
    // window blocked by a minimised modal dialog got or lost the focus is not passed on: see
    // focusForMinimisedModal.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mainInSight() const;
    // The main window out of sight without a minimise (see Program::outOfSight).
    bool mainOutOfSight() const;
    // Qt passes over the window manager's minimise of a window that it learns of before the news
    // of the window's way back, which the program brought about itself: the window is then out of
    // sight while Qt (and so the program) takes it for shown. Such a window is minimised in Qt
    // too, and goes its usual way (to the tray, or down with the program).
    void noticeMissedMinimize(QWidget* window);
    // The other way round: a minimised window that the window manager puts back on screen while Qt
    // still takes it for minimised (Qt read the news of its minimise once it was restored already)
    // is restored in Qt too, and brings the program back as the window manager's restore does.
    void noticeMissedRestore(QWidget* window, bool exposed);
    // Qt hands the focus that a window blocked by a modal dialog gets or loses on to the dialog: it
    // asks the window manager to activate it, whenever it still has it on screen. The window
    // manager that minimised the dialog, with the focus on the window beneath (given to it as it
    // came back, and not yet handed on by a busy program), tells of the focus before it tells
    // that the dialog is off the screen: handed on then, the request reaches the window manager
    // after its minimise, and brings the dialog back alone. Whether such news, of `window`,
    // comes while the modal dialog is minimised, or on its way down.
    bool focusForMinimisedModal(WId window) const;
    // Qt hands that news on whatever its age: read late on a busy program (the focus lost by the
    // window beneath as the dialog took it, the focus given to it and gone since), the activation
    // it asks lands after whatever the user did meanwhile, and a dialog the user has just minimised
    // comes back alone. Whether such news, of `window`, is of a window that the modal dialog
    // blocks and no longer holds: the focus lost, or given and gone since.
    bool oldFocusNewsBeneathModal(WId window, FocusNews kind) const;
    // The main window or the open dialog whose window is `window`; null for any other.
    QWidget* ownWindow(QObject* window) const;
    void restoreFor(QWidget* dialog);
    // A modal dialog out of sight without a minimise (m_outOfSight) that the window manager now
    // marks minimised: the user's minimise, taken as a minimise of a dialog on screen is.
    void noticeMinimiseOutOfSight(QWidget* dialog);
    // A modal dialog was minimised by the user: the program goes with it, by its minimise rules.
    void takeDialogsMinimise();
    void activateBeneath();

    QWidget* m_main;
    OpenDialogs& m_dialogs;
    Program m_program;
    QPointer<QWidget> m_beneath; // the window beneath the dialog that closed last
    bool m_activationDue = false;
    bool m_mainOnItsWayBack = false; // shown or restored, and not on screen since
    std::vector<QPointer<QWidget>> m_unmappedMinimized; // minimised, and since taken off the screen
    std::vector<QPointer<QWidget>> m_outOfSight; // modal dialogs Qt took for minimised out of sight
};
