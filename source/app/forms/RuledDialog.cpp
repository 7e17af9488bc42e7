/*
 * Sends Cancel, Escape and the close box through leave(), where the shared rules decide whether
 * the dialog ends; once they have, m_closing lets a close event through without asking again.
 */
#include "app/forms/RuledDialog.h"

#include <QCloseEvent>

#include "app/control/DialogRules.h"
#include "app/util/MessageBoxes.h"

void RuledDialog::leave(int way)
{
    // The rules work on a copy, because endCancelled() can run while a question is open and the
    // flags it sets must not be overwritten.
    dialogrules::Flags flags;
    flags.cancelled = cancelled;
    flags.accepted = accepted;
    flags.changed = changed;
    const bool closes = dialogrules::leave(
        static_cast<dialogrules::Way>(way), flags, [] { return askYesNo("Cancel", "Save changes?"); },
        [this] { return checkBeforeSave(); });
    if (m_ended)
        return; // the program ended while the question or a refusal was open
    cancelled = flags.cancelled;
    accepted = flags.accepted;
    if (closes) {
        m_closing = true;
        done(accepted ? QDialog::Accepted : QDialog::Rejected);
    }
}

void RuledDialog::endCancelled()
{
    m_ended = true;
    cancelled = true;
    accepted = false;
    // A dialog that is not open still keeps the flags set above; there is just no run to end.
    if (!isVisible())
        return;
    m_closing = true;
    done(QDialog::Rejected);
}

void RuledDialog::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    leave(static_cast<int>(dialogrules::Way::CloseBox));
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

void RuledDialog::reject()
{
    leave(static_cast<int>(dialogrules::Way::Cancel));
}
