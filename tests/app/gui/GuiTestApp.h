#pragma once
// One application object (the program's own) for the whole GUI test process, created on first use.

#include <QApplication>

#include "app/HarrowickApplication.h"

inline QApplication* guiTestApp()
{
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    // The embedded browser shares its drawing context with the widgets.
    static const bool shared = (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true);
    (void)shared;
    static QApplication* app = new HarrowickApplication(argc, argv);
    return app;
}
