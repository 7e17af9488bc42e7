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
// may drop a request now and then, or pass it on to another window: until the main window and every
// dialog are on screen again, the program looks again and asks once more. It looks only once it has
// taken in all the news the window system sent before the look (on an X server, a mark of its own
// goes through the stream of news first): a window that came back and that the user took away again
// meanwhile is not asked back.
//
// A minimise that the program asks for itself (a window of the program minimised with another) is
// carried out by the window manager some time later: until it is (the window manager has taken in
// every request sent before a turn the program asked of it since), a way back does not take the
// window for on screen, whatever the X server says, and its minimise is not the user's when it comes.
//
// A dialog that Qt keeps off the screen stands in for one that the desktop shows in its place (its
// own file dialog, drawn by another toolkit in the program's process, as GTK's is under Qt's GTK
// theme): it is never put on screen, minimised, listed, asked back or looked for, which would bring
// an empty window of Qt's on screen. The desktop's dialog goes and comes back in its place, asked
// for by its X window, and linked again to the window it stands on once the window manager holds
// that window anew; so does a question it asks over itself (a window of its own toolkit, transient
// for it), which comes back in front of it and takes the activation. The focus given to a window of
// the program that the dialog blocks goes on to the innermost of them, as Qt passes it on to a
// modal dialog of its own. User-interface thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtGui/qwindowdefs.h>

class QDialog;
class QShowEvent;

class OpenDialogs : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Installs itself on the application, for its own life. `window` is the program's main window
    // (the object's parent), which comes back with the dialogs.
    explicit OpenDialogs(QWidget* window);
    ~OpenDialogs() override;
    OpenDialogs(const OpenDialogs&) = delete;
    OpenDialogs& operator=(const OpenDialogs&) = delete;

    // Whether `event` opens the window anew, rather than bringing it back from minimised.
    static bool opensAnew(const QShowEvent* event);
    // Whether Qt keeps `window` off the screen (it stands in for a dialog of the desktop's).
    static bool keptOffScreen(const QWidget* window);

    // The dialogs open now, minimised ones too, in the order they opened; the dialog that holds the
    // program (the active modal one) comes last, as it stands in front of the others.
    std::vector<QDialog*> inOrder() const;

    // Every dialog on screen and raised in the order it opened: the innermost in front, active
    // (the main window when no dialog is open); each on the task bar again. False when no dialog
    // is open. What is selected in a dialog stays as it is: no dialog is shown anew. The main
    // window, which the caller shows, is looked after with the dialogs until it is on screen.
    bool bringForward();
    // A way back begins: called before the program asks for any of its windows, so that the news
    // of a window put on screen before now (by an earlier way back, or the window manager's own
    // restore), read only after it, is not taken for news of this way back.
    void markWayBack();
    // The program went out of sight: every open dialog is minimised with it, and with `toTray`
    // also left out of task bars and pagers, so that it comes back only with the program.
    void goAway(bool toTray);
    // Minimises `window` (the main window or a dialog) as the program's own minimise, however the
    // window stands: one that the window manager holds out of sight without a minimise (rolled up,
    // another workspace shown) is asked of the window manager as the user's minimise from a task
    // bar is (see askMinimisedOutOfSight), for a window manager ignores Qt's request to iconify a
    // window it holds iconic already; any other through Qt.
    void minimise(QWidget* window);
    // The program ends: each of the desktop's dialogs open in place of one kept off the screen, and
    // each question that such a dialog asks over itself, is asked to close, the innermost first, as
    // a window manager asks a window to close. The desktop's toolkit runs such a question in an
    // event loop of its own, beneath which the end runs and which it cannot leave until the
    // question is gone; the question ends unanswered, and its dialog as cancelled.
    void closeDesktopDialogs();
    // The order of that: `desktop` lists each window after the one it stands on (as
    // otherToolkitDialogs gives them), and `askToClose` is called for each, the innermost first:
    // a question closed after its dialog would leave the toolkit's loop running beneath it.
    static void closeInnermostFirst(const std::vector<WId>& desktop, const std::function<void(WId)>& askToClose);
    // Whether `window` (the main window or a dialog) is on its way back: the program asked for it
    // on screen, and the window manager has not yet put it there (the program has not yet had the
    // news of it on screen since it asked). The window system may still tell
    // of the minimise it is coming back from (Qt reads the window manager's state when it takes
    // the news in, and its own view of what is on screen may be as old): such a minimise is no
    // user's, and the window is asked back again.
    bool onItsWayBack(const QWidget* window) const;

