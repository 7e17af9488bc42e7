#pragma once
// The page view's browser is made after the main window is on screen. A test that needs it
// waits for the panel's browserCreated signal (up to `ms`, a guard only: a busy machine takes
// seconds to start the web engine) when it does not exist yet. pageValue reads a value of the
// page on screen.

#include <memory>

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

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

// The value of `script` run in the page on screen; an invalid value when no answer came within `ms`.
inline QVariant pageValue(QWebEnginePage* page, const QString& script, int ms = 120000)
{
    // Kept alive by the callback, which may still come after a give-up.
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant& v) {
        answer->value = v;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, ms))
        return QVariant();
    return answer->value;
}

} // namespace hwtest
