#pragma once
// One QApplication for the whole GUI test process, created on first use.

#include <QApplication>

inline QApplication* guiTestApp()
{
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    // The embedded browser shares its drawing context with the widgets.
    static const bool shared = (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true);
    (void)shared;
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
