// An import of thousands of sites through the wizard of the real main window: the window's event
// loop keeps turning while it runs (no list lock or database lock held meanwhile), the counter
// moves, and afterwards the site list, the group tree and the data file hold every imported site
// once. Closing the wizard half-way stops the run with memory and data file agreeing.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include "MainWindowTestSupport.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormImportSrc.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/TrackedSite.h"

namespace {

const int SITES = 3000;
const int GROUPS = 30;

std::string siteUrl(int i)
{
    return "https://import.test/site/" + std::to_string(i) + "/";
}

std::string groupOf(int i)
{
    return "Imported\\Group " + std::to_string(i % GROUPS);
}

// The export file of SITES sites in GROUPS groups, written by the program's own export; with
// `unreadEvery`, every so many sites come unread.
bool writeExportFile(const std::string& folder, const std::string& file, int unreadEvery = 0)
{
    Configuration source(StoreFolders{folder + "/", folder + "/"});
    for (int i = 0; i < SITES; ++i) {
        auto* site = new TrackedSite;
        source.setNewSiteDefaults(site);
        site->id = std::to_string(i + 1);
        site->name = "Site " + std::to_string(i);
        site->url = siteUrl(i);
        site->site_group = groupOf(i);
        site->enabled = false; // never due: the test downloads nothing
        site->unread = unreadEvery > 0 && i % unreadEvery == 0;
        site->next = source.siteList;
        source.siteList = site;
    }
    return source.exportSites(file);
}

// The wizard's dialogs: they answer with `file` and, for the shortcut files, with `folder`.
class ImportFilePicker : public FilePicker {
public:
    explicit ImportFilePicker(std::string exportFile) : file(std::move(exportFile)) {}
    bool pickFolder(QWidget*, const QString&, const QString&, QString* path) override
    {
        if (folder.empty())
            return false;
        *path = QString::fromStdString(folder);
        return true;
    }
    bool pickOpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&, QString* path) override
    {
        *path = QString::fromStdString(file);
        return true;
    }
    std::string file;
    std::string folder;
};

// The wizard's sources. The export file is written once for every test; a list source is written
// for each run with the given addresses in this order.
enum class ImportSource { ExportFile, Bookmarks, Shortcuts, TextList };

bool writeBookmarksFile(const std::string& file, const std::vector<std::string>& urls)
{
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (size_t i = 0; i < urls.size(); ++i)
        html += "    <DT><A HREF=\"" + urls[i] + "\">Site " + std::to_string(i) + "</A>\n";
    return hwtest::writeFile(file, html + "</DL><p>\n");
}

bool writeTextList(const std::string& file, const std::vector<std::string>& urls)
{
    std::string text;
    for (const std::string& url : urls)
        text += url + "\n";
    return hwtest::writeFile(file, text);
}

// One shortcut file for each address, named so that the folder's sorted order is the list's.
bool writeShortcutFolder(const std::string& folder, const std::vector<std::string>& urls)
{
    if (mkdir(folder.c_str(), 0700) != 0)
        return false;
    char name[32];
    for (size_t i = 0; i < urls.size(); ++i) {
        std::snprintf(name, sizeof name, "/Site %05zu.url", i);
        if (!hwtest::writeFile(folder + name, "[InternetShortcut]\r\nURL=" + urls[i] + "\r\n"))
            return false;
    }
    return true;
}

// The imported URLs as the data file holds them, each with its number of rows.
std::map<std::string, int> storedImportedUrls(const std::string& dataFile)
{
    CppSQLite3DB db;
    db.open(dataFile.c_str());
    std::map<std::string, int> urls;
    CppSQLite3Query rows = db.execQuery("SELECT url FROM site WHERE url LIKE 'https://import.test/%';");
    for (; !rows.eof(); rows.nextRow())
        ++urls[rows.fieldValue(0)];
    return urls;
}

std::map<std::string, int> memoryImportedUrls(const Configuration& config)
{
    std::map<std::string, int> urls;
    for (const TrackedSite* site = config.siteList; site; site = site->next)
        if (site->url.rfind("https://import.test/", 0) == 0)
            ++urls[site->url];
    return urls;
}

class MainWindowImportTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        exportFile = m_home->path() + "/sites.xml";
        ASSERT_TRUE(writeExportFile(m_home->path(), exportFile));
        picker = std::make_unique<ImportFilePicker>(exportFile);
        m_importPicker = picker.get();
        start();
        spin();
        window = m_program->window();
        config = m_program->configuration();
        window->siteList()->displaySiteList("", false, false, false); // every group
        wizard = window->findChild<TFormImport*>("FormImport");
        ASSERT_NE(wizard, nullptr);
        newSites = wizard->findChild<QLabel*>("LabelNewSites");
        status = wizard->findChild<QLabel*>("LabelStatus");
        ASSERT_NE(newSites, nullptr);
        ASSERT_NE(status, nullptr);
    }

    // What a zero timer sees each time the event loop turns while the import runs.
    struct Turns {
        int whileImporting = 0;
        std::set<QString> counterValues;
        std::set<std::string> sitesHolders;
        std::set<std::string> gridHolders;
        std::set<std::string> databaseHolders;
    };

    // Chooses a source on the source page and, for a list source, writes its file (or folder) of
    // `urls` under `name` for the picker to give. Returns the number of Next clicks up to the run.
    int chooseSource(ImportSource source, const std::string& name = "", const std::vector<std::string>& urls = {})
    {
        const std::string path = m_home->path() + "/" + name;
        const char* radio = "RadioSourceHWExport";
        bool written = true;
        picker->file = exportFile;
        picker->folder.clear();
        switch (source) {
        case ImportSource::ExportFile:
            break;
        case ImportSource::Bookmarks:
            written = writeBookmarksFile(path + ".html", urls);
            picker->file = path + ".html";
            radio = "RadioSourceFFBookmarks";
            break;
        case ImportSource::Shortcuts:
            written = writeShortcutFolder(path, urls);
            picker->folder = path;
            radio = "RadioSourceIEFavorites";
            break;
        case ImportSource::TextList:
            written = writeTextList(path + ".txt", urls);
            picker->file = path + ".txt";
            radio = "RadioSourceCSVFile";
            break;
        }
        EXPECT_TRUE(written) << path;
        wizard->findChild<QRadioButton*>(radio)->setChecked(true);
        return source == ImportSource::TextList ? 3 : 2; // the text source has its format page
    }

    // File > Import sites, the Next of each page before the run (the picker answers the source
    // page's) and of the settings page; `onTurn` runs at every turn of the loop while the status
    // says "Importing...". Close is clicked once it says "Done!", after `onDone`. Returns when
    // the wizard has closed.
    void runImport(Turns& turns, const std::function<void()>& onTurn = {}, int nextClicks = 2,
                   const std::function<void()>& onDone = {})
    {
        QTimer ticker;
        ticker.setInterval(0);
        bool begun = false; // the status keeps the "Done!" of a run before until this one begins
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            begun = begun || status->text() == "Importing...";
            if (begun && status->text() == "Done!") {
                ticker.stop();
                if (onDone)
                    onDone();
                if (wizard->isVisible())
                    wizard->findChild<QPushButton*>("ButtonClose")->click();
                return;
            }
            if (status->text() != "Importing...")
                return;
            ++turns.whileImporting;
            turns.counterValues.insert(newSites->text());
            turns.sitesHolders.insert(window->listLocks().sitesHolder());
            turns.gridHolders.insert(window->listLocks().gridHolder());
            turns.databaseHolders.insert(config->dbUpdateLockOwner());
            if (onTurn)
                onTurn();
        });
        // Each page's Next once the page before has shown; the last one starts the run.
        std::function<void(int)> clickNext = [&](int left) {
            QTimer::singleShot(0, wizard, [&, left] {
                if (left == 1)
                    ticker.start();
                wizard->findChild<QPushButton*>("ButtonNext")->click();
                if (left > 1)
                    clickNext(left - 1);
            });
        };
        clickNext(nextClicks);
        window->findChild<QAction*>("MenuFileImport")->trigger(); // the wizard runs modally
        ticker.stop();
    }

    std::string exportFile;
    std::unique_ptr<ImportFilePicker> picker;
    TFormMain* window = nullptr;
    Configuration* config = nullptr;
    TFormImport* wizard = nullptr;
    QLabel* newSites = nullptr;
    QLabel* status = nullptr;
};

