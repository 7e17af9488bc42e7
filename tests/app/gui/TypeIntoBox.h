#pragma once
// Types into an editable combo box as a user does, for the tests of what such a box stores.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

// Replaces the text of `combo` with `text`, key by key, with the box in sight (its tab pages
// brought forward), its window active and the box focused; then presses Enter when `enter` is set.
inline void typeIntoBox(QComboBox* combo, const QString& text, bool enter = false)
{
    for (QWidget* page = combo; page->parentWidget(); page = page->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()))
            tabs->setCurrentWidget(page);
    QWidget* window = combo->window();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QLineEdit* line = combo->lineEdit();
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Delete);
    QTest::keyClicks(line, text);
    if (enter)
        QTest::keyClick(line, Qt::Key_Return);
}
