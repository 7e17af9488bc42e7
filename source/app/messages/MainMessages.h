#pragma once
// The private messages posted to the main window (WM_USER + 2001 … 2026) and the records that
// travel with some of them. Every message is posted, never sent, so no poster waits for its
// handler; a record belongs to the message from the moment it is posted and is freed with it,
// whether a handler ran or not.

#include "platform/MessageTarget.h"

#include <cstdint>
#include <string>

constexpr int WM_SYSCOMMAND = 274;

enum MainMessage : int {
    INIT_APPLICATION = platform::WM_USER + 2001,           // 3025
    VIEW_SITE = platform::WM_USER + 2002,                  // 3026: wParam site id, lParam 1 = default browser
    DOWNLOAD_COMPLETE = platform::WM_USER + 2003,          // 3027: wParam sites made unread in the round
    URL_DROP = platform::WM_USER + 2004,                   // 3028
    VIEW_REMOTE_URL = platform::WM_USER + 2005,            // 3029
    STOP_CHECKING = platform::WM_USER + 2006,              // 3030
    MARK_FOR_FOLLOW_UP = platform::WM_USER + 2007,         // 3031: wParam site id, lParam new state
    // 3032 to 3034 are the import pages' and the site editor's own; the main window ignores them.
    IMPORT_PROGRESS_OWN = platform::WM_USER + 2008,        // 3032
    IMPORT_SOURCE_OWN = platform::WM_USER + 2009,          // 3033
    SITE_EDITOR_OWN = platform::WM_USER + 2010,            // 3034
    UPDATE_ICON = platform::WM_USER + 2011,                // 3035: wParam site id, lParam icon index
    UPDATE_STATUS = platform::WM_USER + 2012,              // 3036: wParam worker slot
    CHECK_DONE = platform::WM_USER + 2013,                 // 3037: wParam worker slot
    MAIL_QUEUE_POPUP = platform::WM_USER + 2014,           // 3038: payload PopupPrefs
    DOWNLOAD_THREAD_POPUP = platform::WM_USER + 2015,      // 3039: payload PopupPrefs
    DELETE_SITES = platform::WM_USER + 2016,               // 3040
    UNUSED_3041 = platform::WM_USER + 2017,                // 3041: posted by nobody
    CHECK_GROUP = platform::WM_USER + 2018,                // 3042
    RENAME_GROUP = platform::WM_USER + 2019,               // 3043: payload MsgData_RenameGroup
    MARK_GROUP_AS_READ = platform::WM_USER + 2020,         // 3044: payload MsgData_MarkGroupAsRead
    DELETE_SITES_IN_GROUP = platform::WM_USER + 2021,      // 3045: payload MsgData_DeleteSitesInGroup
    CHECK_ALL_SITES = platform::WM_USER + 2022,            // 3046
    CHECK_GROUP_AND_SUBGROUPS = platform::WM_USER + 2023,  // 3047: payload MsgData_CheckGroupAndSubgroups
    SET_STOP_STATE = platform::WM_USER + 2024,             // 3048: wParam queued sites
    SHOW_ACTIVE_DOWNLOAD_COUNT = platform::WM_USER + 2025, // 3049: wParam queued, lParam busy workers
    SET_PAUSE_STATE = platform::WM_USER + 2026,            // 3050: wParam pause state
};

// True for the numbers the main window has a handler for: WM_SYSCOMMAND and 3025 to 3050 but
// the import pages' and the site editor's own numbers (3032 to 3034) and 3041, which nobody posts.
constexpr bool mainWindowHandles(int message)
{
    if (message == WM_SYSCOMMAND)
        return true;
    if (message < INIT_APPLICATION || message > SET_PAUSE_STATE)
        return false;
    return !(message >= IMPORT_PROGRESS_OWN && message <= SITE_EDITOR_OWN) && message != UNUSED_3041;
}

// The content of a status alert (MAIL_QUEUE_POPUP, DOWNLOAD_THREAD_POPUP). Colours are in
// COLORREF order, 0x00BBGGRR.
struct PopupPrefs : platform::MessagePayload {
    std::string text;          // the status line
    uint32_t color = 0;        // the alert's foreground colour
    int32_t closeDelay = 0;    // milliseconds; 0 keeps the alert open until closed
    int16_t linkCursor = 0;    // cursor over the details link; -21 is the pointing hand
    uint32_t linkColor = 0;    // colour of the details link
    int32_t linkStyle = 0;     // 0 status label's style, 1 own style plus underline, else unchanged
    std::string linkText;      // "Click to read details"
    std::string details;       // the full report shown on request
    // About the test mail of the Setup dialog (its notice or its result): while such an alert is
    // up, an alert about another mail waits for it to close instead of replacing it.
    bool aboutTestMail = false;
};

struct MsgData_RenameGroup : platform::MessagePayload {
    std::string listedPath; // old path with its trailing "\", as the group list holds it
    std::string oldPath;    // old path without the trailing "\"
    std::string newPath;    // new path with its trailing "\"
};

struct MsgData_DeleteSitesInGroup : platform::MessagePayload {
    std::string groupPathLower; // lower case, with the trailing "\"
    std::string listedPath;     // own case, with the trailing "\"
};

struct MsgData_CheckGroupAndSubgroups : platform::MessagePayload {
    std::string groupPathLower; // lower case, trailing "\" removed
    bool wholeTree = false;     // the root is selected: every site
};

struct MsgData_MarkGroupAsRead : platform::MessagePayload {
    std::string groupPathLower; // lower case, trailing "\" removed
    bool markRead = false;      // true mark read, false mark unread
    bool allSites = false;      // the root "Tracked sites" is selected
    bool unreadSites = false;   // the special node "Unread sites" is selected
    bool followUpSites = false; // the special node "Follow-up" is selected
};
