#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

#include <cstdio>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "GuiTestApp.h"
#include "StoreFixture.h"
#include "TypeIntoBox.h"
#include "check/HttpTestServer.h"
#include "common/BrowserWait.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/HwWebPage.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"
#include "platform/Folders.h"
#include "platform/ShellOpen.h"
#include "platform/WaitCursor.h"

namespace sitestoretest {
namespace {

constexpr int kWait = EVENT_WAIT_MS;

std::string markerDivs(const std::vector<int>& markers)
{
    std::string divs;
    for (int top : markers)
        divs += "<div style=\"position:absolute;top:" + std::to_string(top) + "px\"><HRWICK>x</HRWICK></div>";
    return divs;
}

// A tall page whose change markers sit at the given heights.
std::string markedPage(const std::vector<int>& markers, const std::string& extra = std::string())
{
    return "<html><head><style><HRWICK_CSS_PLACEHOLDER></style></head>"
           "<body style=\"margin:0\"><div style=\"height:6000px\"></div>" +
           markerDivs(markers) + extra + "</body></html>";
}

// A page with a change marked near its top whose script, before the mark, is the answer that
// `server` holds back under `name`: the page is not on screen until the test lets it go.
std::string heldMarkedPage(const hwtest::HttpTestServer& server, const std::string& name)
{
    return "<html><body style=\"margin:0\"><div style=\"height:400px\"></div><script src=\"" +
           server.heldUrl(name) + "\"></script><p><HRWICK>new</HRWICK></p></body></html>";
}

// The same page as the feed writer stores it: its fixed top ends with the style placeholder.
std::string writtenFeedPage(const std::vector<int>& markers)
{
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<HTML>\r\n"
           "<HEAD><meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">"
           "<BASE HREF=\"http://127.0.0.1:9/dir/\">\r\n</HEAD>\r\n<BODY>\r\n<HRWICK_CSS_PLACEHOLDER>\r\n"
           "<div style=\"height:6000px\"></div>\r\n" +
           markerDivs(markers) + "\r\n</BODY>\r\n</HTML>\r\n";
}

class WebBrowserPanelTest : public StoreTest {
protected:
    void SetUp() override
    {
        guiTestApp();
        locks = std::make_unique<MainWindowLocks>(*config);
        WebBrowserHooks hooks;
        hooks.setStatusText = [this](const QString& text) { statusTexts.push_back(text.toStdString()); };
        hooks.showLinkText = [this](const QString& text) { linkTexts.push_back(text.toStdString()); };
        hooks.queueCheck = [this](TrackedSite* site) { queued.push_back(site->id); };
        hooks.showInternalBrowser = [this] { ++shown; };
        hooks.repaintRow = [this](TrackedSite* site) { repainted.push_back(site->id); };
        panel = std::make_unique<WebBrowserPanel>(*config, *locks, hooks, nullptr);
        panel->resize(800, 400);
        panel->show();
        finished = std::make_unique<QSignalSpy>(panel.get(), &WebBrowserPanel::viewFinished);
    }
    void TearDown() override
    {
        finished.reset();
        panel.reset();
    }

    TrackedSite* storedSite(const std::string& url, const std::string& diff)
    {
        TrackedSite* site = addSite(url);
        site->name = "Site" + site->id;
        site->last_downloaded = "latest " + site->id;
        site->last_diff = diff;
        EXPECT_TRUE(config->DB_updateSiteLastDownloaded(site));
        config->setSiteUnread(site, true);
        site->last_downloaded.clear();
        site->last_diff.clear();
        return site;
    }

    // Shows the site and waits until its view has ended; true when the page loaded.
    bool view(TrackedSite* site, bool previous = false, bool online = false)
    {
        const int before = finished->count();
        panel->ViewSite(site, previous, online);
        if (!QTest::qWaitFor([&] { return finished->count() > before; }, kWait))
            return false;
        return finished->last().at(1).toBool();
    }

    QVariant js(const QString& script)
    {
        const std::optional<QVariant> value = hwtest::pageAnswer(panel->web()->page(), script, kWait);
        EXPECT_TRUE(value.has_value()) << script.toStdString();
        return value.value_or(QVariant());
    }
    int scrollY() { return js("window.scrollY").toInt(); }
    bool waitScrollY(int y)
    {
        return QTest::qWaitFor([&] { return scrollY() == y; }, kWait);
    }
    QToolButton* button(const char* name) { return panel->findChild<QToolButton*>(name); }
    QComboBox* combo() { return panel->findChild<QComboBox*>("ComboViewingSite"); }
    QWidget* bar() { return panel->findChild<QWidget*>("PanelPopUpBlocked"); }
    std::string pageFile() { return hwtest::readFile(WebBrowserPanel::pagePath()); }
    std::string shownUrl() { return panel->web()->page()->url().toString().toStdString(); }
    QUrl pageFileUrl() { return QUrl::fromLocalFile(QString::fromStdString(WebBrowserPanel::pagePath())); }

