// Start-up with 10,000 sites in 200 groups, measured two ways. The data file is generated from
// the template in a temporary HOME first (not timed).
//
//   QT_QPA_PLATFORM=offscreen build/bench/hw_startup_bench [sites] [groups]
//
// In this process: the time from the start of main() to the group tree and the site grid filled
// and painted (offscreen), and the site load alone.
//
//   xvfb-run -a build/bench/hw_startup_bench --program build/source/app/harrowick [--runs N] [sites] [groups]
//
// The real program: it is started N times (3 by default) on the X display in DISPLAY, each time
// on the same data file, and timed from its start until its main window (the top-level window
// named "Harrowick") is mapped on the display; then it is asked to end (SIGTERM). Printed: each
// run, the median and the best.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "app/messages/MainWindowLocks.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"

// Last: Xlib's macros (None, Bool, Status ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `established`: the installation has its number, as after its first run (no welcome page).
bool generate(const StoreFolders& folders, int sites, int groups, bool established = false)
{
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    DbLockGuard lock(config, __FILE__, __LINE__);
    if (established) {
        config.Pref.extra3 = 1;
        if (!config.DB_savePreferences())
            return false;
    }
    if (!config.DB_updateSitesBegin())
        return false;
    bool ok = true;
    for (int i = 0; i < sites && ok; ++i) {
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        site.name = "Site " + std::to_string(i);
        site.url = "https://example.test/page-" + std::to_string(i) + ".html";
        const int g = i % groups;
        site.site_group = "Group " + std::to_string(g / 10) + "\\Sub " + std::to_string(g);
        site.unread = i % 7 == 0;
        site.time_last_checked_local = 1700000000 + i;
        ok = config.DB_insertMultipleSites(&site);
    }
    return config.DB_updateSitesEnd(ok) && ok;
}

// The window's title: _NET_WM_NAME in UTF-8, else WM_NAME.
std::string windowTitle(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data)
        XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Ends the program: SIGTERM, and SIGKILL when it has not ended after 20 s.
void endProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        usleep(100 * 1000);
    }
    std::fprintf(stderr, "the program did not end within 20 s, killed\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// One start of `program`: milliseconds from its start until its main window is mapped; -1 when
// it was not within 60 s or the program ended first.
double timeToWindow(Display* display, const std::string& program, const std::string& home)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True); // drops what earlier runs left in the queue

    std::vector<std::string> env;
    auto replaced = [](const std::string& entry) {
        for (const char* name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "TMPDIR=", "QT_QPA_PLATFORM="})
            if (entry.rfind(name, 0) == 0)
                return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("TMPDIR=" + home); // its single-instance socket stays apart from any other
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        std::perror("posix_spawn");
        return -1;
    }
    double shownMs = -1;
    const int fd = ConnectionNumber(display);
    while (shownMs < 0 && msSince(start) < 60000) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended before its window appeared\n");
            return -1;
        }
        if (!XPending(display)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && windowTitle(display, event.xmap.window) == "Harrowick")
            shownMs = msSince(start);
    }
    endProgram(pid);
    return shownMs;
}

int runProgram(const std::string& program, int runs, int sites, int groups)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    char pattern[] = "/tmp/hw_startup_bench_XXXXXX";
    const std::string home = mkdtemp(pattern);
    // The program's own folders: the data file where it looks for it.
    const std::string dataFolder = home + "/data/Harrowick/";
    std::filesystem::create_directories(dataFolder);
    chmod(dataFolder.c_str(), 0700);
    std::filesystem::create_directories(home + "/program");
    std::filesystem::copy_file(HW_TEMPLATE_FILE, home + "/program/hrwick.def");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    platform::RecordingMessageSink sink;
    platform::setMessageSink(&sink);
    if (!generate(StoreFolders{dataFolder, home + "/program/"}, sites, groups, true)) {
        std::fprintf(stderr, "could not generate the data file\n");
        return 1;
    }
    std::vector<double> times;
    int status = 0;
    for (int r = 1; r <= runs; ++r) {
        const double ms = timeToWindow(display, program, home);
        if (ms < 0) {
            status = 1;
            break;
        }
        std::printf("run %d: main window shown %8.1f ms after the start\n", r, ms);
        times.push_back(ms);
    }
    XCloseDisplay(display);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        std::printf("sites %d, groups %d: main window shown after %.1f ms (median of %zu), best %.1f ms\n", sites,
                    groups, times[times.size() / 2], times.size(), times.front());
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--program") {
        const std::string program = argv[2];
        int runs = 3;
        int next = 3;
        if (argc > 4 && std::string(argv[3]) == "--runs") {
            runs = std::max(1, std::atoi(argv[4]));
            next = 5;
        }
        const int sites = argc > next ? std::atoi(argv[next]) : 10000;
        const int groups = argc > next + 1 ? std::atoi(argv[next + 1]) : 200;
        return runProgram(program, runs, sites, groups);
    }

    const Clock::time_point processStart = Clock::now();
    const int sites = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 200;
    char pattern[] = "/tmp/hw_startup_bench_XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    platform::RecordingMessageSink sink;
    platform::setMessageSink(&sink);
    std::filesystem::create_directories(home + "/program");
    std::filesystem::copy_file(HW_TEMPLATE_FILE, home + "/program/hrwick.def");
    const StoreFolders folders{home + "/data/", home + "/program/"};
    if (!generate(folders, sites, groups)) {
        std::fprintf(stderr, "could not generate the data file\n");
        return 1;
    }
    const double generateMs = msSince(processStart);

    const Clock::time_point start = Clock::now();
    QApplication app(argc, argv);
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences())
        return 1;
    const Clock::time_point loadStart = Clock::now();
    if (!config.loadSites())
        return 1;
    const double loadMs = msSince(loadStart);

    MainWindowLocks locks(config);
    platform::QueueMessageTarget target;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* groupsPanel = new QWidget(&window);
    groupsPanel->setLayout(new QVBoxLayout);
    auto* gridPanel = new QWidget(&window);
    gridPanel->setLayout(new QVBoxLayout);
    layout->addWidget(groupsPanel);
    layout->addWidget(gridPanel, 1);
    SiteListPanel panel(config, locks, target, SiteListHost{}, groupsPanel, gridPanel);
    panel.start();
    window.resize(1200, 800);
    window.show();
    window.grab(); // paints every visible widget once
    QCoreApplication::processEvents();
    const double shownMs = msSince(start);

    std::printf("sites %d, groups %zu, listed rows %d\n", sites, config.groupList.size(),
                panel.grid()->model()->rowCount());
    std::printf("generate data file (not part of the start)  %8.1f ms\n", generateMs);
    std::printf("loadSites                                   %8.1f ms\n", loadMs);
    std::printf("start to tree and grid filled and painted   %8.1f ms\n", shownMs);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
