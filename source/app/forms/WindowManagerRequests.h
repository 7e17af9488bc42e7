#pragma once
// What the program asks of, and reads from, the window manager about its own windows beyond what Qt
// keeps: the task bar and pager listing, a window asked back on screen once more, and whether the
// window manager holds a window iconified. Sent and read over Qt's own X connection; on another
// platform (the tests' offscreen one) nothing is sent and nothing is iconified. User-interface
// thread only.

#include <cstdint>
#include <vector>

#include <QtGlobal>
#include <QtGui/qwindowdefs.h>

class QByteArray;
class QWidget;

// Asks the window manager to list `window` on task bars and pagers, or to leave it out of them.
void listOnTaskBar(QWidget* window, bool listed);

// Asks the window manager once more to put `window` on screen, as a client asks for an iconic
// window back (it maps the window; one still held iconic is also asked into the normal state): Qt
// takes the window for restored already and sends nothing.
void askBackOnScreen(QWidget* window);

// Takes the window manager's word that `window` is minimised (_NET_WM_STATE_HIDDEN) off a window
// the program has withdrawn (hidden), before it is shown again. The window manager wipes a window's
// states only as it takes the withdrawal in, and Qt, showing the window, writes the states it finds
// there back with its own: read by the window manager as it takes the window in again, the old word
// holds it minimised; written back after that, it marks a window on screen as hidden. The other
// states stay. Nothing for a window that is shown.
void forgetMinimisedState(QWidget* window);

// Whether the window manager holds `window` iconified (its WM_STATE).
bool iconifiedByWindowManager(QWidget* window);

// Whether the window manager holds `window` out of sight without minimising it: iconic (which Qt
// takes for minimised) while another workspace is shown than the one it is on, or while it is rolled
// up to its title bar (shaded), and not marked hidden, which is the window manager's word of a
// minimise (EWMH). The user's minimise of such a window marks it hidden. False for a window on
// screen or minimised, and off an X server.
bool outOfSightUnminimised(QWidget* window);

// Asks the window manager to put `window`, which it holds out of sight without a minimise, back in
// sight as the user's own request (a pager's): rolled down, its workspace shown, and activated. Qt's restore of a window it takes for minimised only maps it again, which
// leaves such a window where it is.
void askIntoSight(QWidget* window);

// Asks the window manager to minimise `window`, which it holds out of sight without a minimise
// (see outOfSightUnminimised), as the user's own minimise from a task bar does: EWMH's hidden state
// added, which openbox carries out on a rolled-up window, and ICCCM's iconify for a window manager
// that leaves the hidden state to itself. Qt's own minimise sends only the latter, which a window
// manager ignores for a window it holds iconic already, while Qt takes the window for minimised
// from then on. Qt's state is left alone: it follows the window manager's news. Nothing off an X
// server.
void askMinimisedOutOfSight(QWidget* window);

// Puts `window` on every workspace, as a desktop-wide window (a notification, a drop target) is,
// and unlinks it from the window Qt made it transient for: a window manager keeps a transient
// window on its owner's workspace, which need not be the one shown. To be called once the window
// is shown (Qt writes the link as it shows a window); the workspace is also written before, where
// the window exists already, for the window manager to read as it takes the window in. Nothing off
// an X server.
void keepOnEveryWorkspace(QWidget* window);

// Whether the window manager has `window` on every workspace (its _NET_WM_DESKTOP); false off an X
// server.
bool onEveryWorkspace(QWidget* window);

// Has Qt read the window manager's word of `window`'s state (WM_STATE) once more, as it does when the
// window manager changes it, without changing it: Qt 6.4 may keep a window minimised after the
// window manager has put it back, and hand that on as news at the next change of its EWMH states
// (a roll-up, a maximise). Nothing off an X server.
void askStateReadAgain(QWidget* window);

// Whether `window` lives on an X server, whose news of its windows the program reads itself.
bool onXServer(QWidget* window);

// Whether `window` is on screen now: on an X server, mapped and not held iconified by the window
// manager, as the server has it this moment; elsewhere, as Qt has it (exposed).
bool shownNow(QWidget* window);

// Puts a mark into the stream of news that the window system sends the program about `window`,
// after everything it has sent so far; false when there is no such stream (not an X server), and
// nothing is sent. `isLookMark` tells the mark when it comes back: by then the program has taken
// in (through its native event filters) every piece of news that came before it.
bool sendLookMark(QWidget* window);
bool isLookMark(const QByteArray& eventType, void* message);

