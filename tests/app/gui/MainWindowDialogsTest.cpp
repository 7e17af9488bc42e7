// The main window with the program's small windows and dialogs: the floating drop window, the
// about box, the dialogs' help pages, the site editor's memo window, where the dialogs open,
// minimising from a modal dialog, the quick-start guide, the grid row after a page view marked it
// read, the page shown at the end of a round, and the edit command's state.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "DialogPageTurn.h"
#include "MainWindowTestSupport.h"
#include "common/BrowserWait.h"
#include "app/check/DownloadQueue.h"
#include "app/check/TCheckThread.h"
#include "app/check/ThreadInfo.h"
#include "app/store/Schedule.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/control/SiteEditorService.h"
#include "app/forms/FormAboutSrc.h"
#include "app/forms/FormDropTargetSrc.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "app/forms/FormEditSiteSrc.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/FormMemoSrc.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/FormSchedulesSrc.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/CppSQLite3Statement.h"
#include "app/store/TrackedSite.h"
#include "platform/Autostart.h"
#include "platform/Folders.h"
#include "platform/ShellOpen.h"

namespace {

// The add command's editor, scripted: records what it was handed and cancels.
struct RecordingEditor : SiteEditorService {
    std::vector<std::pair<std::string, std::string>> added; // (url, title)
    bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite*, const std::string& title,
                    const std::string& url) override
    {
        added.emplace_back(url, title);
        return false;
    }
    bool EditSite(const std::vector<std::string>&, const std::string&, TrackedSite*) override { return false; }
    bool isEditorVisible() const override { return false; }
    void closeEditor() override {}
};

// Answers the next modal dialog: `answer` runs once with it, after which the timer stops.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            m_timer.stop();
            m_answer(modal);
        });
        m_timer.start();
    }
    bool answered() const { return !m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void(QWidget*)> m_answer;
};

// Calls `seen` with each window state `window` takes while the watch lives.
class WindowStateWatch : public QObject {
public:
    WindowStateWatch(QWidget* window, std::function<void(Qt::WindowStates)> seen)
        : m_window(window), m_seen(std::move(seen))
    {
        window->installEventFilter(this);
    }
    ~WindowStateWatch() override { m_window->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowStateChange)
            m_seen(m_window->windowState());
        return false;
    }

private:
    QWidget* m_window;
    std::function<void(Qt::WindowStates)> m_seen;
};

class MainWindowDialogsTest : public MainWindowFixture {
protected:
    void begin()
    {
        program = start();
        spin();
        w = program->window();
        cfg = program->configuration();
        ASSERT_NE(w, nullptr);
    }

    // Keeps a preference across a restart: saved, the program ended, started again.
    void restartWith(const std::function<void(Preferences&)>& change)
    {
        change(cfg->Pref);
        cfg->setLayoutSource(nullptr); // the changed values themselves, not the windows' places
        {
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            ASSERT_TRUE(cfg->DB_savePreferences());
        }
        stop();
        begin();
    }

    TrackedSite* addSite(const std::string& url)
    {
        return addStoredSite(*cfg, url, "News", url);
    }

    // A stand-in for the desktop's opener that writes each target on a line of its own.
    std::string fakeOpener()
    {
        const std::string opened = m_home->path() + "/opened.txt";
        const std::string opener = m_home->path() + "/opener.sh";
        EXPECT_TRUE(hwtest::writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened + "\"\n"));
        EXPECT_EQ(chmod(opener.c_str(), 0700), 0);
        platform::setShellOpenCommand(opener);
        return opened;
    }

    void TearDown() override
    {
        platform::setShellOpenCommand("");
        MainWindowFixture::TearDown();
    }

    ProgramStart* program = nullptr;
    TFormMain* w = nullptr;
    Configuration* cfg = nullptr;
};

TEST_F(MainWindowDialogsTest, DropWindowFollowsThePreferenceKeepsItsPlaceAndAddsDroppedLinks)
{
    begin();
    restartWith([](Preferences& p) {
        p.show_drop_target = false;
        p.pos_drop_target_form[0] = -1;
    });
    TFormDropTarget* drop = w->dropTarget();
    ASSERT_NE(drop, nullptr);
    // Off, yet placed: 2 px from the work area's right edge, half-way down, 32 x 32.
    EXPECT_FALSE(drop->isVisible());
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(drop->geometry(), QRect(work.right() + 1 - 32 - 2, work.top() + (work.height() - 32) / 2, 32, 32));

    restartWith([](Preferences& p) { p.show_drop_target = true; });
    drop = w->dropTarget();
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->isVisible());

    // A link dropped on it reaches the add command with its title, as a drop on the grid does.
    RecordingEditor editor;
    w->setSiteEditor(&editor);
    QMimeData mime;
    const QString moz = QStringLiteral("http://127.0.0.1:9/dropped\nDropped page");
    mime.setData("text/x-moz-url", QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
    QDragEnterEvent enter(QPoint(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop, &enter);
    QDropEvent dropEvent(QPointF(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop, &dropEvent);
    spin();
    ASSERT_EQ(editor.added.size(), 1u);
    EXPECT_EQ(editor.added[0].first, "http://127.0.0.1:9/dropped");
    EXPECT_EQ(editor.added[0].second, "Dropped page");

    // Its place goes out through the window's layout and comes back at the next start.
    drop->move(300, 150);
    const LayoutSource::DropWindow place = w->dropWindow();
    EXPECT_EQ(place.left, 300);
    EXPECT_EQ(place.top, 150);
    EXPECT_EQ(place.width, 32);
    EXPECT_EQ(place.height, 32);
    w->setSiteEditor(nullptr);
    w->shutDown(false);
    EXPECT_FALSE(drop->isVisible()); // closed at the end
    stop();
    begin();
    ASSERT_NE(w->dropTarget(), nullptr);
    EXPECT_TRUE(w->dropTarget()->isVisible());
    EXPECT_EQ(w->dropTarget()->geometry().topLeft(), QPoint(300, 150));

    // Turned off in the preferences dialog: closed at once.
    ModalAnswer answer([](QWidget* modal) {
        auto* prefs = qobject_cast<TFormPreferences*>(modal);
        ASSERT_NE(prefs, nullptr);
        auto* box = prefs->findChild<QCheckBox*>("CheckDropTarget");
        ASSERT_NE(box, nullptr);
        box->setChecked(false);
        prefs->findChild<QPushButton*>("ButtonOK")->click();
    });
    w->findChild<QAction*>("MenuFileSetup")->trigger();
    EXPECT_TRUE(answer.answered());
    EXPECT_FALSE(cfg->Pref.show_drop_target);
    EXPECT_FALSE(w->dropTarget()->isVisible());
}

TEST_F(MainWindowDialogsTest, DropWindowDoubleClickBringsBackAMinimisedOrHiddenWindow)
{
    begin();
    restartWith([](Preferences& p) {
        p.show_drop_target = true;
        p.minimize_to_tray = false;
    });
    TFormDropTarget* drop = w->dropTarget();
    ASSERT_NE(drop, nullptr);
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"minimised", [&] { w->showMinimized(); }},
        {"hidden in the tray", [&] { w->hide(); }},
    };
    for (const auto& [name, away] : ways) {
        SCOPED_TRACE(name);
        w->show();
        spin();
        away();
        spin();
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(drop, &click);
        spin();
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMinimized());
    }
}

