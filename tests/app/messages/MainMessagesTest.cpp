/*
 * Pins the numeric values of the window messages, the set of them that mainWindowHandles accepts,
 * and the empty defaults of a few message records.
 */
#include "app/messages/MainMessages.h"

#include <gtest/gtest.h>

namespace {

TEST(MainMessagesTest, NumbersFollowTheWindowMessageTable)
{
    // The rows run from 3025 to 3050 without a gap, so a constant inserted, dropped or moved shows
    // up here as a mismatch.
    const struct { int message; int number; } table[] = {
        {INIT_APPLICATION, 3025},      {VIEW_SITE, 3026},
        {DOWNLOAD_COMPLETE, 3027},     {URL_DROP, 3028},
        {VIEW_REMOTE_URL, 3029},       {STOP_CHECKING, 3030},
        {MARK_FOR_FOLLOW_UP, 3031},    {IMPORT_PROGRESS_OWN, 3032},
        {IMPORT_SOURCE_OWN, 3033},     {SITE_EDITOR_OWN, 3034},
        {UPDATE_ICON, 3035},           {UPDATE_STATUS, 3036},
        {CHECK_DONE, 3037},            {MAIL_QUEUE_POPUP, 3038},
        {DOWNLOAD_THREAD_POPUP, 3039}, {DELETE_SITES, 3040},
        {UNUSED_3041, 3041},           {CHECK_GROUP, 3042},
        {RENAME_GROUP, 3043},          {MARK_GROUP_AS_READ, 3044},
        {DELETE_SITES_IN_GROUP, 3045}, {CHECK_ALL_SITES, 3046},
        {CHECK_GROUP_AND_SUBGROUPS, 3047}, {SET_STOP_STATE, 3048},
        {SHOW_ACTIVE_DOWNLOAD_COUNT, 3049}, {SET_PAUSE_STATE, 3050},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.message, row.number);
}

TEST(MainMessagesTest, MainWindowHandlesItsOwnNumbersOnly)
{
    for (int n = 3000; n <= 3100; ++n) {
        // Of the 26 numbers from 3025 to 3050, 22 must be handled: 3032 to 3034 and 3041 are left
        // out. The margins of the loop cover the numbers just outside, 3024 and 3051.
        const bool expected = n >= 3025 && n <= 3050 && !(n >= 3032 && n <= 3034) && n != 3041;
        EXPECT_EQ(mainWindowHandles(n), expected) << n;
    }
    EXPECT_TRUE(mainWindowHandles(WM_SYSCOMMAND));
    EXPECT_FALSE(mainWindowHandles(0));
}

TEST(MainMessagesTest, RecordsStartEmpty)
{
    const MsgData_MarkGroupAsRead mark;
    EXPECT_EQ(mark.groupPathLower, "");
    EXPECT_FALSE(mark.markRead || mark.allSites || mark.unreadSites);
    const MsgData_CheckGroupAndSubgroups check;
    EXPECT_FALSE(check.wholeTree);
    platform::PostedMessage posted;
    posted.payload = std::make_unique<PopupPrefs>();
    EXPECT_NE(posted.payloadAs<PopupPrefs>(), nullptr);
    // Asking for another type than the one held gives null, so a caller can tell a mismatch from a
    // match.
    EXPECT_EQ(posted.payloadAs<MsgData_RenameGroup>(), nullptr);
}

} // namespace
