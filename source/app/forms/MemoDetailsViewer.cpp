/*
 * Opens the text in a new memo window and returns without waiting for it to close.
 */
#include "app/forms/MemoDetailsViewer.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "app/forms/FormMemoSrc.h"

void MemoDetailsViewer::showDetails(QWidget* parent, const QString& caption, const QString& text)
{
    auto* memo = new TFormMemo(parent);
    // Without this, closing would only hide the window and leave it in memory.
    memo->setAttribute(Qt::WA_DeleteOnClose);
    memo->setWindowTitle(caption);
    memo->Memo->setPlainText(text);
    memo->ButtonEncode->hide();
    memo->show();
}
