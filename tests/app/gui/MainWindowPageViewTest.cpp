#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "check/HttpTestServer.h"
#include "app/messages/MainMessages.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "common/BrowserWait.h"
#include "platform/WaitCursor.h"

namespace {

class MainWindowPageViewTest : public MainWindowFixture {};

// An unread site in the window's list whose difference page holds `body` and a change at 600 px.
TrackedSite* unreadSite(Configuration& config, const std::string& body)
{
    auto site = std::make_unique<TrackedSite>();
    config.setNewSiteDefaults(site.get());
    site->name = "marked";
    site->url = "http://127.0.0.1:9/page";
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        site->last_downloaded = "latest";
        site->last_diff = "<html><body style=\"margin:0\">" + body +
                          "<div style=\"position:absolute;top:600px\"><HRWICK>new</HRWICK></div></body></html>";
        if (!config.DB_insertSite(site.get()) || !config.DB_updateSiteLastDownloaded(site.get()))
            return nullptr;
    }
    TrackedSite* shared = site.release();
    shared->next = config.siteList;
    config.siteList = shared;
    config.setSiteUnread(shared, true);
    return shared;
}

TEST_F(MainWindowPageViewTest, ViewSiteMessageShowsTheMarkedPageInTheWindowsBrowser)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    config.Pref.mark_as_read_delay = 0;
    config.Pref.scroll_to_first_change = true;

    TrackedSite* shared = unreadSite(config, "<div style=\"height:4000px\"></div>");
    ASSERT_NE(shared, nullptr);

    auto* web = hwtest::waitForBrowser(w.webBrowser());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(w.findChild<QWebEngineView*>("MyWebBrowser"), web);
    EXPECT_TRUE(w.findChild<QWidget*>("PanelBrowser")->isAncestorOf(web));
    WebBrowserPanel* panel = w.webBrowser();
    ASSERT_NE(panel, nullptr);
    QSignalSpy finished(panel, &WebBrowserPanel::viewFinished);

    ASSERT_TRUE(w.messageTarget().post(VIEW_SITE, std::stoll(shared->id), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, EVENT_WAIT_MS));
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_EQ(panel->viewedSite(), shared);
    EXPECT_FALSE(shared->unread); // delay 0: marked read during the view
    EXPECT_EQ(panel->changes().changePositions(), std::vector<int>{600});
    EXPECT_TRUE(w.findChild<QToolButton*>("ButtonNextChange")->isEnabled());
    EXPECT_TRUE(w.findChild<QAction*>("MenuViewInternalBrowser")->isChecked());

    // An unknown id does nothing.
    ASSERT_TRUE(w.messageTarget().post(VIEW_SITE, 99999, 0));
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(panel->viewedSite(), shared);
}

// The address of a link under the mouse shows in the status bar while the mouse is on the link;
// leaving the link, or the page, brings back what the bar said before.
TEST_F(MainWindowPageViewTest, AHoveredLinksAddressGoesWhenTheMouseLeaves)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    QWebEngineView* web = hwtest::waitForBrowser(w.webBrowser());
    ASSERT_NE(web, nullptr);
    const QLabel* status = w.findChild<QLabel*>("StatusPanel0");
    ASSERT_NE(status, nullptr);
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"the link is left", [&] { emit web->page()->linkHovered(QString()); }},
        {"the mouse leaves the page",
         [&] {
             QEvent leave(QEvent::Leave);
             QCoreApplication::sendEvent(web, &leave);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.setStatusText("3 unread changes");
        emit web->page()->linkHovered("http://127.0.0.1:9/a%20b");
        EXPECT_EQ(status->text().toStdString(), "http://127.0.0.1:9/a b");
        c.leave();
        EXPECT_EQ(status->text().toStdString(), "3 unread changes");
    }
}

// The view command of a page that is slow to come: the wait cursor and the status text stay
// from the command until the page is on screen, not only while the command's own steps run. The
// page's script from the test's server holds the rest of the page back until the test lets it
// go, so the page is still loading when the test looks, however fast the machine.
TEST_F(MainWindowPageViewTest, APageSlowToComeShowsItIsLoadingUntilItIsOnScreen)
{
    hwtest::HttpTestServer server;
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    config.Pref.mark_as_read_delay = 60;
    const std::string held = server.heldUrl("script");
    TrackedSite* site = unreadSite(config, "<p>The top of a long page.</p><script src=\"" + held + "\"></script>");
    ASSERT_NE(site, nullptr);
    WebBrowserPanel* panel = w.webBrowser();
    ASSERT_NE(hwtest::waitForBrowser(panel), nullptr);
    QSignalSpy finished(panel, &WebBrowserPanel::viewFinished);
    auto* status = w.findChild<QLabel*>("StatusPanel0");
    ASSERT_NE(status, nullptr);

    ASSERT_TRUE(w.messageTarget().post(VIEW_SITE, std::stoll(site->id), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requested("/held?name=script"); }, EVENT_WAIT_MS))
        << "the page did not ask for its script";
    ASSERT_EQ(finished.count(), 0) << "the page was on screen before it could be seen loading";
    EXPECT_TRUE(platform::waitCursorShown());
    EXPECT_EQ(status->text(), "Loading page ...");
    EXPECT_FALSE(w.findChild<QToolButton*>("ButtonNextChange")->isEnabled());
    server.setSwitch("script", "", 200, "text/javascript");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, EVENT_WAIT_MS));
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_FALSE(platform::waitCursorShown());
    EXPECT_NE(status->text(), "Loading page ...");
    EXPECT_TRUE(w.findChild<QToolButton*>("ButtonNextChange")->isEnabled());
}

// Once a page is on screen, the status bar says what the page has to say (text removed and not
// shown), or else the unread count, as after a round: never a blank pane. The site is not read
// yet (the delay is far off), so the count holds it.
TEST_F(MainWindowPageViewTest, APageOnScreenLeavesTheUnreadCountInTheStatusBar)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    config.Pref.mark_as_read_delay = 600;
    WebBrowserPanel* panel = w.webBrowser();
    ASSERT_NE(hwtest::waitForBrowser(panel), nullptr);
    QSignalSpy finished(panel, &WebBrowserPanel::viewFinished);
    auto* status = w.findChild<QLabel*>("StatusPanel0");
    ASSERT_NE(status, nullptr);
    struct Row {
        bool removedText;
        const char* shown;
    } rows[] = {{false, "1 unread changes"},
                {true, "Text was removed from the page, but removed text is not displayed"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.removedText);
        TrackedSite* site = unreadSite(config, "<p>page</p>");
        ASSERT_NE(site, nullptr);
        site->text_removed_not_tracked = row.removedText;
        w.setStatusText("");
        const int before = static_cast<int>(finished.count());
        ASSERT_TRUE(w.messageTarget().post(VIEW_SITE, std::stoll(site->id), 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > before; }, EVENT_WAIT_MS));
        EXPECT_TRUE(site->unread);
        EXPECT_EQ(status->text().toStdString(), row.shown);
        config.setSiteUnread(site, false); // the count of the next row holds its site alone
    }
}

} // namespace