// The log-in entry is written or removed only by Setup's OK: running the program and ending it
// (which saves the preferences and the layout) registers nothing, and Cancel changes nothing.
TEST_F(MainWindowDialogsTest, TheAutostartEntryIsWrittenOnlyBySetupsOk)
{
    const std::string entry = platform::autostartFilePath("harrowick");
    begin();
    restartWith([](Preferences& p) { p.autostart = true; });
    w->shutDown(false); // saves the preferences and the layout, as at exit
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(entry))) << "written without the user opening Setup";
    stop();
    begin();

    struct Step {
        const char* name;
        bool tick;
        const char* button;
        bool entryAfter;
    } steps[] = {
        {"ticked, OK", true, "ButtonOK", true},
        {"unticked, Cancel", false, "ButtonCancel", true},
        {"unticked, OK", false, "ButtonOK", false},
        {"ticked, Cancel", true, "ButtonCancel", false},
    };
    m_sink.setAnswer(false); // "Save changes?" No
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = modal->findChild<QCheckBox*>("CheckAutostart");
            ASSERT_NE(box, nullptr);
            box->setChecked(step.tick);
            modal->findChild<QPushButton*>(step.button)->click();
        });
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(entry)), step.entryAfter);
    }
}

// Setup's OK with other script keywords leaves every site without its digest, in memory and in
// the data file, so that each page is analysed under the new keywords at its next check; an OK
// that changes nothing the analysis reads keeps the digests.
TEST_F(MainWindowDialogsTest, SetupsOkWithOtherScriptKeywordsEmptiesEveryDigest)
{
    begin();
    std::vector<TrackedSite*> sites = {addSite("http://127.0.0.1:9/a"), addSite("http://127.0.0.1:9/b")};
    struct Step {
        const char* name;
        const char* keywords; // typed into the memo; null leaves it
        bool cleared;
    } steps[] = {
        {"only the default of new sites changed", nullptr, false},
        {"other keywords", "tracker\nanalytics", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (TrackedSite* site : sites) {
            site->last_downloaded_hash = "DIGEST";
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            ASSERT_TRUE(cfg->DB_updateSiteLastDownloaded(site)); // a digest is stored with its texts
        }
        ModalAnswer answer([&](QWidget* modal) {
            if (step.keywords) {
                auto* memo = modal->findChild<QPlainTextEdit*>("MemoIgnoreJavascriptKeywords");
                ASSERT_NE(memo, nullptr);
                memo->setPlainText(step.keywords);
            } else {
                auto* box = modal->findChild<QCheckBox*>("CheckDefaultShowRemovedText");
                ASSERT_NE(box, nullptr);
                box->setChecked(!box->isChecked());
            }
            modal->findChild<QPushButton*>("ButtonOK")->click();
        });
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        ASSERT_TRUE(answer.answered());
        const std::string digest = step.cleared ? "" : "DIGEST";
        for (TrackedSite* site : sites) {
            EXPECT_EQ(site->last_downloaded_hash, digest);
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            CppSQLite3Statement read = cfg->db->compileStatement("SELECT last_downloaded_hash FROM site WHERE id=?;");
            read.bind(1, site->id);
            CppSQLite3Query row = read.execQuery();
            ASSERT_FALSE(row.eof());
            EXPECT_EQ(std::string(row.fieldValue(0)), digest);
        }
    }
}

// Setup's OK lays the list's columns out anew; the rows the user had selected, and the one the
// keyboard was on, stay as they were, also when the OK changes the columns shown. Cancel leaves
// them alone too.
TEST_F(MainWindowDialogsTest, SetupsOkKeepsTheListsSelection)
{
    begin();
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c"})
        addSite(url);
    NewGridView* grid = w->siteList()->grid();
    w->siteList()->refreshSiteList();
    ASSERT_EQ(grid->model()->rowCount(), 3);
    struct Step {
        const char* name;
        const char* button;
        bool changeColumns; // the OK takes the first column in use out of the list
    } steps[] = {
        {"OK that changes other settings", "ButtonOK", false},
        {"OK that changes the columns", "ButtonOK", true},
        {"Cancel", "ButtonCancel", false},
    };
    m_sink.setAnswer(false); // "Save changes?" No
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        grid->selectionModel()->clear();
        grid->selectionModel()->select(grid->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        grid->selectionModel()->setCurrentIndex(grid->model()->index(2, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const std::vector<TrackedSite*> selected = grid->selectedSites();
        TrackedSite* focused = grid->focusedSite();
        ASSERT_EQ(selected.size(), 2u);
        ASSERT_NE(focused, nullptr);
        const auto shownColumns = [grid] {
            int shown = 0;
            for (int k = 0; k < grid->model()->columnCount(); ++k)
                shown += grid->isColumnHidden(k) ? 0 : 1;
            return shown;
        };
        const int columnsBefore = shownColumns();
        ModalAnswer answer([&](QWidget* modal) {
            if (step.changeColumns) {
                auto* inUse = modal->findChild<QListWidget*>("ListInUse");
                ASSERT_NE(inUse, nullptr);
                ASSERT_GT(inUse->count(), 1);
                inUse->item(inUse->count() - 1)->setSelected(true);
                modal->findChild<QPushButton*>("ButtonRemove")->click();
            } else {
                auto* box = modal->findChild<QCheckBox*>("CheckDefaultShowRemovedText");
                ASSERT_NE(box, nullptr);
                box->setChecked(!box->isChecked());
            }
            modal->findChild<QPushButton*>(step.button)->click();
        });
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        ASSERT_TRUE(answer.answered());
        spin();
        EXPECT_EQ(shownColumns(), step.changeColumns ? columnsBefore - 1 : columnsBefore);
        std::vector<TrackedSite*> after = grid->selectedSites();
        std::vector<TrackedSite*> expected = selected;
        std::sort(after.begin(), after.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
        EXPECT_EQ(grid->focusedSite(), focused);
        // The window's commands follow the kept selection.
        EXPECT_TRUE(w->findChild<QAction*>("MenuSitesDelete")->isEnabled());
    }
}

// When the desktop's opener is missing or fails, the user is told, with the path to open by hand.
TEST_F(MainWindowDialogsTest, FailedOpeningOfHelpAndDataFolderIsShownWithThePath)
{
    begin();
    const std::string failing = m_home->path() + "/failing-open.sh";
    ASSERT_TRUE(hwtest::writeFile(failing, "#!/bin/sh\nexit 3\n"));
    ASSERT_EQ(chmod(failing.c_str(), 0700), 0);
    const std::string dataFile = cfg->getDatabaseFile();
    const std::string dataFolder = dataFile.substr(0, dataFile.rfind('/'));
    const std::string help = platform::programFolder() + "/help/";
    struct Row {
        const char* name;
        std::string opener;
        const char* action;
        std::string shown;
    } rows[] = {
        {"data folder, opener fails", failing, "MenuFileOpenDataFolder", dataFolder},
        {"help, opener fails", failing, "MenuHelpContents", help + "index.html"},
        {"help, no opener", "/nonexistent/xdg-open", "MenuHelpFAQ", help + "faq.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink.clear();
        platform::setShellOpenCommand(row.opener);
        w->findChild<QAction*>(row.action)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sink.boxes().empty(); }, EVENT_WAIT_MS));
        const auto box = m_sink.boxes()[0];
        EXPECT_EQ(box.kind, platform::MessageKind::Warning);
        EXPECT_NE(box.text.find("\n\n" + row.shown), std::string::npos) << box.text;
    }
}

TEST_F(MainWindowDialogsTest, AboutBoxFromTheHelpMenuAndFromTheTray)
{
    begin();
    bool trayDuringBox = true;
    QWidget* parent = nullptr;
    ModalAnswer fromMenu([&](QWidget* modal) {
        auto* about = qobject_cast<TFormAbout*>(modal);
        ASSERT_NE(about, nullptr);
        trayDuringBox = m_tray.enabled;
        parent = about->parentWidget();
        about->ButtonOK->click();
    });
    QAction* item = w->findChild<QAction*>("MenuHelpAbout");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "About...");
    item->trigger();
    EXPECT_TRUE(fromMenu.answered());
    EXPECT_FALSE(trayDuringBox); // the tray icon is off while the box is open
    EXPECT_EQ(parent, w);
    EXPECT_TRUE(m_tray.enabled);

    // From the tray an open dialog of the window is closed first.
    auto* other = new QDialog(w);
    other->setObjectName("SomeDialog");
    other->show();
    bool otherOpen = true;
    ModalAnswer fromTray([&](QWidget* modal) {
        auto* about = qobject_cast<TFormAbout*>(modal);
        ASSERT_NE(about, nullptr);
        otherOpen = other->isVisible();
        about->ButtonOK->click();
    });
    w->findChild<QAction*>("TrayPopUpAbout")->trigger();
    EXPECT_TRUE(fromTray.answered());
    EXPECT_FALSE(otherOpen);
    delete other;
}

// Presses the dialog's Help button, or F1 wherever the focus is inside the dialog.
void askForHelp(QDialog* dialog, bool f1)
{
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, EVENT_WAIT_MS));
    auto* button = dialog->findChild<QPushButton*>("ButtonHelp");
    ASSERT_NE(button, nullptr);
    if (!f1) {
        button->click();
        return;
    }
    auto inside = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == dialog || dialog->isAncestorOf(focus));
    };
    if (!inside())
        button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor(inside, EVENT_WAIT_MS));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
}

