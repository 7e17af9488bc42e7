// The window's end when something cannot be saved: an end that nobody watches (a termination
// signal, the session manager's request, the application's quit) shows no box, writes the failure
// to the debug log and standard error and ends with a non-zero status; Exit shows the box as
// ever. A full disk comes from the fault-injecting file system under SQLite; a refused save of
// the preferences from a trigger that aborts it, a refused commit of check results from a
// deferred foreign key that every site-row update violates.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "FaultVfs.h"
#include "MainWindowTestSupport.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormDropTargetSrc.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/OpenDialogs.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "platform/qt/QtMessageSink.h"

class MainWindowEndTest : public MainWindowFixture {
protected:
    // Starts the program, its termination signals caught, on a fresh data file that tracks one
    // site, "Kept name" at http://127.0.0.1:9/kept in the group News; returns the site.
    TrackedSite* startWithKeptSite()
    {
        m_catchSignals = true;
        freshHome();
        start();
        spin();
        return addStoredSite(*m_program->configuration(), "http://127.0.0.1:9/kept", "News", "Kept name");
    }
};

namespace {

enum class End { Signal, SessionSaveRequest, ApplicationQuit, Exit };
enum class Fault { None, FullDisk, PreferencesRefused, ResultsRefused };

const char* const kRefusePreferences =
    "CREATE TRIGGER preferences_refused BEFORE UPDATE ON preferences BEGIN SELECT RAISE(ABORT, 'refused'); END;";
const char* const kRefuseResults =
    "PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
    "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
    "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (9); END;";

// Asks for the end; returns once the window's end has run.
void endBy(End end, TFormMain& w, QSignalSpy& ended)
{
    switch (end) {
    case End::Signal:
        ASSERT_EQ(raise(SIGTERM), 0);
        // Readiness only: the signal is read by the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, EVENT_WAIT_MS));
        break;
    case End::SessionSaveRequest:
        ASSERT_TRUE(requestSessionSave());
        break;
    case End::ApplicationQuit:
        EXPECT_TRUE(quitApplicationAndWait()) << "the quit was refused";
        break;
    case End::Exit:
        w.findChild<QAction*>("MenuFileExit")->trigger();
        break;
    }
}

} // namespace

TEST_F(MainWindowEndTest, AFailedSaveAtAnEndNobodyWatchesIsLoggedNotShownAndEndsNonZero)
{
    struct Case {
        const char* name;
        End end;
        Fault fault;
    } cases[] = {
        {"signal, disk full", End::Signal, Fault::FullDisk},
        {"signal, preferences refused", End::Signal, Fault::PreferencesRefused},
        {"signal, results refused", End::Signal, Fault::ResultsRefused},
        {"signal, all saved", End::Signal, Fault::None},
        {"session save request, preferences refused", End::SessionSaveRequest, Fault::PreferencesRefused},
        {"session save request, disk full", End::SessionSaveRequest, Fault::FullDisk},
        {"application quit, results refused", End::ApplicationQuit, Fault::ResultsRefused},
        {"application quit, all saved", End::ApplicationQuit, Fault::None},
        {"Exit, disk full", End::Exit, Fault::FullDisk},
        {"Exit, preferences refused", End::Exit, Fault::PreferencesRefused},
        {"Exit, results refused", End::Exit, Fault::ResultsRefused},
        {"Exit, all saved", End::Exit, Fault::None},
    };
    m_catchSignals = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A data file of the row's own.
        freshHome();
        // The row's start opens the data file through the fault layer, which only counts until
        // the disk runs full.
        std::optional<faultvfs::Scope> faults;
        faults.emplace(faultvfs::Mode::Count);
        ProgramStart* program = start();
        program->configuration()->Pref.minimize_on_close = true; // a close never ends the program
        spin();
        TFormMain& w = *program->window();
        Configuration& config = *program->configuration();
        setDebugLogMask(DBG_BASIC);

        // A check result waits for its commit when the end comes.
        TrackedSite* site = addStoredSite(config, "http://127.0.0.1:9/end");
        if (c.fault == Fault::ResultsRefused)
            config.db->execDML(kRefuseResults);
        if (c.fault == Fault::PreferencesRefused)
            config.db->execDML(kRefusePreferences);
        ASSERT_TRUE(config.DB_beginResultGroup());
        site->num_checks = 5;
        ASSERT_TRUE(config.DB_storeCheckResult(site, false, false));
        if (c.fault == Fault::FullDisk)
            faultvfs::install(faultvfs::Mode::FailWritesFrom, 1);

        QSignalSpy ended(program, &ProgramStart::finished);
        testing::internal::CaptureStderr();
        endBy(c.end, w, ended);
        const std::string err = testing::internal::GetCapturedStderr();
        setDebugLogMask(0);
        const std::string log = hwtest::readFile(debugLogFile());

        ASSERT_EQ(ended.count(), 1);
        const bool failed = c.fault != Fault::None;
        EXPECT_EQ(ended.at(0).at(0).toInt(), failed ? 1 : 0);
        EXPECT_EQ(w.exitStatus(), failed ? 1 : 0);
        EXPECT_EQ(w.saveFailed(), failed);
        // What the failure's box says, and the line the end adds.
        std::string boxText = "could not be updated in the database";
        std::string summary = "could not be saved";
        if (c.fault == Fault::PreferencesRefused) {
            boxText = "Preferences could not be updated in the database";
            summary = "The preferences and the window layout could not be saved";
        } else if (c.fault == Fault::ResultsRefused) {
            boxText = "Site could not be updated in the database";
            summary = "The results of checks could not be saved";
        }
        const auto boxes = m_sink.boxes();
        if (c.end == End::Exit) {
            // Someone is there to read it: the box comes as ever.
            EXPECT_EQ(boxes.empty(), !failed);
            if (failed) {
                EXPECT_NE(boxes[0].text.find(boxText), std::string::npos) << boxes[0].text;
            }
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes.front().text;
            if (failed) {
                EXPECT_NE(err.find(boxText), std::string::npos) << err;
                EXPECT_NE(log.find("MessageBoxesToLog: [Harrowick"), std::string::npos) << log;
            }
        }
        if (failed) {
            EXPECT_NE(err.find(summary + ".\n"), std::string::npos) << err;
            EXPECT_NE(log.find(summary), std::string::npos) << log;
        } else {
            EXPECT_EQ(err.find("could not be saved"), std::string::npos) << err;
        }
        stop();
        faults.reset();
    }
}

