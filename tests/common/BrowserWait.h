#pragma once
// The page view's browser is made after the main window is on screen. A test that needs it
// waits for the panel's browserCreated signal (up to `ms`, a guard only: a busy machine takes
// seconds to start the web engine) when it does not exist yet. pageAnswer and pageValue read a
// value of the page on screen; every test that asks a page for a script's answer goes through them.

#include <memory>
#include <optional>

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

// The answer of `script` run in the page on screen (an invalid QVariant for a script that gives
// none, such as one ending in undefined); nothing when no answer came within `ms`.
//
// A page being replaced when the script is asked (right after a load() or a click on a link) may
// run it and never answer: when it does not let go at once (busy, as a loaded machine makes any
// page), the browser drops that page with the answer still to come. So the script is asked again
// each time a load ends without an answer; once a load has ended, the page it brought answers. The
// first answer to come is the one taken.
inline std::optional<QVariant> pageAnswer(QWebEnginePage* page, const QString& script, int ms = 120000)
{
    // Kept alive by the callbacks, which may still come after a give-up.
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    const auto ask = [page, script, answer] {
        page->runJavaScript(script, [answer](const QVariant& v) {
            if (answer->done)
                return;
            answer->value = v;
            answer->done = true;
        });
    };
    QObject asking;
    QObject::connect(page, &QWebEnginePage::loadFinished, &asking, [&] {
        if (!answer->done)
            ask();
    });
    ask();
    if (!QTest::qWaitFor([&] { return answer->done; }, ms))
        return std::nullopt;
    return answer->value;
}

// The value of `script` run in the page on screen; an invalid value when no answer came within `ms`.
inline QVariant pageValue(QWebEnginePage* page, const QString& script, int ms = 120000)
{
    return pageAnswer(page, script, ms).value_or(QVariant());
}

} // namespace hwtest
