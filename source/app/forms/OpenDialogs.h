#pragma once
// The program's dialogs as they stand open, and a dialog's opening told from its coming back.
//
// Qt sends a window a show event when it opens and again, a spontaneous one, each time it comes
// back from minimised (the window manager's restore, the tray's click, the drop window's double
// click, a second start). A dialog's opening work (its first page, its "changed" mark, its place,
// what it reads from the settings) runs when `opensAnew` says so, and so once per opening: a
// dialog that comes back is as it was left.
//
// An application-wide event filter keeps the dialogs open now (message boxes included) in the
// order they opened, so that they come back stacked as they were, the innermost in front, and
// close innermost first. A dialog opened over another is made transient for that one, not for the
// window its owner happens to be.
//
// The program takes its dialogs out of sight and brings them back itself: a window manager forgets
// which windows are transient for a window that it let go (the main window hidden in the tray), so
// it cannot be left to take them along. When the program goes out of sight every open dialog is
// minimised with it, and in the tray it also leaves the task bar and the pager (on an X server;
// elsewhere nothing is sent); on the way back each is restored and listed again. A window manager
// may drop a request now and then: until every dialog is on screen again, the program looks again
// and asks once more. User-interface thread only.

#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

class QDialog;
class QShowEvent;

class OpenDialogs : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application, for its own life.
    explicit OpenDialogs(QObject* parent = nullptr);
    ~OpenDialogs() override;
    OpenDialogs(const OpenDialogs&) = delete;
    OpenDialogs& operator=(const OpenDialogs&) = delete;

    // Whether `event` opens the window anew, rather than bringing it back from minimised.
    static bool opensAnew(const QShowEvent* event);

    // The dialogs open now, minimised ones too, in the order they opened; the dialog that holds the
    // program (the active modal one) comes last, as it stands in front of the others.
    std::vector<QDialog*> inOrder() const;

    // Every dialog on screen and raised in the order it opened: the innermost in front, active;
    // each on the task bar again. False when no dialog is open. What is selected in a dialog stays
    // as it is: no dialog is shown anew.
    bool bringForward();
    // The program went out of sight: every open dialog is minimised with it, and with `toTray`
    // also left out of task bars and pagers, so that it comes back only with the program.
    void goAway(bool toTray);
    // Whether `dialog` is on its way back and not yet on screen. The window system may still tell
    // of the minimise it is coming back from (Qt reads the window manager's state when it takes
    // the news in): such a minimise is no user's, and the dialog is asked back again.
    bool onItsWayBack(const QWidget* dialog) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void backOnTaskBar();
    // Looks until every dialog of the way back is on screen, asking again for those that are not.
    void settleSoon();
    void settle();

    std::vector<QPointer<QDialog>> m_open;       // oldest opening first
    std::vector<QPointer<QDialog>> m_offTaskBar; // dialogs that went to the tray
    std::vector<QPointer<QDialog>> m_comingBack; // dialogs of the way back not yet on screen
    bool m_goingAway = false;                    // goAway runs: the dialogs' minimising calls it again
    QTimer m_settle;
    int m_settleLooks = 0;
    bool m_askedAgain = false; // a dialog was asked for again on this way back
};
