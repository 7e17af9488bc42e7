// Deleting every site of a large list in the real main window (offscreen):
//
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 build/bench/hw_delete_bench
//       [sites] [groups] [family]
//
// A data file with `sites` sites (10,000 by default) in `groups` groups (50) is generated from
// the template in a temporary HOME first (not timed). With `family` above 1, the sites come in
// families of that size: the first site of each follows links and the others are its followed
// pages, so the delete detaches them as it goes. The program is started in this process on the
// file, the first row of the list is clicked, every row is selected (as Ctrl+A does) and the
// Delete command of the Sites menu is given, its question answered Yes. Printed, in milliseconds
// from the command: the command done (rows gone), and everything done (the posted delete handled,
// the data file written, the tree shown as the next start shows it, the window painted); the
// longest time the event loop did not turn meanwhile (a 5 ms timer watches it); and the rows,
// sites and groups left. The exit status is 1 when rows or stored sites are left.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTimer>

#include "../BenchHome.h"
#include "app/ProgramStart.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"
#include "platform/Folders.h"
#include "platform/MessageSink.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The sites, one batch; the installation counts as established (no welcome page at start).
bool generate(const StoreFolders& folders, int sites, int groups, int family)
{
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    DbLockGuard lock(config, __FILE__, __LINE__);
    config.Pref.extra3 = 1;
    if (!config.DB_savePreferences() || !config.DB_updateSitesBegin())
        return false;
    bool ok = true;
    for (int i = 0; i < sites && ok; ++i) {
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        site.name = "Site " + std::to_string(i);
        site.url = "https://example.test/page-" + std::to_string(i) + ".html";
        site.site_group = "Group " + std::to_string(i % groups);
        site.unread = i % 7 == 0;
        site.time_last_checked_local = 1700000000 + i;
        if (family > 1 && i % family == 0)
            site.follow_links = 1;
        else if (family > 1)
            site.parent_id = i - i % family + 1; // ids count from 1 in the fresh file
        ok = config.DB_insertMultipleSites(&site);
    }
    return config.DB_updateSitesEnd(ok) && ok;
}

void spin()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    const int sites = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int groups = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const int family = argc > 3 ? std::atoi(argv[3]) : 0;
    std::optional<BenchHome> home = makeBenchHome("/tmp", "hw_delete_bench", HW_DATA_DIR "/hrwick.def");
    if (!home) {
        std::fprintf(stderr, "could not make the bench's home\n");
        return 1;
    }
    setenv("TMPDIR", home->dir.c_str(), 1);
    platform::setProgramFolder(HW_DATA_DIR);
    platform::RecordingMessageSink sink;
    platform::setMessageSink(&sink);
    const StoreFolders folders{home->folders.appDataFolder, std::string(HW_DATA_DIR) + "/"};
    if (!generate(folders, sites, groups, family)) {
        std::fprintf(stderr, "could not generate the data file\n");
        return 1;
    }

    QApplication app(argc, argv);
    int status = 0;
    {
        ProgramStart program;
        StartOptions options;
        options.instanceName.clear();
        options.catchSignals = false;
        options.unattendedEndLimit = std::chrono::milliseconds(0);
        if (program.start(options)) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        TFormMain& window = *program.window();
        for (int i = 0; i < 20; ++i)
            spin();
        window.resize(1200, 800);
        window.show();
        window.grab();
        spin();
        NewGridView* grid = window.siteList()->grid();
        const int rowsBefore = grid->model()->rowCount();
        const size_t groupsBefore = program.configuration()->groupList.size();
        // A click on the first row, then every row selected, as Ctrl+A does.
        const QAbstractItemModel* rows = grid->model();
        grid->setCurrentIndex(rows->index(0, 0));
        grid->selectionModel()->select(QItemSelection(rows->index(0, 0), rows->index(rows->rowCount() - 1, 0)),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        spin();
        if (static_cast<int>(grid->selectedSites().size()) != rowsBefore) {
            std::fprintf(stderr, "could not select the rows\n");
            return 1;
        }

        // The event loop's turns: the longest gap between two ticks of a 5 ms timer.
        double longestGapMs = 0;
        Clock::time_point lastTick = Clock::now();
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, msSince(lastTick));
            lastTick = Clock::now();
        });
        heartbeat.start(5);
        spin();

        sink.setAnswer(true);
        lastTick = Clock::now();
        const Clock::time_point start = Clock::now();
        window.findChild<QAction*>("MenuSitesDelete")->trigger();
        const double commandMs = msSince(start);
        spin();
        while (!window.sitesToDelete.empty())
            spin();
        spin();
        window.grab(); // paints the list and the tree once
        const double doneMs = msSince(start);
        longestGapMs = std::max(longestGapMs, msSince(lastTick));
        heartbeat.stop();

        Configuration& config = *program.configuration();
        const int stored = config.db->execScalar("SELECT count(*) FROM site");
        std::printf("sites %d, groups %zu, families of %d, rows %d before the delete\n", sites, groupsBefore,
                    std::max(family, 1), rowsBefore);
        std::printf("delete command done (rows gone)             %9.1f ms\n", commandMs);
        std::printf("everything done (file, tree, painted)       %9.1f ms\n", doneMs);
        std::printf("longest time without an event-loop turn     %9.1f ms\n", longestGapMs);
        std::printf("left: rows %d, stored sites %d, groups %zu, tree nodes %d\n", grid->model()->rowCount(), stored,
                    config.groupList.size(), window.siteList()->groupTree()->model()->rowCount(
                                                 window.siteList()->groupTree()->topLevelNode(2)));
        if (grid->model()->rowCount() != 0 || stored != 0)
            status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(home->dir, ignored);
    return status;
}
