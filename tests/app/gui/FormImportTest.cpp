// The import wizard: page order, buttons, the pickers' start folders, the text-format page's fill
// and the settings stored in the data file, with scripted pickers.

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "GuiTestApp.h"
#include "MainWindowTestSupport.h"
#include "TypeIntoBox.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormImportSrc.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/CppSQLite3Statement.h"
#include "app/store/TemplateDataFile.h"
#include "app/store/TrackedSite.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"
#include "platform/Folders.h"
#include "platform/MessageSink.h"

namespace {

class RecordingPicker : public FilePicker {
public:
    bool pickFolder(QWidget*, const QString&, const QString& start, QString* path) override
    {
        folderStarts.push_back(start);
        if (folder.isEmpty())
            return false;
        *path = folder;
        return true;
    }
    bool pickOpenFile(QWidget*, const QString&, const QString& startFolder, const QString& proposedName,
                      const QString& filter, QString* path) override
    {
        starts.push_back(startFolder);
        names.push_back(proposedName);
        filters.push_back(filter);
        const QString answer = answers.isEmpty() ? file : answers.takeFirst();
        if (answer.isEmpty())
            return false;
        *path = answer;
        return true;
    }
    QString file, folder;
    QStringList answers; // the file dialog's answers in turn (empty: cancelled), then `file`
    QStringList starts, names, filters, folderStarts;
};

class NoLocks : public ImportLocks {
public:
    void lockSites(const char*, int) override {}
    void unlockSites(const char*, int) override {}
};

class NoTree : public GroupTreeSink {
public:
    void displayGroupTree(bool) override {}
};

class FormImportTest : public testing::Test {
protected:
    FormImportTest()
    {
        std::string error;
        EXPECT_TRUE(writeTemplateDataFile(dir.file("hrwick.dat"), &error)) << error;
        config.dataFilePath = dir.file("hrwick.dat");
        config.db = std::make_unique<CppSQLite3DB>();
        config.db->open(config.dataFilePath.c_str());
        {
            DbLockGuard lock(config, __FILE__, __LINE__);
            config.DB_loadPreferences();
        }
        EXPECT_TRUE(config.loadSites()); // preferences are saved only once the sites are loaded
    }
    template <class W>
    W* find(const char* name)
    {
        W* widget = wizard.findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QWidget* current() { return find<QStackedWidget>("PanelWorkArea")->currentWidget(); }
    void click(const char* name) { find<QPushButton>(name)->click(); }
    bool enabled(const char* name) { return find<QPushButton>(name)->isEnabled(); }
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }
    // The preferences as the data file holds them, read through a connection of their own.
    Preferences storedPreferences()
    {
        Configuration stored{StoreFolders{dir.path() + "/", dir.path() + "/"}};
        stored.dataFilePath = config.dataFilePath;
        stored.db = std::make_unique<CppSQLite3DB>();
        stored.db->open(stored.dataFilePath.c_str());
        DbLockGuard lock(stored, __FILE__, __LINE__);
        EXPECT_TRUE(stored.DB_loadPreferences());
        return stored.Pref;
    }
    // The group of the site row with `url` in the data file; "(no row)" when there is none.
    std::string storedGroup(const std::string& url)
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        CppSQLite3Statement read = config.db->compileStatement("SELECT site_group FROM site WHERE url=?;");
        read.bind(1, url);
        CppSQLite3Query row = read.execQuery();
        return row.eof() ? "(no row)" : row.fieldValue(0);
    }
    // The text-format page of `file`, its first line taken as a site; Next leads to the settings.
    void toSettingsPageOfTextFile(const std::string& file)
    {
        wizard.show();
        find<QRadioButton>("RadioSourceCSVFile")->setChecked(true);
        picker.file = QString::fromStdString(file);
        click("ButtonNext");
        ASSERT_EQ(current()->objectName(), "FormImportCSVFile");
        click("ButtonNext");
        ASSERT_EQ(current()->objectName(), "FormImportSettings");
    }

    bool appReady = (guiTestApp(), true);
    hwtest::TempDir dir;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped{&sink};
    Configuration config{StoreFolders{dir.path() + "/", dir.path() + "/"}};
    RecordingPicker picker;
    NoLocks locks;
    NoTree tree;
    TFormImport wizard{config, picker, locks, tree};
};

