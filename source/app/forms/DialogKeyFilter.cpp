/*
 * Turns Qt key events on the watched controls into the key names of dialogrules, asks keyDown for
 * the outcome and carries it out. A key can arrive twice, first as a ShortcutOverride and then as
 * a KeyPress; the first is only claimed, and the rules run on the second. Escape ends the handling
 * early, so the key callback never hears of it.
 */
#include "app/forms/DialogKeyFilter.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

DialogKeyFilter::DialogKeyFilter(QObject* parent, std::function<void()> onEscape,
                                 std::function<void(QWidget*, const dialogrules::KeyOutcome&)> onKey)
    : QObject(parent), m_onEscape(std::move(onEscape)), m_onKey(std::move(onKey))
{
}

void DialogKeyFilter::watch(QWidget* widget)
{
    widget->installEventFilter(this);
}

dialogrules::Key DialogKeyFilter::keyOf(int qtKey)
{
    using dialogrules::Key;
    switch (qtKey) {
    case Qt::Key_Escape: return Key::Escape;
    case Qt::Key_Control: return Key::Control;
    case Qt::Key_Shift: return Key::Shift;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return Key::Alt;
    case Qt::Key_Meta: return Key::Meta;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    case Qt::Key_Insert: return Key::Insert;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key::Tab;
    case Qt::Key_A: return Key::A;
    case Qt::Key_C: return Key::C;
    case Qt::Key_V: return Key::V;
    case Qt::Key_X: return Key::X;
    default: return Key::Other;
    }
}

namespace {

void selectAllOf(QObject* watched)
{
    if (auto* edit = qobject_cast<QLineEdit*>(watched))
        edit->selectAll();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(watched))
        memo->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(watched); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
}

} // namespace

bool DialogKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Let the control see Ctrl+A and Escape as key presses instead of its own shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the code
        // below handles; otherwise a matching shortcut could take it first.
        if (key->key() == Qt::Key_Escape || (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)))
            event->accept();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const dialogrules::KeyOutcome outcome = dialogrules::keyDown(keyOf(key->key()), ctrl);
    // The callback is called unchecked, so it must not be empty. Returning true keeps the control
    // from seeing Escape as well.
    if (outcome.escape) {
        m_onEscape();
        return true;
    }
    if (outcome.selectAll)
        selectAllOf(watched);
    if (auto* widget = qobject_cast<QWidget*>(watched))
        m_onKey(widget, outcome);
    // True stops the key here, so the control doesn't act on it; false lets the control process it
    // after the callback has run.
    return outcome.keyHandled;
}
