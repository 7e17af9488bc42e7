// Check rounds over local pages, headless: the download queue, its workers and the site check
// as the program runs them, with the CHECK_DONE handling of the main window (CheckResultIntake)
// on this program's own thread, which stands for the user-interface thread.
//
// The sites are stored through the store in a fresh data file made from the template, then
// loaded as at start-up. Round 1 is the first check of every page; between the rounds the
// program given after --between runs (it changes some pages on disk); round 2 is the check
// that finds the changes. Printed per round: pages per second, from the queue's first hand-out
// (its timer fires a second after the sites are queued, as in the program) until the last
// result is committed; the CHECK_DONE handling time (p50, p95, max) and the result-group commits
// on the same thread; the changes found and the sites made unread; at the end the peak memory
// (VmHWM).
//
//   hw_round_bench --urls FILE [--workers N] [--rounds N] [--keep] [--between PROGRAM ARGS...]
//   hw_round_bench --once --urls FILE --data DIR [--workers N]
//
// FILE holds one address per line. bench/round/run-round-bench.sh makes the pages, starts the
// servers and compares the numbers with another watcher.
//
// With --once the program runs one round and ends, so that a script can time it as a whole
// process beside another watcher. All its state lives in DIR: when DIR holds no data file yet,
// one is made with a site of default settings for each address in FILE (and the given number
// of workers); otherwise the sites stored there are checked again, as the last round left them.
// Its last line is one JSON object: "pages" (sites checked), "seconds" (from queueing the sites
// until the last result is committed, by its own clock), "new" (sites whose page was fetched for
// the first time), "changed" (sites whose page differs from the version stored before this
// round; a first sight is not a change), "errors" (sites left in error), "workers" and
// "changed_urls". The exit status is 0 when every site was checked.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/check/DownloadQueue.h"
#include "app/check/SiteCheck.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"
#include "platform/MessageSink.h"
#include "platform/HeapSettings.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The queue's timer on this thread's message loop: it fires when its interval has passed since
// it was started or last fired, as a repeating QTimer does.
class LoopTimer : public platform::Timer {
public:
    void setInterval(int64_t milliseconds) override { m_interval = milliseconds; }
    int64_t interval() const override { return m_interval; }
    void setCallback(std::function<void()> callback) override { m_callback = std::move(callback); }
    void start() override
    {
        m_active = true;
        m_due = Clock::now() + std::chrono::milliseconds(m_interval);
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // How long the loop may wait for a message before the timer is due.
    std::chrono::milliseconds wait(std::chrono::milliseconds longest) const
    {
        if (!m_active)
            return longest;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_due - Clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), longest);
    }
    // True when it fired.
    bool fireIfDue()
    {
        if (!m_active || Clock::now() < m_due)
            return false;
        m_due = Clock::now() + std::chrono::milliseconds(m_interval);
        if (m_callback)
            m_callback();
        return true;
    }

private:
    std::function<void()> m_callback;
    int64_t m_interval = 0;
    bool m_active = false;
    Clock::time_point m_due;
};

struct Options {
    std::string urlsFile;
    std::string dataDir; // --once: the folder that holds all the state
    int workers = 10;
    int rounds = 2;
    bool once = false;
    bool keep = false;
    std::vector<std::string> between; // program and arguments run between two rounds
};

bool parseOptions(int argc, char** argv, Options& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--urls" && i + 1 < argc) {
            out.urlsFile = argv[++i];
        } else if (arg == "--workers" && i + 1 < argc) {
            out.workers = std::atoi(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            out.rounds = std::atoi(argv[++i]);
        } else if (arg == "--once") {
            out.once = true;
        } else if (arg == "--data" && i + 1 < argc) {
            out.dataDir = argv[++i];
        } else if (arg == "--keep") {
            out.keep = true;
        } else if (arg == "--between") {
            for (++i; i < argc; ++i)
                out.between.emplace_back(argv[i]);
        } else {
            return false;
        }
    }
    if (out.once && (out.dataDir.empty() || !out.between.empty()))
        return false;
    return !out.urlsFile.empty() && out.workers >= 1 && out.workers <= DownloadQueue::kMaxWorkers && out.rounds >= 1;
}

