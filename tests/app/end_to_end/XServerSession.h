#pragma once
// An X display of the test's own: Xvfb on a display number it picks itself (no TCP listener) and
// trayer as the notification area, for the test that needs real pixels and a real tray. Both
// are ended when the object goes; should the test process die first, the kernel sends them
// SIGTERM (parent-death signal), so no run leaves a server behind. Not thread-safe; create it on
// the thread that lives for the whole test (the parent-death signal follows that thread).
//
// The server's atoms are numbered before any other client comes, so that Qt reads an iconic window
// the way the test asks (see QtReading).

#include <string>
#include <vector>

#include <sys/types.h>

namespace endtoend {

// How Qt 6.4's X plugin reads a window that the window manager holds iconic. Whether the window
// manager marks its minimises hidden (_NET_WM_STATE_HIDDEN) Qt asks by looking up, in the root
// window's _NET_SUPPORTED, the atom numbered 256 (the value of its own flag for that state), not
// that atom: the numbers the X server happens to give its atoms decide the reading.
enum class QtReading {
    // Atom 256 is one that no window manager offers: every iconic window is minimised to Qt, a
    // rolled-up one and one on another workspace too.
    IconicIsMinimised,
    // Atom 256 is _NET_WM_STATE_HIDDEN: a window is minimised to Qt only while it is iconic and
    // marked hidden; a roll-up or another workspace never is.
    HiddenMarkHonoured,
};

// The atom whose presence in _NET_SUPPORTED Qt takes for the window manager's hidden mark.
constexpr unsigned kQtHiddenStateAtom = 0x100;

// The reading that the environment variable HW_E2E_QT_READING asks for: "hidden" or "iconic"; unset
// or empty, "iconic". False, with the reason in *error, for another value.
bool askedQtReading(QtReading* reading, std::string* error);
// "hidden" or "iconic", as the variable names it.
const char* qtReadingName(QtReading reading);

class XServerSession {
public:
    XServerSession() = default;
    ~XServerSession();
    XServerSession(const XServerSession&) = delete;
    XServerSession& operator=(const XServerSession&) = delete;

    // Starts Xvfb (1280x800, 24 bits) on a display that no other X server holds and waits, as long
    // as the machine needs, until it accepts clients (a server that ends instead is tried again a
    // few times), numbers its atoms for the reading that HW_E2E_QT_READING asks (askedQtReading),
    // then starts trayer on it unless `withTray` is false. False, with the reason in *error, when
    // either cannot be started or the server has numbered too many atoms already for the reading;
    // what was started is stopped again.
    bool start(std::string* error, bool withTray = true);
    // Starts trayer on the running server (a notification area that comes after the programs).
    // False, with the reason in *error, when it cannot be started or one runs already.
    bool startTray(std::string* error);
    // Starts openbox on the running server: a window manager, which gives windows their frames.
    // Waits, as long as the machine needs, until it has said what it offers (_NET_SUPPORTED), so
    // that a client that connects afterwards finds the whole list, and checks the reading
    // (qtReadingHolds). False, with the reason in *error, when it cannot be started, ends before
    // that, gives Qt another reading than the one asked, or one runs already.
    bool startWindowManager(std::string* error);
    // Whether the window manager now running gives Qt the reading asked: atom 256 listed in its
    // _NET_SUPPORTED under HiddenMarkHonoured, not listed under IconicIsMinimised. False, with
    // what the window manager offers in *error, when it does not, or the server cannot be reached.
    bool qtReadingHolds(std::string* error) const;
    // Stops trayer and the window manager, then the server; waits for them. Called by the
    // destructor.
    void stop();

    // ":N" once started; empty before.
    const std::string& display() const { return m_display; }
    // The window manager's process; -1 when none runs.
    pid_t windowManager() const { return m_windowManager; }
    // The reading the server's atoms were numbered for (valid once started).
    QtReading qtReading() const { return m_reading; }

private:
    bool startClient(const std::vector<std::string>& argv, const char* name, pid_t* pid, std::string* error);
    bool numberAtoms(std::string* error);
    bool windowManagerSaysWhatItOffers(std::string* error);

    pid_t m_server = -1;
    pid_t m_tray = -1;
    pid_t m_windowManager = -1;
    std::string m_display;
    QtReading m_reading = QtReading::IconicIsMinimised;
};

} // namespace endtoend
