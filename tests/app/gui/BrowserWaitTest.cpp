#include <gtest/gtest.h>

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "GuiTestApp.h"
#include "check/HttpTestServer.h"
#include "common/BrowserWait.h"
#include "common/TestEnv.h"

namespace {

QUrl htmlUrl(const hwtest::HttpTestServer& server, const QByteArray& html, const QString& host = "127.0.0.1")
{
    QUrl url(QString::fromStdString(server.url("/body?type=text/html&hex=" + html.toHex().toStdString())));
    url.setHost(host);
    return url;
}

// A script asked of a page while another site's page (or a local file) takes its place is run by
// the page going away. When that page does not let go at once (it is busy, as a loaded machine
// makes any page), the browser drops it with the answer still to come: a wait for that answer
// never ends. Here the page going away waits for a request the server holds back for a minute. The
// wait asks again once the new page's load has ended, and reads the page on screen.
TEST(BrowserWaitTest, AScriptAskedWhileThePageIsReplacedIsAnsweredByTheNewPage)
{
    guiTestApp();
    hwtest::HttpTestServer server;
    hwtest::TempDir dir;
    const std::string file = dir.file("local.html");
    ASSERT_TRUE(hwtest::writeFile(file, "<html><body>local</body></html>"));
    const struct {
        const char* name;
        QUrl next;
        const char* text;
    } cases[] = {{"another site", htmlUrl(server, "<html><body>other</body></html>", "localhost"), "other"},
                 {"a local file", QUrl::fromLocalFile(QString::fromStdString(file)), "local"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWebEngineProfile profile;
        auto* page = new QWebEnginePage(&profile);
        QWebEngineView view;
        view.setPage(page);
        view.resize(400, 300);
        view.show();
        QSignalSpy loads(page, &QWebEnginePage::loadFinished);
        view.load(htmlUrl(server, "<html><body>first</body></html>"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loads.isEmpty(); }, EVENT_WAIT_MS));
        ASSERT_TRUE(loads.first().at(0).toBool());
        page->runJavaScript("var x=new XMLHttpRequest();x.open('GET','/slow?delay=60',false);try{x.send();}catch(e){}");
        view.load(c.next);
        EXPECT_EQ(hwtest::pageValue(page, "document.body ? document.body.textContent : ''").toString().toStdString(), c.text)
            << view.url().toString().toStdString();
        delete page; // before its profile
    }
}

} // namespace