std::vector<std::string> readUrls(const std::string& path)
{
    std::vector<std::string> urls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            urls.push_back(line);
    }
    return urls;
}

// Runs a program with its arguments (no shell) and waits for it; true when it ended with 0.
bool runProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A line of /proc/self/status in kB (VmHWM, VmRSS), or -1.
long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// The data file: one site per address, stored in one batch through the store, with the
// number of workers in the preferences.
bool makeDataFile(const StoreFolders& folders, const std::vector<std::string>& urls, int workers)
{
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    DbLockGuard lock(config, __FILE__, __LINE__);
    config.Pref.dl_max_concurrent = workers;
    if (!config.DB_savePreferences())
        return false;
    if (!config.DB_updateSitesBegin())
        return false;
    std::vector<std::unique_ptr<TrackedSite>> sites;
    bool ok = true;
    for (size_t i = 0; i < urls.size() && ok; ++i) {
        auto site = std::make_unique<TrackedSite>();
        config.setNewSiteDefaults(site.get());
        site->name = "Page " + std::to_string(i);
        site->url = urls[i];
        site->site_group = "Bench\\Group " + std::to_string(i % 20);
        ok = config.DB_insertMultipleSites(site.get());
        sites.push_back(std::move(site));
    }
    return config.DB_updateSitesEnd(ok) && ok;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[index];
}

// The check as the program sets it up: no mail queue (the sites send none), always online.
SiteCheck::Environment checkEnvironment(Configuration& config)
{
    return SiteCheck::Environment{config, {}, nullptr, {}, {}, {}, 100};
}

struct RoundResult {
    int checked = 0;
    double wallMs = 0;
    std::vector<double> checkDoneMs;
    std::vector<double> commitMs; // result-group commits, on the same thread
    double firstTickMs = 0;       // from queueing the sites to the queue's first hand-out
    int madeUnread = -1; // from DOWNLOAD_COMPLETE
    int errors = 0;
    int changes = 0; // sites whose check found a change (unread or not)
};

class Harness {
public:
    Harness(Configuration& config, int siteCount)
        : m_config(config)
        , m_siteCount(siteCount)
        , m_locks(config)
        , m_check(checkEnvironment(config))
        , m_queue(config, m_target, m_timer, m_check.body())
    {
        CheckResultIntake::Hooks hooks;
        hooks.updateSiteInList = [](const std::string&) { return false; };
        hooks.appendSiteToList = [](TrackedSite*) {};
        hooks.removeSiteFromList = [](const std::string&) {};
        hooks.unreadNodeSelected = [] { return false; };
        hooks.selectedGroupPath = [] { return std::string(); };
        hooks.queueSite = [this](TrackedSite* site, bool force, int64_t time) { m_queue.addSite(site, time, force); };
        hooks.slotFreed = [this](const std::string& id, const TrackedSite* record) { m_queue.slotFreed(id, record); };
        hooks.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
        // The window's single-shot timer for the commit of a result group.
        hooks.commitSoon = [this] {
            m_commitTimer.setInterval(CheckResultIntake::kCommitDelayMs);
            m_commitTimer.start();
        };
        m_commitTimer.setCallback([this] {
            m_commitTimer.stop();
            m_commitPending = true;
        });
        // As the window does: the end of a write on the store's writer thread is taken in on
        // this thread.
        hooks.writeEnded = [this] { m_target.post(kWriteEnded); };
        m_intake = std::make_unique<CheckResultIntake>(m_config, m_locks, std::move(hooks));
    }

    ~Harness() { m_queue.stop(); }

