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
