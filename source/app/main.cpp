// Start-up of the Harrowick program: the configuration first (data file, schema, preferences),
// then the main window.

#include <memory>

#include <QApplication>

#include "app/FormDatabaseUpgradeSrc.h"
#include "app/FormMainSrc.h"
#include "app/store/Configuration.h"
#include "platform/qt/QtMessageSink.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Harrowick");
    platform::QtMessageSink messageSink;
    platform::ScopedMessageSink installedSink(&messageSink);
    platform::installQtWaitCursor();

    int status = 0;
    std::unique_ptr<Configuration> config = startConfiguration(&status);
    if (!config)
        return status;
    {
        TFormDatabaseUpgrade notice;
        config->setUpgradeNotice(&notice);
        bool loaded = config->loadPreferences();
        config->setUpgradeNotice(nullptr);
        if (!loaded)
            return 1;
    }

    TFormMain window;
    window.show();
    return app.exec();
}
