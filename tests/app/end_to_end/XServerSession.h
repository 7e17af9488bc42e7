#pragma once
// An X display of the test's own: Xvfb on a display number it picks itself (no TCP listener) and
// trayer as the notification area, for the test that needs real pixels and a real tray. Both
// are ended when the object goes; should the test process die first, the kernel sends them
// SIGTERM (parent-death signal), so no run leaves a server behind. Not thread-safe; create it on
// the thread that lives for the whole test (the parent-death signal follows that thread).

#include <string>
#include <vector>

#include <sys/types.h>

namespace endtoend {

class XServerSession {
public:
    XServerSession() = default;
    ~XServerSession();
    XServerSession(const XServerSession&) = delete;
    XServerSession& operator=(const XServerSession&) = delete;

    // Starts Xvfb (1280x800, 24 bits) on a display that no other X server holds and waits, as long
    // as the machine needs, until it accepts clients (a server that ends instead is tried again a
    // few times), then starts trayer on it unless `withTray` is false. False, with the reason in *error, when
    // either cannot be started; what was started is stopped again.
    bool start(std::string* error, bool withTray = true);
    // Starts trayer on the running server (a notification area that comes after the programs).
    // False, with the reason in *error, when it cannot be started or one runs already.
    bool startTray(std::string* error);
    // Starts openbox on the running server: a window manager, which gives windows their frames.
    // False, with the reason in *error, when it cannot be started or one runs already.
    bool startWindowManager(std::string* error);
    // Stops trayer and the window manager, then the server; waits for them. Called by the
    // destructor.
    void stop();

    // ":N" once started; empty before.
    const std::string& display() const { return m_display; }
    // The window manager's process; -1 when none runs.
    pid_t windowManager() const { return m_windowManager; }

private:
    bool startClient(const std::vector<std::string>& argv, const char* name, pid_t* pid, std::string* error);

    pid_t m_server = -1;
    pid_t m_tray = -1;
    pid_t m_windowManager = -1;
    std::string m_display;
};

} // namespace endtoend
