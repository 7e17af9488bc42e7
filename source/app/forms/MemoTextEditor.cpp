/*
 * Overwrites the caller's text with what the memo window returns; the pointer must not be null.
 */
#include "app/forms/MemoTextEditor.h"

#include "app/forms/FormMemoSrc.h"

void MemoTextEditor::editText(QWidget* parent, const QString& caption, QString* text)
{
    *text = TFormMemo::showText(parent, caption, *text);
}
