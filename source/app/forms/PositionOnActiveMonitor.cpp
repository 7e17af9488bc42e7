#include "app/forms/PositionOnActiveMonitor.h"

#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/util/MonitorPlacement.h"

std::vector<ScreenRect> monitorRects()
{
    std::vector<ScreenRect> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        monitors.push_back(ScreenRect{g.x(), g.y(), g.width(), g.height()});
    }
    return monitors;
}

void PositionOnActiveMonitor(QWidget* form, bool)
{
    const std::vector<ScreenRect> monitors = monitorRects();
    QRect g = form->geometry();
    QPoint mouse = QCursor::pos();
    ScreenRect placed = placeOnActiveMonitor(ScreenRect{g.x(), g.y(), g.width(), g.height()}, monitors,
                                             mouse.x(), mouse.y());
    form->setGeometry(placed.left, placed.top, placed.width, placed.height);
}
