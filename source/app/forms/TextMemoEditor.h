#pragma once
// Edits a longer text in a window of its own (the custom e-mail body of the site editor). The
// program's memo window implements it; until one is handed in, a plain QPlainTextEdit dialog is
// used. Tests hand in a scripted editor. User-interface thread.

#include <QString>

class QWidget;

class TextMemoEditor {
public:
    virtual ~TextMemoEditor() = default;
    // Shows `*text` modally under `caption` with `parent` as the owner; however the window is
    // closed, *text holds its contents afterwards.
    virtual void editText(QWidget* parent, const QString& caption, QString* text) = 0;
};

// The fallback: a resizable dialog holding one QPlainTextEdit (object name "Memo"); closing it by
// any means keeps the edit. Lives for the whole process.
TextMemoEditor& plainTextMemoEditor();
