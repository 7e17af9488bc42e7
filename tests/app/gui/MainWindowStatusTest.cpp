/*
 * Runs the main window with its surroundings replaced by fixture objects and checks what its
 * status bar, menu items, tray icon and alert windows show. Most tests post a message to the
 * window's message target, let the event loop and the redraw finish, then read widgets found by
 * object name. Others click, change a preference or the online state, or restart the program so
 * that a setting takes part in the start. The last test fills the disk through a fault layer and
 * follows the status text until the results are written. The object names and texts used here must
 * match the window's exactly.
 */
#include <gtest/gtest.h>

#include <optional>

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QtTest/QTest>

#include "FaultVfs.h"
#include "MainWindowTestSupport.h"
#include "app/messages/MainMessages.h"
#include "app/forms/AlertWindow.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/LinkLabel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/TrackedSite.h"

namespace {

class MainWindowStatusTest : public MainWindowFixture {
protected:
    // The observer is attached after the first spin, so messages handled during that spin are not
    // in observed. It belongs to this one window: a test that restarts the program has to attach
    // it again if it wants to see messages.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        program = start();
        spin();
        w = program->window();
        w->setMessageObserver([this](int message) { observed.push_back(message); });
    }
    QString panel0() const { return w->findChild<QLabel*>("StatusPanel0")->text(); }
    // Gives null for an unknown name, and the callers dereference the result at once, so a renamed
    // action crashes the test instead of failing an expectation.
    QAction* item(const char* name) const { return w->findChild<QAction*>(name); }
    // Three steps: queue the message, run the event loop so the window handles it, then wait for
    // the redraw, because some texts reach the labels only there. The payload is moved, so the
    // caller no longer owns it. A failed ASSERT leaves just this helper; the calling test goes on.
    void post(int message, intptr_t wParam = 0, intptr_t lParam = 0,
              std::unique_ptr<platform::MessagePayload> payload = nullptr)
    {
        ASSERT_TRUE(w->messageTarget().post(message, wParam, lParam, std::move(payload)));
        spin();
        ASSERT_TRUE(waitForRedraw(*w));
    }
    // Builds the record both alerts take. Colours carry red in the low byte: 0x0000FF must come
    // out as QColor(255, 0, 0) and 0xFF0000 as QColor(0, 0, 255). A closeDelay of 0 leaves the
    // alert open until something closes it.
    static std::unique_ptr<PopupPrefs> popup(const char* text, int closeDelay, const char* details)
    {
        auto p = std::make_unique<PopupPrefs>();
        p->text = text;
        p->color = 0x0000FF;
        p->closeDelay = closeDelay;
        p->linkCursor = -21;
        p->linkColor = 0xFF0000;
        p->linkStyle = 1;
        p->linkText = "Click to read details";
        p->details = details;
        return p;
    }

    ProgramStart* program = nullptr;
    // Belongs to the running program, so it has to be fetched again after a restart before it is
    // used.
    TFormMain* w = nullptr;
    // Message numbers in order of arrival. Nothing clears it between two runs within one test.
    std::vector<int> observed;
    // Outlives the program, which the fixture ends: its connection may go through the layer.
    std::optional<faultvfs::Scope> m_faults;
};

} // namespace

TEST_F(MainWindowStatusTest, StartShowsReadyAndNoOnlineStateWhileTheCheckIsOff)
{
    // The preference is set in the first run and has to hold in the second, since the start
    // decides what the panel shows. Going offline in between makes the check meaningful: with the
    // online check on, the panel would read "Offline".
    program->configuration()->Pref.enable_online_check = false;
    w->shutDown(false);
    stop();
    m_online.setOnline(false);
    program = start();
    spin();
    w = program->window();
    EXPECT_EQ(panel0(), "Ready.");
    EXPECT_EQ(w->findChild<QLabel*>("StatusPanel1")->text(), "");
    EXPECT_FALSE(item("MenuCheckStop")->isEnabled());
    EXPECT_FALSE(item("MenuCheckPause")->isEnabled());
}

TEST_F(MainWindowStatusTest, QueueCountsInTheStatusBar)
{
    // The first number is the sites in the queue, the second the active downloads, while the text
    // names them the other way round: 1, 2 gives "2 active downloads - 1 site in queue". Zero
    // takes the plural.
    post(SHOW_ACTIVE_DOWNLOAD_COUNT, 1, 2);
    EXPECT_EQ(panel0(), "2 active downloads - 1 site in queue");
    post(SHOW_ACTIVE_DOWNLOAD_COUNT, 0, 0);
    EXPECT_EQ(panel0(), "0 active downloads - 0 sites in queue");
}

