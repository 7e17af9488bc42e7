#pragma once
// One QApplication for the whole GUI test process, created on first use.

#include <QApplication>

inline QApplication* guiTestApp()
{
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
