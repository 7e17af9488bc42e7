#pragma once
// One application object (the program's own) for the whole GUI test process, created on first use.

#include <QApplication>

#include "app/HarrowickApplication.h"

inline QApplication* guiTestApp()
{
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new HarrowickApplication(argc, argv);
    return app;
}