TEST_F(MainWindowImportTest, TheWindowAnswersWhileThousandsOfSitesComeInAndEachIsListedOnce)
{
    Turns turns;
    runImport(turns);

    EXPECT_GE(turns.whileImporting, 3);
    // The counter is seen between its start and its end.
    std::set<QString> between = turns.counterValues;
    between.erase("0");
    between.erase(QString::number(SITES));
    EXPECT_GE(between.size(), 2u);
    EXPECT_EQ(turns.sitesHolders, std::set<std::string>{"No-one"});
    EXPECT_EQ(turns.gridHolders, std::set<std::string>{"No-one"});
    EXPECT_EQ(turns.databaseHolders, std::set<std::string>{"No-one"});
    EXPECT_EQ(status->text(), "Done!");
    EXPECT_EQ(newSites->text(), QString::number(SITES));
    EXPECT_TRUE(m_sink.boxes().empty());

    // Memory and data file: every site once.
    const std::map<std::string, int> inMemory = memoryImportedUrls(*config);
    const std::map<std::string, int> stored = storedImportedUrls(config->dataFilePath);
    ASSERT_EQ(inMemory.size(), size_t(SITES));
    EXPECT_EQ(inMemory, stored);
    for (const auto& [url, count] : stored)
        ASSERT_EQ(count, 1) << url;

    // The grid lists every site once; the tree shows every group.
    SiteGridModel* model = window->siteList()->grid()->siteModel();
    std::map<std::string, int> listed;
    for (const TrackedSite* site : model->listedSites())
        if (site->url.rfind("https://import.test/", 0) == 0)
            ++listed[site->url];
    EXPECT_EQ(listed, inMemory);
    const std::vector<std::string> tree = window->siteList()->GroupTreeToStringList();
    const std::set<std::string> treeGroups(tree.begin(), tree.end());
    for (int g = 0; g < GROUPS; ++g)
        EXPECT_EQ(treeGroups.count(groupOf(g)), 1u) << groupOf(g);
}

// Sites that come in unread count in the window's status bar as soon as the run has ended, while
// the wizard still shows "Done!", not only once it is closed.
TEST_F(MainWindowImportTest, TheUnreadSitesCountAsTheWizardSaysDone)
{
    ASSERT_TRUE(writeExportFile(m_home->path(), exportFile, 1000));
    const QLabel* bar = window->findChild<QLabel*>("StatusPanel0");
    ASSERT_NE(bar, nullptr);
    window->setStatusText("0 unread changes");
    QString barAtDone;
    bool wizardOpen = false;
    Turns turns;
    runImport(turns, {}, 2, [&] {
        wizardOpen = wizard->isVisible();
        barAtDone = bar->text();
    });
    EXPECT_TRUE(wizardOpen);
    const size_t unread = config->unreadSiteIds.size();
    ASSERT_EQ(unread, size_t(SITES / 1000));
    EXPECT_EQ(barAtDone.toStdString(), std::to_string(unread) + " unread changes");
    EXPECT_EQ(bar->text().toStdString(), std::to_string(unread) + " unread changes");
}

TEST_F(MainWindowImportTest, ClosingTheWizardHalfWayKeepsWhatCameInAndNothingElse)
{
    Turns turns;
    bool closed = false;
    runImport(turns, [&] {
        // Escape once a part has come in.
        if (!closed && newSites->text().toInt() > 0) {
            closed = true;
            wizard->reject();
        }
    });
    ASSERT_TRUE(closed);
    EXPECT_FALSE(wizard->isVisible());

    const std::map<std::string, int> inMemory = memoryImportedUrls(*config);
    const std::map<std::string, int> stored = storedImportedUrls(config->dataFilePath);
    EXPECT_GT(inMemory.size(), 0u);
    EXPECT_LT(inMemory.size(), size_t(SITES));
    EXPECT_EQ(inMemory, stored);
    for (const auto& [url, count] : stored)
        ASSERT_EQ(count, 1) << url;
    EXPECT_EQ(newSites->text(), QString::number(inMemory.size()));
    EXPECT_EQ(window->listLocks().sitesHolder(), "No-one");
    EXPECT_EQ(config->dbUpdateLockOwner(), "No-one");
    std::map<std::string, int> listed;
    for (const TrackedSite* site : window->siteList()->grid()->siteModel()->listedSites())
        if (site->url.rfind("https://import.test/", 0) == 0)
            ++listed[site->url];
    EXPECT_EQ(listed, inMemory);

    // The same file again brings the rest, and the sites of the first run count as duplicates.
    Turns again;
    runImport(again);
    EXPECT_EQ(newSites->text(), QString::number(SITES - int(inMemory.size())));
    EXPECT_EQ(wizard->findChild<QLabel*>("LabelDuplicates")->text(), QString::number(inMemory.size()));
    const std::map<std::string, int> storedAfter = storedImportedUrls(config->dataFilePath);
    EXPECT_EQ(storedAfter.size(), size_t(SITES));
    EXPECT_EQ(memoryImportedUrls(*config), storedAfter);
}

