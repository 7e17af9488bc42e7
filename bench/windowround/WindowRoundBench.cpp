// One check round of the real main window over local pages: the program as it starts (its
// window with the group tree, the site grid listing every site, the status bar and the tray), its
// "Check all sites" command, the download queue with the program's own check of a site, and the
// window's handlers taking the results in. It runs the round beside hw_round_bench --once, which
// does the same work without a window (bench/windowround/run-windowround-bench.sh runs both).
//
//   QT_QPA_PLATFORM=offscreen hw_windowround_bench --urls FILE --data DIR [--workers N] [--minimized]
//   hw_windowround_bench --prepare --urls FILE --data DIR [--workers N]
//
// All its state lives in DIR, as with hw_round_bench --once: when DIR holds no data file yet, one
// is made with a site of default settings for each address in FILE; otherwise the sites stored
// there are checked again, as the last round left them. --minimized starts the window minimised.
// --prepare only makes the data file (and leaves one already there alone).
//
// Measured on the window's thread, from the check command until the last result is taken in:
// pages per second; the thread's CPU time (CLOCK_THREAD_CPUTIME_ID) over the wall time, its busy
// share; where that time went, by the kind of event the thread handled (the take-in of results,
// the check stages, the queue's counts, timers, window redraws, anything else, and the loop's own
// waiting and polling between events); and how often the window was redrawn (update requests of
// the window, paint events of all widgets, of the grid and of the status text) and the rows
// updated (the site grid model's dataChanged signals). Its last line is one JSON object with the
// same "pages" and "seconds" as hw_round_bench --once and those figures.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include "app/HarrowickApplication.h"
#include "app/ProgramStart.h"
#include "app/check/DownloadQueue.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/messages/MainMessages.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "platform/Folders.h"
#include "platform/HeapSettings.h"
#include "platform/MessageSink.h"
#include "platform/OnlineState.h"
#include "platform/qt/QtMessageDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Options {
    std::string urlsFile;
    std::string dataDir;
    int workers = 10;
    bool minimized = false;
    bool prepare = false;
};

bool parseOptions(int argc, char** argv, Options& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--urls" && i + 1 < argc)
            out.urlsFile = argv[++i];
        else if (arg == "--data" && i + 1 < argc)
            out.dataDir = argv[++i];
        else if (arg == "--workers" && i + 1 < argc)
            out.workers = std::atoi(argv[++i]);
        else if (arg == "--minimized")
            out.minimized = true;
        else if (arg == "--prepare")
            out.prepare = true;
        else
            return false;
    }
    return !out.urlsFile.empty() && !out.dataDir.empty() && out.workers >= 1 &&
           out.workers <= DownloadQueue::kMaxWorkers;
}

std::vector<std::string> readUrls(const std::string& path)
{
    std::vector<std::string> urls;
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in)
        return urls;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        std::string url = line;
        while (!url.empty() && (url.back() == '\n' || url.back() == '\r' || url.back() == ' '))
            url.pop_back();
        if (!url.empty() && url[0] != '#')
            urls.push_back(url);
    }
    std::fclose(in);
    return urls;
}

// The data file as hw_round_bench --once makes it (the same names and groups), of an
// installation that has run before (no welcome page).
bool makeDataFile(const StoreFolders& folders, const std::vector<std::string>& urls, int workers)
{
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    DbLockGuard lock(config, __FILE__, __LINE__);
    config.Pref.dl_max_concurrent = workers;
    config.Pref.extra3 = 1;
    if (!config.DB_savePreferences() || !config.DB_updateSitesBegin())
        return false;
    bool ok = true;
    for (size_t i = 0; i < urls.size() && ok; ++i) {
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        site.name = "Page " + std::to_string(i);
        site.url = urls[i];
        site.site_group = "Bench\\Group " + std::to_string(i % 20);
        ok = config.DB_insertMultipleSites(&site);
    }
    return config.DB_updateSitesEnd(ok) && ok;
}

