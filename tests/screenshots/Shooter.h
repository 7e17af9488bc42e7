#pragma once
// Takes the dialog pictures: brings a page to the front, waits until the window is on screen and
// painted, reads the window's pixels back from the display server and writes them as PNG.
// What is saved is what the screen shows (under xcb: the X server's copy of the window). Every
// problem is collected, never fatal, so one broken page does not hide the others.
// User-interface thread.

#include <set>
#include <string>
#include <vector>

#include <QDir>

#include "ShotList.h"

class QWidget;

class Shooter {
public:
    // Pictures go to `folder` (created when missing); `settleMilliseconds` is the pause after a
    // window or page has been shown, for the display server to receive the paint.
    Shooter(const QString& folder, int settleMilliseconds);

    // Takes every row of `form` whose page is in `window` (tab pages brought to the front).
    void takeAll(QWidget* window, ShotForm form);
    // Takes the row of `form` for `page` (nullptr: the window itself); the page must already show.
    void take(QWidget* window, ShotForm form, const char* page);

    // Waits until `window` is exposed, then lets events run for the settle time.
    bool waitShown(QWidget* window);
    void fail(const std::string& problem) { m_problems.push_back(problem); }

    // Rows that have no picture yet become problems too.
    const std::vector<std::string>& finish();
    int taken() const { return static_cast<int>(m_taken.size()); }

private:
    void takeRow(QWidget* window, const ShotRow& row);
    bool bringToFront(QWidget* window, const char* page);

    QDir m_folder;
    int m_settle;
    std::set<std::string> m_taken;
    std::vector<std::string> m_problems;
};