TEST_F(MainWindowDialogsTest, HelpButtonsAndF1OpenTheDialogsPages)
{
    begin();
    const std::string opened = fakeOpener();
    const std::string help = "file://" + std::string(HW_DATA_DIR) + "/help/index.html#";
    struct Row {
        const char* dialog;
        bool f1; // the key instead of the button
        std::string target;
    } rows[] = {
        {"FormEditSite", false, help + "site-editor"},       {"FormEditSite", true, help + "site-editor"},
        {"FormEditMatchString", false, help + "match-strings"}, {"FormEditMatchString", true, help + "match-strings"},
        {"FormSchedules", false, help + "schedules"},        {"FormSchedules", true, help + "schedules"},
        {"FormPreferences", false, help + "preferences"},    {"FormPreferences", true, help + "preferences"},
    };
    std::string expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.dialog) + (row.f1 ? " F1" : " button"));
        auto* dialog = w->findChild<QDialog*>(row.dialog);
        ASSERT_NE(dialog, nullptr);
        if (std::string(row.dialog) == "FormPreferences") {
            // The preferences dialog runs only through Setup.
            ModalAnswer answer([&](QWidget* modal) {
                askForHelp(static_cast<QDialog*>(modal), row.f1);
                modal->findChild<QPushButton*>("ButtonCancel")->click();
            });
            w->findChild<QAction*>("MenuFileSetup")->trigger();
            ASSERT_TRUE(answer.answered());
        } else {
            dialog->show();
            askForHelp(dialog, row.f1);
        }
        expected += row.target + "\n";
        EXPECT_TRUE(QTest::qWaitFor([&] { return hwtest::readFile(opened) == expected; }, EVENT_WAIT_MS))
            << hwtest::readFile(opened);
        expected = hwtest::readFile(opened); // a missed row fails once, not in every row after it
        dialog->hide();
    }
}

TEST_F(MainWindowDialogsTest, SiteEditorEditsTheMailTextInTheMemoWindow)
{
    begin();
    auto* editor = w->findChild<TFormEditSite*>("FormEditSite");
    ASSERT_NE(editor, nullptr);
    bool memoWindow = false;
    ModalAnswer answer([&](QWidget* modal) {
        auto* memo = qobject_cast<TFormMemo*>(modal);
        memoWindow = memo != nullptr;
        if (memo) {
            memo->Memo->setPlainText("Changed: %URL%");
            memo->ButtonOK->click();
        } else {
            modal->close();
        }
    });
    auto* button = editor->findChild<QPushButton*>("ButtonEmailEditCustomBody");
    ASSERT_NE(button, nullptr);
    button->setEnabled(true);
    button->click();
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(memoWindow); // the information window, not the plain stand-in
}

TEST_F(MainWindowDialogsTest, MinimisingAModalDialogMinimisesTheProgram)
{
    begin();
    cfg->Pref.minimize_to_tray = false;
    w->showNormal();
    spin();
    ASSERT_FALSE(w->isMinimized());

    // A dialog that is not modal goes down alone.
    QDialog loose(w);
    loose.show();
    loose.setWindowState(Qt::WindowMinimized);
    spin();
    EXPECT_FALSE(w->isMinimized());
    loose.hide();

    QDialog modal(w);
    modal.setModal(true);
    modal.show();
    modal.setWindowState(Qt::WindowMinimized);
    spin();
    EXPECT_TRUE(w->isMinimized());
    // The window comes back, and the dialog with it.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    spin();
    EXPECT_FALSE(modal.isMinimized());

    // With minimise-to-tray the program goes to the tray, straight there: a window minimised on
    // its way would leave the task bar for the tray afterwards, which under some window managers
    // brings the dialog back on screen alone.
    cfg->Pref.minimize_to_tray = true;
    bool wentMinimised = false;
    WindowStateWatch watch(w, [&](Qt::WindowStates state) {
        wentMinimised = wentMinimised || (state & Qt::WindowMinimized);
    });
    modal.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, EVENT_WAIT_MS));
    EXPECT_FALSE(wentMinimised) << "the window was minimised on its way to the tray";
    modal.hide();
}

