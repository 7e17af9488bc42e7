#pragma once
// Moves a window onto the monitor under the mouse and inside it (the geometry comes from
// placeOnActiveMonitor). GUI thread.

#include <vector>

#include "app/util/MonitorPlacement.h"

class QRect;
class QScreen;
class QWidget;

// A rectangle of Qt's as the placement rules take it.
ScreenRect screenRect(const QRect& rect);

void PositionOnActiveMonitor(QWidget* form, bool unused = false);

// The work area of `screen`: the screen without the desktop's panels.
ScreenRect workArea(const QScreen& screen);
// For tests, whose offscreen screens have no panels: a panel `height` high along the bottom of
// every screen, which the work area leaves out. 0 (the default): none.
void setBottomPanelForTesting(int height);

// The work area of every monitor (without the desktop's panels), in the order the system lists them.
std::vector<ScreenRect> monitorRects();

// Places a window that has no saved place: centred in the work area of the monitor under the
// mouse, shrunk where it does not fit (firstPlacement).
void placeFirstTime(QWidget* form);

// Places a dialog at each opening, before it is shown: centred on `over` (the window it opens
// over; the work area of the dialog's screen when null, hidden or minimised) by its client area
// (centredPlacement). The client area is what is set, so the window manager frames it at the same
// place every time.
void centreDialog(QWidget* dialog, const QWidget* over);