    std::unique_ptr<MainWindowLocks> locks;
    std::unique_ptr<WebBrowserPanel> panel;
    std::unique_ptr<QSignalSpy> finished;
    std::vector<std::string> statusTexts;
    std::vector<std::string> linkTexts;
    std::vector<std::string> queued;
    std::vector<std::string> repainted;
    int shown = 0;
};

TEST_F(WebBrowserPanelTest, AWelcomePageGivenBeforeTheBrowserExistsIsShownOnceItIsMade)
{
    EXPECT_EQ(panel->web(), nullptr);
    EXPECT_EQ(panel->findChild<QWebEngineView*>("MyWebBrowser"), nullptr);
    ASSERT_TRUE(panel->showWelcome("<html><head><title>Welcome</title></head><body>hello</body></html>"));
    EXPECT_EQ(panel->web(), nullptr); // the welcome page alone does not start the web engine

    QSignalSpy made(panel.get(), &WebBrowserPanel::browserCreated);
    panel->createBrowser();
    panel->createBrowser(); // a second call keeps the browser that exists
    EXPECT_EQ(made.count(), 1);
    QWebEngineView* web = panel->web();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(panel->findChild<QWebEngineView*>("MyWebBrowser"), web);
    EXPECT_EQ(panel->findChild<QWidget*>("BrowserPlace"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->url() == pageFileUrl() && web->title() == "Welcome"; }, kWait))
        << web->url().toString().toStdString();
}

TEST_F(WebBrowserPanelTest, ViewingASiteMakesTheBrowserWhenItDoesNotExistYet)
{
    config->Pref.mark_as_read_delay = 60;
    EXPECT_EQ(panel->web(), nullptr);
    // A welcome page waiting for the browser gives way to the site's page.
    ASSERT_TRUE(panel->showWelcome("<html><head><title>Welcome</title></head><body>hello</body></html>"));
    TrackedSite* site = storedSite("http://127.0.0.1:9/", markedPage({100}));
    ASSERT_TRUE(view(site));
    ASSERT_NE(panel->web(), nullptr);
    EXPECT_EQ(panel->web()->url().adjusted(QUrl::RemoveFragment), pageFileUrl());
    EXPECT_EQ(panel->changes().changePositions(), std::vector<int>{100});
    EXPECT_NE(pageFile().find("<HRWICK>"), std::string::npos);
    EXPECT_NE(panel->web()->title(), "Welcome");
}

TEST_F(WebBrowserPanelTest, NextAndPrevStepThroughTheMarkedChanges)
{
    config->Pref.scroll_to_first_change = false;
    config->Pref.mark_as_read_delay = 60;
    // 500, 100 and 300 in document order, and two markers 11 px apart counting as one.
    // A page style of the user's own that leaves the layout as the markers give it.
    config->Pref.blog_css_id = 2;
    config->Pref.blog_css = "<style>body{margin:0}</style>";
    TrackedSite* site = storedSite("http://127.0.0.1:9/dir/page", writtenFeedPage({500, 100, 300, 311}));
    ASSERT_TRUE(view(site));
    EXPECT_NE(pageFile().find("<style>"), std::string::npos);
    EXPECT_EQ(pageFile().find("<HRWICK_CSS_PLACEHOLDER>"), std::string::npos);
    EXPECT_EQ(panel->changes().changePositions(), (std::vector<int>{100, 300, 500}));
    EXPECT_EQ(panel->changes().currentChange(), -1);
    EXPECT_EQ(scrollY(), 0);
    EXPECT_TRUE(button("ButtonNextChange")->isEnabled());
    EXPECT_FALSE(button("ButtonPrevChange")->isEnabled());
    // The texts are gone from memory once the page is written.
    EXPECT_TRUE(site->last_diff.empty());
    EXPECT_EQ(panel->viewedSite(), site);
    EXPECT_EQ(shown, 1);

    for (int y : {100, 300, 500}) {
        QTest::mouseClick(button("ButtonNextChange"), Qt::LeftButton);
        EXPECT_TRUE(waitScrollY(y)) << y;
        EXPECT_TRUE(button("ButtonPrevChange")->isEnabled());
    }
    EXPECT_FALSE(button("ButtonNextChange")->isEnabled());
    QTest::mouseClick(button("ButtonPrevChange"), Qt::LeftButton);
    EXPECT_TRUE(waitScrollY(300));
    EXPECT_TRUE(button("ButtonNextChange")->isEnabled());
    QTest::mouseClick(button("ButtonPrevChange"), Qt::LeftButton);
    EXPECT_TRUE(waitScrollY(100));
    EXPECT_FALSE(button("ButtonPrevChange")->isEnabled());

    // The markers move and the panel is resized: the next step reads them again first.
    js("var m=document.getElementsByTagName('HRWICK');for(var i=0;i<m.length;i++)"
       "m[i].parentNode.style.top=(parseInt(m[i].parentNode.style.top)+1000)+'px';");
    panel->resize(700, 380);
    QTest::mouseClick(button("ButtonNextChange"), Qt::LeftButton);
    EXPECT_TRUE(waitScrollY(1300));
    EXPECT_EQ(panel->changes().changePositions(), (std::vector<int>{1100, 1300, 1500}));
}

TEST_F(WebBrowserPanelTest, ScrollToFirstChangeAndCombo)
{
    config->Pref.scroll_to_first_change = true;
    config->Pref.mark_as_read_delay = 60;
    TrackedSite* site = storedSite("http://127.0.0.1:9/", markedPage({700, 400}));
    ASSERT_TRUE(view(site));
    EXPECT_TRUE(waitScrollY(400));
    EXPECT_EQ(panel->changes().currentChange(), 0);

    // No previous read revision: two items, objects 0 and 2.
    ASSERT_EQ(combo()->count(), 2);
    EXPECT_EQ(combo()->itemText(0).toStdString(), site->name + " (current revision)");
    EXPECT_EQ(combo()->itemData(0).toInt(), 0);
    EXPECT_EQ(combo()->itemText(1).toStdString(), site->name + " (online)");
    EXPECT_EQ(combo()->itemData(1).toInt(), 2);
    EXPECT_TRUE(combo()->isEnabled());

    // Enter on the online item's text is no address.
    combo()->setCurrentIndex(1);
    QTest::keyClick(combo()->lineEdit(), Qt::Key_Return);
    ASSERT_FALSE(statusTexts.empty());
    EXPECT_EQ(statusTexts.back(), "Invalid URL entered");
    EXPECT_FALSE(button("ButtonNextChange")->isEnabled());

    // The previous revision that does not exist.
    ASSERT_TRUE(view(site, true, false));
    EXPECT_NE(pageFile().find("<P>Harrowick does not have a previous revision of this site.</P>\n"), std::string::npos);
    EXPECT_EQ(combo()->count(), 2); // kept
}

TEST_F(WebBrowserPanelTest, ComboOffersThePreviousReadRevisionWhenOneIsStored)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/older");
    site->name = "Older";
    site->last_downloaded = "latest";
    site->last_diff = markedPage({100});
    site->previous_viewed = "<HTML><BODY><P>the revision read before</P></BODY></HTML>";
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
    site->last_downloaded.clear();
    site->last_diff.clear();
    site->previous_viewed.clear(); // in memory the texts are empty, as after a check