// A text the window shows after the queue's counts came in (the word of the user's pause or
// resume, the unread count after a mark) stays when the counts' redraw comes: those counts are
// older than the text. The queue's next counts show again.
TEST_F(MainWindowStatusTest, ATextShownAfterTheQueuesCountsOutlivesTheirRedraw)
{
    Configuration& config = *program->configuration();
    TrackedSite* site = addStoredSite(config, "http://127.0.0.1:9/counted", "News");
    NewGridView* grid = w->siteList()->grid();
    w->siteList()->refreshSiteList();
    spin();
    // The order matters, as each pair works on the state left by the one before: the same pause
    // item first pauses and then resumes, and the site must be unread before marking it read can
    // bring the count from 1 to 0.
    const struct {
        const char* item;
        std::string text;
    } cases[] = {
        {"ToolbarActionsPausePause", "Pausing ..."},
        {"ToolbarActionsPausePause", "Resuming ..."},
        {"MenuSitesMarkAsUnread", "1 unread changes"},
        {"MenuSitesMarkAsRead", "0 unread changes"},
    };
    auto* redraw = w->findChild<QTimer*>("RedrawTimer");
    ASSERT_NE(redraw, nullptr);
    // Raised before each post, so the rounds send 4, 5, 6 and 7 and no round repeats the counts of
    // an earlier one.
    intptr_t queued = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        grid->selectionModel()->select(grid->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        spin();
        ASSERT_EQ(grid->selectedSites(), std::vector<TrackedSite*>{site});
        ASSERT_TRUE(w->messageTarget().post(SHOW_ACTIVE_DOWNLOAD_COUNT, ++queued, 1));
        // Delivers the posted message without running timers. A spin here could let the redraw
        // fire, and the counts would be on screen before the item is triggered.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(redraw->isActive()); // the counts wait for the redraw
        item(c.item)->trigger();
        EXPECT_EQ(panel0().toStdString(), c.text);
        ASSERT_TRUE(waitForRedraw(*w));
        EXPECT_EQ(panel0().toStdString(), c.text) << "the older counts took the text's place";
        post(SHOW_ACTIVE_DOWNLOAD_COUNT, 0, 0);
        // Compares only the beginning, so the window may add something after the counts.
        EXPECT_EQ(panel0().toStdString().rfind("0 active downloads - 0 sites in queue", 0), 0u)
            << panel0().toStdString();
    }
}

TEST_F(MainWindowStatusTest, StopStateSwitchesStopAndPause)
{
    post(SET_STOP_STATE, 3);
    EXPECT_TRUE(item("MenuCheckStop")->isEnabled());
    EXPECT_TRUE(item("MenuCheckPause")->isEnabled());
    post(SET_STOP_STATE, 0);
    EXPECT_FALSE(item("MenuCheckStop")->isEnabled());
    EXPECT_FALSE(item("MenuCheckPause")->isEnabled());
}

TEST_F(MainWindowStatusTest, PauseStateSetsBothPauseItems)
{
    post(SET_PAUSE_STATE, 1);
    EXPECT_TRUE(item("MenuCheckPause")->isChecked());
    EXPECT_TRUE(item("ToolbarActionsPausePause")->isChecked());
    // A cancel ends the pause: the tool bar's item must not keep showing it.
    post(SET_PAUSE_STATE, 0);
    EXPECT_FALSE(item("MenuCheckPause")->isChecked());
    EXPECT_FALSE(item("ToolbarActionsPausePause")->isChecked());
}

TEST_F(MainWindowStatusTest, TrayLooksFollowUnreadSitesAndAnimation)
{
    Preferences& pref = program->configuration()->Pref;
    // The preference is changed in place, and the next setTrayIconState call must pick it up. With
    // unread sites the look is static image 1 when animation is off and a running animation when
    // it is on; without unread sites the animated set stands still at image 0.
    pref.notify_animate = false;
    w->setTrayIconState(true);
    EXPECT_EQ(m_tray.look(), (TrayLook{TrayLook::Images::Static, 1, false}));
    pref.notify_animate = true;
    w->setTrayIconState(true);
    EXPECT_EQ(m_tray.look(), (TrayLook{TrayLook::Images::Animated, 0, true}));
    w->setTrayIconState(false);
    EXPECT_EQ(m_tray.look(), (TrayLook{TrayLook::Images::Animated, 0, false}));
    EXPECT_TRUE(m_tray.visible);
    EXPECT_EQ(m_tray.menu, w->findChild<QMenu*>("TrayPopUpMenu"));
}