// What the window's thread spent its time on, by the kind of event it handled.
enum Kind {
    TakeIn,
    Stages,
    QueueStates,
    OtherMessages,
    GatheredDrawing,
    Timers,
    Redraws,
    QueuedCalls,
    OtherEvents,
    KindCount
};
const char* const kKindNames[KindCount] = {"take-in of results (CHECK_DONE)",
                                           "check stages (UPDATE_STATUS, UPDATE_ICON)",
                                           "queue counts and states",
                                           "other messages",
                                           "rows and counts gathered (RedrawTimer)",
                                           "other timers (queue ticks, commits)",
                                           "window redraws",
                                           "queued calls",
                                           "other events"};
const char* const kKindKeys[KindCount] = {"take_in", "stages", "queue_states", "other_messages", "gathered",
                                          "timers", "redraws", "queued_calls", "other_events"};

Kind kindOfMessage(int message)
{
    switch (message) {
    case CHECK_DONE: return TakeIn;
    case UPDATE_STATUS:
    case UPDATE_ICON: return Stages;
    case SHOW_ACTIVE_DOWNLOAD_COUNT:
    case SET_STOP_STATE:
    case SET_PAUSE_STATE:
    case DOWNLOAD_COMPLETE: return QueueStates;
    default: return OtherMessages;
    }
}

// The application with an account of the window thread's events: the CPU time of each event
// handled straight from the loop (what it sends on, paints included, counts with it), and the
// paint events of every widget.
class BenchApplication : public HarrowickApplication {
public:
    using HarrowickApplication::HarrowickApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return HarrowickApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (receiver == gridViewport)
                ++gridPaints;
            else if (receiver == statusText)
                ++statusPaints;
        }
        if (!counting || m_depth > 0) {
            ++m_depth;
            const bool result = HarrowickApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        Kind kind = OtherEvents;
        const int type = event->type();
        if (type == platform::QtMessageDispatcher::eventType()) {
            currentMessage = -1; // the window's observer names it
        } else if (type == QEvent::UpdateRequest) {
            kind = Redraws;
            ++redraws;
        } else if (type == QEvent::Timer) {
            kind = receiver->objectName() == QLatin1String("RedrawTimer") ? GatheredDrawing : Timers;
        } else if (type == QEvent::MetaCall) {
            kind = QueuedCalls;
        }
        ++m_depth;
        const double before = threadCpuSeconds();
        const bool result = HarrowickApplication::notify(receiver, event);
        const double spent = threadCpuSeconds() - before;
        --m_depth;
        if (type == platform::QtMessageDispatcher::eventType()) {
            kind = kindOfMessage(currentMessage);
            if (afterMessage)
                afterMessage(currentMessage);
        }
        seconds[kind] += spent;
        ++events[kind];
        return result;
    }

    bool counting = false;
    int currentMessage = -1;
    std::function<void(int message)> afterMessage;
    const QObject* gridViewport = nullptr;
    const QObject* statusText = nullptr;
    long paints = 0;
    long gridPaints = 0;
    long statusPaints = 0;
    long redraws = 0;
    double seconds[KindCount] = {};
    long events[KindCount] = {};

private:
    int m_depth = 0;
};

// The figures of the round, taken when the last result has been taken in.
struct Snapshot {
    double wall = 0;
    double firstHandOut = -1; // from the command to the first check's first report
    double mainCpu = 0;
    double processCpu = 0;
    long paints = 0, gridPaints = 0, statusPaints = 0, redraws = 0, rowUpdates = 0;
    double seconds[KindCount] = {};
    long events[KindCount] = {};
};

} // namespace

