#include "XServerSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "common/ChildProcess.h"

extern char** environ;

namespace endtoend {

namespace {

constexpr const char* kServer = "/usr/bin/Xvfb";
constexpr const char* kTray = "/usr/bin/trayer";
constexpr const char* kWindowManager = "/usr/bin/openbox";
constexpr const char* kReadingVariable = "HW_E2E_QT_READING";
constexpr const char* kHiddenState = "_NET_WM_STATE_HIDDEN";

// Starts `argv` with `env`. The child gets SIGTERM when this thread ends; `keepFd` (when >= 0)
// stays open across exec; stdout and stderr go to `logFd` (when >= 0). Only system calls run
// between fork and exec, so this is safe in a process that has threads.
pid_t spawnTied(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd, int logFd)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid; // -1 on failure
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(126);
    if (keepFd >= 0 && fcntl(keepFd, F_SETFD, 0) != 0)
        _exit(126);
    if (logFd >= 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// This process's environment with DISPLAY set to `display`.
std::vector<std::string> environmentWithDisplay(const std::string& display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    }
    env.push_back("DISPLAY=" + display);
    return env;
}

// Reads the display number that Xvfb writes to -displayfd once it accepts clients; empty when the
// server closed the pipe without one (it ended). There is no time limit: a loaded machine may take
// long to start a server, and one that does not start ends.
std::string readDisplayNumber(int fd)
{
    std::string text;
    for (;;) {
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        text.append(buffer, static_cast<size_t>(n));
        const size_t end = text.find('\n');
        if (end != std::string::npos)
            return text.substr(0, end);
    }
}

// The last lines of what a server that did not start wrote.
std::string tailOf(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    constexpr size_t kTail = 600;
    return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

// A connection of the harness's own to an X display, closed when it goes.
class Connection {
public:
    explicit Connection(const std::string& display) : m_c(xcb_connect(display.c_str(), nullptr)) {}
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return !xcb_connection_has_error(m_c); }
    xcb_connection_t* get() const { return m_c; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    // The atom of `name`; made when the server has none yet unless `onlyIfThere`. XCB_ATOM_NONE when
    // there is none, or the server did not answer.
    xcb_atom_t atom(const std::string& name, bool onlyIfThere = false) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, onlyIfThere ? 1 : 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }
    std::string atomName(xcb_atom_t atom) const
    {
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr);
        std::string name = reply ? std::string(xcb_get_atom_name_name(reply),
                                               static_cast<size_t>(xcb_get_atom_name_name_length(reply)))
                                 : std::string("(none)");
        std::free(reply);
        return name;
    }
    // The atoms the window manager offers, as the root window's _NET_SUPPORTED lists them now.
    std::vector<xcb_atom_t> supported() const
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, root(), atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
        std::vector<xcb_atom_t> atoms;
        if (reply && reply->format == 32) {
            const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(first, first + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return atoms;
    }

private:
    xcb_connection_t* m_c;
};

} // namespace

bool askedQtReading(QtReading* reading, std::string* error)
{
    const char* asked = std::getenv(kReadingVariable);
    const std::string value = asked ? asked : "";
    if (value.empty() || value == qtReadingName(QtReading::IconicIsMinimised)) {
        *reading = QtReading::IconicIsMinimised;
        return true;
    }
    if (value == qtReadingName(QtReading::HiddenMarkHonoured)) {
        *reading = QtReading::HiddenMarkHonoured;
        return true;
    }
    *error = std::string(kReadingVariable) + "=" + value + ": the reading is \"hidden\" or \"iconic\"";
    return false;
}

const char* qtReadingName(QtReading reading)
{
    return reading == QtReading::HiddenMarkHonoured ? "hidden" : "iconic";
}

XServerSession::~XServerSession()
{
    stop();
}

bool XServerSession::start(std::string* error, bool withTray)
{
    // Xvfb takes the first display that no other server holds (its lock file and its sockets).
    // Another server starting at the same moment may take the same one first: this one then
    // ends, and the next try finds the next free display.
    constexpr int kTries = 5;
    std::string number;
    std::string said;
    for (int attempt = 0; attempt < kTries && number.empty(); ++attempt) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            *error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        const std::vector<std::string> serverArgs = {kServer, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                                     "1280x800x24", "-nolisten", "tcp", "-noreset"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        // What the server says goes to an unnamed file, read only when it does not start.
        const int log = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        m_server = spawnTied(serverArgs, env, pipeFds[1], log);
        close(pipeFds[1]);
        number = m_server > 0 ? readDisplayNumber(pipeFds[0]) : std::string();
        close(pipeFds[0]);
        if (number.empty()) {
            if (m_server > 0)
                hwtest::stopProcess(m_server, std::chrono::seconds(5));
            m_server = -1;
            said = log >= 0 ? tailOf(log) : std::string();
        }
        if (log >= 0)
            close(log);
    }
    if (number.empty()) {
        *error = "Xvfb did not start (is it installed? see scripts/packages.txt); it said: " + said;
        stop();
        return false;
    }
    m_display = ":" + number;
    if (!numberAtoms(error) || (withTray && !startTray(error))) {
        stop();
        return false;
    }
    return true;
}

bool XServerSession::startTray(std::string* error)
{
    return startClient({kTray, "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
                       "trayer", &m_tray, error);
}

// Before any other client: the atoms up to 256 are the harness's own, and atom 256 itself is one
// nobody offers, or _NET_WM_STATE_HIDDEN, which the window manager offers.
bool XServerSession::numberAtoms(std::string* error)
{
    if (!askedQtReading(&m_reading, error))
        return false;
    const Connection x(m_display);
    if (!x.ok()) {
        *error = "the harness could not connect to " + m_display + " to number its atoms";
        return false;
    }
    const bool hidden = m_reading == QtReading::HiddenMarkHonoured;
    const std::string reading = std::string("Qt's reading \"") + qtReadingName(m_reading) + "\" cannot be made: ";
    if (hidden) {
        if (const xcb_atom_t there = x.atom(kHiddenState, true); there != XCB_ATOM_NONE) {
            *error = reading + kHiddenState + " is atom " + std::to_string(there) + " already";
            return false;
        }
    }
    // Each name is new to this server, so each takes the next number: the first tells how far the
    // server has numbered its atoms.
    const xcb_atom_t lastOwn = hidden ? kQtHiddenStateAtom - 1 : kQtHiddenStateAtom;
    for (unsigned i = 0;; ++i) {
        const xcb_atom_t own = x.atom("_HARROWICK_TEST_ATOM_" + std::to_string(i));
        if (own == XCB_ATOM_NONE) {
            *error = reading + "the X server did not answer";
            return false;
        }
        if (own == lastOwn)
            break;
        if (own > lastOwn) {
            *error = reading + "the X server has atoms up to " + std::to_string(own - 1)
                     + " already before its first client, and Qt looks up atom " + std::to_string(kQtHiddenStateAtom);
            return false;
        }
    }
    if (hidden) {
        if (const xcb_atom_t made = x.atom(kHiddenState); made != kQtHiddenStateAtom) {
            *error = reading + kHiddenState + " became atom " + std::to_string(made);
            return false;
        }
    }
    return true;
}

bool XServerSession::startWindowManager(std::string* error)
{
    return startClient({kWindowManager, "--sm-disable"}, "openbox", &m_windowManager, error)
           && windowManagerSaysWhatItOffers(error) && qtReadingHolds(error);
}

bool XServerSession::windowManagerSaysWhatItOffers(std::string* error)
{
    const Connection x(m_display);
    if (!x.ok()) {
        *error = "the harness could not connect to " + m_display;
        return false;
    }
    // Told of each change of the root window's properties: openbox writes _NET_SUPPORTED once, as
    // it takes the screen.
    const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, &propertyChanges);
    while (x.supported().empty()) {
        if (!hwtest::childRunning(m_windowManager)) {
            *error = "openbox ended before it said what it offers";
            m_windowManager = -1;
            return false;
        }
        // Woken by the server's news, or once a second to see whether openbox is still there.
        pollfd news{xcb_get_file_descriptor(x.get()), POLLIN, 0};
        poll(&news, 1, 1000);
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get()))
            std::free(event);
        if (!x.ok()) {
            *error = "the harness lost its connection to " + m_display;
            return false;
        }
    }
    return true;
}