TEST_F(FormImportTest, TextFileFlowStoresTheSettings)
{
    const std::string file = dir.file("sites.csv");
    ASSERT_TRUE(hwtest::writeFile(file, "\xEF\xBB\xBFSite;http://a.example/;first note\nB;http://b.example/;n2\n"));
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Import sites");
    EXPECT_EQ(current()->objectName(), "FormImportSelectSource");
    EXPECT_FALSE(enabled("ButtonBack"));
    EXPECT_TRUE(enabled("ButtonNext"));
    EXPECT_TRUE(find<QRadioButton>("RadioSourceHWExport")->isChecked());

    find<QRadioButton>("RadioSourceCSVFile")->setChecked(true);
    click("ButtonNext"); // cancelled picker: the page stays
    EXPECT_EQ(current()->objectName(), "FormImportSelectSource");
    ASSERT_EQ(picker.filters.size(), 1);
    EXPECT_EQ(picker.filters[0], "Text files (*.txt *.csv *.TXT *.CSV)");

    picker.file = QString::fromStdString(file);
    click("ButtonNext");
    EXPECT_EQ(current()->objectName(), "FormImportCSVFile");
    EXPECT_TRUE(enabled("ButtonBack"));
    EXPECT_EQ(find<QComboBox>("ComboDelimiter")->currentIndex(), 2);
    EXPECT_EQ(find<QLineEdit>("EditSkipLines")->text(), "0");
    auto* urls = find<QComboBox>("ComboURLPosition");
    ASSERT_EQ(urls->count(), 3);
    EXPECT_EQ(urls->itemText(0), "Site"); // the byte-order mark is gone
    EXPECT_EQ(find<QComboBox>("ComboNamePosition")->currentIndex(), 2);
    EXPECT_EQ(find<QComboBox>("ComboNotesPosition")->currentText(), "first note");
    EXPECT_EQ(config.Pref.import_last_csv_folder, file);

    find<QLineEdit>("EditSkipLines")->setText("two");
    click("ButtonNext");
    EXPECT_EQ(current()->objectName(), "FormImportCSVFile");
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text, "Please enter a number of lines to skip at the beginning of the file");

    // Back leads to the source page; the picker then starts in the remembered file's folder.
    click("ButtonBack");
    EXPECT_EQ(current()->objectName(), "FormImportSelectSource");
    click("ButtonNext");
    EXPECT_EQ(picker.starts.last(), QString::fromStdString(dir.path() + "/"));
    EXPECT_EQ(picker.names.last(), "sites.csv");
    find<QComboBox>("ComboURLPosition")->setCurrentIndex(1);
    find<QComboBox>("ComboNamePosition")->setCurrentIndex(1);
    find<QComboBox>("ComboNotesPosition")->setCurrentIndex(0);
    find<QLineEdit>("EditSkipLines")->setText("0");
    click("ButtonNext");
    EXPECT_EQ(current()->objectName(), "FormImportSettings");
    EXPECT_TRUE(find<QCheckBox>("CheckUpdateNotes")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("CheckUpdateMatchStrings")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("ComboGroup")->isEnabled());

    find<QComboBox>("ComboGroup")->setEditText("From text");
    find<QComboBox>("ComboSchedule")->setCurrentIndex(-1);
    find<QCheckBox>("CheckUpdateGroup")->setChecked(true);
    find<QCheckBox>("CheckUpdateMatchStrings")->setChecked(true);
    click("ButtonNext");
    EXPECT_EQ(current()->objectName(), "ProgressArea");
    EXPECT_FALSE(enabled("ButtonClose"));
    settle();
    EXPECT_TRUE(enabled("ButtonBack"));
    EXPECT_TRUE(enabled("ButtonClose"));
    EXPECT_FALSE(enabled("ButtonNext"));

    const TrackedSite* a = config.findSiteInList("http://a.example/");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "Site");
    EXPECT_EQ(a->site_group, "From text");
    EXPECT_NE(config.findSiteInList("http://b.example/"), nullptr);

    // The settings as stored in the data file.
    const Preferences stored = storedPreferences();
    EXPECT_EQ(stored.import_group, "From text");
    EXPECT_EQ(stored.import_schedule_id, -1);
    EXPECT_TRUE(stored.import_update_group);
    EXPECT_TRUE(stored.import_update_match_strings); // the box's state, enabled or not
    EXPECT_EQ(stored.import_last_csv_folder, file);

    // Back from the finished run: the settings page with the boxes as they were.
    find<QCheckBox>("CheckUpdateSchedule")->setChecked(true);
    click("ButtonBack");
    EXPECT_EQ(current()->objectName(), "FormImportSettings");
    EXPECT_TRUE(find<QCheckBox>("CheckUpdateSchedule")->isChecked());
}