TEST_F(MainWindowStatusTest, MailAlertShowsTheRecordAndHandsOverItsDetails)
{
    auto* alert = w->findChild<AlertWindow*>("AlertEmailQueue");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->caption(), "Harrowick email status");
    post(MAIL_QUEUE_POPUP, 0, 0, popup("Sending email failed", 0, "MAIL FROM rejected"));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_FALSE(alert->closeScheduled()); // 0 keeps it up
    EXPECT_EQ(alert->findChild<QLabel*>("LabelEmailStatus")->text(), "Sending email failed");
    EXPECT_EQ(alert->foregroundColor(), QColor(255, 0, 0));
    auto* link = alert->findChild<LinkLabel*>("LabelEmailStatusDetails");
    EXPECT_EQ(link->text(), "Click to read details");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(w->emailStatusDetails, "MAIL FROM rejected");

    // A record-less message shows the alert again with what it had.
    alert->close();
    post(MAIL_QUEUE_POPUP);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->findChild<QLabel*>("LabelEmailStatus")->text(), "Sending email failed");

    // The second message carried no record, so the text in the viewer comes from the details kept
    // from the first one. Following the link also closes the alert.
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(m_viewer.shown.size(), 1u);
    EXPECT_EQ(m_viewer.shown[0].caption, "Email status");
    EXPECT_EQ(m_viewer.shown[0].text, "MAIL FROM rejected");
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(MainWindowStatusTest, AlertWithACloseDelayClosesItself)
{
    auto* alert = w->findChild<AlertWindow*>("AlertEmailQueue");
    // The delay must be long enough for the alert to be still visible after post has waited for
    // the redraw, and shorter than EVENT_WAIT_MS.
    post(MAIL_QUEUE_POPUP, 0, 0, popup("Email sent OK!", 1000, "250 OK"));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->closeScheduled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alert->isVisible(); }, EVENT_WAIT_MS));
}

TEST_F(MainWindowStatusTest, SaveAlertKeepsItsOwnDetails)
{
    auto* alert = w->findChild<AlertWindow*>("AlertDownloadThread");
    EXPECT_EQ(alert->caption(), "Harrowick save-to-disk status");
    post(DOWNLOAD_THREAD_POPUP, 0, 0, popup("Saving page to disk failed", 0, "disk full"));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->findChild<QLabel*>("LabelSaveStatus")->text(), "Saving page to disk failed");
    EXPECT_EQ(w->saveStatusDetails, "disk full");
    // Both alerts take the same kind of record but keep their details apart, so a save failure
    // must not replace what the email link would show.
    EXPECT_EQ(w->emailStatusDetails, "");
    QTest::mouseClick(alert->findChild<LinkLabel*>("LabelSaveStatusDetails"), Qt::LeftButton);
    ASSERT_EQ(m_viewer.shown.size(), 1u);
    EXPECT_EQ(m_viewer.shown[0].caption, "Save-to-disk status");
    EXPECT_EQ(m_viewer.shown[0].text, "disk full");
}

TEST_F(MainWindowStatusTest, GoingOfflineStopsTheChecks)
{
    m_online.setOnline(false);
    spin();
    auto* panel1 = w->findChild<QLabel*>("StatusPanel1");
    EXPECT_EQ(panel1->text(), "Offline");
    EXPECT_EQ(panel1->toolTip().toStdString(),
              "Your PC does not have an active Internet connection. Sites can only be checked when Harrowick "
              "has access to the Internet.");
    EXPECT_EQ(panel0(), "Stopping...");
    auto* image = w->findChild<QLabel*>("StatusPanel1Image");
    ASSERT_NE(image, nullptr);
    // isHidden tells whether the label itself was hidden, whatever the visibility of its parents.
    EXPECT_FALSE(image->isHidden());
    EXPECT_FALSE(image->pixmap().isNull());
    // The panel text alone would not prove that the checks are told to stop, so the message itself
    // is looked for.
    EXPECT_NE(std::find(observed.begin(), observed.end(), int(STOP_CHECKING)), observed.end());
    m_online.setOnline(true);
    spin();
    EXPECT_EQ(panel1->text(), "Online");
    EXPECT_EQ(panel1->toolTip(), "");
    EXPECT_TRUE(image->isHidden());
}

TEST_F(MainWindowStatusTest, OnlineStateShownAtStartWhenTheCheckIsOn)
{
    program->configuration()->Pref.enable_online_check = true;
    w->shutDown(false);
    stop();
    m_online.setOnline(false);
    ProgramStart* again = start();
    // Attached before the spin, unlike in SetUp, so that messages handled while the start settles
    // are recorded too. The program and w members still refer to the first run; the new window is
    // reached through again.
    again->window()->setMessageObserver([this](int message) { observed.push_back(message); });
    spin();
    EXPECT_EQ(again->window()->findChild<QLabel*>("StatusPanel1")->text(), "Offline");
    // The start only shows the state; stopping is for a change while running.
    EXPECT_EQ(std::find(observed.begin(), observed.end(), int(STOP_CHECKING)), observed.end());
}

