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
// close innermost first. A minimised dialog that goes to the tray with the program leaves the task
// bar and the pager with it (on an X server; elsewhere nothing is done), and is listed again when it
// comes back. User-interface thread only.

#include <vector>

#include <QObject>
#include <QPointer>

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

    // Every minimised dialog back on screen, outermost first, and on the task bar again.
    void unminimize() const;
    // Every dialog on screen and raised in the order it opened: the innermost in front, active;
    // each on the task bar again. False when no dialog is open.
    bool bringForward() const;
    // Every minimised dialog left out of task bars and pagers: it went to the tray with the
    // program, and comes back only with it.
    void leaveTaskBar() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void backOnTaskBar() const;

    std::vector<QPointer<QDialog>> m_open; // oldest opening first
    mutable std::vector<QPointer<QDialog>> m_offTaskBar; // minimised dialogs that went to the tray
};
