#pragma once
// The information window as the editor of a longer text (the site editor's custom e-mail body):
// a window of its own per use, modal, Encode hidden; the text is read back however it is closed.
// User-interface thread.

#include "app/forms/TextMemoEditor.h"

class MemoTextEditor : public TextMemoEditor {
public:
    void editText(QWidget* parent, const QString& caption, QString* text) override;
};
