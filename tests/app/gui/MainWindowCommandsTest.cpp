/*
 * Drives the running main window through its menu items, keys, tray icon and window states, and
 * checks what becomes of commands, dialogs, timer and saved layout. The fixture starts a program
 * for each test and keeps its window and the list of messages that window reports. Tests then
 * trigger an action, let the event loop turn where the effect may come later, and compare item
 * states, the fake tray or the recorded messages. Where a check follows an action with no turn of
 * the event loop between them, the effect has to be there by the time the call returns. A test
 * that ends and restarts the program has to fetch the program and window pointers again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/check/DownloadQueue.h"
#include "app/messages/MainMessages.h"
#include "app/control/StatusTexts.h"
#include "app/forms/FormMainSrc.h"
#include "app/store/Configuration.h"
#include "platform/ShellOpen.h"

namespace {

class MainWindowCommandsTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        program = start();
        spin();
        w = program->window();
        // Installed after the start has settled, so the counts taken from the list leave out
        // whatever was reported during startup.
        w->setMessageObserver([this](int message) { observed.push_back(message); });
    }
    // Every item of every command row, by object name, with its enabled state.
    std::map<std::string, bool> itemStates() const
    {
        std::map<std::string, bool> states;
        // A missing item is reported as a failure and left out of the map, so the walk goes on
        // without touching a null pointer. A name that stands in several rows takes one entry,
        // which is harmless because the state is read from the same action.
        for (int c = 0; c < COMMAND_COUNT; ++c) {
            for (const std::string& name : commandItemNames(c)) {
                auto* a = w->findChild<QAction*>(QString::fromStdString(name));
                EXPECT_NE(a, nullptr) << name;
                if (a)
                    states[name] = a->isEnabled();
            }
        }
        return states;
    }

    ProgramStart* program = nullptr;
    TFormMain* w = nullptr;
    std::vector<int> observed;
};

} // namespace

TEST_F(MainWindowCommandsTest, EachCommandSwitchesExactlyItsRow)
{
    for (int command = 0; command < COMMAND_COUNT; ++command) {
        SCOPED_TRACE(command);
        // Taken anew in every round, so each command is compared with the state just before its
        // own switch. Items outside the row must equal their earlier state, whatever that was,
        // rather than simply be enabled.
        std::map<std::string, bool> before = itemStates();
        w->setCommandEnabled(command, false);
        std::map<std::string, bool> after = itemStates();
        for (auto& [name, enabled] : after) {
            const auto& row = commandItemNames(command);
            bool inRow = std::find(row.begin(), row.end(), name) != row.end();
            EXPECT_EQ(enabled, inRow ? false : before[name]) << name;
        }
        // Checks the way back and also leaves the row on for the next command's round.
        w->setCommandEnabled(command, true);
        for (const std::string& name : commandItemNames(command))
            EXPECT_TRUE(w->findChild<QAction*>(QString::fromStdString(name))->isEnabled()) << name;
    }
}

TEST_F(MainWindowCommandsTest, NumbersOutsideTheTableChangeNothing)
{
    // Gives a mixed starting state: commands 0, 2, 4 and so on are off, the others on. Each number
    // below ends with a disable, so one that wrongly reached a row still on would leave its items
    // off and the two maps would differ.
    for (int c = 0; c < COMMAND_COUNT; c += 2)
        w->setCommandEnabled(c, false);
    std::map<std::string, bool> before = itemStates();
    for (int command : {16, -1, 100}) {
        w->setCommandEnabled(command, true);
        w->setCommandEnabled(command, false);
    }
    EXPECT_EQ(itemStates(), before);
}

TEST_F(MainWindowCommandsTest, F9ChecksAllSites)
{
    // Qt delivers a window's shortcuts while that window is active, so the key press needs this
    // first.
    w->activateWindow();
    QTest::keyClick(w, Qt::Key_F9);
    spin();
    EXPECT_EQ(std::count(observed.begin(), observed.end(), int(CHECK_ALL_SITES)), 1);
}

namespace {

// Counts the refill requests in place of carrying them out, so the test sees the key's effect
// without depending on the list's contents.
class CountingWindow : public TFormMain {
public:
    using TFormMain::TFormMain;
    int refreshes = 0;
    void displaySiteList() override { ++refreshes; }
};

} // namespace

TEST_F(MainWindowCommandsTest, F5RefillsTheSiteList)
{
    w->hide(); // one window with the shortcuts at a time
    // A second window over the same configuration and the fixture's own fakes. It is a local
    // object, so it is gone before the fixture is torn down.
    CountingWindow counting(*program->configuration(), MainWindowServices{&m_tray, &m_online, &m_viewer, {}, {}});
    counting.setMessageObserver([this](int message) { observed.push_back(message); });
    counting.show();
    QTest::keyClick(&counting, Qt::Key_F5);
    // Read without spinning: F5 has to act within the key press. Exactly 1 also means that showing
    // the window asked for no refill.
    EXPECT_EQ(counting.refreshes, 1);
    QTest::keyClick(&counting, Qt::Key_F9);
    spin();
    // F9 must send its message and leave the count of 1 from F5 as it was.
    EXPECT_EQ(counting.refreshes, 1);
    EXPECT_EQ(std::count(observed.begin(), observed.end(), int(CHECK_ALL_SITES)), 1);
}

TEST_F(MainWindowCommandsTest, InternalBrowserSwitchHidesTheBottomPanel)
{
    auto* bottom = w->findChild<QWidget*>("PanelBottom");
    w->showInternalBrowser(false);
    EXPECT_FALSE(bottom->isVisible());
    EXPECT_FALSE(program->configuration()->Pref.view_internal_browser);
    EXPECT_FALSE(w->findChild<QAction*>("MenuSitesView")->isEnabled());
    EXPECT_FALSE(w->findChild<QAction*>("MenuViewInternalBrowser")->isChecked());
    w->showInternalBrowser(true);
    // A child widget counts as visible in Qt when its ancestors are shown too, so this relies on
    // the main window being on screen.
    EXPECT_TRUE(bottom->isVisible());
    EXPECT_TRUE(program->configuration()->Pref.view_internal_browser);
    EXPECT_TRUE(w->findChild<QAction*>("MenuViewInternalBrowser")->isChecked());
}

TEST_F(MainWindowCommandsTest, TrayExitEndsInOrderAndDisablesTheTray)
{
    // The spy must exist before the trigger, because the end is expected to be signalled inside
    // that call.
    QSignalSpy ended(program, &ProgramStart::finished);
    w->findChild<QAction*>("TrayPopUpExit")->trigger();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(m_tray.enabled);
    EXPECT_FALSE(m_tray.visible);
    EXPECT_FALSE(w->findChild<QTimer*>("BackgroundTimer")->isActive());
    // A second end does nothing more.
    w->shutDown(false);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(MainWindowCommandsTest, ShowingOrHidingTheWindowLeavesTheNextSchedulerPassWhereItWas)
{
    Configuration* cfg = program->configuration();
    // With checks allowed in every window state, the timer has no reason to stop or restart during
    // any of the moves.
    cfg->Pref.schedule_only_when_minimized = false;
    cfg->Pref.minimize_on_close = true;
    cfg->Pref.minimize_to_tray = true;
    cfg->publishPreferences();
    auto* timer = w->findChild<QTimer*>("BackgroundTimer");
    w->hide();
    w->restoreWindow();
    spin();
    ASSERT_TRUE(timer->isActive());
    // The order matters: each move starts from the state the one before it left, so the window
    // alternates between away and back, and the last one shows a window that is already up.
    const std::vector<std::pair<const char*, std::function<void()>>> moves = {
        {"minimise", [&] { w->showMinimized(); }},
        {"restore", [&] { w->restoreWindow(); }},
        {"close to the tray", [&] { w->close(); }},
        {"open from the tray", [&] { w->findChild<QAction*>("TrayPopUpOpen")->trigger(); }},
        {"show again", [&] { w->show(); }},
    };
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        // Lets the remaining time fall so that a restart stands out: with a 5000 ms interval,
        // about 4700 would be left before the move, and a restarted timer would read close to 5000
        // again. A plain sleep runs no events, so no pass can fire and re-arm the timer meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int before = timer->remainingTime();
        move();
        spin();
        EXPECT_TRUE(timer->isActive());
        EXPECT_LE(timer->remainingTime(), before) << "the next pass was pushed back";
    }
}

TEST_F(MainWindowCommandsTest, MinimisingKeepsTheRhythmOfChecksMadeOnlyWhileMinimised)
{
    Configuration* cfg = program->configuration();
    cfg->Pref.schedule_only_when_minimized = true;
    cfg->Pref.minimize_to_tray = false;
    cfg->publishPreferences();
    auto* timer = w->findChild<QTimer*>("BackgroundTimer");
    QSignalSpy passes(timer, &QTimer::timeout);
    struct Row {
        const char* name;
        int interval; // ms
        int shownFor; // ms the window is shown before the second minimise
        bool paused;  // a pass while checking is paused does not re-arm the timer itself
    } rows[] = {
        {"minimised again before the next pass: only the rest of the interval", 4000, 2500, false},
        {"the next pass fell due while shown: a pass at once", 2000, 2500, false},
        {"the same while checking is paused", 2000, 2500, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        w->downloadQueue->setPaused(row.paused, false);
        w->restoreWindow();
        spin();
        // Shown means stopped here, so each row sets its interval on an idle timer and the first
        // minimise begins the count.
        ASSERT_FALSE(timer->isActive());
        w->setSchedulerInterval(row.interval);
        w->showMinimized();
        spin();
        ASSERT_TRUE(timer->isActive());
        w->restoreWindow();
        spin();
        ASSERT_FALSE(timer->isActive()) << "shown: checks wait";
        // In the first row 4000 - 2500 leaves about 1500 ms, under the limit of 2000 checked
        // below, where a fresh interval would read about 4000. In the other rows 2500 ms outlasts
        // the 2000 ms interval, so the pass is overdue and next to nothing should remain.
        QTest::qWait(row.shownFor);
        // Drops earlier timeouts, so the wait below is met by a pass that follows the second
        // minimise.
        passes.clear();
        w->showMinimized();
        ASSERT_TRUE(timer->isActive());
        // Read before the event loop runs again: a pass due at once must not have run yet.
        EXPECT_LT(timer->remainingTime(), row.interval / 2) << "the minimise started a fresh interval";
        // The pass comes, and the passes after it are whole intervals apart again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !passes.isEmpty(); }, EVENT_WAIT_MS));
        // A timer armed for a shortened wait, such as 1500 ms, must be back at the full 4000 once
        // that pass has run, or later checks would come too often.
        EXPECT_EQ(timer->interval(), row.interval);
        EXPECT_TRUE(timer->isActive());
    }
    w->downloadQueue->setPaused(false, false);
}

TEST_F(MainWindowCommandsTest, TrayOpenClosesDialogsAndBringsTheWindowUp)
{
    // Owned by the window as its parent, so the test does not delete it.
    auto* dialog = new QDialog(w);
    dialog->setObjectName("FormPreferences");
    dialog->show();
    w->hide();
    w->findChild<QAction*>("TrayPopUpOpen")->trigger();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->findChild<QAction*>("TrayPopUpOpen")->text(), "&Open Harrowick");
}

// While a dialog is open the tray icon shows no menu, and its click brings the program back with
// the dialog open, in view (minimised with the program or not); without one the click brings the
// window back and closes what is left open.
TEST_F(MainWindowCommandsTest, TheTrayClickBringsTheProgramBackWithItsOpenDialog)
{
    for (const bool minimisedDialog : {false, true}) {
        SCOPED_TRACE(minimisedDialog ? "the dialog minimised" : "the dialog shown");
        QDialog modal(w);
        modal.setModal(true);
        w->enableTrayIcon(false); // as every command does while its dialog is open
        modal.show();
        if (minimisedDialog)
            modal.setWindowState(Qt::WindowMinimized);
        w->hide();
        spin();
        // Hiding the window must not switch the menu back on while the dialog is open.
        EXPECT_FALSE(m_tray.enabled) << "the tray's menu is on while a dialog is open";
        m_tray.click();
        spin();
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMinimized());
        EXPECT_TRUE(modal.isVisible()) << "the dialog was closed";
        EXPECT_FALSE(modal.isMinimized());
        EXPECT_EQ(QApplication::activeModalWidget(), &modal);
        modal.reject();
        // Undoes the switch made by hand above, so that the next round and the part with the loose
        // dialog start with the tray's menu on.
        w->enableTrayIcon(true);
    }

    auto* loose = new QDialog(w);
    loose->show();
    w->hide();
    m_tray.click();
    spin();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(loose->isVisible());
}

TEST_F(MainWindowCommandsTest, EndTakesInPendingMessagesButShowsNoAlert)
{
    // Both messages are posted without spinning, so they are still queued when the end begins and
    // the end itself has to take them in. The enabled stop item and the single observed message
    // show that the first was handled, once.
    ASSERT_TRUE(w->messageTarget().post(SET_STOP_STATE, 3));
    auto popup = std::make_unique<PopupPrefs>();
    popup->text = "Email sent OK!";
    ASSERT_TRUE(w->messageTarget().post(MAIL_QUEUE_POPUP, 0, 0, std::move(popup)));
    w->shutDown(false);
    EXPECT_TRUE(w->findChild<QAction*>("MenuCheckStop")->isEnabled());
    EXPECT_FALSE(w->findChild<QWidget*>("AlertEmailQueue")->isVisible());
    EXPECT_EQ(std::count(observed.begin(), observed.end(), int(SET_STOP_STATE)), 1);
}

TEST_F(MainWindowCommandsTest, HelpAndDataFolderOpenThroughTheShellOpener)
{
    // A stand-in opener that records its one argument.
    const std::string opened = m_home->path() + "/opened.txt";
    const std::string opener = m_home->path() + "/opener.sh";
    ASSERT_TRUE(hwtest::writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened + "\"\n"));
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    platform::setShellOpenCommand(opener);
    struct Row {
        const char* item;
        std::string target;
    } rows[] = {
        {"MenuHelpContents", std::string(HW_DATA_DIR) + "/help/index.html"},
        {"MenuHelpFAQ", std::string(HW_DATA_DIR) + "/help/faq.html"},
        {"MenuHelpEULA", std::string(HW_DATA_DIR) + "/help/license.html"},
        {"TrayPopUpHelp", std::string(HW_DATA_DIR) + "/help/index.html"},
        {"MenuFileOpenDataFolder", m_home->path() + "/.local/share/Harrowick"},
    };
    std::string expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        w->findChild<QAction*>(row.item)->trigger();
        // The script appends, so the file grows by a line per row and is compared whole: after the
        // second row it must hold exactly two lines. An item that opened its target twice would
        // show up too.
        expected += row.target + "\n";
        (void)QTest::qWaitFor([&] { return hwtest::readFile(opened) == expected; }, EVENT_WAIT_MS);
        EXPECT_EQ(hwtest::readFile(opened), expected);
    }
    platform::setShellOpenCommand("");
}

// A maximised window out of sight keeps its maximised state for its way back and for the saved
// layout, whatever the window manager reports meanwhile: one drops the state of a window hidden
// in the tray, and a minimised window's states are the window manager's affair.
TEST_F(MainWindowCommandsTest, AMaximisedWindowOutOfSightStaysMaximised)
{
    const struct {
        const char* name;
        std::function<void()> away;
    } ways[] = {
        {"the close box, the state dropped while in the tray",
         [this] {
             // A failed ASSERT in here leaves the lambda alone, not the test, which is why the
             // caller checks the visibility again after the move.
             w->close();
             spin();
             ASSERT_FALSE(w->isVisible());
             w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
         }},
        {"minimised to the tray, the state dropped with the minimise",
         [this] {
             // Sets the minimised flag alone, so the maximised flag goes in the same step. The
             // hiding may follow later, hence the wait.
             w->setWindowState(Qt::WindowMinimized);
             ASSERT_TRUE(QTest::qWaitFor([this] { return !w->isVisible(); }, EVENT_WAIT_MS));
         }},
    };
    for (const auto& way : ways) {
        for (const bool end : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (end ? ", an end from the tray" : ", the tray's click"));
            // Fetched in every round, because a round that ends the program replaces it and its
            // configuration.
            Configuration* cfg = program->configuration();
            cfg->Pref.minimize_on_close = true;
            cfg->Pref.minimize_to_tray = true;
            w->showNormal();
            w->showMaximized();
            spin();
            ASSERT_TRUE(w->isMaximized());
            way.away();
            ASSERT_FALSE(w->isVisible()) << "not in the tray";
            if (!end) {
                m_tray.click();
                spin();
                EXPECT_TRUE(w->isVisible() && !w->isMinimized());
                EXPECT_TRUE(w->isMaximized()) << "came back not maximised";
                continue;
            }
            w->shutDown(false);
            stop();
            // The old pointers belonged to the run just stopped. The value checked below comes
            // from a new start, so it shows what was stored, not what was left in memory.
            program = start();
            spin();
            w = program->window();
            EXPECT_EQ(program->configuration()->Pref.pos_main_form[4], 1) << "saved as not maximised";
        }
    }
}

// A window minimised to the task bar and then closed there, to the tray or to the end, goes out
// of sight from where it is: it does not first come back on screen.
TEST_F(MainWindowCommandsTest, AMinimisedWindowClosedDoesNotComeBackFirst)
{
    // Every state the window takes from the close on.
    class States : public QObject {
    public:
        std::vector<Qt::WindowStates> taken;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // Records the state and lets the event pass, so the window behaves as it would
            // unwatched.
            if (event->type() == QEvent::WindowStateChange)
                taken.push_back(static_cast<QWidget*>(watched)->windowState());
            return false;
        }
    };
    // The rounds share one program, so the one that ends it has to come last.
    for (const bool toTray : {true, false}) {
        SCOPED_TRACE(toTray ? "closed to the tray" : "closed to the end");
        Configuration* cfg = program->configuration();
        cfg->Pref.minimize_on_close = toTray;
        cfg->Pref.minimize_to_tray = true;
        // Minimised to the task bar while no tray was there; closed once the tray has come.
        m_tray.available = false;
        w->showNormal();
        spin();
        w->showMinimized();
        spin();
        ASSERT_TRUE(w->isVisible() && w->isMinimized());
        m_tray.available = true;
        QSignalSpy ended(program, &ProgramStart::finished);
        States states;
        // Installed after the minimise has settled, so the list starts with the close. No state
        // change at all passes as well; what fails is any state without the minimised flag.
        w->installEventFilter(&states);
        w->close();
        spin();
        w->removeEventFilter(&states);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(ended.count(), toTray ? 0 : 1);
        for (const Qt::WindowStates state : states.taken)
            EXPECT_TRUE(state & Qt::WindowMinimized) << "came back on screen, state " << state.toInt();
    }
}