// The wizard closes when the user closes it (Escape, its close box) and when the window is called
// to the front by the tray's Open. The import of any source stops
// after its step, and once it has ended, with no lock held, a box says so and how many sites came
// in.
TEST_F(MainWindowImportTest, AnImportStoppedByTheWindowSaysHowManySitesCameIn)
{
    LockWatchingSink watching(window->listLocks());
    platform::ScopedMessageSink installed(&watching);
    std::vector<std::string> databaseHolders;
    std::vector<QString> statusAtBox;
    watching.whileAsked = [&] {
        databaseHolders.push_back(config->dbUpdateLockOwner());
        statusAtBox.push_back(status->text());
    };
    const std::function<void()> trayOpen = [&] { window->findChild<QAction*>("TrayPopUpOpen")->trigger(); };
    const std::function<void()> escape = [&] { wizard->reject(); };
    const std::function<void()> closeBox = [&] { wizard->close(); };
    struct Case {
        const char* name;
        ImportSource source;
        const std::function<void()>& stop;
        bool onlyOneNew; // every entry names the same address: one new site, the rest duplicates
    } cases[] = {
        {"export file, the tray's Open", ImportSource::ExportFile, trayOpen, false},
        {"bookmarks, Escape", ImportSource::Bookmarks, escape, false},
        {"shortcut files, the close box", ImportSource::Shortcuts, closeBox, false},
        {"text list, Escape", ImportSource::TextList, escape, false},
        {"bookmarks, one new site", ImportSource::Bookmarks, closeBox, true},
        {"shortcut files, one new site", ImportSource::Shortcuts, escape, true},
        {"text list, one new site", ImportSource::TextList, closeBox, true},
    };
    size_t before = 0;
    size_t fromExport = 0;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watching.boxes.clear();
        databaseHolders.clear();
        statusAtBox.clear();
        // A list of its own for each run of a list source.
        ++run;
        const std::string list = "https://import.test/list" + std::to_string(run) + "/";
        std::vector<std::string> urls;
        for (int i = 0; i < SITES && c.source != ImportSource::ExportFile; ++i)
            urls.push_back(c.onlyOneNew ? list : list + std::to_string(i) + "/");
        const int nextClicks = chooseSource(c.source, "list" + std::to_string(run), urls);
        Turns turns;
        bool called = false;
        runImport(turns, [&] {
            // Once a part has come in (the counter shows the run before until the first step).
            if (!called && memoryImportedUrls(*config).size() > before) {
                called = true;
                c.stop();
            }
        }, nextClicks);
        ASSERT_TRUE(called);
        EXPECT_FALSE(wizard->isVisible());
        const size_t came = memoryImportedUrls(*config).size() - before;
        if (c.onlyOneNew) {
            EXPECT_EQ(came, 1u);
            EXPECT_GT(wizard->findChild<QLabel*>("LabelDuplicates")->text().toInt(), 0);
            EXPECT_LT(wizard->findChild<QLabel*>("LabelDuplicates")->text().toInt(), SITES - 1); // stopped
        } else if (c.source == ImportSource::ExportFile) {
            EXPECT_GT(came, 0u);
            EXPECT_LT(fromExport + came, size_t(SITES)); // the same file each time
            fromExport += came;
        } else {
            EXPECT_GT(came, 0u);
            EXPECT_LT(came, size_t(SITES));
        }
        EXPECT_EQ(memoryImportedUrls(*config), storedImportedUrls(config->dataFilePath));
        ASSERT_EQ(watching.boxes.size(), 1u);
        EXPECT_EQ(watching.boxes[0].kind, platform::MessageKind::Notice);
        EXPECT_EQ(watching.boxes[0].text, "The import was stopped. " + std::to_string(came) +
                      (came == 1 ? " site was imported." : " sites were imported."));
        EXPECT_EQ(watching.boxes[0].sitesHolder, "No-one");
        EXPECT_EQ(watching.boxes[0].gridHolder, "No-one");
        EXPECT_EQ(databaseHolders, std::vector<std::string>{"No-one"});
        EXPECT_EQ(statusAtBox, std::vector<QString>{"Done!"}); // the box comes after the end of the run
        before += came;
    }
}

