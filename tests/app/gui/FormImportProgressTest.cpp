/*
 * Runs the import wizard's progress page without the wizard, on a real data file written from the
 * template. A small host class supplies the work area, the buttons and the inputs, and counts the
 * calls that would leave the page. showPage() only posts the start of the run, so a test has to
 * call settle() before it looks at results. These are read from the labels by object name, the
 * buttons, the lock count and the recorded message boxes. One test supplies its own importer, the
 * other relies on the page's own for export files.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include "GuiTestApp.h"
#include "app/forms/FormImportProgressSrc.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TemplateDataFile.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace {

// The area and the buttons are children of `frame`, whose destructor deletes them, so the plain
// pointers need no clean-up. The two counters show where Back and Close led.
class FakeHost : public ImportWizardHost {
public:
    FakeHost()
    {
        frame.resize(400, 300);
        area = new QWidget(&frame);
        back = new QPushButton("< Back", &frame);
        next = new QPushButton("Next >", &frame);
        close = new QPushButton("Close", &frame);
    }
    QWidget* workArea() override { return area; }
    QAbstractButton* backButton() override { return back; }
    QAbstractButton* nextButton() override { return next; }
    QAbstractButton* closeButton() override { return close; }
    const ImportInputs& importInputs() override { return inputs; }
    void showSettingsPageAgain() override { ++settingsShown; }
    void closeWizard() override { ++closed; }

    QWidget frame;
    QWidget* area;
    QPushButton* back;
    QPushButton* next;
    QPushButton* close;
    FixedImportInputs inputs;
    int settingsShown = 0;
    int closed = 0;
};

// Goes up with each lock and down with each unlock: 1 during a run means the sites are held, and 0
// afterwards that nothing was left locked.
class NoLocks : public ImportLocks {
public:
    void lockSites(const char*, int) override { ++held; }
    void unlockSites(const char*, int) override { --held; }
    int held = 0;
};

class NoTree : public GroupTreeSink {
public:
    void displayGroupTree(bool) override {}
};

class FormImportProgressTest : public testing::Test {
protected:
    // The members are already built when this body runs, so the folder exists to take the data
    // file. The file has to be written before the database opens it.
    FormImportProgressTest()
    {
        std::string error;
        EXPECT_TRUE(writeTemplateDataFile(dir.file("hrwick.dat"), &error)) << error;
        config.dataFilePath = dir.file("hrwick.dat");
        config.db = std::make_unique<CppSQLite3DB>();
        config.db->open(config.dataFilePath.c_str());
    }
    // A label that cannot be found gives a text with its name in it, so the comparison fails
    // readably instead of following a null pointer.
    QString text(TFormImportProgress& page, const char* name)
    {
        auto* label = page.findChild<QLabel*>(name);
        return label ? label->text() : QString("<missing %1>").arg(name);
    }
    // Lets the posted start message run.
    void settle()
    {
        // Several passes, because handling one event may post another.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }

    // The comma expression runs guiTestApp() and then yields true. Members are initialised in the
    // order of declaration, and `host` below contains a QWidget, so moving this line after it
    // would build a widget without an application.
    bool appReady = (guiTestApp(), true); // before any widget member
    hwtest::TempDir dir;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped{&sink};
    Configuration config{StoreFolders{dir.path() + "/", dir.path() + "/"}};
    FakeHost host;
    NoLocks locks;
    NoTree tree;
};

TEST_F(FormImportProgressTest, RunsTheChosenSourceOnceShown)
{
    TFormImportProgress page(host, config, locks, tree);
    EXPECT_EQ(text(page, "Label1"), "Import progress");
    EXPECT_TRUE(page.findChild<QLabel*>("Label1")->font().bold());
    EXPECT_EQ(text(page, "Label2"), "New sites:");
    EXPECT_EQ(text(page, "Label3"), "Duplicates:");
    EXPECT_EQ(text(page, "LabelStatus"), "Importing ...");

    // Filled in from inside the run, since the page sets the buttons and the status anew when the
    // run ends.
    struct Seen {
        bool buttonsDisabled = false;
        QString status;
        int locksHeld = 0;
    } seen;
    int runs = 0;
    host.inputs.sourceKind = ImportSourceKind::TextFile;
    // Registered for the same kind that the inputs name, which is how the page comes to pick it.
    page.setImporter(ImportSourceKind::TextFile, [&](const ImportServices& services, const ImportInputs&) {
        ++runs;
        ImportRun run(services);
        run.run([&](ImportRun& r) {
            seen.buttonsDisabled = !host.back->isEnabled() && !host.next->isEnabled() && !host.close->isEnabled();
            seen.status = text(page, "LabelStatus");
            seen.locksHeld = locks.held;
            for (const char* url : {"http://one.test", "http://two.test"}) {
                // Both addresses are new in the first run and are inserted. In the second they are
                // found and counted as duplicates instead.
                if (r.findDuplicate(url)) {
                    r.countDuplicate();
                    continue;
                }
                auto site = std::make_unique<TrackedSite>();
                config.setNewSiteDefaults(site.get());
                site->url = url;
                r.insertSite(std::move(site));
            }
            // Counted in every run whatever the sites are: the first gives 2 new and 1 duplicate,
            // the second 0 new and 2 + 1 = 3 duplicates.
            r.countDuplicate();
        });
        return ImportSummary{true, run.outcome(), run.newSiteCount(), run.duplicateCount()};
    });
    host.frame.show();
    page.showPage();
    // The buttons are off as soon as showPage() returns, so no click can get in between showing
    // the page and the start of the run.
    EXPECT_FALSE(host.back->isEnabled());
    EXPECT_FALSE(host.close->isEnabled());
    EXPECT_EQ(runs, 0); // the run waits for the posted message
    settle();

    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(page.parentWidget(), host.area);
    EXPECT_TRUE(seen.buttonsDisabled);
    EXPECT_EQ(seen.status, "Importing...");
    EXPECT_EQ(seen.locksHeld, 1);
    EXPECT_EQ(text(page, "LabelNewSites"), "2");
    EXPECT_EQ(text(page, "LabelDuplicates"), "1");
    EXPECT_EQ(text(page, "LabelStatus"), "Done!");
    EXPECT_EQ(page.newSiteCount, 2);
    EXPECT_TRUE(host.back->isEnabled());
    EXPECT_TRUE(host.close->isEnabled());
    EXPECT_FALSE(host.next->isEnabled());
    EXPECT_TRUE(sink.boxes().empty());

    // Next does nothing; Back leads to the settings page, whose Next runs the page again.
    host.next->setEnabled(true);
    // Qt ignores click() on a disabled button, so Next had to be enabled by hand for this to test
    // anything.
    host.next->click();
    EXPECT_TRUE(page.isVisible());
    host.back->click();
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(host.settingsShown, 1);
    EXPECT_EQ(text(page, "LabelStatus"), "Done!"); // kept until the next run
    page.showPage();
    settle();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(text(page, "LabelNewSites"), "0"); // both sites are duplicates now
    EXPECT_EQ(text(page, "LabelDuplicates"), "3");
    // The second run turned Next off again, although the test had enabled it.
    EXPECT_FALSE(host.next->isEnabled());
    host.close->click();
    EXPECT_EQ(host.closed, 1);
}

TEST_F(FormImportProgressTest, ExportSourceReportsAMissingFileAndFreesTheButtons)
{
    TFormImportProgress page(host, config, locks, tree);
    host.inputs.sourceKind = ImportSourceKind::ExportFile;
    // Nothing creates this file, so the import is refused. No importer is set here, which leaves
    // the page to use its own.
    host.inputs.path = dir.file("missing.xml");
    host.frame.show();
    page.showPage();
    settle();
    const auto boxes = sink.boxes();
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Import failed, file '" + dir.file("missing.xml") + "' not found");
    EXPECT_EQ(text(page, "LabelStatus"), "Import failed."); // refused before the run, and said so
    EXPECT_TRUE(host.back->isEnabled());
    EXPECT_TRUE(host.close->isEnabled());
    EXPECT_FALSE(host.next->isEnabled());
    // A refused import must leave no lock behind, or the sites would stay blocked after the page
    // has finished.
    EXPECT_EQ(locks.held, 0);
}

} // namespace
