#pragma once
// What the main window does with itself at start, on minimise and on close, decided without a
// display so that every combination of the settings is tested. The window applies the result.

#include <string>
#include <vector>

enum class WindowPlacement {
    Shown,        // a normal window on the screen
    Minimized,    // minimised (iconified), still in the task bar
    HiddenInTray, // hidden; only the tray icon brings it back
};

struct StartupDecision {
    WindowPlacement placement = WindowPlacement::Shown;
    bool schedulerRunning = false; // BackgroundTimer active once the window is placed
};

// True when one of the start arguments (the program name not included) is "minimized" in any
// letter case.
bool isMinimizedArgument(const std::vector<std::string>& arguments);

// Where the window goes at start. Hiding needs a tray to come back from: without one (no
// notification area on this desktop) "minimise to tray" minimises normally, else the window would
// be unreachable. A minimised start runs the scheduler at once; a shown window runs it unless
// checks are kept for while the window is out of sight.
StartupDecision decideStartup(bool startMinimized, bool minimizeToTray, bool trayAvailable,
                              bool scheduleOnlyWhenMinimized);

// Where the minimise button sends the window.
WindowPlacement decideMinimize(bool minimizeToTray, bool trayAvailable);

// Whether the scheduler runs while the window is shown on the screen.
bool schedulerRunsWhileShown(bool scheduleOnlyWhenMinimized);

enum class CloseDecision {
    Minimize,     // minimise_on_close: the close box minimises
    HideToTray,   // minimise_on_close with minimise_to_tray and a tray
    ShutDown,     // the orderly end, settings saved
};

CloseDecision decideClose(bool minimizeOnClose, bool minimizeToTray, bool trayAvailable);

// The two sizes of a splitter of `total` pixels whose first pane was saved as `saved` (-1: not
// saved, `fallback` is used): the saved size where it fits, but neither pane below its usable
// minimum. When `total` cannot hold both minimums, it is shared in their proportion.
struct SplitSizes {
    int first = 0;
    int second = 0;
};
SplitSizes splitterSizes(int saved, int fallback, int total, int minFirst, int minSecond);

// The usable minimums of the main window's panes, in pixels.
constexpr int kMinGroupsWidth = 80;     // the group tree
constexpr int kMinSiteListWidth = 200;  // the site list and the browser beside the tree
constexpr int kMinSiteListHeight = 80;  // the site grid above the browser
constexpr int kMinBrowserHeight = 150;  // the page view
