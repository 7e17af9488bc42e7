#pragma once
// The texts of the main window's status bar, tray icon and online state, and the items that
// each command number of setCommandEnabled switches together.

#include <cstdint>
#include <string>
#include <vector>

// How the check queue stands when it reports its counts.
enum class QueueRunState {
    Running,
    Cancelling,      // a stop is under way
    PausedByUser,    // the user's pause (Pause item)
    PausedByProgram, // the short pause the queue makes itself while queuing every site
    Absent,          // no queue yet
};

// "<busy> active downloads - <queued> site(s) in queue", with ". Stopping!" while cancelling and
// ". Pausing!" for the user's pause.
std::string activeDownloadsText(intptr_t queued, intptr_t busy, QueueRunState state);

extern const char* const ONLINE_CAPTION;   // "Online"
extern const char* const OFFLINE_CAPTION;  // "Offline"
extern const char* const OFFLINE_HINT;     // why sites cannot be checked while offline

// What panel 0 of the status bar shows. The window's texts (the queue's counts, a command's
// progress, the group tree's text) replace one another; a notice of the store that holds the
// panel (check results are kept unsaved) stays over them until the store's next notice (they
// were written, say), which the window's next text replaces as any other.
class StatusPanelText {
public:
    // A text of the window; returns what the panel shows now.
    const std::string& show(const std::string& text);
    // A notice of the store; `holds`: it stays until the next notice. Returns what the panel
    // shows now (the notice).
    const std::string& notice(const std::string& text, bool holds);
    // A passing text (the address of a hovered link) over what the panel shows, until
    // endPassing() brings back the text it covered, or the window's next text or notice takes
    // its place. It does not cover a notice that holds the panel. Both return what the panel
    // shows now.
    const std::string& showPassing(const std::string& text);
    const std::string& endPassing();
    const std::string& shown() const { return m_shown; }

private:
    std::string m_shown;
    bool m_held = false;
    bool m_passing = false; // m_shown is a passing text over m_covered
    std::string m_covered;
};

// The looks of the tray icon.
struct TrayLook {
    enum class Images { Animated, Static };
    Images images = Images::Animated;
    int image = 0;        // shown while not cycling
    bool cycling = false; // steps through the animated images, 700 ms each
    bool operator==(const TrayLook&) const = default;
};

constexpr int TRAY_CYCLE_INTERVAL_MS = 700;

// The look for "unread sites exist" (updates) and the notify_animate setting.
TrayLook trayLookFor(bool updates, bool animate);

// The object names of the menu, tool-bar and pop-up items that command `command` (0 to 15)
// switches together; empty for any other number.
const std::vector<std::string>& commandItemNames(int command);
constexpr int COMMAND_COUNT = 16;
