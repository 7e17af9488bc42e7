// An import of thousands of sites through the wizard of the real main window: the window's event
// loop keeps turning while it runs (no list lock or database lock held meanwhile), the counter
// moves, and afterwards the site list, the group tree and the data file hold every imported site
// once. Closing the wizard half-way stops the run with memory and data file agreeing.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QPushButton>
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

// The export file of SITES sites in GROUPS groups, written by the program's own export.
bool writeExportFile(const std::string& folder, const std::string& file)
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
        site->next = source.siteList;
        source.siteList = site;
    }
    return source.exportSites(file);
}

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
        picker = std::make_unique<ExportFilePicker>(exportFile);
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

    // File > Import sites, the export source's Next (the picker answers) and the settings page's
    // Next; `onTurn` runs at every turn of the loop while the status says "Importing...". Close is
    // clicked once it says "Done!". Returns when the wizard has closed.
    void runImport(Turns& turns, const std::function<void()>& onTurn = {})
    {
        QTimer ticker;
        ticker.setInterval(0);
        bool begun = false; // the status keeps the "Done!" of a run before until this one begins
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            begun = begun || status->text() == "Importing...";
            if (begun && status->text() == "Done!") {
                ticker.stop();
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
        QTimer::singleShot(0, wizard, [&] {
            wizard->findChild<QPushButton*>("ButtonNext")->click();
            QTimer::singleShot(0, wizard, [&] {
                ticker.start();
                wizard->findChild<QPushButton*>("ButtonNext")->click();
            });
        });
        window->findChild<QAction*>("MenuFileImport")->trigger(); // the wizard runs modally
        ticker.stop();
    }

    std::string exportFile;
    std::unique_ptr<ExportFilePicker> picker;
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

// The window closes its dialogs when it is called to the front (the tray's Open, a click on the
// tray icon, a second start of the program). The import stops after its step, and once it has
// ended, with no lock held, a box says so and how many sites came in.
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
    struct Case {
        const char* name;
        std::function<void()> callToTheFront;
    } cases[] = {
        {"the tray's Open", [&] { window->findChild<QAction*>("TrayPopUpOpen")->trigger(); }},
        {"a click on the tray icon", [&] { m_tray.click(); }},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watching.boxes.clear();
        databaseHolders.clear();
        statusAtBox.clear();
        Turns turns;
        bool called = false;
        runImport(turns, [&] {
            // Once a part has come in (the counter shows the run before until the first step).
            if (!called && memoryImportedUrls(*config).size() > before) {
                called = true;
                c.callToTheFront();
            }
        });
        ASSERT_TRUE(called);
        EXPECT_FALSE(wizard->isVisible());
        const size_t came = memoryImportedUrls(*config).size() - before;
        EXPECT_GT(came, 0u);
        EXPECT_LT(before + came, size_t(SITES));
        EXPECT_EQ(memoryImportedUrls(*config), storedImportedUrls(config->dataFilePath));
        ASSERT_EQ(watching.boxes.size(), 1u);
        EXPECT_EQ(watching.boxes[0].kind, platform::MessageKind::Notice);
        // A busy machine can stop it after the first site.
        const std::string counted = came == 1 ? "1 site was imported." : std::to_string(came) + " sites were imported.";
        EXPECT_EQ(watching.boxes[0].text, "The import was stopped. " + counted);
        EXPECT_EQ(watching.boxes[0].sitesHolder, "No-one");
        EXPECT_EQ(watching.boxes[0].gridHolder, "No-one");
        EXPECT_EQ(databaseHolders, std::vector<std::string>{"No-one"});
        EXPECT_EQ(statusAtBox, std::vector<QString>{"Done!"}); // the box comes after the end of the run
        before += came;
    }
}

// The program's end closes the wizard as well; the import stops, and no box holds up the end.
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