    ASSERT_TRUE(view(site));
    ASSERT_EQ(combo()->count(), 3);
    EXPECT_EQ(combo()->itemText(1).toStdString(), "Older (previous read revision)");
    EXPECT_EQ(combo()->itemData(1).toInt(), 1);
    EXPECT_TRUE(site->previous_viewed.empty());

    ASSERT_TRUE(view(site, true, false));
    EXPECT_NE(pageFile().find("the revision read before"), std::string::npos);
    EXPECT_EQ(combo()->count(), 3); // kept
}

TEST_F(WebBrowserPanelTest, NothingToShowQueuesOncePerTwoViewsAndErrorsAreEscaped)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/new");
    panel->ViewSite(site, false, false);
    panel->ViewSite(site, false, false);
    panel->ViewSite(site, false, false);
    EXPECT_EQ(queued, (std::vector<std::string>{site->id, site->id}));
    EXPECT_EQ(statusTexts.back(), "Site not downloaded yet - queued for download");
    EXPECT_EQ(panel->viewedSite(), nullptr);
    EXPECT_EQ(panel->siteAwaitingViewId(), site->id);

    // The check failed: the error page (escaped) also for the online item, and the wait ends.
    site->error_status = 1;
    site->error_message = "<script>document.title='owned'</script>";
    ASSERT_TRUE(view(site, false, true));
    EXPECT_NE(pageFile().find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(js("document.title").toString(), "owned");
    EXPECT_EQ(panel->siteAwaitingViewId(), "");
}

// From the command until the page is on screen the user sees that it loads: the wait cursor and a
// status text. Both are gone once the view has ended, however it ends. The test's server holds
// each page back until the test has looked.
TEST_F(WebBrowserPanelTest, BusySignWhileAPageLoadsAndGoneAfter)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    struct Row {
        bool removedText;
        const char* after;
        const char* held;
    } rows[] = {{false, "", "kept"},
                {true, "Text was removed from the page, but removed text is not displayed", "removed"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.removedText);
        TrackedSite* site = storedSite("http://127.0.0.1:9/held", heldMarkedPage(server, row.held));
        site->text_removed_not_tracked = row.removedText;
        const int before = finished->count();
        panel->ViewSite(site, false, false);
        EXPECT_TRUE(platform::waitCursorShown());
        ASSERT_FALSE(statusTexts.empty());
        EXPECT_EQ(statusTexts.back(), "Loading page ...");
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requested(std::string("/held?name=") + row.held); }, kWait));
        EXPECT_EQ(finished->count(), before);
        EXPECT_TRUE(platform::waitCursorShown());
        server.setSwitch(row.held, "", 200, "text/javascript");
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() > before; }, kWait));
        EXPECT_TRUE(finished->last().at(1).toBool());
        EXPECT_FALSE(platform::waitCursorShown());
        EXPECT_EQ(statusTexts.back(), row.after);
    }

    // A view given up at shut-down, and a view with nothing to show, leave no busy sign either.
    panel->ViewSite(storedSite("http://127.0.0.1:9/cancelled", heldMarkedPage(server, "cancelled")), false, false);
    EXPECT_TRUE(platform::waitCursorShown());
    panel->cancelView();
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_NE(statusTexts.back(), "Loading page ...");
    panel->ViewSite(addSite("http://127.0.0.1:9/never-downloaded"), false, false);
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_EQ(statusTexts.back(), "Site not downloaded yet - queued for download");
}

// Next and Prev work as soon as the page's marks are known: an image of the page that is still
// on its way holds back neither them nor the first change.
TEST_F(WebBrowserPanelTest, NextWorksOnceTheMarksAreKnownWhileAnImageStillLoads)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    config->Pref.scroll_to_first_change = true;
    const std::string image = "<img src=\"" + server.url("/slow?delay=50") + "\" width=\"20\" height=\"20\">";
    TrackedSite* site = storedSite("http://127.0.0.1:9/images", markedPage({300, 900}, image));
    panel->createBrowser();
    QSignalSpy loads(panel->web()->page(), &QWebEnginePage::loadFinished);
    panel->ViewSite(site, false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("ButtonNextChange")->isEnabled(); }, kWait));
    EXPECT_EQ(loads.count(), 0) << "the image has not come yet";
    EXPECT_EQ(panel->changes().changePositions(), (std::vector<int>{300, 900}));
    EXPECT_TRUE(waitScrollY(300));
    EXPECT_FALSE(platform::waitCursorShown());
    QTest::mouseClick(button("ButtonNextChange"), Qt::LeftButton);
    EXPECT_TRUE(waitScrollY(900));
    EXPECT_TRUE(button("ButtonPrevChange")->isEnabled());
    EXPECT_FALSE(button("ButtonNextChange")->isEnabled());
}

