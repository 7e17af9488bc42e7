// An import of 10,000 sites in 50 groups through the import wizard of the real main window
// (offscreen), as the user runs it: File > Import sites, the export-file source, Next, Next. The
// data file is generated first (1,000 tracked sites in 10 groups by default), and the export file
// is written by the program's own export from 10,000 generated sites with notes, match strings
// and shared schedules (neither is timed).
//
//   QT_QPA_PLATFORM=offscreen build/bench/hw_import_bench [sites] [groups] [tracked]
//
// Measured from the settings page's Next until the status says "Done!": the total time, the
// longest gap between two turns of the event loop (a 10 ms timer records the largest interval
// between its ticks, the time from Next to the first tick and from the last tick to the end
// included), the last of those gaps (in which the tree and the list are rebuilt), how many ticks
// came, and how often the counter of new sites moved.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "../BenchHome.h"
#include "app/ProgramStart.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormImportSrc.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "platform/Folders.h"
#include "platform/MessageSink.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The wizard's file dialog, answered with the export file.
class ExportFilePicker : public FilePicker {
public:
    explicit ExportFilePicker(std::string file) : m_file(std::move(file)) {}
    bool pickFolder(QWidget*, const QString&, const QString&, QString*) override { return false; }
    bool pickOpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&, QString* path) override
    {
        *path = QString::fromStdString(m_file);
        return true;
    }

private:
    std::string m_file;
};

// The data file the window starts on: `tracked` sites in 10 groups.
bool generateDataFile(const StoreFolders& folders, int tracked)
{
    Configuration config(folders);
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    DbLockGuard lock(config, __FILE__, __LINE__);
    config.Pref.extra3 = 1; // an established installation: no welcome page
    if (!config.DB_savePreferences() || !config.DB_updateSitesBegin())
        return false;
    bool ok = true;
    for (int i = 0; i < tracked && ok; ++i) {
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        site.name = "Tracked " + std::to_string(i);
        site.url = "https://tracked.test/page-" + std::to_string(i) + ".html";
        site.site_group = "Tracked\\Part " + std::to_string(i % 10);
        site.enabled = false; // never due: the benchmark downloads nothing
        ok = config.DB_insertMultipleSites(&site);
    }
    return config.DB_updateSitesEnd(ok) && ok;
}

// The export file of `sites` sites in `groups` groups, written by the program's export.
bool writeExportFile(const std::string& folder, const std::string& file, int sites, int groups)
{
    Configuration config(StoreFolders{folder + "/", folder + "/"});
    for (int i = 1; i <= 5; ++i) {
        auto* schedule = new Schedule;
        schedule->id = i;
        schedule->name = "Every " + std::to_string(i) + " hours";
        schedule->type = 1;
        schedule->hours = i;
        schedule->next = config.scheduleList;
        config.scheduleList = schedule;
    }
    for (int i = 0; i < sites; ++i) {
        auto* site = new TrackedSite;
        config.setNewSiteDefaults(site);
        site->id = std::to_string(i + 1);
        site->name = "Imported site " + std::to_string(i) + " & co";
        site->url = "https://import.test/shop/" + std::to_string(i) + "/index.html?lang=en&page=2";
        const int group = i % groups;
        site->site_group = "Imported\\Part " + std::to_string(group / 10) + "\\Group " + std::to_string(group);
        site->notes = "Notes of site " + std::to_string(i);
        site->default_schedule_id = i % 6;
        site->unread = i % 5 == 0;
        site->enabled = false;
        if (i % 3 == 0)
            site->must_match = {{"price: [0-9]+", "the price"}};
        site->next = config.siteList;
        config.siteList = site;
    }
    return config.exportSites(file);
}

int storedSiteCount(const std::string& dataFile)
{
    CppSQLite3DB db;
    db.open(dataFile.c_str());
    CppSQLite3Query query = db.execQuery("SELECT COUNT(*) FROM site;");
    return query.eof() ? -1 : std::atoi(query.fieldValue(0));
}

template <typename T>
T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(name);
    if (!found) {
        std::fprintf(stderr, "no %s\n", name);
        std::exit(1);
    }
    return found;
}

struct Measure {
    Clock::time_point start;
    Clock::time_point lastTick;
    Clock::time_point end;
    double longestGapMs = 0;
    double lastGapMs = 0; // from the last tick to the end: the tree and the list rebuilt
    QString longestGapAfter; // the counter when the longest gap began
    QString longestGapBefore; // ... and when it ended
    int ticks = 0;
    int progressMoves = 0;
    QString lastNewSites;
    bool done = false;
};

} // namespace