// The group typed on the settings page is the group imported into, keys as a user types them,
// while a longer group that starts with it exists: new sites are stored in it and, with "Update
// group", a tracked site moves to it; the longer group is only offered in the list.
TEST_F(FormImportTest, TheGroupTypedIsTheGroupImportedInto)
{
    for (const char* group : {"News & Weather", "Banks"})
        config.groupList.insert(std::string(group) + "\\");
    addStoredSite(config, "http://weather.example/", "News & Weather");
    addStoredSite(config, "http://tracked.example/", "Banks");
    const std::string file = dir.file("sites.csv");
    ASSERT_TRUE(hwtest::writeFile(file, "http://new.example/;New\nhttp://tracked.example/;Tracked\n"));
    toSettingsPageOfTextFile(file);
    auto* group = find<QComboBox>("ComboGroup");
    ASSERT_TRUE(group->isEnabled());
    EXPECT_NE(group->findText("News & Weather\\"), -1) << "the existing group is offered";
    ASSERT_TRUE(find<QCheckBox>("CheckUpdateGroup")->isChecked());
    typeIntoBox(group, "News", true); // Enter: the default button, Next
    if (current()->objectName() == "FormImportSettings")
        click("ButtonNext");
    settle();
    ASSERT_TRUE(enabled("ButtonClose")) << "the run has ended";

    EXPECT_EQ(storedGroup("http://new.example/"), "News");
    EXPECT_EQ(storedGroup("http://tracked.example/"), "News");
    EXPECT_EQ(storedGroup("http://weather.example/"), "News & Weather");
    EXPECT_EQ(storedPreferences().import_group, "News");
    EXPECT_TRUE(sink.boxes().empty());
}

// The group typed on the settings page is cleaned as the site editor cleans a group: no empty name
// reaches the imported sites, and A\B still makes a sub-group. A text that names no group is
// refused with the editor's warning, the page stays with "Miscellaneous" proposed, and Next then
// imports there. An export file's groups are kept as the file has them, empty names included,
// whatever the (disabled) box holds.
TEST_F(FormImportTest, TheTypedGroupIsCleanedAndOneNamingNoGroupIsRefused)
{
    const std::string refused = "Please select a group or enter the name of a new group";
    const auto toSourcePage = [this] {
        for (int i = 0; i < 3 && current()->objectName() != "FormImportSelectSource"; ++i)
            click("ButtonBack");
        ASSERT_EQ(current()->objectName(), "FormImportSelectSource");
    };
    const auto boxTexts = [this] {
        std::vector<std::string> texts;
        for (const auto& box : sink.boxes())
            texts.push_back(box.text);
        return texts;
    };
    struct Case {
        const char* typed;
        std::vector<std::string> warnings;
        std::string group;
    };
    const Case cases[] = {
        {"\\Imported\\\\Text\\", {}, "Imported\\Text"},
        {"A\\B", {}, "A\\B"},
        {"\\", {refused}, "Miscellaneous"},
        {"", {refused}, "Miscellaneous"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.typed + "]");
        sink.clear();
        const std::string url = "http://typed" + std::to_string(n) + ".example/";
        const std::string file = dir.file("typed" + std::to_string(n++) + ".csv");
        ASSERT_TRUE(hwtest::writeFile(file, url + ";Typed\n"));
        if (n > 1)
            toSourcePage();
        toSettingsPageOfTextFile(file);
        auto* group = find<QComboBox>("ComboGroup");
        typeIntoBox(group, c.typed);
        click("ButtonNext");
        if (!c.warnings.empty()) {
            EXPECT_EQ(current()->objectName(), "FormImportSettings") << "the page stays";
            EXPECT_EQ(group->currentText(), QString("Miscellaneous"));
            click("ButtonNext");
        }
        settle();
        ASSERT_TRUE(enabled("ButtonClose")) << "the run has ended";
        EXPECT_EQ(boxTexts(), c.warnings);
        EXPECT_EQ(storedGroup(url), c.group);
        EXPECT_EQ(storedPreferences().import_group, c.group);
        EXPECT_EQ(config.groupList.count(c.group + "\\"), 1u);
        for (const std::string& listed : config.groupList) {
            EXPECT_NE(listed.front(), '\\') << listed;
            EXPECT_EQ(listed.find("\\\\"), std::string::npos) << listed;
        }
    }

    // An export file: its groups as it has them, the box's text not looked at.
    sink.clear();
    config.Pref.import_group = "\\";
    const std::string exported = dir.file("export.xml");
    ASSERT_TRUE(hwtest::writeFile(
        exported, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<config version=\"1.0\">\r\n<sharedSchedules>\r\n"
                  "</sharedSchedules>\r\n<sites>\r\n"
                  "<site><name>L</name><url>http://lead.example/</url><group>\\Lead\\\\X</group></site>\r\n"
                  "<site><name>T</name><url>http://trail.example/</url><group>Trail\\</group></site>\r\n"
                  "</sites>\r\n</config>\r\n"));
    toSourcePage();
    find<QRadioButton>("RadioSourceHWExport")->setChecked(true);
    picker.file = QString::fromStdString(exported);
    click("ButtonNext");
    ASSERT_EQ(current()->objectName(), "FormImportSettings");
    EXPECT_FALSE(find<QComboBox>("ComboGroup")->isEnabled());
    click("ButtonNext");
    settle();
    ASSERT_TRUE(enabled("ButtonClose")) << "the run has ended";
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});
    EXPECT_EQ(storedGroup("http://lead.example/"), "\\Lead\\\\X");
    EXPECT_EQ(storedGroup("http://trail.example/"), "Trail\\");
}

