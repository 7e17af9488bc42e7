#include "Shooter.h"

#include <cstring>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

Shooter::Shooter(const QString& folder, int settleMilliseconds) : m_folder(folder), m_settle(settleMilliseconds)
{
    if (!m_folder.exists() && !QDir().mkpath(folder))
        fail("cannot create the folder " + folder.toStdString());
}

void Shooter::takeAll(QWidget* window, ShotForm form)
{
    for (const ShotRow& row : shotRowsOf(form))
        takeRow(window, row);
}

void Shooter::take(QWidget* window, ShotForm form, const char* page)
{
    for (const ShotRow& row : shotRowsOf(form)) {
        const bool same = (page == nullptr && row.page == nullptr) ||
                          (page != nullptr && row.page != nullptr && std::strcmp(page, row.page) == 0);
        if (same) {
            takeRow(window, row);
            return;
        }
    }
    fail(std::string("no picture is listed for page ") + (page ? page : "(window)"));
}

bool Shooter::waitShown(QWidget* window)
{
    window->raise();
    if (!QTest::qWaitForWindowExposed(window, 120000)) // a guard only: a busy machine takes seconds
        return false;
    QTest::qWait(m_settle);
    return true;
}

bool Shooter::bringToFront(QWidget* window, const char* page)
{
    auto* target = window->findChild<QWidget*>(QString::fromLatin1(page));
    if (!target) {
        fail(std::string("no widget named ") + page + " in " + window->objectName().toStdString());
        return false;
    }
    // Each tab control between the window and the page shows the tab that holds the page. Other
    // page stacks (the import wizard's) are moved by their own buttons only.
    for (QWidget* w = target; w && w != window; w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs)
            tabs->setCurrentWidget(w);
    }
    if (!target->isVisible()) {
        fail(std::string("page ") + page + " does not show");
        return false;
    }
    return true;
}

void Shooter::takeRow(QWidget* window, const ShotRow& row)
{
    if (m_taken.count(row.file)) {
        fail(std::string(row.file) + " taken twice");
        return;
    }
    if (row.page && !bringToFront(window, row.page))
        return;
    if (!waitShown(window)) {
        fail(std::string(row.file) + ": the window never showed");
        return;
    }
    QScreen* screen = window->screen();
    const QImage image = screen ? screen->grabWindow(window->winId()).toImage() : QImage();
    const std::string blank = image.isNull() ? "nothing could be read" : blankReason(image);
    if (!blank.empty()) {
        fail(std::string(row.file) + ": " + blank);
        return;
    }
    if (!image.save(m_folder.filePath(QString::fromLatin1(row.file)), "PNG")) {
        fail(std::string(row.file) + ": cannot be written");
        return;
    }
    m_taken.insert(row.file);
}

const std::vector<std::string>& Shooter::finish()
{
    for (const ShotRow& row : shotRows())
        if (!m_taken.count(row.file))
            fail(std::string(row.file) + ": not taken");
    return m_problems;
}
