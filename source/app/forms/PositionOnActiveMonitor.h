#pragma once
// Moves a window onto the monitor under the mouse and inside it (the geometry comes from
// placeOnActiveMonitor). GUI thread.

#include <vector>

#include "app/util/MonitorPlacement.h"

class QWidget;

void PositionOnActiveMonitor(QWidget* form, bool unused = false);

// The whole area of every monitor, in the order the system lists them.
std::vector<ScreenRect> monitorRects();
