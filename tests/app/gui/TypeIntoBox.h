#pragma once
// Types into an editable combo box as a user does, for the tests of what such a box stores.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "GuiTestApp.h"

// Brings `control` in sight (its tab pages forward) with its window active, as a user who is
// about to type into it sees it.
inline void bringIntoSight(QWidget* control)
{
    for (QWidget* page = control; page->parentWidget(); page = page->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()))
            tabs->setCurrentWidget(page);
    QWidget* window = control->window();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, EVENT_WAIT_MS));
}

// Replaces the text of `combo` with `text`, key by key, with the box in sight (its tab pages
// brought forward), its window active and the box focused; then presses Enter when `enter` is set.
inline void typeIntoBox(QComboBox* combo, const QString& text, bool enter = false)
{
    bringIntoSight(combo);
    QLineEdit* line = combo->lineEdit();
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Delete);
    QTest::keyClicks(line, text);
    if (enter)
        QTest::keyClick(line, Qt::Key_Return);
}

// Types `text` into the memo `memo` (in sight and focused), then Tab: the keyboard goes on to the
// next control and the memo keeps exactly what was typed, no tab character.
inline void expectTabLeavesMemo(QPlainTextEdit* memo, const QString& text)
{
    bringIntoSight(memo);
    memo->setEnabled(true); // one its settings switch off: only the keys count here
    memo->setFocus();
    memo->clear();
    QTest::keyClicks(memo, text);
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), memo) << "Tab stayed in the memo";
    EXPECT_EQ(memo->toPlainText().toStdString(), text.toStdString());
}