int main(int argc, char** argv)
{
    platform::keepFreedHeapMemory(); // as the program does
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --urls FILE --data DIR [--workers 1-10] [--minimized]\n"
                     "       %s --prepare --urls FILE --data DIR [--workers 1-10]\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::vector<std::string> urls = readUrls(options.urlsFile);
    if (urls.empty()) {
        std::fprintf(stderr, "no addresses in %s\n", options.urlsFile.c_str());
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path dir = fs::absolute(options.dataDir, error);
    const fs::path dataFolder = dir / "data" / "Harrowick";
    fs::create_directories(dataFolder, error);
    fs::permissions(dataFolder, fs::perms::owner_all, error);
    if (error) {
        std::fprintf(stderr, "could not make %s: %s\n", dataFolder.c_str(), error.message().c_str());
        return 1;
    }
    // Nothing of the user's own: the data file, settings, logs and sockets live in DIR.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    platform::setProgramFolder(HW_DATA_DIR);
    platform::RecordingMessageSink sink; // boxes are printed at the end
    platform::ScopedMessageSink installedSink(&sink);
    const StoreFolders folders{(dir / "data").string() + "/", std::string(HW_DATA_DIR) + "/"};
    if (!fs::exists(dataFolder / "hrwick.dat") && !makeDataFile(folders, urls, options.workers)) {
        std::fprintf(stderr, "could not make the data file in %s\n", dataFolder.c_str());
        return 1;
    }
    if (options.prepare)
        return 0;

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BenchApplication app(argc, argv);
    QApplication::setApplicationName("Harrowick");
    QApplication::setQuitOnLastWindowClosed(false);
    platform::ManualOnlineState online; // online, whatever the machine's reachability reports say
    online.setOnline(true);
    StartOptions start;
    start.instanceName.clear();
    start.catchSignals = false;
    start.online = &online;
    if (options.minimized)
        start.arguments << "minimized";
    ProgramStart program;
    if (std::optional<int> status = program.start(start)) {
        std::fprintf(stderr, "the program did not start (status %d)\n", *status);
        return 1;
    }
    QObject::connect(&program, &ProgramStart::finished, &app, [](int status) { QCoreApplication::exit(status); },
                     Qt::QueuedConnection);
    TFormMain* window = program.window();
    Configuration* config = program.configuration();
    // The round is the check command's; the scheduler queues nothing meanwhile.
    window->setSchedulerInterval(24 * 3600 * 1000);
    if (!options.minimized)
        window->resize(1400, 900);

    struct Before {
        std::string digest;
        int checks = 0;
    };
    std::map<TrackedSite*, Before> before;
    for (TrackedSite* site = config->siteList; site; site = site->next)
        if (!site->deleted)
            before[site] = {site->last_downloaded_hash, site->num_checks};
    const int siteCount = static_cast<int>(before.size());
    if (siteCount == 0) {
        std::fprintf(stderr, "no sites in the data file in %s\n", dataFolder.c_str());
        return 1;
    }

    long rowUpdates = 0;
    int taken = 0;
    bool roundEnded = false;
    Clock::time_point started;
    double mainCpuStart = 0, processCpuStart = 0;
    Snapshot snap;
    window->setMessageObserver([&](int message) { app.currentMessage = message; });
    app.afterMessage = [&](int message) {
        if ((message == UPDATE_STATUS || message == UPDATE_ICON) && snap.firstHandOut < 0 && app.counting)
            snap.firstHandOut = std::chrono::duration<double>(Clock::now() - started).count();
        if (message == CHECK_DONE && ++taken == siteCount) {
            // Every result is in: the round's figures.
            snap.wall = std::chrono::duration<double>(Clock::now() - started).count();
            snap.mainCpu = threadCpuSeconds() - mainCpuStart;
            snap.processCpu = processCpuSeconds() - processCpuStart;
            snap.paints = app.paints;
            snap.gridPaints = app.gridPaints;
            snap.statusPaints = app.statusPaints;
            snap.redraws = app.redraws;
            snap.rowUpdates = rowUpdates;
            std::copy(std::begin(app.seconds), std::end(app.seconds), std::begin(snap.seconds));
            std::copy(std::begin(app.events), std::end(app.events), std::begin(snap.events));
        } else if (message == DOWNLOAD_COMPLETE && taken >= siteCount && !roundEnded) {
            // The round's end is shown; the window ends in order and stores what is left.
            roundEnded = true;
            app.counting = false;
            QTimer::singleShot(0, window, [window] { window->shutDown(false); });
        }
    };

    // Once the window is up (and its browser made), the user checks every site.
    QTimer::singleShot(1500, window, [&] {
        SiteListPanel* list = window->siteList();
        if (!list) {
            std::fprintf(stderr, "the window has no site list\n");
            QCoreApplication::exit(1);
            return;
        }
        app.gridViewport = list->grid()->viewport();
        app.statusText = window->findChild<QLabel*>("StatusPanel0");
        QObject::connect(list->grid()->siteModel(), &QAbstractItemModel::dataChanged, [&] { ++rowUpdates; });
        app.paints = app.gridPaints = app.statusPaints = app.redraws = 0;
        app.counting = true;
        started = Clock::now();
        mainCpuStart = threadCpuSeconds();
        processCpuStart = processCpuSeconds();
        window->ActionCheckAllSites();
    });
    // A round that does not end within ten minutes ends the program all the same.
    QTimer::singleShot(10 * 60 * 1000, window, [window] { window->shutDown(false); });
    const int exitStatus = app.exec();

    int fresh = 0, changed = 0, errors = 0, checked = 0;
    for (const auto& [site, was] : before) {
        errors += site->error_status != 0;
        checked += site->num_checks > was.checks;
        if (site->last_downloaded_hash.empty() || site->last_downloaded_hash == was.digest)
            continue;
        if (was.digest.empty())
            ++fresh;
        else
            ++changed;
    }
    const double pagesPerSecond = snap.wall > 0 ? taken / snap.wall : 0;
    std::printf("window round%s: %d of %d sites taken in (%d checked) in %.3f s = %.0f pages/s; %d new, %d changed, "
                "%d in error\n",
                options.minimized ? " (minimised)" : "", taken, siteCount, checked, snap.wall, pagesPerSecond, fresh,
                changed, errors);
    std::printf("first hand-out %.0f ms after the command; from there %.0f pages/s\n", snap.firstHandOut * 1000,
                snap.wall - snap.firstHandOut > 0 ? taken / (snap.wall - snap.firstHandOut) : 0);
    std::printf("window thread: %.3f s CPU of %.3f s wall = %.0f %% busy; the whole process %.3f s CPU\n",
                snap.mainCpu, snap.wall, snap.wall > 0 ? 100 * snap.mainCpu / snap.wall : 0, snap.processCpu);
    double accounted = 0;
    for (int k = 0; k < KindCount; ++k) {
        accounted += snap.seconds[k];
        std::printf("  %-45s %8.3f s %5.1f %% of the thread's CPU, %7ld events\n", kKindNames[k], snap.seconds[k],
                    snap.mainCpu > 0 ? 100 * snap.seconds[k] / snap.mainCpu : 0, snap.events[k]);
    }
    std::printf("  %-45s %8.3f s %5.1f %%\n", "between events (the loop's own work)", snap.mainCpu - accounted,
                snap.mainCpu > 0 ? 100 * (snap.mainCpu - accounted) / snap.mainCpu : 0);
    const double perSecond = snap.wall > 0 ? 1 / snap.wall : 0;
    std::printf("per second: %.1f window redraws, %.1f paint events (%.1f of the grid, %.1f of the status text), "
                "%.1f row updates (dataChanged)\n",
                snap.redraws * perSecond, snap.paints * perSecond, snap.gridPaints * perSecond,
                snap.statusPaints * perSecond, snap.rowUpdates * perSecond);
    for (const auto& box : sink.boxes())
        std::printf("box: %s\n", box.text.c_str());
    std::printf("{\"pages\": %d, \"seconds\": %.3f, \"first_handout_seconds\": %.3f, \"checked\": %d, \"new\": %d, \"changed\": %d, \"errors\": %d, "
                "\"main_cpu_seconds\": %.3f, \"main_busy\": %.3f, \"process_cpu_seconds\": %.3f, "
                "\"redraws_per_s\": %.1f, \"paints_per_s\": %.1f, \"grid_paints_per_s\": %.1f, "
                "\"status_paints_per_s\": %.1f, \"row_updates_per_s\": %.1f",
                taken, snap.wall, snap.firstHandOut, checked, fresh, changed, errors, snap.mainCpu,
                snap.wall > 0 ? snap.mainCpu / snap.wall : 0, snap.processCpu, snap.redraws * perSecond,
                snap.paints * perSecond, snap.gridPaints * perSecond, snap.statusPaints * perSecond,
                snap.rowUpdates * perSecond);
    for (int k = 0; k < KindCount; ++k)
        std::printf(", \"%s_seconds\": %.3f", kKindKeys[k], snap.seconds[k]);
    std::printf(", \"between_events_seconds\": %.3f}\n", snap.mainCpu - accounted);
    std::fflush(stdout);
    return exitStatus == 0 && taken == siteCount ? 0 : 1;
}
