#pragma once
// Drives the site editor and the match-string editor in GUI tests: runs a modal call while a
// scripted step works on the open dialog, and stands in for the memo window and the folder picker.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "GuiTestApp.h"
#include "app/forms/FilePicker.h"
#include "app/forms/TextMemoEditor.h"

// Schedules `step` to run once `dialog` is on screen, then runs `modalCall`. A dialog that is still
// open after the step is a test failure and is closed with `forceClose`, so no test hangs.
template <typename Dialog, typename Call>
auto whileOpen(Dialog& dialog, std::function<void()> step, Call modalCall, std::function<void()> forceClose)
{
    QTimer::singleShot(0, &dialog, [&dialog, step, forceClose] {
        EXPECT_TRUE(dialog.isVisible());
        step();
        QApplication::processEvents();
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open after the step";
            forceClose();
        }
    });
    return modalCall();
}

// Runs `step` on the next modal dialog that a following call opens (nested modal runs).
inline void nextModal(std::function<void()> step)
{
    QTimer::singleShot(0, qApp, std::move(step));
}

class ScriptedMemoEditor : public TextMemoEditor {
public:
    void editText(QWidget*, const QString& caption, QString* text) override
    {
        ++calls;
        lastCaption = caption;
        seen = *text;
        *text = result;
    }
    QString result;
    QString seen;
    QString lastCaption;
    int calls = 0;
};

class ScriptedFilePicker : public FilePicker {
public:
    bool pickFolder(QWidget*, const QString& title, const QString&, QString* path) override
    {
        lastTitle = title;
        if (folder.isEmpty())
            return false;
        *path = folder;
        return true;
    }
    bool pickOpenFile(QWidget*, const QString& title, const QString&, const QString&, const QString&,
                      QString* path) override
    {
        lastTitle = title;
        if (file.isEmpty())
            return false;
        *path = file;
        return true;
    }
    QString folder;
    QString file;
    QString lastTitle;
};