// A page that comes only after the view's wait for it: the wait ends the view and its busy sign,
// and once the page has come its marks are read all the same, so that Next and Prev step through
// them as for a page that came in time. The test's server holds the page's script, and with it
// the rest of the page, until the wait is over.
TEST_F(WebBrowserPanelTest, APageThatComesAfterTheWaitStillGetsItsChanges)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    config->Pref.scroll_to_first_change = true;
    const std::string script = "<script src=\"" + server.heldUrl("script") + "\"></script>";
    TrackedSite* site = storedSite("http://127.0.0.1:9/late",
                                   "<html><head><style><HRWICK_CSS_PLACEHOLDER></style></head>"
                                   "<body style=\"margin:0\"><div style=\"height:6000px\"></div>" +
                                       script + markerDivs({300, 900, 1500}) + "</body></html>");
    panel->setLoadWait(200);
    panel->ViewSite(site, false, false);
    EXPECT_TRUE(platform::waitCursorShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }, kWait));
    EXPECT_FALSE(finished->last().at(1).toBool()) << "the page came before the wait was over";
    EXPECT_FALSE(platform::waitCursorShown());
    ASSERT_FALSE(statusTexts.empty());
    EXPECT_NE(statusTexts.back(), "Loading page ...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requested("/held?name=script"); }, kWait))
        << "the page did not ask for its script";
    EXPECT_FALSE(button("ButtonNextChange")->isEnabled());

    server.setSwitch("script", "", 200, "text/javascript");
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("ButtonNextChange")->isEnabled(); }, kWait))
        << "the marks of the page that came late were not read";
    EXPECT_EQ(panel->changes().changePositions(), (std::vector<int>{300, 900, 1500}));
    EXPECT_TRUE(waitScrollY(300)) << "at " << scrollY();
    EXPECT_EQ(panel->changes().currentChange(), 0);
    EXPECT_FALSE(button("ButtonPrevChange")->isEnabled());
    for (int y : {900, 1500}) {
        QTest::mouseClick(button("ButtonNextChange"), Qt::LeftButton);
        EXPECT_TRUE(waitScrollY(y)) << y;
        EXPECT_TRUE(button("ButtonPrevChange")->isEnabled());
    }
    EXPECT_FALSE(button("ButtonNextChange")->isEnabled());
    for (int y : {900, 300}) {
        QTest::mouseClick(button("ButtonPrevChange"), Qt::LeftButton);
        EXPECT_TRUE(waitScrollY(y)) << y;
        EXPECT_TRUE(button("ButtonNextChange")->isEnabled());
    }
    EXPECT_FALSE(button("ButtonPrevChange")->isEnabled());
    EXPECT_EQ(finished->count(), 1) << "the view ended twice";
    EXPECT_FALSE(platform::waitCursorShown());
}

// The marks a view asks for come from a document made for it: a page still being read when the
// view asked (the welcome page, under load) never reports its marks as the view's, which would
// end the view before its own page is there.
TEST_F(WebBrowserPanelTest, OnlyADocumentMadeAfterTheRequestReportsItsMarks)
{
    hwtest::HttpTestServer server;
    panel->createBrowser();
    auto* page = qobject_cast<HwWebPage*>(panel->web()->page());
    ASSERT_NE(page, nullptr);
    std::vector<QString> reported;
    QObject::connect(page, &HwWebPage::marksReported,
                     [&](const QString& token, const std::vector<int>&) { reported.push_back(token); });
    QSignalSpy loads(page, &QWebEnginePage::loadFinished);
    // Its reading waits for a script that the server holds back for two seconds.
    const std::string blocking = "<script src=\"" + server.url("/slow?delay=2") + "\"></script>";
    ASSERT_TRUE(panel->showWelcome(markedPage({100}, blocking)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hwtest::pageValue(page, "document.readyState", kWait).toString() == "loading"; },
                        kWait));
    page->reportMarksWhenReady("late", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, kWait));
    QTest::qWait(200);
    EXPECT_TRUE(reported.empty()) << "the page read before the request reported its marks";

    // The next document reports them.
    ASSERT_TRUE(panel->showWelcome(markedPage({100})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.empty(); }, kWait));
    EXPECT_EQ(reported, std::vector<QString>{"late"});
}

// A page that moves on by itself at once (a refresh of none seconds, a script that sets its
// address, at once or once it has loaded, and one that then stays busy) still ends its view: by
// the time the page it moved to has loaded, the view has ended, the busy sign has gone, the
// status no longer says it is loading, and Next and Prev go by the page on screen, which has no
// marks of the view.
TEST_F(WebBrowserPanelTest, APageThatMovesOnAtOnceStillEndsItsView)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    config->Pref.scroll_to_first_change = true;
    QUrl next(QString::fromStdString(server.url("/body?type=text/html&hex=" + QByteArray("<html><body>moved on</body></html>").toHex().toStdString())));
    next.setHost("localhost"); // another site: its page comes in a process of its own
    const std::string to = next.toString().toStdString();
    const std::string busy = "var x=new XMLHttpRequest();x.open('GET','" + server.url("/slow?delay=60") + "',false);try{x.send();}catch(e){}";
    const struct {
        const char* name;
        std::string head;
        std::string body;
    } cases[] = {
        {"a refresh of none seconds", "<meta http-equiv=\"refresh\" content=\"0;url=" + to + "\">", ""},
        {"a script that sets the address at once", "<script>location.replace('" + to + "');</script>", ""},
        {"a script that sets the address once loaded", "", "<script>window.onload=function(){location.href='" + to + "';};</script>"},
        {"a script that sets the address once loaded and stays busy", "",
         "<script>window.onload=function(){location.href='" + to + "';" + busy + "};</script>"},
    };
    panel->createBrowser();
    QWebEnginePage* page = panel->web()->page();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = "<html><head>" + c.head + "<style><HRWICK_CSS_PLACEHOLDER></style></head>"
                                 "<body style=\"margin:0\"><div style=\"height:6000px\"></div>" + markerDivs({300, 900}) +
                                 c.body + "</body></html>";
        TrackedSite* site = storedSite("http://127.0.0.1:9/moves-on", html);
        QSignalSpy loads(page, &QWebEnginePage::loadFinished);
        const int before = finished->count();
        panel->ViewSite(site, false, false);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QList<QVariant>& load : loads)
                    if (load.at(0).toBool() && page->url() == next)
                        return true;
                return false;
            },
            kWait))
            << shownUrl();
        // The page on screen answers once everything the view asked of the page before has come.
        EXPECT_EQ(hwtest::pageValue(page, "document.body.textContent", kWait).toString().toStdString(), "moved on");
        EXPECT_GT(finished->count(), before) << "the view did not end";
        EXPECT_FALSE(platform::waitCursorShown());
        ASSERT_FALSE(statusTexts.empty());
        EXPECT_NE(statusTexts.back(), "Loading page ...");
        EXPECT_FALSE(button("ButtonNextChange")->isEnabled());
        EXPECT_FALSE(button("ButtonPrevChange")->isEnabled());
    }
}

