// Start-up of the Harrowick program.

#include <QApplication>
#include <QtWebEngineWidgets/QWebEngineView>

#include "app/FormMainSrc.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Harrowick");
    TFormMain window;
    window.show();
    return app.exec();
}