bool XServerSession::qtReadingHolds(std::string* error) const
{
    const Connection x(m_display);
    if (!x.ok()) {
        *error = "the harness could not connect to " + m_display;
        return false;
    }
    const std::vector<xcb_atom_t> offered = x.supported();
    const bool listed = std::find(offered.begin(), offered.end(), kQtHiddenStateAtom) != offered.end();
    if (listed == (m_reading == QtReading::HiddenMarkHonoured))
        return true;
    std::string names;
    for (const xcb_atom_t atom : offered)
        names += " " + x.atomName(atom);
    *error = std::string("Qt's reading is not the one asked (") + kReadingVariable + "=" + qtReadingName(m_reading)
             + "): atom " + std::to_string(kQtHiddenStateAtom) + " (" + x.atomName(kQtHiddenStateAtom) + ") is "
             + (listed ? "" : "not ") + "in the window manager's _NET_SUPPORTED:" + names;
    return false;
}

bool XServerSession::startClient(const std::vector<std::string>& argv, const char* name, pid_t* pid,
                                 std::string* error)
{
    if (m_display.empty() || *pid > 0) {
        *error = m_display.empty() ? std::string("no X server runs") : std::string(name) + " runs already";
        return false;
    }
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    *pid = spawnTied(argv, environmentWithDisplay(m_display), -1, devNull);
    if (devNull >= 0)
        close(devNull);
    if (*pid <= 0) {
        *error = std::string(name) + " could not be started (is it installed? see scripts/packages.txt)";
        *pid = -1;
        return false;
    }
    return true;
}

void XServerSession::stop()
{
    // The tray host and the window manager first: they are clients of the server.
    for (pid_t* client : {&m_tray, &m_windowManager}) {
        if (*client > 0)
            hwtest::stopProcess(*client, std::chrono::seconds(5));
        *client = -1;
    }
    if (m_server > 0)
        hwtest::stopProcess(m_server, std::chrono::seconds(5));
    m_server = -1;
    m_display.clear();
}

} // namespace endtoend
