/*
 * Lets the user edit a text in a modal dialog and writes it back when the dialog closes; one
 * shared editor serves all callers.
 */
#include "app/forms/TextMemoEditor.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

class PlainTextMemoEditor : public TextMemoEditor {
public:
    void editText(QWidget* parent, const QString& caption, QString* text) override
    {
        // The memo is this dialog's child, so its text must be read before the dialog leaves
        // scope.
        QDialog dialog(parent);
        dialog.setObjectName("FormMemo");
        dialog.setWindowTitle(caption);
        auto* layout = new QVBoxLayout(&dialog);
        auto* memo = new QPlainTextEdit(&dialog);
        memo->setObjectName("Memo");
        memo->setPlainText(*text);
        layout->addWidget(memo);
        dialog.resize(480, 320);
        dialog.exec();
        *text = memo->toPlainText();
    }
};

} // namespace

TextMemoEditor& plainTextMemoEditor()
{
    static PlainTextMemoEditor editor;
    return editor;
}