// A modal dialog that the window manager brings back from minimised (its task bar entry, a pager)
// while the program is out of sight brings the program back with it, as the tray's click does:
// from the tray, and from the task bar. A dialog closed while minimised brings nothing back.
TEST_F(MainWindowDialogsTest, ADialogBroughtBackAloneBringsTheProgramBack)
{
    begin();
    for (const bool toTray : {true, false}) {
        SCOPED_TRACE(toTray ? "from the tray" : "from the task bar");
        cfg->Pref.minimize_to_tray = toTray;
        w->showNormal();
        spin();
        QDialog modal(w);
        modal.setModal(true);
        modal.show();
        modal.setWindowState(Qt::WindowMinimized);
        const auto away = [&] { return toTray ? !w->isVisible() : w->isMinimized(); };
        ASSERT_TRUE(QTest::qWaitFor(away, EVENT_WAIT_MS));
        // The window system's news of the minimise is in before the restore, as a window manager
        // sends it (the offscreen one posts its news of each state it is given).
        spin();
        modal.setWindowState(modal.windowState() & ~Qt::WindowMinimized); // as the window manager does
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible() && !w->isMinimized(); }, EVENT_WAIT_MS))
            << "the dialog came back alone";
        EXPECT_TRUE(modal.isVisible() && !modal.isMinimized());

        // Closed while minimised: the program stays where it is.
        modal.setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(QTest::qWaitFor(away, EVENT_WAIT_MS));
        w->closeDialogs();
        spin();
        spin();
        ASSERT_FALSE(modal.isVisible());
        EXPECT_TRUE(away()) << "a dialog closed while minimised brought the program back";
        w->restoreWindow();
        spin();
    }
}

// A state change that leaves a window minimised (minimised and maximised at once, as a window
// manager may send) is no way back: the program stays out of sight, its dialog minimised. Nor is
// the main window's leaving the minimised state while it is hidden in the tray (the window system's
// news of its withdrawal): only a window on screen is back. A dialog maximised, not minimised,
// leaves the program on screen.
TEST_F(MainWindowDialogsTest, AStateChangeThatKeepsAWindowMinimisedBringsNothingBack)
{
    begin();
    const struct {
        const char* name;
        bool toTray;
        bool dialogToo;              // the dialog minimised with the program first
        bool changeMain;             // the change comes to the main window, else to the dialog
        std::vector<Qt::WindowStates> states; // the states it takes, in turn
        bool programAway;            // the program out of sight afterwards
    } cases[] = {
        {"the window minimised and maximised", false, true, true, {Qt::WindowMinimized | Qt::WindowMaximized}, true},
        {"the dialog minimised and maximised, in the tray", true, true, false,
         {Qt::WindowMinimized | Qt::WindowMaximized}, true},
        {"the dialog minimised and maximised, minimised", false, true, false,
         {Qt::WindowMinimized | Qt::WindowMaximized}, true},
        {"the hidden window minimised and no longer, in the tray", true, true, true,
         {Qt::WindowMinimized, Qt::WindowNoState}, true},
        {"the dialog maximised on screen", false, false, false, {Qt::WindowMaximized}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfg->Pref.minimize_to_tray = c.toTray;
        w->showNormal();
        spin();
        ASSERT_TRUE(w->isVisible() && !w->isMinimized());
        QDialog modal(w);
        modal.setModal(true);
        modal.show();
        spin();
        if (c.dialogToo) {
            modal.setWindowState(Qt::WindowMinimized);
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.toTray ? !w->isVisible() : w->isMinimized(); }, EVENT_WAIT_MS));
        }
        for (const Qt::WindowStates state : c.states) {
            if (c.changeMain)
                w->setWindowState(state);
            else
                modal.setWindowState(state);
        }
        spin();
        spin();
        const bool away = !w->isVisible() || w->isMinimized();
        EXPECT_EQ(away, c.programAway) << "the window is " << (away ? "out of sight" : "on screen");
        if (c.dialogToo) {
            EXPECT_TRUE(modal.isMinimized()) << "the dialog came back on screen";
        }
        modal.hide();
        w->restoreWindow();
        w->setWindowState(Qt::WindowNoState);
        spin();
    }
}

// When a dialog closes while the program is active, the window beneath it is active: the dialog it
// was opened on (a question over it answered), then the main window. The drop window, which the
// window system may pick instead, gets nothing. While the main window is minimised, a dialog
// closing leaves it minimised.
TEST_F(MainWindowDialogsTest, WhenADialogClosesTheWindowBeneathIsActive)
{
    const auto activeName = [] {
        QWidget* active = QApplication::activeWindow();
        return std::string(active ? active->metaObject()->className() : "none");
    };
    begin();
    cfg->Pref.minimize_to_tray = false;
    cfg->Pref.show_drop_target = true;
    w->showDropTarget();
    QWidget* drop = w->dropTarget();
    ASSERT_NE(drop, nullptr);
    w->showNormal();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }, EVENT_WAIT_MS));

    QDialog outer(w);
    outer.setModal(true);
    outer.show();
    outer.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &outer; }, EVENT_WAIT_MS));
    QDialog inner(&outer);
    inner.setModal(true);
    inner.show();
    inner.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &inner; }, EVENT_WAIT_MS));
    drop->activateWindow(); // where the window system may send the activation meanwhile
    inner.reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &outer; }, EVENT_WAIT_MS))
        << "active: " << activeName();
    // The question answered and its dialog closed at once, as "Save changes?" answered No.
    inner.show();
    inner.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &inner; }, EVENT_WAIT_MS));
    inner.reject();
    drop->activateWindow();
    outer.reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }, EVENT_WAIT_MS))
        << "active: " << activeName();

    // A box over a window that is not modal (the drop window): the activation goes back to that
    // window, not to the main window.
    QMessageBox box(QMessageBox::Information, "Harrowick", "Over the drop window", QMessageBox::Ok, drop);
    box.setModal(true);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &box; }, EVENT_WAIT_MS));
    w->activateWindow(); // where the window system may send the activation meanwhile
    box.accept();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == drop; }, EVENT_WAIT_MS))
        << "active: " << activeName();

    // The main window minimised: a dialog closing leaves it so.
    w->activateWindow();
    outer.show();
    outer.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &outer; }, EVENT_WAIT_MS));
    w->setWindowState(Qt::WindowMinimized);
    spin();
    outer.reject();
    spin();
    spin();
    EXPECT_TRUE(w->isMinimized());
    w->restoreWindow();
    spin();
}

