#include <gtest/gtest.h>

#include <set>

#include "app/control/StatusTexts.h"

TEST(StatusTextsTest, ActiveDownloadCounts)
{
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
        EXPECT_EQ(panel.show(text), notSaved);
    }
    const std::string again = "Check results not saved (disk I/O error); they are kept until they can be written";
    EXPECT_EQ(panel.notice(again, true), again);
    EXPECT_EQ(panel.show("Ready."), again);
    EXPECT_EQ(panel.notice("Check results saved", false), "Check results saved");
    EXPECT_EQ(panel.shown(), "Check results saved");
    EXPECT_EQ(panel.show(""), "");
    EXPECT_EQ(panel.show("Ready."), "Ready.");
}

TEST(StatusTextsTest, TrayLooks)
{
    EXPECT_EQ(trayLookFor(false, true), (TrayLook{TrayLook::Images::Animated, 0, false}));
    EXPECT_EQ(trayLookFor(false, false), (TrayLook{TrayLook::Images::Animated, 0, false}));
    EXPECT_EQ(trayLookFor(true, true), (TrayLook{TrayLook::Images::Animated, 0, true}));
    EXPECT_EQ(trayLookFor(true, false), (TrayLook{TrayLook::Images::Static, 1, false}));
}

TEST(StatusTextsTest, CommandRowsNameDistinctItems)
{
    std::set<std::string> seen;
    for (int command = 0; command < COMMAND_COUNT; ++command) {
        SCOPED_TRACE(command);
        ASSERT_FALSE(commandItemNames(command).empty());
        for (const std::string& name : commandItemNames(command))
            EXPECT_TRUE(seen.insert(name).second) << name << " is in two rows";
    }
    EXPECT_EQ(seen.size(), 33u);
    EXPECT_TRUE(commandItemNames(16).empty());
    EXPECT_TRUE(commandItemNames(-1).empty());
    EXPECT_EQ(commandItemNames(0).front(), "GridViewPopUpCheckSite");
    EXPECT_EQ(commandItemNames(15).front(), "MenuSitesChangeSchedule");
}
