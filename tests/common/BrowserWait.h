#pragma once
// The page view's browser is made after the main window is on screen. A test that needs it
// waits for the panel's browserCreated signal (up to `ms`, a guard only: a busy machine takes
// seconds to start the web engine) when it does not exist yet.

#include <QWebEngineView>
#include <QtTest/QSignalSpy>

#include "app/forms/WebBrowserPanel.h"

namespace hwtest {

// The browser view ("MyWebBrowser") of `panel`; null when it was not made within `ms`.
inline QWebEngineView* waitForBrowser(WebBrowserPanel* panel, int ms = 120000)
{
    if (!panel)
        return nullptr;
    if (!panel->web()) {
        QSignalSpy made(panel, &WebBrowserPanel::browserCreated);
        if (!panel->web())
            made.wait(ms);
    }
    return panel->web();
}

} // namespace hwtest
