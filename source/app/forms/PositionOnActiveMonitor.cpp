/*
 * Turns Qt's screens, windows and pointer position into plain rectangles, lets the placement rules
 * compute a place from them and sets the result as the window's geometry. All three placing
 * functions get their usable areas from workArea(), so a panel set for tests changes them alike.
 */
#include "app/forms/PositionOnActiveMonitor.h"

#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/util/MonitorPlacement.h"

namespace {

int g_bottomPanelForTesting = 0;

} // namespace

ScreenRect screenRect(const QRect& rect)
{
    return ScreenRect{rect.x(), rect.y(), rect.width(), rect.height()};
}

ScreenRect workArea(const QScreen& screen)
{
    QRect area = screen.availableGeometry();
    // The intersection keeps what the desktop's own panels already take. With a panel of 40 on a
    // screen 1080 high, the area ends at 1040 at the latest.
    if (g_bottomPanelForTesting > 0)
        area = area.intersected(screen.geometry().adjusted(0, 0, 0, -g_bottomPanelForTesting));
    return screenRect(area);
}

void setBottomPanelForTesting(int height)
{
    g_bottomPanelForTesting = height;
}

std::vector<ScreenRect> monitorRects()
{
    std::vector<ScreenRect> monitors;
    for (QScreen* screen : QGuiApplication::screens())
        monitors.push_back(workArea(*screen));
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
    // The pointer can be at a point that belongs to no screen, hence the primary one. With no
    // screen at all the form stays as it is.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const ScreenRect placed = firstPlacement(form->width(), form->height(), workArea(*screen));
    form->setGeometry(placed.left, placed.top, placed.width, placed.height);
}

void centreDialog(QWidget* dialog, const QWidget* over)
{
    // A null, hidden or minimised window gives no place to centre on, so the work area then serves
    // both as the rectangle to centre in and as the limit.
    const bool onWindow = over && over->isVisible() && !over->isMinimized();
    QScreen* screen = onWindow ? over->screen() : dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const ScreenRect area = workArea(*screen);
    const ScreenRect placed = centredPlacement(dialog->width(), dialog->height(),
                                               onWindow ? screenRect(over->geometry()) : area, area);
    dialog->setGeometry(placed.left, placed.top, placed.width, placed.height);
}
