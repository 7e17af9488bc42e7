// Taking in the results of checks of big pages: how long the thread that takes them in (the
// main window's, in the program) is blocked per result, CHECK_DONE handling and the result
// group's commit included, with the data file on disk and the store's own connection settings.
//
//   hw_takein_bench [--sizes 1,8,32] [--results 3] [--dir DIR] [--on-this-thread]
//
// For each size in MiB, `results` checks of one site are taken in one after the other, each
// finding a new page of that size: its last downloaded text and its difference page (a little
// larger) are written, as for a changed page. Between two results the program waits until the
// store has nothing left to write. Printed per size: the longest and the median CHECK_DONE
// handling, the longest call that takes in a commit or the end of the store's writer thread,
// and the median time from the start of CHECK_DONE until the result is committed, in
// milliseconds; the last line is the longest block of all. With --on-this-thread the intake
// gets no writer thread (no Hooks::writeEnded) and writes every result itself, as before. The data file is made in a fresh folder
// under DIR (default: the system's temporary folder) and removed at the end.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../BenchHome.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/PageTextFlags.h"
#include "app/store/TrackedSite.h"
#include "platform/MessageSink.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A page of about `bytes` bytes of HTML lines, different for every `seed`.
std::string page(size_t bytes, int seed)
{
    std::string text;
    text.reserve(bytes + 128);
    text += "<html><body>\n";
    for (int line = 0; text.size() < bytes; ++line)
        text += "<p>Line " + std::to_string(line) + " of revision " + std::to_string(seed) +
                ": some words that a page of documentation holds.</p>\n";
    text += "</body></html>\n";
    return text;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {1, 8, 32};
    int results = 3;
    fs::path base = fs::temp_directory_path();
    bool onThisThread = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                sizes.push_back(std::atoi(item.c_str()));
        } else if (arg == "--results" && i + 1 < argc) {
            results = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--on-this-thread") {
            onThisThread = true;
        } else if (arg == "--dir" && i + 1 < argc) {
            base = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--sizes 1,8,32] [--results N] [--dir DIR] [--on-this-thread]\n", argv[0]);
            return 2;
        }
    }

    const std::optional<BenchHome> home = makeBenchHome(base, "hw-takein", HW_TEMPLATE_FILE);
    if (!home) {
        std::fprintf(stderr, "could not make a folder under %s\n", base.c_str());
        return 1;
    }
    const fs::path dir = home->dir;
    const StoreFolders& folders = home->folders;
    platform::RecordingMessageSink sink;
    platform::setMessageSink(&sink);

    double worst = 0;
    int status = 0;
    {
        Configuration config(folders);
        if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites()) {
            std::fprintf(stderr, "could not make the data file in %s\n", dir.c_str());
            return 1;
        }
        TrackedSite* site = nullptr;
        {
            DbLockGuard lock(config, __FILE__, __LINE__);
            auto made = std::make_unique<TrackedSite>();
            config.setNewSiteDefaults(made.get());
            made->name = "Big page";
            made->url = "http://127.0.0.1:1/big";
            made->site_group = "Bench";
            if (!config.DB_insertSite(made.get())) {
                std::fprintf(stderr, "could not store the site\n");
                return 1;
            }
            site = made.release();
            site->next = config.siteList;
            config.siteList = site;
        }

        MainWindowLocks locks(config);
        bool commitDue = false;
        CheckResultIntake::Hooks hooks;
        hooks.updateSiteInList = [](const std::string&) { return false; };
        hooks.appendSiteToList = [](TrackedSite*) {};
        hooks.removeSiteFromList = [](const std::string&) {};
        hooks.unreadNodeSelected = [] { return false; };
        hooks.selectedGroupPath = [] { return std::string(); };
        hooks.slotFreed = [](const std::string&, const TrackedSite*) {};
        hooks.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
        hooks.commitSoon = [&commitDue] { commitDue = true; };
        // The writer thread's end, as the window gets it: a call of commitResults() later on
        // this thread (timed too: it hands on what was kept meanwhile).
        std::mutex endedLock;
        std::condition_variable endedSignal;
        bool ended = false;
        if (!onThisThread)
            hooks.writeEnded = [&] {
                std::lock_guard<std::mutex> lock(endedLock);
                ended = true;
                endedSignal.notify_all();
            };
        CheckResultIntake intake(config, locks, std::move(hooks));
        ThreadInfo info(0);

        std::printf("%s\nsize MiB | CHECK_DONE max / median ms | commit or writer's end max ms | committed after, median ms\n",
                    onThisThread ? "results written on the taking-in thread" : "results of 2 MB and more written by the store's writer thread");
        int revision = 0;
        for (int mib : sizes) {
            std::vector<double> done;
            std::vector<double> committed;
            double commitMax = 0;
            for (int r = 0; r < results; ++r) {
                ++revision;
                const std::string text = page(static_cast<size_t>(mib) << 20, revision);
                {
                    ThreadInfoLock record(info, __FILE__, __LINE__);
                    info.init();
                    info.handedOut = std::make_unique<const TrackedSite>(*site);
                    auto copy = std::make_unique<TrackedSite>(*site);
                    copy->last_downloaded = text;
                    copy->last_diff = "<div class=\"changed\">" + text + "</div>";
                    copy->last_downloaded_hash = "digest " + std::to_string(revision);
                    copy->num_checks += 1;
                    copy->num_updates += 1;
                    copy->time_last_checked_local = static_cast<int64_t>(std::time(nullptr));
                    info.sitecopy = std::move(copy);
                    info.updateLastDownloaded = true;
                    info.pageTexts = PageTextFlags::LastDownloaded | PageTextFlags::LastDiff;
                }
                const Clock::time_point t0 = Clock::now();
                intake.checkDone(&info);
                done.push_back(msSince(t0));
                if (commitDue) {
                    commitDue = false;
                    const Clock::time_point t1 = Clock::now();
                    intake.commitResults();
                    commitMax = std::max(commitMax, msSince(t1));
                }
                // The writer's end taken in, then nothing left to write before the next result.
                while (config.backgroundWriteRunning()) {
                    {
                        std::unique_lock<std::mutex> lock(endedLock);
                        endedSignal.wait(lock, [&ended] { return ended; });
                        ended = false;
                    }
                    committed.push_back(msSince(t0));
                    const Clock::time_point t1 = Clock::now();
                    intake.commitResults();
                    commitMax = std::max(commitMax, msSince(t1));
                }
                if (committed.size() < done.size())
                    committed.push_back(msSince(t0));
            }
            const double doneMax = *std::max_element(done.begin(), done.end());
            worst = std::max({worst, doneMax, commitMax});
            std::printf("%8d | %10.1f / %6.1f | %8.1f | %8.1f\n", mib, doneMax, median(done), commitMax, median(committed));
        }
        intake.finishWrites();
        // Read back through a connection of its own: the file, not the store's memory.
        CppSQLite3DB file;
        file.open(config.dataFilePath.c_str());
        CppSQLite3Query stored =
            file.execQuery(("SELECT last_downloaded FROM site_pages WHERE id=" + site->id + ";").c_str());
        const char* text = stored.eof() ? nullptr : stored.fieldValue(0);
        if (!text || !std::strstr(text, ("revision " + std::to_string(revision) + ":").c_str())) {
            std::fprintf(stderr, "the last result is not in the data file\n");
            status = 1;
        }
        if (!sink.boxes().empty()) {
            std::fprintf(stderr, "the store showed %zu boxes\n", sink.boxes().size());
            status = 1;
        }
    }
    std::printf("longest block of the taking-in thread: %.1f ms\n", worst);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