    // `tail`: also wait for the queue's tick that ends the round and reports the sites made
    // unread (up to a second after the last result).
    RoundResult round(bool tail = true)
    {
        RoundResult result;
        result.checkDoneMs.reserve(static_cast<size_t>(m_siteCount));
        const Clock::time_point queued = Clock::now();
        Clock::time_point start = queued;
        bool handedOut = false;
        {
            // The scheduler's pass queues due sites under the sites lock.
            SitesLockGuard sites(m_locks);
            const int64_t now = static_cast<int64_t>(std::time(nullptr));
            for (TrackedSite* site = m_config.siteList; site; site = site->next)
                if (!site->deleted)
                    m_queue.addSite(site, now, false);
        }
        const Clock::time_point limit = start + std::chrono::minutes(10);
        while (result.checked < m_siteCount && Clock::now() < limit) {
            platform::PostedMessage message;
            if (m_target.waitAndTake(message, std::min(m_timer.wait(std::chrono::milliseconds(200)),
                                                       m_commitTimer.wait(std::chrono::milliseconds(200)))))
                handle(message, result);
            const Clock::time_point beforeTick = Clock::now();
            if (m_timer.fireIfDue() && !handedOut) {
                // The queue's first tick hands out the first sites: the round's work starts here.
                handedOut = true;
                result.firstTickMs = msBetween(queued, beforeTick);
                start = beforeTick;
            }
            m_commitTimer.fireIfDue();
            if (m_commitPending)
                commit(result);
        }
        finish(result); // the round counts until its last result is on disk
        result.wallMs = msBetween(start, Clock::now());
        // The round ends at the queue's next tick, which reports the sites made unread.
        const Clock::time_point tailLimit = Clock::now() + std::chrono::seconds(5);
        while (tail && result.madeUnread < 0 && Clock::now() < tailLimit) {
            platform::PostedMessage message;
            if (m_target.waitAndTake(message, m_timer.wait(std::chrono::milliseconds(200))))
                handle(message, result);
            m_timer.fireIfDue();
        }
        SitesLockGuard sites(m_locks);
        int updates = 0;
        for (TrackedSite* site = m_config.siteList; site; site = site->next) {
            result.errors += site->error_status != 0;
            updates += site->num_updates;
        }
        result.changes = updates - m_updates;
        m_updates = updates;
        return result;
    }

    int unreadCount()
    {
        SitesLockGuard sites(m_locks);
        return static_cast<int>(m_config.unreadSiteIds.size());
    }

private:
    void handle(platform::PostedMessage& message, RoundResult& result)
    {
        switch (message.message) {
        case UPDATE_ICON:
            m_intake->updateIcon(message.wParam, static_cast<int>(message.lParam));
            break;
        case UPDATE_STATUS:
            m_intake->updateStatus(m_queue.threadInfo(static_cast<int>(message.wParam)));
            break;
        case CHECK_DONE: {
            const Clock::time_point t0 = Clock::now();
            m_intake->checkDone(m_queue.threadInfo(static_cast<int>(message.wParam)));
            result.checkDoneMs.push_back(msBetween(t0, Clock::now()));
            ++result.checked;
            break;
        }
        case kWriteEnded:
            commit(result);
            break;
        case DOWNLOAD_COMPLETE:
            commit(result);
            if (result.checked >= m_siteCount)
                result.madeUnread = static_cast<int>(message.wParam);
            break;
        default:
            break; // counters and button states: nothing to show here
        }
    }

    void commit(RoundResult& result)
    {
        m_commitPending = false;
        m_commitTimer.stop();
        const Clock::time_point t0 = Clock::now();
        m_intake->commitResults();
        result.commitMs.push_back(msBetween(t0, Clock::now()));
    }

    // Waits for the writer thread and writes what is left, as the window does before it ends.
    void finish(RoundResult& result)
    {
        m_commitPending = false;
        m_commitTimer.stop();
        const Clock::time_point t0 = Clock::now();
        m_intake->finishWrites();
        result.commitMs.push_back(msBetween(t0, Clock::now()));
    }

    static constexpr int kWriteEnded = platform::WM_USER + 1; // the harness's own message