int main(int argc, char** argv)
{
    const int sites = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const int tracked = argc > 3 ? std::atoi(argv[3]) : 1000;

    std::optional<BenchHome> home = makeBenchHome("/tmp", "hw_import_bench", HW_TEMPLATE_FILE);
    if (!home) {
        std::fprintf(stderr, "could not make the benchmark's home\n");
        return 1;
    }
    setenv("TMPDIR", home->dir.c_str(), 1); // the single-instance socket stays apart
    platform::RecordingMessageSink sink;
    platform::setMessageSink(&sink);
    platform::setProgramFolder(home->folders.programFolder);
    const std::string exportFile = (home->dir / "sites.xml").string();
    if (!generateDataFile(home->folders, tracked) || !writeExportFile(home->dir.string(), exportFile, sites, groups)) {
        std::fprintf(stderr, "could not generate the data file or the export file\n");
        return 1;
    }

    QApplication app(argc, argv);
    ExportFilePicker picker(exportFile);
    ProgramStart program;
    StartOptions options;
    options.instanceName.clear();
    options.catchSignals = false;
    options.importFilePicker = &picker;
    if (program.start(options).has_value()) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    TFormMain* window = program.window();
    SiteListPanel* list = window->siteList();
    list->displaySiteList("", false, false, false); // every group: the grid lists every site
    auto* wizard = child<TFormImport>(window, "FormImport");
    QLabel* newSites = child<QLabel>(wizard, "LabelNewSites");
    QLabel* status = child<QLabel>(wizard, "LabelStatus");

    Measure m;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (m.done)
            return;
        const Clock::time_point now = Clock::now();
        if (msBetween(m.lastTick, now) > m.longestGapMs) {
            m.longestGapMs = msBetween(m.lastTick, now);
            m.longestGapAfter = m.lastNewSites;
            m.longestGapBefore = newSites->text();
        }
        m.lastTick = now;
        ++m.ticks;
        if (newSites->text() != m.lastNewSites) {
            m.lastNewSites = newSites->text();
            ++m.progressMoves;
        }
    });
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (m.done || status->text() != "Done!")
            return;
        m.end = Clock::now();
        m.lastGapMs = msBetween(m.lastTick, m.end);
        if (msBetween(m.lastTick, m.end) > m.longestGapMs) {
            m.longestGapMs = msBetween(m.lastTick, m.end);
            m.longestGapAfter = m.lastNewSites;
            m.longestGapBefore = "the end";
        }
        m.done = true;
        ticker.stop();
        watcher.stop();
        child<QPushButton>(wizard, "ButtonClose")->click();
    });
    // In the wizard's own loop: the export source's Next (the picker answers), then the
    // settings page's Next, which starts the import.
    QTimer::singleShot(0, wizard, [&] {
        child<QPushButton>(wizard, "ButtonNext")->click();
        QTimer::singleShot(0, wizard, [&] {
            m.lastNewSites = newSites->text();
            m.start = m.lastTick = Clock::now();
            ticker.start();
            watcher.start();
            child<QPushButton>(wizard, "ButtonNext")->click();
        });
    });
    child<QAction>(window, "MenuFileImport")->trigger(); // returns when the wizard is closed
    if (!m.done) {
        std::fprintf(stderr, "the import did not end\n");
        return 1;
    }

    const int listed = list->grid()->model()->rowCount();
    const size_t treeGroups = list->GroupTreeToStringList().size();
    const int stored = storedSiteCount(program.configuration()->dataFilePath);
    std::printf("imported %d sites in %d groups into %d tracked sites: new %s, listed rows %d, tree nodes %zu, "
                "rows in the data file %d\n",
                sites, groups, tracked, newSites->text().toUtf8().constData(), listed, treeGroups, stored);
    std::printf("import total                          %8.1f ms\n", msBetween(m.start, m.end));
    std::printf("longest gap between event-loop turns  %8.1f ms (new sites %s to %s)\n", m.longestGapMs,
                m.longestGapAfter.toUtf8().constData(), m.longestGapBefore.toUtf8().constData());
    std::printf("last gap (tree and list rebuilt)      %8.1f ms\n", m.lastGapMs);
    std::printf("event-loop ticks (10 ms timer)        %8d\n", m.ticks);
    std::printf("moves of the new-sites counter        %8d\n", m.progressMoves);
    for (const auto& box : sink.boxes())
        std::printf("box: %s\n", box.text.c_str());

    std::error_code ignored;
    std::filesystem::remove_all(home->dir, ignored);
    return 0;
}