signals:
    // The way back of `window` ended with Qt's word that it is on screen, read after Qt's word of
    // a minimise, while the window manager holds it iconic again: the window came back and was
    // minimised since (the user's minimise), and Qt passed that minimise on first, while the window
    // was still on its way back and so was taken for the minimise it came back from. Sent once the
    // news is taken in.
    void minimisedSinceBack(QWidget* window);

public:
    // The window system's news that a window of the way back is on screen, and the look's mark.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void backOnTaskBar();
    // The program asked the window manager to minimise `window`.
    void minimiseAsked(WId window);
    // Whether the window manager may still have to carry out such a minimise of `window`.
    bool minimising(WId window) const;
    bool minimising(const QWidget* window) const;
    // On screen now, and staying there as far as the program knows.
    bool staysOnScreen(QWidget* window) const;
    void turnAnswered();
    // A window that Qt holds minimised while the window manager has it on screen, with no minimise
    // of the program's own under way (one the window manager did not carry out, such as Qt's
    // iconify of a rolled-up window, kept by Qt after the roll-down): Qt is put back in step, so
    // that the window's close box and the page view go by what the user sees. The news of the
    // window's states (`window` is the main window or an open dialog) and each answered turn
    // bring this.
    void leaveNoMinimiseUnheld(QWidget* window);
    std::vector<QWidget*> ownWindows() const;
    // The focus given to another window of the program goes on to the desktop's dialog in front.
    void focusToDesktopDialog();
    // Activates the front window of the way back that has just come on screen.
    void activateOnceBack();
    // Has the window manager read again which window each of the desktop's dialogs stands on.
    void linkDesktopDialogsAgain();
    // Looks until every window of the way back is on screen, asking again for those that are not:
    // each look waits for the news sent before it, then `settle` looks.
    void settleSoon();
    void lookSoon();
    void settle();
    void stopLooking();
    void leaveTheWayBack(const QWidget* window);
    // Whether the window system's news of `window` mapped has been read since it was asked back.
    bool mappedAgain(const QWidget* window) const;
    // The open dialogs that Qt puts on screen, in order.
    std::vector<QDialog*> onScreenInOrder() const;
    // The desktop's own dialogs that stand where a dialog kept off the screen is open: its X
    // windows, transient for the main window or an open dialog, and those transient for them (the
    // question the desktop's dialog asks over itself), each after the window it stands on, so that
    // the innermost comes last; none when no such dialog is open.
    std::vector<WId> desktopDialogs() const;

    std::vector<QPointer<QDialog>> m_open;       // oldest opening first
    std::vector<QPointer<QDialog>> m_offTaskBar; // dialogs that went to the tray
    QWidget* m_window;                           // the main window
    std::vector<QPointer<QWidget>> m_wayBack;    // the windows the way back brings on screen
    std::vector<QPointer<QWidget>> m_comingBack; // windows of the way back not yet on screen
    std::vector<WId> m_mappedAgain;              // of those, the ones whose map news has been read
    std::optional<uint32_t> m_wayBackMark;       // the mark of the requests at the way back's start (an X server)
    std::vector<WId> m_desktopComingBack;        // the desktop's dialogs of the way back not yet on screen
    std::vector<WId> m_desktopOffTaskBar;        // the desktop's dialogs that went to the tray
    bool m_lookMarked = false;                   // a look waits for its mark to come through
    bool m_goingAway = false;                    // goAway runs: the dialogs' minimising calls it again
    QTimer m_settle;
    int m_settleLooks = 0;
    int m_settleTicks = 0;
    bool m_askedAgain = false;       // a window was asked for again on this way back
    QPointer<QWidget> m_activateWhenBack; // activated as Qt takes in the news of it on screen
    bool m_activateDesktopWhenBack = false; // the desktop's front dialog is activated once every window is back
    bool m_linkWhenBack = false;     // the desktop's dialogs are linked again once the main window is back
    struct Minimising {
        WId window;
        unsigned turn; // carried out once the window manager has answered this turn
    };
    std::vector<Minimising> m_minimising; // minimises asked of the window manager, maybe not yet carried out
    unsigned m_turnsAsked = 0;
    unsigned m_turnsAnswered = 0;
};