// When a window opened from a dialog closes (by OK or Escape), the keyboard is back on the field of
// the dialog that had it: the button that opened the window holds the focus, Tab moves it on, and
// Escape reaches the dialog, with the drop window on screen. The same for each window a dialog
// opens: the site editor's custom mail text, its match-string editor (a window of the main
// window's, which the activation must not follow) and its folder picker, and Setup's file picker.
TEST_F(MainWindowDialogsTest, WhenAnInnerWindowClosesTheFieldThatHadTheKeyboardHasItAgain)
{
    begin();
    cfg->Pref.minimize_to_tray = false;
    w->showNormal();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }, EVENT_WAIT_MS));
    cfg->Pref.show_drop_target = true; // a window of the program the activation may go to
    w->showDropTarget();
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return std::string(focus ? qPrintable(focus->objectName()) : "none");
    };
    // A key typed by the user goes to the window that has the keyboard.
    const auto type = [](Qt::Key key) {
        QWindow* window = QGuiApplication::focusWindow();
        if (window)
            QTest::keyClick(window, key);
        return window != nullptr;
    };
    enum class Close { Ok, Escape };
    struct Row {
        const char* name;
        const char* item;   // the menu item that opens the dialog
        const char* dialog; // its object name
        const char* button; // the dialog's button that opens the inner window
        std::function<void(QWidget*)> prepare; // what makes the button usable
        Close close;
    };
    const auto mailText = [](QWidget* d) {
        d->findChild<QCheckBox*>("CheckSendEmail")->setChecked(true);
        d->findChild<QCheckBox*>("CheckEmailCustomOptions")->setChecked(true);
        auto* contentType = d->findChild<QComboBox*>("ComboEmailContentType");
        contentType->setCurrentIndex(1); // the custom mail body
        emit contentType->activated(1);
    };
    const auto nothing = [](QWidget*) {};
    const std::vector<Row> rows = {
        {"the custom mail text, OK", "MenuSitesNew", "FormEditSite", "ButtonEmailEditCustomBody", mailText, Close::Ok},
        {"the custom mail text, Escape", "MenuSitesNew", "FormEditSite", "ButtonEmailEditCustomBody", mailText,
         Close::Escape},
        {"the match-string editor", "MenuSitesNew", "FormEditSite", "ButtonMustMatchAdd", nothing, Close::Escape},
        {"the folder picker", "MenuSitesNew", "FormEditSite", "ButtonSaveSelectFolder",
         [](QWidget* d) {
             for (const char* name : {"CheckSavePage", "CheckSaveCustomOptions"}) {
                 auto* tick = d->findChild<QCheckBox*>(name);
                 if (!tick->isChecked())
                     tick->click();
             }
         },
         Close::Escape},
        {"Setup's file picker", "MenuFileSetup", "FormPreferences", "ButtonSelectCustomSound", nothing,
         Close::Escape},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool innerClosed = false;
        bool focusBack = false;
        std::string focusAfterClose;
        bool tabMoved = false;
        bool escapeClosed = false;
        WhenModal outer(row.dialog, [&](QWidget* dialog) {
            auto* button = dialog->findChild<QAbstractButton*>(row.button);
            ASSERT_NE(button, nullptr);
            turnToPageOf(button);
            row.prepare(dialog);
            ASSERT_TRUE(button->isEnabled() && button->isVisible());
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, EVENT_WAIT_MS));
            // The inner window opens on the button's Space and is closed as the row says.
            QTimer inner;
            inner.setInterval(20);
            QObject::connect(&inner, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || modal == dialog || QGuiApplication::focusWindow() != modal->windowHandle())
                    return;
                inner.stop();
                if (row.close == Close::Ok)
                    modal->findChild<QAbstractButton*>("ButtonOK")->click();
                else
                    type(Qt::Key_Escape);
                innerClosed = !modal->isVisible();
                if (!innerClosed) // so that the row goes on to report it
                    qobject_cast<QDialog*>(modal)->reject();
            });
            inner.start();
            type(Qt::Key_Space);
            inner.stop();
            focusBack = QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, EVENT_WAIT_MS);
            focusAfterClose = focusName();
            tabMoved = type(Qt::Key_Tab) && QApplication::focusWidget() != button
                && QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog;
            // Escape closes the dialog (a "Save changes?" it asks is answered No).
            escapeClosed = type(Qt::Key_Escape) && !dialog->isVisible();
            // One that Escape did not reach is closed here, so that the next row runs.
            if (dialog->isVisible())
                qobject_cast<QDialog*>(dialog)->reject();
        });
        w->findChild<QAction*>(row.item)->trigger();
        ASSERT_TRUE(outer.ran()) << "the dialog did not open";
        EXPECT_TRUE(innerClosed) << "the inner window did not open or close";
        EXPECT_TRUE(focusBack) << "focus after the close: " << focusAfterClose;
        EXPECT_TRUE(tabMoved) << "Tab did not move the focus on in the dialog";
        EXPECT_TRUE(escapeClosed) << "Escape did not reach the dialog";
        spin();
    }
}

// A modal dialog closed while minimised with the program (the tray menu's Open closes the open
// dialogs) opens in view the next time, and the main window stays on screen beside it: minimised
// to the task bar or hidden in the tray alike.
TEST_F(MainWindowDialogsTest, ADialogClosedWhileMinimisedOpensInView)
{
    begin();
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "to the tray" : "minimised");
        cfg->Pref.minimize_to_tray = toTray;
        w->showNormal();
        spin();
        QDialog modal(w);
        modal.setModal(true);
        modal.show();
        modal.setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toTray ? !w->isVisible() : w->isMinimized(); }, EVENT_WAIT_MS));
        w->closeDialogs();
        spin();
        ASSERT_FALSE(modal.isVisible());
        w->restoreWindow();
        spin();
        ASSERT_TRUE(w->isVisible() && !w->isMinimized());

        modal.show(); // opened again
        spin();
        EXPECT_FALSE(modal.isMinimized()) << "the dialog opened minimised";
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMinimized()) << "the dialog took the window with it";
        modal.hide();
    }
}

// Where Setup, the site editor and the import wizard open: Setup and the wizard centred on the
// main window, wherever it stands; the editor centred on the screen. While the main window is
// minimised there is nothing to centre on, and all three open centred on the screen.
TEST_F(MainWindowDialogsTest, DialogsOpenCentredOnTheMainWindowOrOnTheScreen)
{
    begin();
    cfg->Pref.minimize_to_tray = false; // minimised, not hidden in the tray
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* item;
        const char* dialog;
        bool onWindow; // centred on the main window while it is on screen
    } dialogs[] = {
        {"MenuFileSetup", "FormPreferences", true},
        {"MenuSitesNew", "FormEditSite", false},
        {"MenuFileImport", "FormImport", true},
    };
    const struct {
        const char* name;
        bool minimised;
    } windows[] = {{"main window off the screen's centre", false}, {"main window minimised", true}};
    for (const auto& window : windows) {
        for (const auto& d : dialogs) {
            SCOPED_TRACE(std::string(window.name) + ", " + d.dialog);
            w->showNormal();
            // A little left of the screen's centre and below it: far enough for either centre to
            // tell, near enough for Setup (the biggest of the three) to be centred there whole.
            QRect place(QPoint(), area.size() / 2);
            place.moveCenter(area.center() + QPoint(-60, 40));
            w->setGeometry(place);
            spin();
            const QRect mainPlace = w->geometry();
            ASSERT_EQ(mainPlace, place);
            if (window.minimised) {
                w->showMinimized();
                spin();
                ASSERT_TRUE(w->isMinimized());
            }
            QRect opened;
            QString name;
            ModalAnswer answer([&](QWidget* modal) {
                name = modal->objectName();
                opened = modal->geometry();
                qobject_cast<QDialog*>(modal)->reject();
            });
            w->findChild<QAction*>(d.item)->trigger();
            ASSERT_TRUE(answer.answered());
            ASSERT_EQ(name.toStdString(), d.dialog);
            const QPoint centre = d.onWindow && !window.minimised ? mainPlace.center() : area.center();
            // The dialog fits where it is centred, with room for a title bar above it, so nothing
            // moved it into the screen.
            const QRect centred(centre - QPoint(opened.width() / 2, opened.height() / 2), opened.size());
            ASSERT_TRUE(area.adjusted(0, 32, 0, 0).contains(centred))
                << "a " << opened.width() << " x " << opened.height() << " dialog does not fit at the centre";
            // Rounding of odd sizes may put the centre one pixel off.
            EXPECT_LE(std::abs(opened.center().x() - centre.x()), 1)
                << "opened at x " << opened.x() << ", centred at x " << centre.x() - opened.width() / 2;
            EXPECT_LE(std::abs(opened.center().y() - centre.y()), 1)
                << "opened at y " << opened.y() << ", centred at y " << centre.y() - opened.height() / 2;
        }
    }
    w->showNormal();
}

