#pragma once
// What the program asks of, and reads from, the window manager about its own windows beyond what Qt
// keeps: the task bar and pager listing, a window asked back on screen once more, and whether the
// window manager holds a window iconified. Sent and read over Qt's own X connection; on another
// platform (the tests' offscreen one) nothing is sent and nothing is iconified. User-interface
// thread only.

#include <QtGlobal>
#include <QtGui/qwindowdefs.h>

class QByteArray;
class QWidget;

// Asks the window manager to list `window` on task bars and pagers, or to leave it out of them.
void listOnTaskBar(QWidget* window, bool listed);

// Asks the window manager once more to put `window` on screen, as a client asks for an iconic
// window back (it maps the window): Qt takes the window for restored already and sends nothing.
void askBackOnScreen(QWidget* window);

// Whether the window manager holds `window` iconified (its WM_STATE).
bool iconifiedByWindowManager(QWidget* window);

// Whether a native event (as a native event filter gets it) tells of a change of a window's
// WM_STATE, the window manager's word that it iconified or restored the window; its window in
// *window.
bool isWindowStateNews(const QByteArray& eventType, void* message, WId* window);
