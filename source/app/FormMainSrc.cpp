/*
 * Gives the bare main window its name, caption and initial size.
 */
#include "app/FormMainSrc.h"

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("FormMain");
    setWindowTitle("Harrowick");
    resize(900, 600);
}