// Waits until `web` shows the bundled help page whose heading is `heading`, laid out by the help's
// own style sheet (its heading colour and the gap after each link at its top); false when it
// does not come.
bool showsStyledHelpPage(QWebEngineView* web, const QString& heading)
{
    const QString script = "(function(){var h=document.querySelector('h1');var a=document.querySelector('nav a');"
                           "if(!h||!a)return '';return h.textContent+'|'+getComputedStyle(h).color+'|'+"
                           "getComputedStyle(a).marginRight;})()";
    const QString styled = heading + "|rgb(85, 107, 47)|16px";
    return QTest::qWaitFor([&] { return hwtest::pageValue(web->page(), script).toString() == styled; }, EVENT_WAIT_MS);
}

TEST_F(MainWindowDialogsTest, QuickStartGuideOpensTheBundledPage)
{
    begin();
    QAction* item = w->findChild<QAction*>("MenuHelpQuickStartOnline");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Quick Start Guide (online)");
    item->trigger();
    auto* combo = w->findChild<QComboBox*>("ComboViewingSite");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), "Harrowick Quick Start Guide");
    EXPECT_EQ(combo->itemData(0).toInt(), 0);
    EXPECT_TRUE(combo->isEnabled());
    auto* web = w->findChild<QWebEngineView*>("MyWebBrowser");
    EXPECT_TRUE(showsStyledHelpPage(web, "Harrowick Quick Start Guide")) << web->url().toString().toStdString();
    EXPECT_EQ(web->url(), QUrl("hrwick://help/quick-start.html"));
    EXPECT_EQ(w->webBrowser()->viewedSite(), nullptr);

    // Its links lead to the other help pages, styled as well.
    web->page()->runJavaScript("document.querySelector('nav a[href=\"faq.html\"]').click();");
    EXPECT_TRUE(showsStyledHelpPage(web, "Frequently Asked Questions")) << web->url().toString().toStdString();
    EXPECT_EQ(web->url(), QUrl("hrwick://help/faq.html"));
    EXPECT_EQ(w->webBrowser()->viewedSite(), nullptr);
}

TEST_F(MainWindowDialogsTest, AFreshInstallationStartsWithTheWelcomePage)
{
    begin();
    ASSERT_EQ(cfg->Pref.extra3, 0);
    auto* web = hwtest::waitForBrowser(w->webBrowser());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(w->findChild<QWebEngineView*>("MyWebBrowser"), web);
    const QUrl pageFile = QUrl::fromLocalFile(QString::fromStdString(WebBrowserPanel::pagePath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->url() == pageFile && web->title() == "Harrowick Quick Start Guide"; },
                                EVENT_WAIT_MS))
        << web->url().toString().toStdString() << " " << web->title().toStdString();
    EXPECT_NE(hwtest::readFile(WebBrowserPanel::pagePath()).find("Welcome to Harrowick"), std::string::npos);

    // Its link leads to the bundled guide, with the guide's style sheet, and on to its FAQ.
    web->page()->runJavaScript("document.querySelector('a').click();");
    EXPECT_TRUE(showsStyledHelpPage(web, "Harrowick Quick Start Guide")) << web->url().toString().toStdString();
    const QUrl bundled("hrwick://help/quick-start.html");
    EXPECT_EQ(web->url(), bundled);
    web->page()->runJavaScript("document.querySelector('nav a[href=\"faq.html\"]').click();");
    EXPECT_TRUE(showsStyledHelpPage(web, "Frequently Asked Questions")) << web->url().toString().toStdString();

    // Once the installation has its number the browser starts empty.
    restartWith([](Preferences& p) { p.extra3 = 7; });
    web = hwtest::waitForBrowser(w->webBrowser());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(w->findChild<QWebEngineView*>("MyWebBrowser"), web);
    QTest::qWait(500);
    EXPECT_NE(web->url(), pageFile);
    EXPECT_NE(web->url(), bundled);
}

// The welcome page tells when checks run with the scheduling settings the program starts with.
TEST_F(MainWindowDialogsTest, TheWelcomePageFollowsTheSchedulingSettings)
{
    begin();
    ASSERT_EQ(cfg->Pref.extra3, 0);
    struct Row {
        bool onlyWhenMinimized;
        int delayMinutes;
        const char* when;
        const char* start;
    } rows[] = {
        {false, 0, "whether or not the Harrowick window is shown", "from the moment Harrowick starts"},
        {true, 3, "while the Harrowick window is minimised or hidden in the tray",
         "the first ones come 3 minutes after Harrowick starts"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        restartWith([&](Preferences& p) {
            p.schedule_only_when_minimized = row.onlyWhenMinimized;
            p.delay_min_after_startup = row.delayMinutes;
        });
        ASSERT_EQ(cfg->Pref.extra3, 0);
        const std::string page = hwtest::readFile(WebBrowserPanel::pagePath());
        EXPECT_NE(page.find(row.when), std::string::npos) << page;
        EXPECT_NE(page.find(row.start), std::string::npos) << page;
    }
}

TEST_F(MainWindowDialogsTest, MarkedReadFromThePageViewTheRowRepaintsAtOnce)
{
    begin();
    cfg->Pref.mark_as_read_delay = 0;
    TrackedSite* site = addSite("http://127.0.0.1:9/page");
    {
        DbLockGuard lock(*cfg, __FILE__, __LINE__);
        site->last_downloaded = "latest";
        site->last_diff = "<html><body><HRWICK>new</HRWICK></body></html>";
        ASSERT_TRUE(cfg->DB_updateSiteLastDownloaded(site));
        site->last_downloaded = std::string();
        site->last_diff = std::string();
    }
    cfg->setSiteUnread(site, true);
    w->siteList()->refreshSiteList();
    SiteGridModel* model = w->siteList()->grid()->siteModel();
    const int row = model->rowOf(site->id);
    ASSERT_GE(row, 0);
    std::vector<int> repainted;
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int r = from.row(); r <= to.row(); ++r)
            repainted.push_back(r);
    });
    QSignalSpy finished(w->webBrowser(), &WebBrowserPanel::viewFinished);
    ASSERT_TRUE(w->messageTarget().post(VIEW_SITE, std::stoll(site->id), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, EVENT_WAIT_MS));
    EXPECT_FALSE(site->unread);
    EXPECT_NE(std::find(repainted.begin(), repainted.end(), row), repainted.end());
}

