// Start-up with 10,000 sites in 200 groups: the time from the start of main() to the group tree
// and the site grid filled and painted (offscreen), and the site load alone. The data file is
// generated from the template in a temporary HOME first (not timed).
//
//   QT_QPA_PLATFORM=offscreen build/bench/hw_startup_bench [sites] [groups]

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool generate(const StoreFolders& folders, int sites, int groups)
{
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    DbLockGuard lock(config, __FILE__, __LINE__);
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

} // namespace

int main(int argc, char** argv)
{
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