// An Exit that waits for the box of its failed save, and then a termination signal: the box is
// closed and the end goes on without another box, ending with a non-zero status.
TEST_F(MainWindowEndTest, ASignalClosesTheBoxThatAnExitWaitsFor)
{
    m_catchSignals = true;
    faultvfs::Scope faults(faultvfs::Mode::Count);
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    TrackedSite* site = addStoredSite(config, "http://127.0.0.1:9/waiting");
    ASSERT_TRUE(config.DB_beginResultGroup());
    site->num_checks = 3;
    ASSERT_TRUE(config.DB_storeCheckResult(site, false, false));
    faultvfs::install(faultvfs::Mode::FailWritesFrom, 1);

    // Real boxes, as the program shows them.
    platform::QtMessageSink qtSink;
    platform::ScopedMessageSink boxes(&qtSink);
    int boxesOpened = 0;
    bool closedBySignal = false;
    QMessageBox* seen = nullptr;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == seen)
            return;
        seen = box;
        if (++boxesOpened == 1) {
            closedBySignal = true; // unless the ceiling below has to close it
            raise(SIGTERM);
        }
    });
    watcher.start(10);
    // A box that stays open would hold the test; the ceiling closes it after a minute.
    QTimer ceiling;
    QObject::connect(&ceiling, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            closedBySignal = false;
            box->buttons().first()->click();
        }
    });
    ceiling.start(60000);

    QSignalSpy ended(program, &ProgramStart::finished);
    testing::internal::CaptureStderr();
    w.findChild<QAction*>("MenuFileExit")->trigger();
    const std::string err = testing::internal::GetCapturedStderr();
    watcher.stop();
    ceiling.stop();

    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
    EXPECT_EQ(boxesOpened, 1);
    EXPECT_TRUE(closedBySignal) << "the box stayed open";
    // The failures after the signal were written, not shown.
    EXPECT_NE(err.find("Harrowick: The preferences and the window layout could not be saved."), std::string::npos)
        << err;
    stop();
}

namespace {

std::string storedText(Configuration& config, const std::string& sql)
{
    DbLockGuard db(config, __FILE__, __LINE__);
    CppSQLite3Query row = config.db->execQuery(sql.c_str());
    return row.eof() ? std::string("(none)") : std::string(row.fieldValue(0));
}

int listed(const Configuration& config)
{
    int n = 0;
    for (const TrackedSite* s = config.siteList; s; s = s->next)
        ++n;
    return n;
}

void type(QWidget* dialog, const char* edit, const char* text)
{
    auto* line = dialog->findChild<QLineEdit*>(edit);
    ASSERT_NE(line, nullptr) << edit;
    line->setText(text);
}

// Types `path` into Qt's own file dialog, as the user does. Its selectFile leaves the name box as
// it is while that box has the focus, which comes to it in its own time: the answer would then be
// the name the dialog opened on.
void typeFileName(QFileDialog* files, const QString& path)
{
    ASSERT_NE(files, nullptr);
    type(files, "fileNameEdit", path.toUtf8().constData());
    ASSERT_EQ(files->selectedFiles(), QStringList{path});
}

} // namespace

