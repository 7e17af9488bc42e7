/*
 * Opens a read-only text window over the parent and returns at once, leaving the dialog to delete
 * itself.
 */
#include "app/forms/StatusDetailsViewer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

void PlainDetailsViewer::showDetails(QWidget* parent, const QString& caption, const QString& text)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("FormMemo");
    // Without this a closed window would stay in memory until its parent is destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(caption);
    auto* layout = new QVBoxLayout(dialog);
    auto* memo = new QPlainTextEdit(dialog);
    memo->setObjectName("Memo");
    memo->setReadOnly(true);
    memo->setPlainText(text);
    layout->addWidget(memo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so the box emits rejected() for it.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(560, 400);
    dialog->open(); // window-modal, no nested event loop
}
