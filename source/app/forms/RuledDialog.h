#pragma once
// The base of the dialogs that end by the shared dialog rules (dialogrules::leave): OK checks the
// contents and closes, Cancel, Escape and the close box ask "Save changes?" when something was
// changed. A subclass supplies the check and keeps its own flags up to date; the ending flags are
// public so the caller (and the tests) can read how a run ended. User-interface thread.

#include <QDialog>

class RuledDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    bool cancelled = false;
    bool accepted = false;
    bool changed = false;
    bool keyHandled = false;

    // The program's end: an open run ends as cancelled, without a question, and no run starts
    // any more (what the user typed was never confirmed).
    void endCancelled();
    bool ended() const { return m_ended; }

protected:
    // The checks before the contents may be kept; on failure the subclass has shown why. May be
    // called from leave() at any way out that saves.
    virtual bool checkBeforeSave() = 0;

    // Ends the dialog the way `way` (a dialogrules::Way) says, asking and checking as the rules
    // want; does nothing when the rules keep it open.
    void leave(int way);

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    bool m_closing = false; // a way out decided the end; the close that follows is ours
    bool m_ended = false;   // endCancelled ran
};
