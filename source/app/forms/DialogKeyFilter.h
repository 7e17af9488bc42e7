#pragma once
// One event filter that applies the dialogs' key rules (dialogrules::keyDown) to the controls it
// is installed on: Ctrl+A selects all the text of the edit, memo or combo box and types nothing;
// Escape and every key that counts as a change are reported to the dialog through the callbacks.
// The dialog decides the rest (ending, the changed flag, radio buttons). User-interface thread.

#include <functional>

#include <QObject>

#include "app/control/DialogRules.h"

class QKeyEvent;
class QWidget;

class DialogKeyFilter : public QObject {
public:
    // onEscape: the Escape way out. onKey: any other key-down with its outcome and the control.
    DialogKeyFilter(QObject* parent, std::function<void()> onEscape,
                    std::function<void(QWidget* source, const dialogrules::KeyOutcome&)> onKey);

    // Installs the filter on `widget` (for an editable combo box, on its edit as well).
    void watch(QWidget* widget);

    // The rules' name for a Qt key.
    static dialogrules::Key keyOf(int qtKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onEscape;
    std::function<void(QWidget*, const dialogrules::KeyOutcome&)> m_onKey;
};