// A termination signal while a dialog is open, the program run as main() runs it (the end's
// quit ends every event loop): the dialog ends as cancelled, and nothing typed in it reaches
// memory or the data file, not even after the end.
TEST_F(MainWindowEndTest, AnEndWithADialogOpenStoresNothingTypedInIt)
{
    enum class Dialog { EditSite, AddSite, Setup, SharedSchedule };
    struct Case {
        const char* name;
        Dialog dialog;
        End end;
    } cases[] = {
        {"site editor, edit, signal", Dialog::EditSite, End::Signal},
        {"site editor, add, signal", Dialog::AddSite, End::Signal},
        {"Setup, signal", Dialog::Setup, End::Signal},
        {"shared schedule in Setup, signal", Dialog::SharedSchedule, End::Signal},
        {"site editor, edit, session end", Dialog::EditSite, End::SessionSaveRequest},
        {"Setup, Exit from the tray menu", Dialog::Setup, End::Exit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = startWithKeptSite();
        ProgramStart* program = m_program.get();
        TFormMain& w = *program->window();
        Configuration& config = *program->configuration();
        {
            DbLockGuard db(config, __FILE__, __LINE__);
            config.db->execDML(("UPDATE site_pages SET last_downloaded='kept page' WHERE id=" + site->id).c_str());
        }
        const std::string folder = config.Pref.save_folder;
        const int listedBefore = listed(config);
        const std::string storedFolder = storedText(config, "SELECT save_folder FROM preferences;");
        const std::string sites = storedText(config, "SELECT count(*) FROM site;");
        const std::string schedules = storedText(config, "SELECT count(*) FROM schedule;");
        w.siteList()->refreshSiteList();
        NewGridView* grid = w.siteList()->grid();
        ASSERT_EQ(grid->model()->rowCount(), 1);
        grid->selectionModel()->select(grid->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        // main()'s wiring: the end's status quits the application's loop.
        QObject::connect(program, &ProgramStart::finished, QCoreApplication::instance(),
                         [](int status) { QCoreApplication::exit(status); }, Qt::QueuedConnection);
        QSignalSpy ended(program, &ProgramStart::finished);
        auto endNow = [&] {
            if (c.end == End::Signal)
                raise(SIGTERM);
            else if (c.end == End::Exit)
                w.findChild<QAction*>("TrayPopUpExit")->trigger();
            else
                requestSessionSave();
        };
        std::unique_ptr<WhenModal> outer;
        std::unique_ptr<WhenModal> inner;
        const char* command = "MenuFileSetup";
        switch (c.dialog) {
        case Dialog::EditSite:
        case Dialog::AddSite:
            command = c.dialog == Dialog::EditSite ? "MenuSitesEdit" : "MenuSitesNew";
            outer = std::make_unique<WhenModal>("FormEditSite", [&](QWidget* dialog) {
                type(dialog, "EditURL", "http://127.0.0.1:9/typed");
                type(dialog, "EditName", "Typed name");
                endNow();
            });
            break;
        case Dialog::Setup:
            outer = std::make_unique<WhenModal>("FormPreferences", [&](QWidget* dialog) {
                type(dialog, "EditSaveInFolder", "/typed/folder");
                endNow();
            });
            break;
        case Dialog::SharedSchedule:
            inner = std::make_unique<WhenModal>("FormSchedules", [&](QWidget* dialog) {
                type(dialog, "EditName", "Typed schedule");
                dialog->findChild<QRadioButton*>("RadioDaily")->setChecked(true);
                type(dialog, "EditDailyTime", "10:00");
                endNow();
            });
            outer = std::make_unique<WhenModal>("FormPreferences", [&](QWidget* dialog) {
                dialog->findChild<QPushButton*>("ButtonScheduleAdd")->click();
            });
            break;
        }
        QTimer::singleShot(0, &w, [&] { w.findChild<QAction*>(command)->trigger(); });
        // A dialog that stays open would hold the test: the ceiling ends the loop after a minute.
        QTimer ceiling;
        ceiling.setSingleShot(true);
        QObject::connect(&ceiling, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        ceiling.start(60000);
        const int status = QCoreApplication::exec();
        ceiling.stop();
        QApplication::processEvents(); // what the unwinding dialogs left posted

        EXPECT_NE(status, 99) << "the loop did not end";
        EXPECT_TRUE(outer->ran());
        if (inner) {
            EXPECT_TRUE(inner->ran());
        }
        ASSERT_EQ(ended.count(), 1);
        EXPECT_TRUE(w.isShuttingDown());
        for (QDialog* dialog : w.findChildren<QDialog*>())
            EXPECT_FALSE(dialog->isVisible()) << dialog->objectName().toStdString();
        // Memory.
        EXPECT_EQ(site->url, "http://127.0.0.1:9/kept");
        EXPECT_EQ(site->name, "Kept name");
        EXPECT_EQ(listed(config), listedBefore);
        EXPECT_EQ(config.Pref.save_folder, folder);
        for (const Schedule* s = config.scheduleList; s; s = s->next)
            EXPECT_NE(s->name, "Typed schedule");
        // The data file.
        EXPECT_EQ(storedText(config, "SELECT url FROM site WHERE id=" + site->id), "http://127.0.0.1:9/kept");
        EXPECT_EQ(storedText(config, "SELECT name FROM site WHERE id=" + site->id), "Kept name");
        EXPECT_EQ(storedText(config, "SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "kept page");
        EXPECT_EQ(storedText(config, "SELECT count(*) FROM site;"), sites);
        EXPECT_EQ(storedText(config, "SELECT save_folder FROM preferences;"), storedFolder);
        EXPECT_EQ(storedText(config, "SELECT count(*) FROM schedule;"), schedules);
        stop();
    }
}

// The end while "Save changes?" or a refusal of the data file is open: whatever that box answers
// afterwards (here Yes), nothing typed in the dialog reaches memory or the data file, and the
// dialog does not open again.
TEST_F(MainWindowEndTest, AnEndWhileSaveChangesOrARefusalIsOpenStoresNothingAnsweredAfterIt)
{
    enum class Dialog { EditSite, AddSite, Setup };
    enum class Box { SaveChanges, Refusal };
    struct Case {
        const char* name;
        Dialog dialog;
        Box box;
        End end;
        const char* text; // the box open when the end starts
    } cases[] = {
        {"site editor, edit, signal", Dialog::EditSite, Box::SaveChanges, End::Signal, "Save changes?"},
        {"site editor, add, session end", Dialog::AddSite, Box::SaveChanges, End::SessionSaveRequest, "Save changes?"},
        {"Setup, signal", Dialog::Setup, Box::SaveChanges, End::Signal, "Save changes?"},
        {"site editor, edit refused, signal", Dialog::EditSite, Box::Refusal, End::Signal,
         "Could not update site. Please make sure the URL has not been entered before."},
        {"site editor, add refused, session end", Dialog::AddSite, Box::Refusal, End::SessionSaveRequest,
         "Could not insert new site. Please make sure the URL has not been entered before."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = startWithKeptSite();
        TFormMain& w = *m_program->window();
        Configuration& config = *m_program->configuration();
        const std::string agent = config.Pref.downloader_user_agent;
        const std::string storedAgent = storedText(config, "SELECT downloader_user_agent FROM preferences;");
        const int listedBefore = listed(config);
        w.siteList()->refreshSiteList();
        w.siteList()->grid()->selectionModel()->select(w.siteList()->grid()->model()->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (c.box == Box::Refusal) {
            DbLockGuard db(config, __FILE__, __LINE__);
            config.db->execDML(c.dialog == Dialog::AddSite
                                   ? "CREATE TRIGGER refuse BEFORE INSERT ON site BEGIN SELECT RAISE(ABORT, 'no'); END;"
                                   : "CREATE TRIGGER refuse BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'no'); END;");
        }

        QSignalSpy ended(m_program.get(), &ProgramStart::finished);
        LockWatchingSink sink(w.listLocks());
        sink.whileAsked = [&] {
            if (sink.boxes.back().text == c.text)
                endBy(c.end, w, ended);
        };
        platform::ScopedMessageSink installed(&sink);
        int opened = 0;
        bool closed = false;
        const bool editor = c.dialog != Dialog::Setup;
        // The first opening of the dialog is typed into and left. One after it would hold the
        // test, so it is only counted and closed.
        std::function<void()> answer = [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            const char* name = editor ? "FormEditSite" : "FormPreferences";
            if (!dialog || dialog->objectName() != name || (opened == 1 && !closed)) {
                QTimer::singleShot(20, &w, answer);
                return;
            }
            if (++opened > 1) {
                dialog->done(QDialog::Rejected);
                return;
            }
            QObject::connect(dialog, &QDialog::finished, &w, [&closed] { closed = true; });
            QTimer::singleShot(20, &w, answer);
            if (c.dialog == Dialog::AddSite)
                type(dialog, "EditURL", "http://127.0.0.1:9/typed");
            QTest::keyClicks(dialog->findChild<QLineEdit*>(editor ? "EditName" : "EditUserAgent"), "typed");
            dialog->findChild<QPushButton*>(c.box == Box::SaveChanges ? "ButtonCancel" : "ButtonOK")->click();
        };
        QTimer::singleShot(20, &w, answer);
        const char* command = c.dialog == Dialog::EditSite ? "MenuSitesEdit"
                              : c.dialog == Dialog::AddSite ? "MenuSitesNew"
                                                            : "MenuFileSetup";
        w.findChild<QAction*>(command)->trigger();
        spin();

        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(opened, 1);
        ASSERT_FALSE(sink.boxes.empty());
        EXPECT_EQ(sink.boxes.back().text, c.text); // none shown after the end
        for (QDialog* dialog : w.findChildren<QDialog*>())
            EXPECT_FALSE(dialog->isVisible()) << dialog->objectName().toStdString();
        // Memory.
        EXPECT_EQ(site->name, "Kept name");
        EXPECT_EQ(listed(config), listedBefore);
        EXPECT_EQ(config.Pref.downloader_user_agent, agent);
        // The data file.
        EXPECT_EQ(storedText(config, "SELECT name FROM site WHERE id=" + site->id), "Kept name");
        EXPECT_EQ(storedText(config, "SELECT count(*) FROM site;"), "1");
        EXPECT_EQ(storedText(config, "SELECT downloader_user_agent FROM preferences;"), storedAgent);
        stop();
    }
}

// The end while File > Export sites has its dialog open, the dialog's answer (Save, on the name of
// a new file) coming only once the end has begun, as the desktop's own dialog may give it while the
// end closes it: no export is written, no notice says so, and the dialog's folder is not kept as
// the last export's, in memory or in the data file. Without an end the same answer exports.
TEST_F(MainWindowEndTest, AnExportAnsweredOnceTheEndHasBegunWritesNothing)
{
    const struct {
        const char* name;
        std::optional<End> end;
    } cases[] = {
        {"no end", std::nullopt},
        {"signal", End::Signal},
        {"Exit from the tray menu", End::Exit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithKeptSite();
        TFormMain& w = *m_program->window();
        Configuration& config = *m_program->configuration();
        const std::string lastExport = config.Pref.export_last_export_folder;
        const std::string storedLast = storedText(config, "SELECT export_last_export_folder FROM preferences;");
        const QString target = QDir::home().filePath("answered-late.xml");
        QSignalSpy ended(m_program.get(), &ProgramStart::finished);
        bool answered = false;
        WhenModal exporting("SaveDialog1", [&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NO_FATAL_FAILURE(typeFileName(files, target));
            if (c.end == End::Signal) {
                ASSERT_EQ(raise(SIGTERM), 0);
                ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, EVENT_WAIT_MS));
            } else if (c.end == End::Exit) {
                w.findChild<QAction*>("TrayPopUpExit")->trigger();
                ASSERT_EQ(ended.count(), 1);
            }
            static_cast<QDialog*>(files)->accept(); // the file dialog's own, as its Save button gives it
            answered = true;
        });
        w.findChild<QAction*>("MenuFileExport")->trigger();
        spin();

        EXPECT_TRUE(answered);
        if (!c.end) {
            EXPECT_TRUE(QFileInfo::exists(target)) << "the export was not written";
            ASSERT_FALSE(m_sink.boxes().empty());
            EXPECT_EQ(m_sink.boxes().back().text, "Sites exported successfully as '" + target.toStdString() + "'");
            EXPECT_EQ(config.Pref.export_last_export_folder, target.toStdString());
            EXPECT_EQ(storedText(config, "SELECT export_last_export_folder FROM preferences;"), target.toStdString());
            stop();
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(target)) << "the export was written";
        for (const auto& box : m_sink.boxes())
            EXPECT_EQ(box.text.find("exported"), std::string::npos) << box.text;
        EXPECT_EQ(config.Pref.export_last_export_folder, lastExport);
        EXPECT_EQ(storedText(config, "SELECT export_last_export_folder FROM preferences;"), storedLast);
        stop();
    }
}

namespace {

// The file dialogs of the import and of Setup, scripted: each answer in turn (empty: cancelled),
// then cancelled. Those asked for once `ended` says so are counted, and cancelled.
class EndWatchingPicker : public FilePicker {
public:
    bool pickFolder(QWidget*, const QString&, const QString&, QString*) override { return asked(); }
    bool pickOpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&, QString* path) override
    {
        if (!asked() || answers.isEmpty())
            return false;
        *path = answers.takeFirst();
        return !path->isEmpty();
    }
    bool asked()
    {
        if (!ended())
            return true;
        ++askedAfterTheEnd;
        return false;
    }
    std::function<bool()> ended;
    QStringList answers;
    int askedAfterTheEnd = 0;
};

// Counts the dialogs (file dialogs apart) that show once `ended` says so, and closes each as
// cancelled, so that none holds the test.
class DialogsShownAfterTheEnd : public QObject {
public:
    explicit DialogsShownAfterTheEnd(std::function<bool()> ended) : m_ended(std::move(ended))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~DialogsShownAfterTheEnd() override { QCoreApplication::instance()->removeEventFilter(this); }
    int fileDialogs = 0;
    std::vector<std::string> others;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow() && m_ended()) {
            if (qobject_cast<QFileDialog*>(dialog))
                ++fileDialogs;
            else
                others.push_back(dialog->objectName().toStdString() + " " + dialog->windowTitle().toStdString());
            QPointer<QDialog> shown(dialog);
            QTimer::singleShot(0, [shown] {
                if (shown)
                    shown->done(QDialog::Rejected);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_ended;
};

} // namespace

// A termination signal while the box between two dialogs is open (the export refuses the data
// file, the import or Setup's sound a name that is not there, New group a name that names no
// group): the loop that would ask again asks no more once the end has begun, no dialog of any kind
// opens, and the end returns 0. The desktop's own file dialog, asked for then, would stay on
// screen with nothing to close it.
TEST_F(MainWindowEndTest, ReviewNoFileDialogIsAskedAgainOnceTheEndHasBegun)
{
    enum class Loop { Export, Import, Sound, GroupName };
    const struct {
        const char* name;
        Loop loop;
        const char* command;
        const char* dialog; // the modal dialog the row's step runs in
        std::string boxStart;
    } cases[] = {
        {"the export refuses the data file", Loop::Export, "MenuFileExport", "SaveDialog1",
         "Sites cannot be exported to '"},
        {"the import refuses a name not there", Loop::Import, "MenuFileImport", "FormImport", "Import file '"},
        {"Setup's sound refuses a name not there", Loop::Sound, "MenuFileSetup", "FormPreferences",
         "The specified sound file does not exist"},
        {"a new group's name is refused", Loop::GroupName, "MenuGroupsNew", "AskTextDialog",
         "A group name cannot be empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndWatchingPicker picker;
        m_importPicker = &picker;
        startWithKeptSite();
        TFormMain& w = *m_program->window();
        Configuration& config = *m_program->configuration();
        QSignalSpy ended(m_program.get(), &ProgramStart::finished);
        picker.ended = [&ended] { return ended.count() > 0; };
        DialogsShownAfterTheEnd shown(picker.ended);
        const QString missing = QDir::home().filePath("typed-but-missing.file");
        picker.answers = {missing};
        if (c.loop == Loop::Sound) {
            auto* setup = w.findChild<TFormPreferences*>();
            ASSERT_NE(setup, nullptr);
            setup->setFilePicker(&picker);
        }
        if (c.loop == Loop::GroupName) {
            config.groupList.insert("News\\");
            ASSERT_NO_FATAL_FAILURE(showGroup("News"));
        }

        std::string boxOpen; // the box the signal came at
        LockWatchingSink sink(w.listLocks());
        sink.whileAsked = [&] {
            if (ended.count() == 0 && sink.boxes.back().text.rfind(c.boxStart, 0) == 0) {
                boxOpen = sink.boxes.back().text;
                endBy(End::Signal, w, ended);
            }
        };
        platform::ScopedMessageSink installed(&sink);
        // Should no box come, the end comes all the same, so that nothing holds the test.
        const auto endAnyway = [&] {
            if (ended.count() == 0)
                endBy(End::Signal, w, ended);
        };
        WhenModal step(c.dialog, [&](QWidget* dialog) {
            switch (c.loop) {
            case Loop::Export: {
                auto* files = qobject_cast<QFileDialog*>(dialog);
                ASSERT_NO_FATAL_FAILURE(typeFileName(files, QString::fromStdString(config.dataFilePath)));
                files->QDialog::accept(); // Save, and Replace to the question that asks it
                return; // the box comes once the dialog is gone
            }
            case Loop::Import:
                dialog->findChild<QRadioButton*>("RadioSourceHWExport")->setChecked(true);
                dialog->findChild<QPushButton*>("ButtonNext")->click();
                break;
            case Loop::Sound:
                dialog->findChild<QPushButton*>("ButtonSelectCustomSound")->click();
                break;
            case Loop::GroupName: {
                auto* name = qobject_cast<QInputDialog*>(dialog);
                ASSERT_NE(name, nullptr);
                name->setTextValue("\\");
                name->accept();
                return; // the box comes once the dialog is gone
            }
            }
            endAnyway();
        });
        w.findChild<QAction*>(c.command)->trigger();
        endAnyway();
        spin();

        EXPECT_TRUE(step.ran());
        EXPECT_EQ(boxOpen.rfind(c.boxStart, 0), 0u) << "the refusal's box did not come: " << boxOpen;
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
        EXPECT_EQ(shown.fileDialogs + picker.askedAfterTheEnd, 0)
            << "a file dialog was asked for once the end had begun, after: " << boxOpen;
        EXPECT_TRUE(shown.others.empty()) << "a dialog opened once the end had begun: " << shown.others.front();
        for (QDialog* dialog : w.findChildren<QDialog*>())
            EXPECT_FALSE(dialog->isVisible()) << dialog->objectName().toStdString();
        stop();
        m_importPicker = nullptr;
    }
}

namespace {

// The import's and Setup's sound file dialog, scripted: the end begins while the dialog is open,
// and the dialog then answers `answer`, as a dialog that the end closes may still hand back the
// name the user had chosen.
class AnsweredOnceTheEndHasBegun : public FilePicker {
public:
    bool pickFolder(QWidget*, const QString&, const QString&, QString*) override { return false; }
    bool pickOpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&, QString* path) override
    {
        ++asked;
        if (beginTheEnd)
            beginTheEnd();
        *path = answer;
        return true;
    }
    std::function<void()> beginTheEnd;
    QString answer;
    int asked = 0;
};

} // namespace

// A termination signal while the import's or Setup's sound file dialog is open, which then answers
// with a file that is there: the answer given once the end has begun is not taken (the import keeps
// the folder it remembered, in memory and in the data file; Setup's sound field keeps its text),
// and the end returns 0.
TEST_F(MainWindowEndTest, AFileDialogsAnswerOnceTheEndHasBegunIsNotTaken)
{
    enum class Dialog { Import, Sound };
    const struct {
        const char* name;
        Dialog dialog;
        const char* command;
        const char* modal; // the dialog the file dialog opens over
        const char* file;  // the file it answers with
    } cases[] = {
        {"the import's file dialog", Dialog::Import, "MenuFileImport", "FormImport", "sites-export.xml"},
        {"Setup's sound file dialog", Dialog::Sound, "MenuFileSetup", "FormPreferences", "chime.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredOnceTheEndHasBegun picker;
        m_importPicker = &picker;
        startWithKeptSite();
        TFormMain& w = *m_program->window();
        Configuration& config = *m_program->configuration();
        QSignalSpy ended(m_program.get(), &ProgramStart::finished);
        picker.beginTheEnd = [&] { endBy(End::Signal, w, ended); };
        picker.answer = QDir::home().filePath(c.file);
        QFile chosen(picker.answer);
        ASSERT_TRUE(chosen.open(QIODevice::WriteOnly) && chosen.write("RIFF") == 4);
        chosen.close();
        const std::string remembered = config.Pref.import_last_hw_export_folder;
        const std::string storedRemembered =
            storedText(config, "SELECT import_last_hw_export_folder FROM preferences;");
        QLineEdit* sound = nullptr;
        QString soundBefore;
        if (c.dialog == Dialog::Sound) {
            auto* setup = w.findChild<TFormPreferences*>();
            ASSERT_NE(setup, nullptr);
            setup->setFilePicker(&picker);
            sound = setup->findChild<QLineEdit*>("EditCustomSound");
            ASSERT_NE(sound, nullptr);
            soundBefore = sound->text();
        }
        WhenModal step(c.modal, [&](QWidget* dialog) {
            if (c.dialog == Dialog::Import) {
                dialog->findChild<QRadioButton*>("RadioSourceHWExport")->setChecked(true);
                dialog->findChild<QPushButton*>("ButtonNext")->click();
            } else {
                dialog->findChild<QPushButton*>("ButtonSelectCustomSound")->click();
            }
            // Should the file dialog not be asked for, the end comes all the same.
            if (ended.count() == 0)
                endBy(End::Signal, w, ended);
        });
        w.findChild<QAction*>(c.command)->trigger();
        spin();

        EXPECT_TRUE(step.ran());
        EXPECT_EQ(picker.asked, 1) << "the file dialog was not asked for once";
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
        EXPECT_EQ(config.Pref.import_last_hw_export_folder, remembered) << "the import took the answer";
        EXPECT_EQ(storedText(config, "SELECT import_last_hw_export_folder FROM preferences;"), storedRemembered)
            << "the import stored the answer";
        if (sound) {
            EXPECT_EQ(sound->text().toStdString(), soundBefore.toStdString()) << "Setup took the answer";
        }
        EXPECT_TRUE(m_sink.boxes().empty()) << m_sink.boxes().front().text;
        stop();
        m_importPicker = nullptr;
    }
}

// The end asks each of the desktop's dialogs to close, and each question such a dialog asks over
// itself, the innermost first: a window is asked only once every window standing on it has been.
// Asked the other way round, the dialog's close would wait beneath the loop that the desktop's
// toolkit runs for the question, and the end with it. The windows come as the program finds them,
// each after the one it stands on.
TEST(TheEndsCloseOfTheDesktopsDialogs, AsksTheInnermostFirst)
{
    const struct {
        const char* name;
        std::vector<std::pair<WId, WId>> windows; // each window with the one it stands on (0: the program's)
    } rows[] = {
        {"a dialog", {{11, 0}}},
        {"a dialog and its question", {{11, 0}, {12, 11}}},
        {"a question over the question", {{11, 0}, {12, 11}, {13, 12}}},
        {"two dialogs, each with its question", {{11, 0}, {21, 0}, {12, 11}, {22, 21}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<WId> found;
        for (const auto& [window, over] : row.windows)
            found.push_back(window);
        std::vector<WId> asked;
        OpenDialogs::closeInnermostFirst(found, [&asked](WId window) { asked.push_back(window); });
        ASSERT_EQ(asked.size(), found.size()) << "not each asked once";
        const auto turn = [&asked](WId window) {
            return std::find(asked.begin(), asked.end(), window) - asked.begin();
        };
        for (const auto& [window, over] : row.windows) {
            ASSERT_LT(turn(window), static_cast<long>(asked.size())) << window << " was not asked to close";
            if (over != 0) {
                EXPECT_LT(turn(window), turn(over))
                    << window << " was asked to close after " << over << ", which it stands on";
            }
        }
    }
}

// While the orderly end runs (here an Exit from the tray's menu waits for the box of its failed
// save, a real box whose event loop runs), a click on the tray icon or a double-click on the drop
// window brings no window back: the window stays hidden in the tray or minimised, as it was.
TEST_F(MainWindowEndTest, NothingBringsTheWindowBackDuringTheEnd)
{
    struct Row {
        const char* name;
        bool toTray; // "Hide when minimized"
        bool byDropWindow;
    } rows[] = {
        {"in the tray, the tray's click", true, false},
        {"in the tray, the drop window", true, true},
        {"minimised, the tray's click", false, false},
        {"minimised, the drop window", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshHome();
        ProgramStart* program = start();
        Configuration& config = *program->configuration();
        config.Pref.minimize_to_tray = row.toTray;
        config.Pref.show_drop_target = true;
        spin();
        TFormMain& w = *program->window();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.dropTarget() && w.dropTarget()->isVisible(); }, EVENT_WAIT_MS));
        TFormDropTarget* drop = w.dropTarget();
        w.setWindowState(Qt::WindowMinimized);
        const auto away = [&] { return row.toTray ? !w.isVisible() : w.isVisible() && w.isMinimized(); };
        ASSERT_TRUE(QTest::qWaitFor(away, EVENT_WAIT_MS));
        config.db->execDML(kRefusePreferences);

        platform::QtMessageSink qtSink;
        platform::ScopedMessageSink boxes(&qtSink);
        int boxesSeen = 0;
        bool stayedAway = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            watcher.stop();
            ++boxesSeen;
            if (row.byDropWindow) {
                QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(drop, &click);
            } else {
                m_tray.click();
            }
            spin();
            stayedAway = away();
            box->buttons().first()->click();
        });
        watcher.start(10);
        QSignalSpy ended(program, &ProgramStart::finished);
        w.findChild<QAction*>("TrayPopUpExit")->trigger();
        watcher.stop();

        EXPECT_EQ(ended.count(), 1);
        EXPECT_EQ(boxesSeen, 1);
        EXPECT_TRUE(stayedAway) << "the window came back during the end";
        stop();
    }
}