TEST_F(WebBrowserPanelTest, UnwritablePageFileWarnsAndQueuesNothing)
{
    std::remove(WebBrowserPanel::pagePath().c_str()); // a page file of an earlier test in this process
    ASSERT_EQ(::mkdir(WebBrowserPanel::pagePath().c_str(), 0700), 0);
    TrackedSite* site = storedSite("http://127.0.0.1:9/", markedPage({100}));
    panel->ViewSite(site, false, false);
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(panel->viewedSite(), nullptr);
    for (const std::string& text : statusTexts)
        EXPECT_NE(text, "Site not downloaded yet - queued for download");
    ::rmdir(WebBrowserPanel::pagePath().c_str());
}

TEST_F(WebBrowserPanelTest, DelayZeroMarksReadBeforeTheLoad)
{
    config->Pref.mark_as_read_delay = 0;
    TrackedSite* site = storedSite("http://127.0.0.1:9/", markedPage({100}));
    panel->ViewSite(site, false, false);
    EXPECT_EQ(finished->count(), 0);
    EXPECT_FALSE(site->unread);
    EXPECT_EQ(site->num_views, 1);
    EXPECT_EQ(repainted, std::vector<std::string>{site->id});
    EXPECT_EQ(scalar("SELECT unread || '/' || num_views FROM site WHERE id=" + site->id + ";"), "0/1");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id + ";"), "latest " + site->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }, kWait));

    // A read site still gains a view; the previous revision starts no delay.
    panel->ViewSite(site, false, false);
    EXPECT_EQ(site->num_views, 2);
    panel->ViewSite(site, true, false);
    EXPECT_EQ(site->num_views, 2);
}

TEST_F(WebBrowserPanelTest, OnlyTheLastOfTwoQuickViewsIsMarkedRead)
{
    config->Pref.mark_as_read_delay = 1;
    TrackedSite* a = storedSite("http://127.0.0.1:9/a", markedPage({100}));
    TrackedSite* b = storedSite("http://127.0.0.1:9/b", markedPage({200}));
    panel->ViewSite(a, false, false);
    panel->ViewSite(b, false, false);
    auto* timer = panel->findChild<QTimer*>("ViewTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->unread; }, kWait));
    EXPECT_TRUE(a->unread);
    EXPECT_EQ(a->num_views, 0);
    EXPECT_EQ(scalar("SELECT num_views FROM site WHERE id=" + a->id + ";"), "0");
    EXPECT_EQ(scalar("SELECT unread || num_views FROM site WHERE id=" + b->id + ";"), "01");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + b->id + ";"), "latest " + b->id);
    // The older view was superseded: only the newer one reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() >= 1; }, kWait));
    QTest::qWait(200);
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(finished->at(0).at(0).toInt(), panel->viewGeneration());
    EXPECT_EQ(panel->changes().changePositions(), std::vector<int>{200});
}

TEST_F(WebBrowserPanelTest, DefaultBrowserGetsAnEscapedRedirectFile)
{
    hwtest::TempDir tools;
    const std::string opened = tools.file("opened");
    const std::string opener = tools.file("opener.sh");
    ASSERT_TRUE(hwtest::writeFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n"));
    ::chmod(opener.c_str(), 0700);
    platform::setShellOpenCommand(opener);
    config->Pref.mark_as_read_delay = 0;

    TrackedSite* site = storedSite("http://127.0.0.1:9/a?x=\"1\"", "diff");
    ASSERT_TRUE(panel->ViewSiteInDefaultBrowser(site));
    EXPECT_EQ(hwtest::readFile(WebBrowserPanel::redirectPath()),
              "<HTML>\n<META http-equiv=\"Refresh\" content=\"0;url=http://127.0.0.1:9/a?x=&quot;1&quot;\">\n</HTML>\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return hwtest::readFile(opened) == WebBrowserPanel::redirectPath(); }, kWait));
    EXPECT_FALSE(site->unread);

    // A file that cannot be written: a warning, nothing opened, nothing marked.
    TrackedSite* other = storedSite("http://127.0.0.1:9/b", "diff");
    ::unlink(opened.c_str());
    ::unlink(WebBrowserPanel::redirectPath().c_str());
    ASSERT_EQ(::mkdir(WebBrowserPanel::redirectPath().c_str(), 0700), 0);
    EXPECT_FALSE(panel->ViewSiteInDefaultBrowser(other));
    EXPECT_EQ(sink.boxes().size(), 1u);
    EXPECT_TRUE(other->unread);
    QTest::qWait(100);
    EXPECT_EQ(hwtest::readFile(opened), "");
    ASSERT_EQ(::rmdir(WebBrowserPanel::redirectPath().c_str()), 0);

    // An opener that finds no browser: the user is told, with the address to open by hand.
    const std::string failing = tools.file("failing.sh");
    ASSERT_TRUE(hwtest::writeFile(failing, "#!/bin/sh\nexit 3\n"));
    ::chmod(failing.c_str(), 0700);
    platform::setShellOpenCommand(failing);
    sink.clear();
    TrackedSite* third = storedSite("http://127.0.0.1:9/c", "diff");
    panel->ViewSiteInDefaultBrowser(third);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.boxes().empty(); }, kWait));
    EXPECT_EQ(sink.boxes()[0].kind, platform::MessageKind::Warning);
    EXPECT_NE(sink.boxes()[0].text.find("\n\nhttp://127.0.0.1:9/c"), std::string::npos) << sink.boxes()[0].text;
    platform::setShellOpenCommand("");
}

