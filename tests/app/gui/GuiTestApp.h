#pragma once
// One application object (the program's own) for the whole GUI test process, created on first use.

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "app/HarrowickApplication.h"
#include "app/forms/HelpScheme.h"

// How long a GUI test waits for something that is bound to happen (a window shown, a page
// loaded, a file written by a helper): a guard against a test that would hang, never a time the
// program has to keep. A machine busy with other suites can take seconds for any of these.
constexpr int EVENT_WAIT_MS = 120000;

inline QApplication* guiTestApp()
{
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    // The embedded browser shares its drawing context with the widgets and knows the help scheme,
    // as in the program.
    static const bool shared = (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), registerHelpScheme(), true);
    (void)shared;
    static QApplication* app = new HarrowickApplication(argc, argv);
    return app;
}

// Minimises `window` and brings it back as the window manager does; true when it came back with
// the window system's own (spontaneous) show event, as a return from minimised does.
inline bool minimiseAndRestore(QWidget& window)
{
    struct ShowWatch : QObject {
        bool spontaneousShow = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show && event->spontaneous())
                spontaneousShow = true;
            return false;
        }
    } watch;
    window.installEventFilter(&watch);
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    QCoreApplication::processEvents();
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    QCoreApplication::processEvents();
    window.removeEventFilter(&watch);
    return watch.spontaneousShow && window.isVisible();
}
