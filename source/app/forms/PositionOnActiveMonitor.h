#pragma once
// Moves a window onto the monitor under the mouse and inside it (the geometry comes from
// placeOnActiveMonitor). GUI thread.

class QWidget;

void PositionOnActiveMonitor(QWidget* form, bool unused = false);