TEST_F(FormImportTest, FavouritesAskForAFolderAndRememberIt)
{
    wizard.show();
    // The source reads a folder of .url shortcut files: no browser of that name exists here.
    EXPECT_EQ(find<QRadioButton>("RadioSourceIEFavorites")->text().toStdString(), "Internet shortcut files (*.url)");
    find<QRadioButton>("RadioSourceIEFavorites")->setChecked(true);
    click("ButtonNext"); // cancelled
    EXPECT_EQ(current()->objectName(), "FormImportSelectSource");
    ASSERT_EQ(picker.folderStarts.size(), 1);
    EXPECT_EQ(picker.folderStarts[0], QString::fromLocal8Bit(qgetenv("HOME")));

    picker.folder = QString::fromStdString(dir.path());
    click("ButtonNext");
    EXPECT_EQ(current()->objectName(), "FormImportSettings");
    EXPECT_FALSE(find<QCheckBox>("CheckUpdateNotes")->isEnabled());
    EXPECT_EQ(wizard.fileName(), dir.path());
    click("ButtonBack");
    click("ButtonNext");
    EXPECT_EQ(picker.folderStarts.last(), QString::fromStdString(dir.path()));

    // The export source disables the group and schedule.
    click("ButtonBack");
    find<QRadioButton>("RadioSourceHWExport")->setChecked(true);
    picker.file = QString::fromStdString(dir.file("x.xml"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("x.xml"), "<config/>"));
    click("ButtonNext");
    EXPECT_EQ(picker.names.last(), "hrwick-sites.xml");
    EXPECT_EQ(picker.filters.last(), "XML files (*.xml *.XML)");
    EXPECT_FALSE(find<QComboBox>("ComboGroup")->isEnabled());
    EXPECT_TRUE(find<QCheckBox>("CheckUpdateAdvancedSettings")->isEnabled());
}