TEST_F(WebBrowserPanelTest, PopupRulesAndTheBarMenu)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    const std::string target = server.url("/popup/page");
    const std::string opener = markedPage({100}, "<script>window.open('" + target + "');</script>");
    struct Case {
        int allowed;
        bool temporarily;
        bool opens;
        bool bar;
    } cases[] = {{0, false, false, true}, {1, false, true, false}, {2, false, false, false}, {0, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.allowed) + (c.temporarily ? " temporarily" : ""));
        TrackedSite* site = storedSite(server.url("/s" + std::to_string(c.allowed)), opener);
        site->popups_allowed = c.allowed;
        site->popups_allowed_temporarily = c.temporarily;
        server.clearRecords();
        // A pop-up shown in the browser replaces the page: the view may have read the page's
        // marks before that, but once the pop-up is shown there are no changes to step through.
        const bool loaded = view(site);
        if (c.opens) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shownUrl() == target; }, kWait));
            EXPECT_FALSE(button("ButtonNextChange")->isEnabled());
            EXPECT_FALSE(button("ButtonPrevChange")->isEnabled());
        } else {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(QTest::qWaitFor([&] { return bar()->isVisible() == c.bar; }, kWait));
            QTest::qWait(300);
            EXPECT_EQ(shownUrl(), pageFileUrl().toString().toStdString());
            EXPECT_EQ(bar()->isVisible(), c.bar);
        }
    }

    // The three items of the bar's menu.
    TrackedSite* site = storedSite(server.url("/menu"), opener);
    ASSERT_TRUE(view(site));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->isVisible(); }, kWait));
    panel->findChild<QAction*>("PopUpBlockerTemporarilyAllow")->trigger();
    EXPECT_TRUE(site->popups_allowed_temporarily);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(scalar("SELECT popups_allowed FROM site WHERE id=" + site->id + ";"), "0");
    panel->findChild<QAction*>("PopUpBlockerPermanentlyAllow")->trigger();
    EXPECT_EQ(scalar("SELECT popups_allowed FROM site WHERE id=" + site->id + ";"), "1");
    panel->findChild<QAction*>("PopUpBlockerDontShow")->trigger();
    EXPECT_EQ(site->popups_allowed, 2);
    EXPECT_EQ(scalar("SELECT popups_allowed FROM site WHERE id=" + site->id + ";"), "2");
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(WebBrowserPanelTest, RelativeLinksLeadIntoTheSiteAndBackReturns)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    const std::string links = "<a id=\"rel\" href=\"news/a.html?q=a/../b\">r</a><a id=\"up\" href=\"../up/page\">u</a>";
    TrackedSite* site = storedSite(server.url("/dir/page.html"), markedPage({100}, links));
    ASSERT_TRUE(view(site));
    js("document.getElementById('rel').click()");
    const std::string expected = server.url("/dir/news/a.html?q=a/../b");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownUrl() == expected; }, kWait)) << shownUrl();
    EXPECT_FALSE(button("ButtonNextChange")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("ButtonBrowserBack")->isEnabled(); }, kWait));

    // Back goes to the page file again, and its change is there to step to.
    QTest::mouseClick(button("ButtonBrowserBack"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownUrl() == pageFileUrl().toString().toStdString(); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button("ButtonNextChange")->isEnabled(); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button("ButtonBrowserForward")->isEnabled(); }, kWait));

    js("document.getElementById('up').click()");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownUrl() == server.url("/up/page"); }, kWait)) << shownUrl();

    // The status text of a hovered link.
    panel->linkHovered("http://h/a%20b&c");
    ASSERT_FALSE(linkTexts.empty());
    EXPECT_EQ(linkTexts.back(), "http://h/a b&c");
}

// Once a view is done, its page keeps none of the view's scripts: the page file that Back shows
// again after a link opens at its top, not at the change the view went to.
TEST_F(WebBrowserPanelTest, ThePageFileShownAgainByBackOpensAtItsTop)
{
    hwtest::HttpTestServer server;
    config->Pref.scroll_to_first_change = true;
    config->Pref.mark_as_read_delay = 60;
    TrackedSite* site = storedSite(server.url("/dir/page.html"),
                                   markedPage({3000}, "<a id=\"rel\" href=\"news/a.html\">r</a>"));
    ASSERT_TRUE(view(site));
    ASSERT_TRUE(waitScrollY(3000));
    js("document.getElementById('rel').click()");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownUrl() == server.url("/dir/news/a.html"); }, kWait)) << shownUrl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("ButtonBrowserBack")->isEnabled(); }, kWait));

    QSignalSpy loaded(panel->web()->page(), &QWebEnginePage::loadFinished);
    QTest::mouseClick(button("ButtonBrowserBack"), Qt::LeftButton);
    // Its own scripts have run once it has loaded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !loaded.isEmpty() && shownUrl() == pageFileUrl().toString().toStdString(); }, kWait))
        << shownUrl();
    EXPECT_TRUE(loaded.last().at(0).toBool());
    // The page with its change far down, at its top.
    EXPECT_EQ(js("document.getElementsByTagName('HRWICK').length").toInt(), 1);
    EXPECT_GT(js("document.documentElement.scrollHeight - window.innerHeight").toInt(), 3000);
    EXPECT_EQ(scrollY(), 0);
}

// An address typed into the viewing box is where the browser goes, also where a row of the box
// starts with it (a site named by its address): the rows are offered in the list, never filled in.
TEST_F(WebBrowserPanelTest, AnAddressTypedIntoTheViewingBoxIsOpenedAsTyped)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    TrackedSite* site = storedSite(server.url("/dir/page.html"), markedPage({100}));
    site->name = site->url;
    ASSERT_TRUE(view(site));
    const std::string typed = server.url("/dir/");
    typeIntoBox(combo(), QString::fromStdString(typed), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownUrl() == typed; }, kWait)) << shownUrl();
}