TEST_F(MainWindowDialogsTest, APageAskedForBeforeItsFirstCheckIsShownWhenTheRoundEnds)
{
    m_checkBody = [](TCheckThread&, ThreadInfo& info) {
        info.sitecopy->num_checks += 1;
        info.sitecopy->time_last_checked_local = 1700000000;
        info.sitecopy->last_downloaded = "<p>first</p>";
        info.sitecopy->last_diff = "<html><body><p>first</p></body></html>";
        info.updateLastDownloaded = true;
    };
    begin();
    ASSERT_NE(w->downloadQueue, nullptr);
    TrackedSite* site = addSite("http://127.0.0.1:9/new");
    QSignalSpy finished(w->webBrowser(), &WebBrowserPanel::viewFinished);
    ASSERT_TRUE(w->messageTarget().post(VIEW_SITE, std::stoll(site->id), 0));
    // The check runs, the round ends, and the page is shown without a second request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, EVENT_WAIT_MS));
    EXPECT_EQ(site->num_checks, 1);
    EXPECT_EQ(w->webBrowser()->viewedSite(), site);
    EXPECT_TRUE(w->webBrowser()->siteAwaitingViewId().empty());
}

TEST_F(MainWindowDialogsTest, EditAndDeleteFollowTheSelection)
{
    begin();
    const char* edit[] = {"MenuSitesEdit", "GridViewPopUpEditSite", "ToolbarActionsEditSite"};
    const char* del[] = {"MenuSitesDelete", "GridViewPopUpDeleteSite"};
    auto states = [&](bool expected) {
        for (const char* name : edit)
            EXPECT_EQ(w->findChild<QAction*>(name)->isEnabled(), expected) << name;
        for (const char* name : del)
            EXPECT_EQ(w->findChild<QAction*>(name)->isEnabled(), expected) << name;
    };
    {
        SCOPED_TRACE("empty list after the start");
        states(false);
        EXPECT_TRUE(w->findChild<QAction*>("MenuSitesNew")->isEnabled());
    }
    TrackedSite* a = addSite("http://127.0.0.1:9/a");
    addSite("http://127.0.0.1:9/b");
    NewGridView* grid = w->siteList()->grid();
    w->siteList()->refreshSiteList();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    {
        SCOPED_TRACE("listed, nothing selected");
        states(false);
    }
    const QModelIndex first = grid->model()->index(0, 0);
    grid->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    {
        SCOPED_TRACE("one selected");
        states(true);
    }
    // An editor handed over again keeps the selection's state.
    RecordingEditor editor;
    w->setSiteEditor(&editor);
    {
        SCOPED_TRACE("editor handed over with one selected");
        states(true);
    }
    grid->clearSelection();
    {
        SCOPED_TRACE("selection cleared");
        states(false);
    }
    w->setSiteEditor(&editor);
    {
        SCOPED_TRACE("editor handed over with nothing selected");
        states(false);
    }
    // The selected site deleted: nothing is selected any more.
    grid->selectionModel()->select(grid->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    states(true);
    TrackedSite* selected = grid->selectedSites().at(0);
    m_sink.setAnswer(true);
    w->ActionDeleteSite();
    spin();
    EXPECT_TRUE(selected->deleted);
    ASSERT_EQ(grid->model()->rowCount(), 1);
    {
        SCOPED_TRACE("selected row deleted");
        states(false);
    }
    w->setSiteEditor(nullptr);
    (void)a;
}

} // namespace

// The editor's OK that the data file refuses: the warning comes at once, before the editor opens
// again with what was entered, and no list lock is held while the editor is open.
TEST_F(MainWindowDialogsTest, ARefusedOkIsShownBeforeTheEditorOpensAgain)
{
    begin();
    TrackedSite* site = addSite("http://127.0.0.1:9/a");
    w->siteList()->refreshSiteList();
    NewGridView* grid = w->siteList()->grid();
    struct Case {
        const char* name;
        const char* command;
        const char* refusal; // the trigger
        const char* warning;
    } cases[] = {
        {"edit", "MenuSitesEdit", "CREATE TRIGGER refuse BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "Could not update site. Please make sure the URL has not been entered before."},
        {"add", "MenuSitesNew", "CREATE TRIGGER refuse BEFORE INSERT ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "Could not insert new site. Please make sure the URL has not been entered before."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            cfg->db->execDML("DROP TRIGGER IF EXISTS refuse;");
            cfg->db->execDML(c.refusal);
        }
        grid->selectionModel()->select(grid->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_sink.clear();
        int opened = 0;
        std::vector<std::string> seenAtSecondOpening;
        std::string sitesHolder;
        std::string gridHolder;
        std::function<void()> answer = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != "FormEditSite") {
                QTimer::singleShot(20, w, answer);
                return;
            }
            sitesHolder = w->listLocks().sitesHolder();
            gridHolder = w->listLocks().gridHolder();
            if (++opened == 1) {
                modal->findChild<QLineEdit*>("EditURL")->setText("http://127.0.0.1:9/refused");
                modal->findChild<QLineEdit*>("EditName")->setText("Refused");
                QTimer::singleShot(20, w, answer); // the next opening
                modal->findChild<QPushButton*>("ButtonOK")->click();
                return;
            }
            for (const auto& box : m_sink.boxes())
                seenAtSecondOpening.push_back(box.text);
            static_cast<QDialog*>(modal)->reject(); // nothing changed since it opened: no question
        };
        QTimer::singleShot(20, w, answer);
        w->findChild<QAction*>(c.command)->trigger();
        EXPECT_EQ(opened, 2);
        EXPECT_NE(std::find(seenAtSecondOpening.begin(), seenAtSecondOpening.end(), std::string(c.warning)),
                  seenAtSecondOpening.end());
        EXPECT_EQ(sitesHolder, "No-one");
        EXPECT_EQ(gridHolder, "No-one");
        EXPECT_EQ(site->url, "http://127.0.0.1:9/a");
    }
}

