/*
 * Checks the texts and looks by which the main window reports its state: the download count line,
 * the status panel, the tray icon and the item names of each command. The panel is the one object
 * with state here. It keeps three kinds of text apart: ordinary texts, notices that may hold the
 * panel, and passing texts that cover another for a while, so the order of calls decides what is
 * shown. The other functions are tested as plain mappings from arguments to results.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/control/StatusTexts.h"

TEST(StatusTextsTest, ActiveDownloadCounts)
{
    // The row gives queued before busy, but the text names busy first. "site" turns singular at 1
    // while "downloads" stays plural, as the first and last rows pin down.
    struct Row {
        intptr_t queued, busy;
        QueueRunState state;
        const char* text;
    } rows[] = {
        {1, 2, QueueRunState::Running, "2 active downloads - 1 site in queue"},
        {0, 0, QueueRunState::Running, "0 active downloads - 0 sites in queue"},
        {5, 3, QueueRunState::Cancelling, "3 active downloads - 5 sites in queue. Stopping!"},
        {5, 3, QueueRunState::PausedByUser, "3 active downloads - 5 sites in queue. Pausing!"},
        // The queue's own short pause while it queues every site is not the user's.
        {5, 3, QueueRunState::PausedByProgram, "3 active downloads - 5 sites in queue"},
        {2, 1, QueueRunState::Absent, "1 active downloads - 2 sites in queue"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(activeDownloadsText(row.queued, row.busy, row.state), row.text);
    }
}

// The store's notice that check results are kept unsaved holds panel 0 over the window's own
// texts until its next notice; that one ("saved") gives way to the next text as any other.
TEST(StatusTextsTest, TheNoticeOfKeptResultsHoldsThePanelUntilTheNextNotice)
{
    const std::string notSaved = "Check results not saved (SQLITE_FULL[13]: database or disk is full); they are "
                                 "kept until they can be written";
    StatusPanelText panel;
    EXPECT_EQ(panel.show("Ready."), "Ready.");
    EXPECT_EQ(panel.notice(notSaved, true), notSaved);
    for (const char* text : {"", "0 active downloads - 0 sites in queue", "3 unread changes", "Stopping..."}) {
        SCOPED_TRACE(text);
        // While a notice holds, show() returns the text still on the panel, not the one passed in;
        // even an empty text does not clear it.
        EXPECT_EQ(panel.show(text), notSaved);
    }
    const std::string again = "Check results not saved (disk I/O error); they are kept until they can be written";
    // A second held notice replaces the first and takes over the hold.
    EXPECT_EQ(panel.notice(again, true), again);
    EXPECT_EQ(panel.show("Ready."), again);
    // Passing false ends the hold, so the empty text below clears the panel again.
    EXPECT_EQ(panel.notice("Check results saved", false), "Check results saved");
    EXPECT_EQ(panel.shown(), "Check results saved");
    EXPECT_EQ(panel.show(""), "");
    EXPECT_EQ(panel.show("Ready."), "Ready.");
}

// A hovered link's address passes over the panel: leaving the link brings back what it covered,
// unless the window said something newer meanwhile.
TEST(StatusTextsTest, APassingTextGivesWayToWhatItCovered)
{
    enum Step { Show, Notice, HeldNotice, Pass, End };
    struct Case {
        const char* what;
        std::vector<std::pair<Step, std::string>> steps;
        std::string shown;
    };
    // A second passing text must not count as the covered one: after Ready., a and b, ending goes
    // back to Ready., not to a. Ending with nothing passing changes nothing, even twice.
    const Case cases[] = {
        {"left link", {{Show, "3 unread changes"}, {Pass, "http://a/"}, {End, ""}}, "3 unread changes"},
        {"one link after another", {{Show, "Ready."}, {Pass, "http://a/"}, {Pass, "http://b/"}, {End, ""}}, "Ready."},
        {"still on the link", {{Show, "Ready."}, {Pass, "http://a/"}}, "http://a/"},
        {"newer text while on the link", {{Show, "Ready."}, {Pass, "http://a/"}, {Show, "2 unread changes"}, {End, ""}},
         "2 unread changes"},
        {"newer notice while on the link", {{Pass, "http://a/"}, {Notice, "Check results saved"}, {End, ""}},
         "Check results saved"},
        {"a held notice is not covered", {{HeldNotice, "Check results not saved"}, {Pass, "http://a/"}},
         "Check results not saved"},
        {"nothing passing", {{Show, "Ready."}, {End, ""}, {End, ""}}, "Ready."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusPanelText panel;
        // Passing and ending also return the text now on the panel, so each such step is compared
        // with shown() as well as the final state. The string beside End is not used.
        for (const auto& [step, text] : c.steps) {
            if (step == Show)
                panel.show(text);
            else if (step == Notice || step == HeldNotice)
                panel.notice(text, step == HeldNotice);
            else if (step == Pass)
                EXPECT_EQ(panel.showPassing(text), panel.shown());
            else
                EXPECT_EQ(panel.endPassing(), panel.shown());
        }
        EXPECT_EQ(panel.shown(), c.shown);
    }
}

TEST(StatusTextsTest, TrayLooks)
{
    // The second argument matters only when the first is true. The parentheses around each
    // expected TrayLook keep the commas in its braces from splitting the macro's arguments.
    EXPECT_EQ(trayLookFor(false, true), (TrayLook{TrayLook::Images::Animated, 0, false}));
    EXPECT_EQ(trayLookFor(false, false), (TrayLook{TrayLook::Images::Animated, 0, false}));
    EXPECT_EQ(trayLookFor(true, true), (TrayLook{TrayLook::Images::Animated, 0, true}));
    EXPECT_EQ(trayLookFor(true, false), (TrayLook{TrayLook::Images::Static, 1, false}));
}

TEST(StatusTextsTest, CommandRowsNameDistinctItems)
{
    // Shared by all rows, so a name repeated in another row fails just like one repeated within
    // its own.
    std::set<std::string> seen;
    for (int command = 0; command < COMMAND_COUNT; ++command) {
        SCOPED_TRACE(command);
        ASSERT_FALSE(commandItemNames(command).empty());
        for (const std::string& name : commandItemNames(command))
            EXPECT_TRUE(seen.insert(name).second) << name << " is in two rows";
    }
    EXPECT_EQ(seen.size(), 33u);
    // Indexes just outside 0 to 15 give an empty list instead of reading past the table.
    EXPECT_TRUE(commandItemNames(16).empty());
    EXPECT_TRUE(commandItemNames(-1).empty());
    EXPECT_EQ(commandItemNames(0).front(), "GridViewPopUpCheckSite");
    EXPECT_EQ(commandItemNames(15).front(), "MenuSitesChangeSchedule");
}