TEST_F(MainWindowStatusTest, ProgramIconsAreBuiltIn)
{
    EXPECT_FALSE(w->windowIcon().isNull());
    for (const char* name : {":/icons/harrowick.png", ":/icons/tray-animated-0.png", ":/icons/tray-animated-3.png",
                             ":/icons/tray-static-1.png", ":/icons/offline.png"}) {
        SCOPED_TRACE(name);
        // A path starting with ":/" is read from the resources linked into the program. A missing
        // entry gives a null pixmap and no error, so it has to be tested for.
        EXPECT_FALSE(QPixmap(name).isNull());
    }
    auto* alertIcon = w->findChild<QLabel*>("AlertEmailQueueIcon");
    ASSERT_NE(alertIcon, nullptr);
    EXPECT_FALSE(alertIcon->pixmap().isNull());
}

// While check results wait in memory for a full disk to take them, the status bar says so over
// whatever else the window shows there (the queue's counts; a click in the group tree changes
// nothing there); once they are written it says that instead, and the window's own texts follow
// again.
TEST_F(MainWindowStatusTest, TheNoticeOfUnsavedResultsStaysUntilTheyAreWritten)
{
    // The window's data file goes through the fault layer, which only counts until the disk fills.
    w->shutDown(false);
    stop();
    // Installed while no program runs, so that the data file is opened through the layer by the
    // start that follows.
    m_faults.emplace(faultvfs::Mode::Count);
    program = start();
    spin();
    w = program->window();
    Configuration& config = *program->configuration();
    TrackedSite* site = addStoredSite(config, "http://127.0.0.1:9/kept", "News");
    auto tree = w->findChild<GroupTreeView*>("GroupTree");
    ASSERT_NE(tree, nullptr);
    // Clicks go to the viewport, which receives a view's mouse events, and the node is scrolled in
    // first so that the centre of its rectangle can be hit. The last check makes sure the click
    // really selected the node; without it an unchanged status text would prove nothing.
    auto click = [&](int node) {
        const QModelIndex index = tree->topLevelNode(node);
        ASSERT_TRUE(index.isValid());
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        spin();
        ASSERT_EQ(tree->currentIndex(), index);
    };
    // A result of a check, and the commits of two rounds that the full disk refuses.
    auto commit = [&] {
        DbLockGuard db(config, __FILE__, __LINE__);
        config.DB_beginResultGroup();
        return config.DB_commitResultGroup();
    };
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        ASSERT_TRUE(config.DB_beginResultGroup());
        site->num_checks = 7;
        ASSERT_TRUE(config.DB_storeCheckResult(site, false, false));
    }
    // Counts from the operations done so far: after 40 of them, failures would begin with the
    // 41st, so the setup above is unaffected.
    faultvfs::setMode(faultvfs::Mode::FailWritesFrom, faultvfs::operations() + 1);
    EXPECT_FALSE(commit());
    EXPECT_FALSE(commit());
    spin();
    // Only the start of the text is fixed here. The whole text is kept, because the clicks and
    // counts that follow must not change any of it.
    const std::string notSaved = panel0().toStdString();
    EXPECT_EQ(notSaved.rfind("Check results not saved (", 0), 0u) << notSaved;
    // Two commits were refused, yet the user gets a single message box.
    EXPECT_EQ(m_sink.boxes().size(), 1u);

    click(1);
    EXPECT_EQ(panel0().toStdString(), notSaved);
    post(SHOW_ACTIVE_DOWNLOAD_COUNT, 0, 0);
    EXPECT_EQ(panel0().toStdString(), notSaved);
    click(0);
    EXPECT_EQ(panel0().toStdString(), notSaved);

    faultvfs::setMode(faultvfs::Mode::Count);
    EXPECT_TRUE(commit());
    spin();
    EXPECT_EQ(panel0().toStdString(), "Check results saved");
    {
        // Reads the row back, so that "Check results saved" is backed by the stored value 7 and
        // not just by the text. The query is declared after the guard and is therefore destroyed
        // before the lock is released.
        DbLockGuard db(config, __FILE__, __LINE__);
        const std::string sql = "SELECT num_checks FROM site WHERE id=" + site->id + ";";
        CppSQLite3Query stored = config.db->execQuery(sql.c_str());
        ASSERT_FALSE(stored.eof());
        EXPECT_STREQ(stored.fieldValue(0), "7");
    }
    click(1);
    EXPECT_EQ(panel0().toStdString(), "Check results saved"); // a click in the tree leaves the text alone
    post(SHOW_ACTIVE_DOWNLOAD_COUNT, 0, 0);
    EXPECT_EQ(panel0().toStdString(), "0 active downloads - 0 sites in queue"); // the window's own texts again
}