TEST_F(WebBrowserPanelTest, LoginHeaderGoesToTheSiteOriginOnly)
{
    hwtest::HttpTestServer server;
    config->Pref.mark_as_read_delay = 60;
    const std::string other = "http://localhost:" + std::to_string(server.httpPort()) + "/other/headers";
    const std::string images = "<img src=\"" + server.url("/own/headers") + "\"><img src=\"" + other + "\">";
    TrackedSite* site = storedSite(server.url("/login"), markedPage({100}, images));
    site->auth_http_username = "u";
    site->auth_http_password = "";
    ASSERT_TRUE(view(site));
    auto requests = [&](const char* path) {
        std::vector<hwtest::RecordedRequest> found;
        for (const auto& r : server.records())
            if (r.target == path)
                found.push_back(r);
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests("/own/headers").empty() && !requests("/other/headers").empty(); },
                                kWait));
    EXPECT_EQ(requests("/own/headers").front().header("Authorization"), "Basic dTo=");
    EXPECT_FALSE(requests("/other/headers").front().hasHeader("Authorization"));

    // A site without a login sends none.
    TrackedSite* plain = storedSite(server.url("/plain"), markedPage({100}, images));
    server.clearRecords();
    ASSERT_TRUE(view(plain));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests("/own/headers").empty(); }, kWait));
    EXPECT_FALSE(requests("/own/headers").front().hasHeader("Authorization"));
}

// The login header's rule: scheme, host (in any letter case) and port must all be the site's,
// a port left out counting as the scheme's own.
TEST(SiteAuthInterceptorTest, SameOriginNeedsSchemeHostAndPort)
{
    struct Case {
        const char* site;
        const char* request;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8080/login", "http://127.0.0.1:8080/img.png", true},
        {"http://127.0.0.1:8080/login", "http://127.0.0.1:8081/img.png", false},
        {"http://127.0.0.1/login", "http://127.0.0.1:8080/img.png", false},
        {"http://Example.ORG/a", "http://example.org:80/b", true},
        {"https://example.org/a", "https://example.org:443/b", true},
        {"https://example.org/a", "https://example.org:8443/b", false},
        {"https://example.org/a", "http://example.org/a", false},
        {"http://example.org/a", "http://localhost/a", false},
        {"file:///tmp/a", "file:///tmp/b", false},
        {"http://example.org/a", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " -> " + c.request);
        EXPECT_EQ(SiteAuthInterceptor::sameOrigin(QUrl(c.site), QUrl(c.request)), c.same);
    }
}

TEST_F(WebBrowserPanelTest, PageScriptCannotReadALocalFile)
{
    config->Pref.mark_as_read_delay = 60;
    hwtest::TempDir secrets;
    const std::string secret = secrets.file("secret.txt");
    ASSERT_TRUE(hwtest::writeFile(secret, "password=hunter2"));
    const std::string script =
        "<script>window.got='pending';var x=new XMLHttpRequest();"
        "x.onload=function(){window.got=x.responseText;};x.onerror=function(){window.got='blocked';};"
        "try{x.open('GET','file://" + secret + "');x.send();}catch(e){window.got='blocked';}</script>";
    TrackedSite* site = storedSite("http://127.0.0.1:9/", markedPage({100}, script));
    ASSERT_TRUE(view(site));
    ASSERT_TRUE(QTest::qWaitFor([&] { return js("window.got").toString() != "pending"; }, kWait));
    EXPECT_EQ(js("window.got").toString().toStdString(), "blocked");
}

// Tries to read `url` from the page on screen in three ways: a fetch, a request and a style
// sheet. Each way ends in its own answer under window.got[key + way]: what it read, or
// "blocked" when the load was refused, or "unreadable" when the style sheet came but its rules
// may not be read.
const char* kReadProbe =
    "window.got=window.got||{};window.probe=function(key,url){"
    "var g=window.got;g[key+'fetch']='pending';g[key+'xhr']='pending';g[key+'css']='pending';"
    "try{fetch(url).then(function(r){return r.text();}).then(function(t){g[key+'fetch']=t;},"
    "function(){g[key+'fetch']='blocked';});}catch(e){g[key+'fetch']='blocked';}"
    "var x=new XMLHttpRequest();x.onload=function(){g[key+'xhr']=x.responseText;};"
    "x.onerror=function(){g[key+'xhr']='blocked';};"
    "try{x.open('GET',url);x.send();}catch(e){g[key+'xhr']='blocked';}"
    "var l=document.createElement('link');l.rel='stylesheet';"
    "l.onload=function(){try{g[key+'css']='read:'+l.sheet.cssRules.length;}catch(e){g[key+'css']='unreadable';}};"
    "l.onerror=function(){g[key+'css']='blocked';};l.href=url;document.head.appendChild(l);};";