// The file dialog of each file source takes only an existing file, as Qt's own dialog does (the
// desktop's does not): a name that is not there, or a folder, brings the warning and the dialog
// again, in the folder chosen and with the name chosen; cancelled then, the source page stays and
// nothing is remembered. An existing file chosen then is the one taken.
TEST_F(FormImportTest, TheFileDialogTakesOnlyAnExistingFile)
{
    const std::string exported = dir.file("export.xml");
    ASSERT_TRUE(hwtest::writeFile(exported, "<config version=\"1.0\"></config>"));
    const std::string bookmarks = dir.file("bookmarks.html");
    ASSERT_TRUE(hwtest::writeFile(bookmarks, "<DL><DT><A HREF=\"http://b.example/\">B</A></DL>"));
    const std::string text = dir.file("list.txt");
    ASSERT_TRUE(hwtest::writeFile(text, "http://t.example/\n"));
    ASSERT_EQ(mkdir(dir.file("folder.xml").c_str(), 0700), 0);
    // A file chosen through a link is the file it leads to.
    const std::string linked = dir.file("link-to-export.xml");
    ASSERT_EQ(symlink(exported.c_str(), linked.c_str()), 0);
    struct Case {
        const char* source;
        std::string existing;
        const char* nextPage;
        std::string Preferences::*remembered;
    } cases[] = {
        {"RadioSourceHWExport", exported, "FormImportSettings", &Preferences::import_last_hw_export_folder},
        {"RadioSourceFFBookmarks", bookmarks, "FormImportSettings", &Preferences::import_last_bookmarks_folder},
        {"RadioSourceCSVFile", text, "FormImportCSVFile", &Preferences::import_last_csv_folder},
        {"RadioSourceHWExport", linked, "FormImportSettings", &Preferences::import_last_hw_export_folder},
    };
    wizard.show();
    for (const Case& c : cases) {
        for (const std::string& missing : {dir.file("typed-but-missing.xml"), dir.file("folder.xml")}) {
            SCOPED_TRACE(std::string(c.source) + " " + missing + " then " + c.existing);
            for (int i = 0; i < 3 && current()->objectName() != "FormImportSelectSource"; ++i)
                click("ButtonBack");
            ASSERT_EQ(current()->objectName(), "FormImportSelectSource");
            find<QRadioButton>(c.source)->setChecked(true);
            config.Pref.*c.remembered = "";
            const std::string name = missing.substr(missing.rfind('/') + 1);
            const QString warning = QString::fromStdString("Import file '" + missing + "' not found");

            // Cancelled after the warning: the page stays, nothing remembered.
            sink.clear();
            picker.starts.clear();
            picker.names.clear();
            picker.answers = {QString::fromStdString(missing), QString()};
            click("ButtonNext");
            EXPECT_EQ(current()->objectName(), "FormImportSelectSource");
            ASSERT_EQ(picker.starts.size(), 2);
            EXPECT_EQ(picker.starts[1], QString::fromStdString(dir.path() + "/"));
            EXPECT_EQ(picker.names[1], QString::fromStdString(name));
            ASSERT_EQ(sink.boxes().size(), 1u);
            EXPECT_EQ(sink.boxes()[0].kind, platform::MessageKind::Warning);
            EXPECT_EQ(QString::fromStdString(sink.boxes()[0].text), warning);
            EXPECT_EQ(config.Pref.*c.remembered, "");

            // An existing file on the second try is the one taken.
            sink.clear();
            picker.starts.clear();
            picker.answers = {QString::fromStdString(missing), QString::fromStdString(c.existing)};
            click("ButtonNext");
            EXPECT_EQ(picker.starts.size(), 2);
            ASSERT_EQ(sink.boxes().size(), 1u);
            EXPECT_EQ(QString::fromStdString(sink.boxes()[0].text), warning);
            EXPECT_EQ(current()->objectName(), c.nextPage);
            EXPECT_EQ(wizard.fileName(), c.existing);
            EXPECT_EQ(config.Pref.*c.remembered, c.existing);
        }
    }
}

// With no folder remembered (and no browser profile), the file dialog starts in the documents
// folder when there is one, else at home: never in the data folder, where the data file itself
// would be offered first.
TEST_F(FormImportTest, TheFileDialogStartsInTheDocumentsFolderElseTheHomeFolder)
{
    hwtest::TempHome temp;
    const std::string home = temp.path();
    ASSERT_TRUE(platform::makeFolders(home + "/Papers", 0700));
    struct Case {
        const char* name;
        const char* documentsDir; // XDG_DOCUMENTS_DIR; null: unset
        bool makeDocuments;       // ~/Documents exists
        std::string expected;
    } cases[] = {
        {"nothing named, no ~/Documents", nullptr, false, home + "/"},
        {"nothing named, ~/Documents exists", nullptr, true, home + "/Documents/"},
        {"the desktop names a folder", "Papers", false, home + "/Papers/"},
        {"the desktop names a missing folder", "Missing", true, home + "/"},
    };
    wizard.show();
    for (const Case& c : cases) {
        ::rmdir((home + "/Documents").c_str());
        if (c.makeDocuments) {
            ASSERT_TRUE(platform::makeFolders(home + "/Documents", 0700));
        }
        const std::string named = c.documentsDir ? home + "/" + c.documentsDir : std::string();
        hwtest::ScopedEnv documents("XDG_DOCUMENTS_DIR", c.documentsDir ? named.c_str() : nullptr);
        for (const char* source : {"RadioSourceHWExport", "RadioSourceFFBookmarks", "RadioSourceCSVFile"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + source);
            find<QRadioButton>(source)->setChecked(true);
            config.Pref.import_last_hw_export_folder.clear();
            config.Pref.import_last_bookmarks_folder.clear();
            config.Pref.import_last_csv_folder.clear();
            picker.starts.clear();
            picker.answers = {QString()}; // cancelled
            click("ButtonNext");
            ASSERT_EQ(picker.starts.size(), 1u);
            EXPECT_EQ(picker.starts[0].toStdString(), c.expected);
            EXPECT_EQ(current()->objectName(), "FormImportSelectSource");
        }
    }
}