    Configuration& m_config;
    int m_siteCount;
    MainWindowLocks m_locks;
    platform::QueueMessageTarget m_target;
    LoopTimer m_timer;
    LoopTimer m_commitTimer;
    int m_updates = 0; // num_updates of all sites after the last round
    bool m_commitPending = false;
    SiteCheck m_check;
    DownloadQueue m_queue;
    std::unique_ptr<CheckResultIntake> m_intake;
};

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// --once: one round over the sites stored in options.dataDir, made from the addresses when the
// folder holds none yet.
int runOnce(const Options& options, const std::vector<std::string>& urls)
{
    const Clock::time_point began = Clock::now();
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path dir = fs::absolute(options.dataDir, error);
    fs::create_directories(dir / "data", error);
    fs::create_directories(dir / "program", error);
    if (error) {
        std::fprintf(stderr, "could not make the folders in %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    // Nothing of the user's own: logs and settings go to the folder too.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    platform::RecordingMessageSink sink;
    platform::setMessageSink(&sink);
    const StoreFolders folders{(dir / "data").string() + "/", (dir / "program").string() + "/"};
    const fs::path templateCopy = dir / "program" / "hrwick.def";
    if (!fs::exists(templateCopy))
        fs::copy_file(HW_TEMPLATE_FILE, templateCopy, error);
    if (error) {
        std::fprintf(stderr, "could not copy the template into %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    bool stored = false; // the folder holds sites from an earlier round
    {
        Configuration config(folders);
        stored = config.startUp() == 0 && config.loadPreferences() && config.loadSites() && config.siteList;
    }
    if (!stored) {
        // The first round: the sites are made once, before the round, as when they were added.
        if (!makeDataFile(folders, urls, options.workers)) {
            std::fprintf(stderr, "could not make the data file in %s\n", dir.c_str());
            return 1;
        }
    }

    int status = 0;
    {
        Configuration config(folders);
        if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites()) {
            std::fprintf(stderr, "could not load the data file in %s\n", dir.c_str());
            return 1;
        }
        std::vector<std::pair<TrackedSite*, std::string>> before; // each site with its stored digest
        for (TrackedSite* site = config.siteList; site; site = site->next)
            if (!site->deleted)
                before.emplace_back(site, site->last_downloaded_hash);
        const int workers = config.preferencesSnapshot()->dl_max_concurrent;
        RoundResult result;
        {
            Harness harness(config, static_cast<int>(before.size()));
            result = harness.round(false); // the results are on disk: the process may end
        }
        int fresh = 0;
        int changed = 0;
        int errors = 0;
        std::string changedUrls;
        for (const auto& [site, digest] : before) {
            errors += site->error_status != 0;
            if (site->last_downloaded_hash.empty() || site->last_downloaded_hash == digest)
                continue;
            if (digest.empty()) {
                ++fresh;
            } else {
                ++changed;
                changedUrls += (changedUrls.empty() ? "" : ", ") + jsonString(site->url);
            }
        }
        const double seconds = (result.firstTickMs + result.wallMs) / 1000.0;
        std::printf("one round: %d of %zu sites checked in %.3f s (first hand-out %.0f ms after queueing), "
                    "%d new, %d changed, %d in error, %d workers; since start %.3f s; VmHWM %ld kB\n",
                    result.checked, before.size(), seconds, result.firstTickMs, fresh, changed, errors, workers,
                    msBetween(began, Clock::now()) / 1000.0, statusKb("VmHWM"));
        for (const auto& box : sink.boxes())
            std::printf("box: %s\n", box.text.c_str());
        std::printf("{\"pages\": %d, \"seconds\": %.3f, \"new\": %d, \"changed\": %d, \"errors\": %d, "
                    "\"workers\": %d, \"changed_urls\": [%s]}\n",
                    result.checked, seconds, fresh, changed, errors, workers, changedUrls.c_str());
        std::fflush(stdout);
        if (result.checked < static_cast<int>(before.size()))
            status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    platform::keepFreedHeapMemory(); // as the program does
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --urls FILE [--workers 1-10] [--rounds N] [--keep] [--between PROGRAM ARGS...]\n"
                     "       %s --once --urls FILE --data DIR [--workers 1-10]\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::vector<std::string> urls = readUrls(options.urlsFile);
    if (urls.empty()) {
        std::fprintf(stderr, "no addresses in %s\n", options.urlsFile.c_str());
        return 2;
    }
    if (options.once)
        return runOnce(options, urls);

    // The data file lies in a temporary home under TMPDIR (or /tmp).
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hw_round_bench_XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    platform::RecordingMessageSink sink; // boxes of the store, if any, are printed at the end
    platform::setMessageSink(&sink);
    std::filesystem::create_directories(home + "/program");
    std::filesystem::copy_file(HW_TEMPLATE_FILE, home + "/program/hrwick.def");
    const StoreFolders folders{home + "/data/", home + "/program/"};
    if (!makeDataFile(folders, urls, options.workers)) {
        std::fprintf(stderr, "could not make the data file\n");
        return 1;
    }

    std::printf("after making the data file: VmHWM %ld kB\n", statusKb("VmHWM"));
    int status = 0;
    {
        Configuration config(folders);
        if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites()) {
            std::fprintf(stderr, "could not load the data file\n");
            return 1;
        }
        Harness harness(config, static_cast<int>(urls.size()));
        std::printf("sites %zu, workers %d, data file %s\n", urls.size(), config.preferencesSnapshot()->dl_max_concurrent,
                    config.dataFilePath.c_str());
        for (int r = 1; r <= options.rounds; ++r) {
            if (r > 1 && !options.between.empty() && !runProgram(options.between)) {
                std::fprintf(stderr, "the program between the rounds failed\n");
                status = 1;
                break;
            }
            const RoundResult result = harness.round();
            const double perSecond = result.wallMs > 0 ? result.checked * 1000.0 / result.wallMs : 0;
            double commitTotal = 0;
            for (double ms : result.commitMs)
                commitTotal += ms;
            std::printf("round %d: first hand-out %.0f ms after queueing; checked %d in %.0f ms = %.0f pages/s; "
                        "CHECK_DONE p50 %.3f ms, p95 %.3f ms, max %.3f ms; %zu timed commits, p95 %.3f ms, "
                        "%.0f ms in all; changes found %d, made unread %d, unread %d, in error %d\n",
                        r, result.firstTickMs, result.checked, result.wallMs, perSecond,
                        percentile(result.checkDoneMs, 0.50), percentile(result.checkDoneMs, 0.95),
                        percentile(result.checkDoneMs, 1.0), result.commitMs.size(), percentile(result.commitMs, 0.95),
                        commitTotal, result.changes, result.madeUnread, harness.unreadCount(), result.errors);
            // One line per round for the driver script.
            std::printf("RESULT round=%d checked=%d wall_ms=%.1f pages_per_s=%.1f done_p50_ms=%.3f done_p95_ms=%.3f "
                        "commit_p95_ms=%.3f made_unread=%d changes=%d errors=%d vmhwm_kb=%ld\n",
                        r, result.checked, result.wallMs, perSecond, percentile(result.checkDoneMs, 0.50),
                        percentile(result.checkDoneMs, 0.95), percentile(result.commitMs, 0.95), result.madeUnread,
                        result.changes, result.errors, statusKb("VmHWM"));
            std::fflush(stdout);
            if (result.checked < static_cast<int>(urls.size()))
                status = 1;
        }
    }
    const long hwm = statusKb("VmHWM");
    // SQLite's own share: its page cache is the largest single part of the peak.
    const long sqlitePeak = static_cast<long>(sqlite3_memory_highwater(0) / 1024);
    std::printf("peak memory VmHWM %ld kB, of which SQLite's heap at most %ld kB\nRESULT vmhwm_kb=%ld sqlite_peak_kb=%ld\n",
                hwm, sqlitePeak, hwm, sqlitePeak);
    for (const auto& box : sink.boxes())
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
    if (!options.keep) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    } else {
        std::printf("kept %s\n", home.c_str());
    }
    return status;
}
