#include "app/forms/PositionOnActiveMonitor.h"

#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/util/MonitorPlacement.h"

ScreenRect screenRect(const QRect& rect)
{
    return ScreenRect{rect.x(), rect.y(), rect.width(), rect.height()};
}

std::vector<ScreenRect> monitorRects()
{
    std::vector<ScreenRect> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->availableGeometry();
        monitors.push_back(screenRect(g));
    }
    return monitors;
}

void PositionOnActiveMonitor(QWidget* form, bool)
{
    const std::vector<ScreenRect> monitors = monitorRects();
    QRect g = form->geometry();
    QPoint mouse = QCursor::pos();
    ScreenRect placed = placeOnActiveMonitor(screenRect(g), monitors,
                                             mouse.x(), mouse.y());
    form->setGeometry(placed.left, placed.top, placed.width, placed.height);
}

void placeFirstTime(QWidget* form)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const ScreenRect placed =
        firstPlacement(form->width(), form->height(), screenRect(area));
    form->setGeometry(placed.left, placed.top, placed.width, placed.height);
}

void centreDialog(QWidget* dialog, const QWidget* over)
{
    const bool onWindow = over && over->isVisible() && !over->isMinimized();
    QScreen* screen = onWindow ? over->screen() : dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect centre = onWindow ? over->geometry() : area;
    const ScreenRect placed =
        centredPlacement(dialog->width(), dialog->height(), screenRect(centre), screenRect(area));
    dialog->setGeometry(placed.left, placed.top, placed.width, placed.height);
}