// The help pages come through the program's own scheme, which opens the help folder to them and
// to nothing else: a site's page shown from the page file, or a page from the web, reads neither
// a help page nor a local file, and a help page reads no local file either.
TEST_F(WebBrowserPanelTest, OnlyTheHelpPagesReadTheHelpFolder)
{
    platform::setProgramFolder(HW_DATA_DIR);
    struct Restore {
        ~Restore() { platform::setProgramFolder(""); }
    } restore;
    config->Pref.mark_as_read_delay = 60;
    hwtest::TempDir secrets;
    const std::string secret = secrets.file("secret.css");
    ASSERT_TRUE(hwtest::writeFile(secret, "h1{color:red}"));
    const QString secretUrl = QUrl::fromLocalFile(QString::fromStdString(secret)).toString();
    const QString helpPage = "hrwick://help/faq.html";
    const QString helpStyle = "hrwick://help/style.css";
    auto answers = [&](const QString& key) {
        const QString read = "[window.got['%1fetch'],window.got['%1xhr'],window.got['%1css']].join('|')";
        QString all;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            all = js(read.arg(key)).toString();
            return !all.contains("pending");
        }, kWait)) << key.toStdString() << ": " << all.toStdString();
        return all.split('|');
    };
    auto refused = [](const QStringList& got) {
        for (const QString& way : got)
            if (way != "blocked" && way != "unreadable")
                return false;
        return got.size() == 3;
    };

    // The bundled guide, with its style sheet read from its own folder.
    panel->showGuide(QUrl("hrwick://help/quick-start.html"), "Harrowick Quick Start Guide");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return panel->web() && js("document.querySelector('h1') ? getComputedStyle(document.querySelector('h1')).color : ''")
                                       .toString() == "rgb(85, 107, 47)";
    }, kWait)) << shownUrl();
    js(kReadProbe);
    js("probe('own','style.css');probe('file','" + secretUrl + "');");
    EXPECT_EQ(answers("own").value(2).toStdString(), "read:5");
    const QStringList fromHelp = answers("file");
    EXPECT_TRUE(refused(fromHelp)) << fromHelp.join(" | ").toStdString();

    // A site's page, shown from the page file.
    TrackedSite* site = storedSite("http://127.0.0.1:9/", markedPage({100}));
    ASSERT_TRUE(view(site));
    js(kReadProbe);
    js("probe('page','" + helpPage + "');probe('style','" + helpStyle + "');probe('file','" + secretUrl + "');");
    for (const char* key : {"page", "style", "file"}) {
        const QStringList got = answers(key);
        EXPECT_TRUE(refused(got)) << key << ": " << got.join(" | ").toStdString();
    }
    // The help files do not even load into it.
    EXPECT_EQ(answers("style").value(2).toStdString(), "blocked");

    // A page from the web.
    hwtest::HttpTestServer server;
    const QByteArray web = "<html><head></head><body>web</body></html>";
    const std::string webUrl = server.url("/body?type=text/html&hex=" + web.toHex().toStdString());
    panel->web()->load(QUrl(QString::fromStdString(webUrl)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.body ? document.body.textContent : ''").toString() == "web"; },
                                kWait)) << shownUrl();
    js(kReadProbe);
    js("probe('page','" + helpPage + "');probe('style','" + helpStyle + "');");
    for (const char* key : {"page", "style"}) {
        const QStringList got = answers(key);
        EXPECT_TRUE(refused(got)) << key << ": " << got.join(" | ").toStdString();
    }
    EXPECT_EQ(answers("style").value(2).toStdString(), "blocked");
}

TEST_F(WebBrowserPanelTest, WheelScrollsEightyPixelsPerNotchDirection)
{
    config->Pref.mark_as_read_delay = 60;
    TrackedSite* site = storedSite("http://127.0.0.1:9/", markedPage({100}));
    ASSERT_TRUE(view(site));
    QWidget* surface = panel->web()->focusProxy();
    ASSERT_NE(surface, nullptr);
    auto turn = [&](int delta) {
        const QPointF at(100, 100);
        QWheelEvent event(at, surface->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &event);
    };
    js("window.scrollTo(0,400)");
    ASSERT_TRUE(waitScrollY(400));
    turn(-120);
    EXPECT_TRUE(waitScrollY(480));
    turn(120);
    EXPECT_TRUE(waitScrollY(400));
    turn(-480);
    EXPECT_TRUE(waitScrollY(480));
}

// A feed's view as the feed renderer writes it: a quirks-mode page whose style sits in the body,
// with a base address, posts, and the changed post's title marked.
std::string feedPage(int changedPost)
{
    std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<HTML>\n"
                       "<HEAD><meta charset=\"utf-8\"><BASE href=\"http://127.0.0.1:9/feed/\"></HEAD>\n<BODY>\n"
                       "<HRWICK_CSS_PLACEHOLDER>\n<div id=\"main\">\n<h1 id=\"blog-title\">Feed</h1>\n";
    for (int i = 0; i < 40; ++i) {
        const std::string title = "Post " + std::to_string(i);
        page += "<div class=\"post\">\n";
        page += i == changedPost ? "<h3 class=\"post-title-changed\"><HRWICK>" + title + "</HRWICK></h3>\n"
                                 : "<h3 class=\"post-title\">" + title + "</h3>\n";
        page += "<div class=\"post-body\"><p style=\"height:120px\">Text</p></div>\n"
                "<p class=\"post-footer\">No additional information</p>\n</div>\n";
    }
    return page + "</div>\n</BODY>\n</HTML>\n";
}


TEST_F(WebBrowserPanelTest, NewViewOpensAtItsFirstChangeNotWhereThePageBeforeWas)
{
    config->Pref.scroll_to_first_change = true;
    config->Pref.mark_as_read_delay = 60;
    // The page before is left scrolled far down.
    TrackedSite* before = storedSite("http://127.0.0.1:9/before", markedPage({3000}));
    ASSERT_TRUE(view(before));
    ASSERT_TRUE(waitScrollY(3000));

    struct Row {
        const char* name;
        int changedPost;
    } rows[] = {{"a change far down", 30}, {"a change near the top", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackedSite* feed = storedSite("http://127.0.0.1:9/feed/" + std::to_string(row.changedPost),
                                       feedPage(row.changedPost));
        ASSERT_TRUE(view(feed));
        ASSERT_EQ(panel->changes().changePositions().size(), 1u);
        const int change = panel->changes().changePositions().front();
        const int bottom = js("document.documentElement.scrollHeight - window.innerHeight").toInt();
        EXPECT_TRUE(waitScrollY(std::min(change, bottom))) << "opened at " << scrollY();
        // Scrolled back to the top by hand, Prev is off and Next goes to the change.
        js("window.scrollTo(0,0)");
        ASSERT_TRUE(waitScrollY(0));
        ASSERT_TRUE(view(feed));
        EXPECT_TRUE(waitScrollY(std::min(change, bottom))) << "reopened at " << scrollY();
    }
}

} // namespace
} // namespace sitestoretest