// The delete questions are asked with no list lock held.
TEST_F(MainWindowDialogsTest, TheDeleteQuestionIsAskedWithNoListLockHeld)
{
    begin();
    addSite("http://127.0.0.1:9/a");
    addSite("http://127.0.0.1:9/b");
    addSite("http://127.0.0.1:9/c");
    w->siteList()->refreshSiteList();
    NewGridView* grid = w->siteList()->grid();
    ASSERT_EQ(grid->model()->rowCount(), 3);
    LockWatchingSink sink(w->listLocks());
    platform::ScopedMessageSink installed(&sink);
    for (int selected : {1, 2}) {
        SCOPED_TRACE(selected);
        sink.boxes.clear();
        grid->clearSelection();
        for (int row = 0; row < selected; ++row)
            grid->selectionModel()->select(grid->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const std::vector<TrackedSite*> sites = grid->selectedSites();
        ASSERT_EQ(sites.size(), static_cast<size_t>(selected));
        w->findChild<QAction*>("MenuSitesDelete")->trigger();
        spin();
        ASSERT_EQ(sink.boxes.size(), 1u);
        EXPECT_EQ(sink.boxes[0].kind, platform::MessageKind::Question);
        EXPECT_EQ(sink.boxes[0].sitesHolder, "No-one");
        EXPECT_EQ(sink.boxes[0].gridHolder, "No-one");
        for (TrackedSite* site : sites)
            EXPECT_TRUE(site->deleted);
    }
}

// The question before a schedule change of several sites is asked with no list lock held, and a
// site deleted while it is open is left out of the change.
TEST_F(MainWindowDialogsTest, TheScheduleQuestionIsAskedWithNoListLockHeld)
{
    begin();
    TrackedSite* a = addSite("http://127.0.0.1:9/a");
    TrackedSite* b = addSite("http://127.0.0.1:9/b");
    Schedule schedule;
    cfg->setNewScheduleDefaults(&schedule);
    schedule.name = "Mornings";
    {
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        ASSERT_TRUE(cfg->DB_insertScheduleInTransaction(&schedule));
    }
    const int scheduleId = schedule.id;
    const int before = b->default_schedule_id;
    ASSERT_NE(before, scheduleId);
    w->siteList()->refreshSiteList();
    NewGridView* grid = w->siteList()->grid();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    grid->selectAll();
    ASSERT_EQ(grid->selectedSites().size(), 2u);
    LockWatchingSink sink(w->listLocks());
    sink.whileAsked = [&] { b->deleted = true; }; // deleted from another view meanwhile
    platform::ScopedMessageSink installed(&sink);
    w->ActionChangeSchedule(scheduleId);
    spin();
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].kind, platform::MessageKind::Question);
    EXPECT_EQ(sink.boxes[0].sitesHolder, "No-one");
    EXPECT_EQ(sink.boxes[0].gridHolder, "No-one");
    EXPECT_EQ(a->default_schedule_id, scheduleId);
    EXPECT_EQ(b->default_schedule_id, before);
    DbLockGuard db(*cfg, __FILE__, __LINE__);
    EXPECT_EQ(std::string(cfg->db->execQuery(("SELECT default_schedule_id FROM site WHERE id=" + a->id + ";").c_str())
                              .fieldValue(0)),
              std::to_string(scheduleId));
    EXPECT_EQ(std::string(cfg->db->execQuery(("SELECT default_schedule_id FROM site WHERE id=" + b->id + ";").c_str())
                              .fieldValue(0)),
              std::to_string(before));
}

// Setup's OK whose digests or preferences the data file refuses: the previous preferences stay in
// force and in the file, and the user is told.
TEST_F(MainWindowDialogsTest, SetupsOkThatCannotBeStoredKeepsThePreviousPreferences)
{
    begin();
    TrackedSite* site = addSite("http://127.0.0.1:9/a");
    struct Case {
        const char* name;
        const char* refusal;
        const char* typed; // other keywords each time
    } cases[] = {
        {"digests refused",
         "CREATE TRIGGER refuse BEFORE UPDATE OF last_downloaded_hash ON site WHEN NEW.last_downloaded_hash='' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "tracker\nanalytics"},
        {"preferences refused", "CREATE TRIGGER refuse BEFORE UPDATE ON preferences BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "counter\nbeacon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keywords = cfg->Pref.ignore_javascript_keywords;
        std::string stored;
        {
            site->last_downloaded_hash = "DIGEST";
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            ASSERT_TRUE(cfg->DB_updateSite(site, false));
            ASSERT_TRUE(cfg->DB_updateSiteLastDownloaded(site)); // a digest is stored with its texts
            cfg->db->execDML("DROP TRIGGER IF EXISTS refuse;");
            cfg->db->execDML(c.refusal);
            stored = cfg->db->execQuery("SELECT ignore_javascript_keywords FROM preferences;").fieldValue(0);
        }
        m_sink.clear();
        ModalAnswer answer([&](QWidget* modal) {
            modal->findChild<QPlainTextEdit*>("MemoIgnoreJavascriptKeywords")->setPlainText(c.typed);
            modal->findChild<QPushButton*>("ButtonOK")->click();
        });
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(cfg->Pref.ignore_javascript_keywords, keywords);
        EXPECT_EQ(cfg->preferencesSnapshot()->ignore_javascript_keywords, keywords);
        {
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            cfg->db->execDML("DROP TRIGGER refuse;");
            EXPECT_EQ(std::string(cfg->db->execQuery("SELECT ignore_javascript_keywords FROM preferences;").fieldValue(0)),
                      stored);
        }
        std::vector<std::string> texts;
        for (const auto& box : m_sink.boxes())
            texts.push_back(box.text);
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            std::string("Could not save the preferences in the database. The previous settings are kept.")),
                  texts.end());
    }
}

// The editor's OK with nothing touched changes nothing: a site outside every group shows no group
// and stays outside every group, and no group appears in the tree. A site in a group keeps it.
TEST_F(MainWindowDialogsTest, AnEditorsOkThatChangesNothingKeepsTheSitesGroup)
{
    begin();
    struct Case {
        const char* name;
        std::string group;
    };
    const Case cases[] = {{"outside every group", ""}, {"in a group", "News"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = "http://127.0.0.1:9/ok" + std::to_string(n++);
        TrackedSite* site = addStoredSite(*cfg, url, c.group, url);
        w->siteList()->refreshSiteList();
        NewGridView* grid = w->siteList()->grid();
        const int row = grid->siteModel()->rowOf(site->id);
        ASSERT_GE(row, 0);
        grid->setCurrentIndex(grid->sortProxy()->mapFromSource(grid->siteModel()->index(row, 0)));
        grid->selectionModel()->select(grid->currentIndex(),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QString shownGroup = "(the editor did not open)";
        ModalAnswer answer([&](QWidget* modal) {
            if (auto* combo = modal->findChild<QComboBox*>("ComboGroup"))
                shownGroup = combo->currentText();
            modal->findChild<QPushButton*>("ButtonOK")->click();
        });
        w->ActionEditSite();
        spin();
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(shownGroup.toStdString(), c.group);
        EXPECT_EQ(site->site_group, c.group);
        EXPECT_EQ(cfg->groupList.count("Miscellaneous\\"), 0u) << "no group made by the OK";
        EXPECT_EQ(cfg->db->execScalar(("SELECT COUNT(*) FROM site WHERE id=" + site->id + " AND site_group='" +
                                       c.group + "'").c_str()),
                  1);
        EXPECT_TRUE(m_sink.boxes().empty()) << m_sink.boxes().front().text;
    }
}