// A run that fails says so on the progress page, instead of "Importing ..." or the last run's
// "Done!": here the export file is gone by the time the run starts. A run that ends well says
// "Done!".
TEST_F(FormImportTest, AFailedImportSaysSoOnTheProgressPage)
{
    const std::string exported = dir.file("export.xml");
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<config version=\"1.0\">\r\n"
                                 "<sharedSchedules>\r\n</sharedSchedules>\r\n<sites>\r\n"
                                 "<site><name>E</name><url>http://e.example/</url><group>G</group></site>\r\n"
                                 "</sites>\r\n</config>\r\n";
    ASSERT_TRUE(hwtest::writeFile(exported, document));
    wizard.show();
    find<QRadioButton>("RadioSourceHWExport")->setChecked(true);
    picker.file = QString::fromStdString(exported);
    auto* status = find<QLabel>("LabelStatus");
    for (const bool there : {false, true, false}) {
        SCOPED_TRACE(there ? "the file is there" : "the file is gone");
        sink.clear();
        for (int i = 0; i < 3 && current()->objectName() != "FormImportSelectSource"; ++i)
            click("ButtonBack");
        ASSERT_TRUE(hwtest::writeFile(exported, document));
        click("ButtonNext");
        ASSERT_EQ(current()->objectName(), "FormImportSettings");
        if (!there) {
            ASSERT_EQ(unlink(exported.c_str()), 0);
        }
        click("ButtonNext");
        ASSERT_EQ(current()->objectName(), "ProgressArea");
        settle();
        ASSERT_TRUE(enabled("ButtonClose")) << "the run has ended";
        if (there) {
            EXPECT_EQ(status->text(), "Done!");
            EXPECT_TRUE(sink.boxes().empty());
        } else {
            EXPECT_EQ(status->text(), "Import failed.");
            ASSERT_EQ(sink.boxes().size(), 1u);
            EXPECT_EQ(sink.boxes()[0].text, "Import failed, file '" + exported + "' not found");
            EXPECT_EQ(find<QLabel>("LabelNewSites")->text(), "0");
        }
    }
    EXPECT_NE(config.findSiteInList("http://e.example/"), nullptr);
}

TEST_F(FormImportTest, BookmarksStartInTheProfileFolder)
{
    const std::string home = dir.file("home");
    const std::string profile = home + "/.mozilla/firefox/abc.default";
    std::filesystem::create_directories(profile + "/bookmarkbackups");
    ASSERT_TRUE(hwtest::writeFile(profile + "/bookmarkbackups/bookmarks.html", "x"));
    EXPECT_EQ(findBookmarksStartFolder(home), profile + "/bookmarkbackups/");
    EXPECT_EQ(findBookmarksStartFolder(dir.file("nohome")), "");
    const std::string tooDeep = dir.file("deep");
    std::filesystem::create_directories(tooDeep + "/.mozilla/firefox/a/b/c");
    ASSERT_TRUE(hwtest::writeFile(tooDeep + "/.mozilla/firefox/a/b/c/bookmarks.html", "x"));
    EXPECT_EQ(findBookmarksStartFolder(tooDeep), "");
}


// Brought back from minimised, the wizard stays where the user moved it; opened anew, it is
// centred again.
TEST_F(FormImportTest, BackFromMinimisedTheWizardStaysWhereItWasMoved)
{
    wizard.show();
    settle();
    const QPoint centred = wizard.pos();
    const QPoint moved = centred + QPoint(37, 23);
    wizard.move(moved);
    settle();
    ASSERT_EQ(wizard.pos(), moved);
    ASSERT_TRUE(minimiseAndRestore(wizard));
    EXPECT_EQ(wizard.pos(), moved);

    wizard.close();
    wizard.show(); // opened anew
    settle();
    EXPECT_EQ(wizard.pos(), centred);
    wizard.close();
}

} // namespace