// Asks the window manager for a turn: a request it answers once it has taken in every request sent
// before it (EWMH's request for the frame extents of a window of the program's own that is never
// mapped, which it answers by setting them on that window). False, and nothing is sent, when the
// window manager does not offer that request (or there is none, or no X server): it cannot tell
// when it has carried a request out.
bool askWindowManagerTurn();
// Whether a window manager runs that answers turns (see askWindowManagerTurn); without one the
// program cannot tell whether a request it sent has been taken in.
bool windowManagerAnswersTurns();
// Whether a native event is the window manager's answer to a turn; the answers come in the order
// the turns were asked.
bool isWindowManagerTurnAnswer(const QByteArray& eventType, void* message);

// Whether a native event tells that a window was mapped (put on screen); its window in *window.
bool isMapNews(const QByteArray& eventType, void* message, WId* window);

// Puts a mark into the stream of the program's requests to the window system (about `window`'s
// display), and sends it at once; false when there is no such stream (not an X server). Every piece
// of news that the window system sends of what happened after it carried the mark out (and so
// after every request the program sent before it) tells itself by `isNewsSince`.
bool markRequests(QWidget* window, uint32_t* mark);
// Whether a native event tells of what happened after the window system carried out the request
// marked `mark`; news of what happened before, read only now, is older.
bool isNewsSince(const QByteArray& eventType, void* message, uint32_t mark);

// Whether a native event gives a window the keyboard focus: a FocusIn, or the window manager's
// WM_TAKE_FOCUS; its window in *window.
bool isFocusNews(const QByteArray& eventType, void* message, WId* window);

// Whether a native event tells that a window got or lost the keyboard focus, as Qt takes it in: a
// FocusIn or FocusOut (not one that tells only where the pointer is), or the window manager's
// WM_TAKE_FOCUS; its window in *window.
bool isFocusChangeNews(const QByteArray& eventType, void* message, WId* window);
// The same, with what the news tells: the focus given (FocusIn), taken away (FocusOut), or offered
// by the window manager (WM_TAKE_FOCUS).
enum class FocusNews { Given, Lost, Offered };
bool isFocusChangeNews(const QByteArray& eventType, void* message, WId* window, FocusNews* kind);
// Whether the X server has the keyboard focus on `window`, or on a window within it, this moment;
// false off an X server.
bool holdsInputFocus(WId window);

// Whether a native event (as a native event filter gets it) tells of a change of a window's
// WM_STATE, the window manager's word that it iconified or restored the window; its window in
// *window.
bool isWindowStateNews(const QByteArray& eventType, void* message, WId* window);
// Whether a native event tells of a change of a window's EWMH states (_NET_WM_STATE: hidden, rolled
// up, ...), which may come without a change of its WM_STATE; its window in *window.
bool isNetWindowStateNews(const QByteArray& eventType, void* message, WId* window);

// ---- Windows of the program that Qt does not draw ----
// A platform theme that offers the desktop's own file dialog (GTK's on GNOME) shows it as a window
// of another toolkit in the program's process, transient for the window it was opened on, while
// Qt's own dialog stays open off the screen in its place. The program takes such a window out of
// sight and back with the others by these, by its X window.

// The top-level windows of this process that are transient for one of `owners`, or for one of these
// (a question that such a dialog asks over itself, and one asked over that), and are no window of
// Qt's: those the window manager manages (shown or iconified) or, without one, those mapped on the
// root window. Each comes after the window it is transient for, so that the last is the innermost.
// Empty when not on an X server.
std::vector<WId> otherToolkitDialogs(const std::vector<QWidget*>& owners);

// The same requests and readings as above, for such a window.
void listOnTaskBar(WId window, bool listed);
void askBackOnScreen(WId window);
bool iconifiedByWindowManager(WId window);
bool shownNow(WId window);
// Whether the window manager lists it on task bars (no SKIP_TASKBAR state).
bool listedOnTaskBar(WId window);
// Asks the window manager to iconify it (ICCCM's WM_CHANGE_STATE).
void askIconified(WId window);
// Asks the window manager to make it the active window, as a program asks for its own window; on
// the user's behalf while a window of Qt's in the program is the active one.
void askActive(WId window);
// Asks it to close, as a window manager does for its frame's close button (ICCCM's WM_DELETE_WINDOW,
// sent to the client that made it): a dialog of the other toolkit ends as cancelled, and a question
// it runs in an event loop of its own ends that loop. Nothing when the window does not take that
// request.
void askToClose(WId window);
// Writes its WM_TRANSIENT_FOR again with the value it holds, so that the window manager reads it
// anew: one that let the window it names go (the main window hidden in the tray) and manages that
// window again has forgotten the link. Nothing when it has none.
void askTransientForReadAgain(WId window);