// The program's end closes the wizard as well; the import stops, and no box holds up the end.
// A click on the tray icon while the wizard imports brings the window back from the tray with the
// wizard open in front of it, and the import runs to its end: every site comes in, and no box
// says it was stopped.
TEST_F(MainWindowImportTest, AClickOnTheTrayIconDuringAnImportBringsTheWindowBackAndLetsItRun)
{
    const int nextClicks = chooseSource(ImportSource::ExportFile);
    Turns turns;
    bool clicked = false;
    bool wizardInFront = false;
    runImport(turns, [&] {
        if (clicked || memoryImportedUrls(*config).empty())
            return;
        clicked = true;
        window->hide(); // in the tray
        m_tray.click();
        wizardInFront = window->isVisible() && wizard->isVisible() && QApplication::activeModalWidget() == wizard;
    }, nextClicks);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(wizardInFront) << "the window is not back with the wizard in front";
    EXPECT_EQ(memoryImportedUrls(*config).size(), size_t(SITES)) << "the import was stopped";
    EXPECT_EQ(memoryImportedUrls(*config), storedImportedUrls(config->dataFilePath));
    for (const auto& box : m_sink.boxes())
        EXPECT_EQ(box.text.find("The import was stopped"), std::string::npos) << box.text;
}

// The wizard minimised while it imports and brought back, by the window manager or by the tray's
// click, is on its progress page with its buttons as they stood: no Next to start a second import
// inside the first. The import runs once, to its end.
TEST_F(MainWindowImportTest, AWizardBroughtBackDuringAnImportShowsItsRunAsItWas)
{
    const int nextClicks = chooseSource(ImportSource::ExportFile);
    Turns turns;
    int returns = 0;
    std::vector<std::string> differences;
    auto* pages = wizard->findChild<QStackedWidget*>("PanelWorkArea");
    ASSERT_NE(pages, nullptr);
    auto buttons = [this] {
        std::string state;
        for (const char* name : {"ButtonBack", "ButtonNext", "ButtonClose"})
            state += std::string(name) + (wizard->findChild<QPushButton*>(name)->isEnabled() ? " on " : " off ");
        return state;
    };
    runImport(turns, [&] {
        if (returns == 2 || memoryImportedUrls(*config).empty())
            return;
        const std::string page = pages->currentWidget()->objectName().toStdString();
        const std::string before = buttons();
        wizard->setWindowState(wizard->windowState() | Qt::WindowMinimized); // the program goes too
        QCoreApplication::processEvents();
        if (returns == 0)
            wizard->setWindowState(wizard->windowState() & ~Qt::WindowMinimized); // the window manager
        else
            m_tray.click();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ++returns;
        const std::string after = pages->currentWidget()->objectName().toStdString();
        if (page != "ProgressArea" || after != page || buttons() != before)
            differences.push_back(page + ", " + before + "-> " + after + ", " + buttons());
    }, nextClicks);
    EXPECT_EQ(returns, 2);
    EXPECT_TRUE(differences.empty()) << differences.front();
    EXPECT_EQ(memoryImportedUrls(*config).size(), size_t(SITES));
    EXPECT_EQ(memoryImportedUrls(*config), storedImportedUrls(config->dataFilePath));
}

TEST_F(MainWindowImportTest, AnImportStoppedByTheProgramsEndTellsNoOne)
{
    Turns turns;
    bool ended = false;
    runImport(turns, [&] {
        if (!ended && !memoryImportedUrls(*config).empty()) {
            ended = true;
            window->findChild<QAction*>("TrayPopUpExit")->trigger();
        }
    });
    ASSERT_TRUE(ended);
    EXPECT_TRUE(window->isShuttingDown());
    EXPECT_FALSE(wizard->isVisible());
    const std::map<std::string, int> inMemory = memoryImportedUrls(*config);
    EXPECT_GT(inMemory.size(), 0u);
    EXPECT_LT(inMemory.size(), size_t(SITES));
    EXPECT_EQ(inMemory, storedImportedUrls(config->dataFilePath));
    for (const auto& box : m_sink.boxes())
        EXPECT_EQ(box.text.find("import"), std::string::npos) << box.text;
}

} // namespace
