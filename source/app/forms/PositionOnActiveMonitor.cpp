#include "app/forms/PositionOnActiveMonitor.h"

#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/util/MonitorPlacement.h"

void PositionOnActiveMonitor(QWidget* form, bool)
{
    std::vector<ScreenRect> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        QRect g = screen->geometry();
        monitors.push_back(ScreenRect{g.x(), g.y(), g.width(), g.height()});
    }
    QRect g = form->geometry();
    QPoint mouse = QCursor::pos();
    ScreenRect placed = placeOnActiveMonitor(ScreenRect{g.x(), g.y(), g.width(), g.height()}, monitors,
                                             mouse.x(), mouse.y());
    form->setGeometry(placed.left, placed.top, placed.width, placed.height);
}
