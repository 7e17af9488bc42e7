// The program's dialogs brought back from minimised, and a second start while dialogs are open: a
// dialog that comes back is as it was left (its page, its typing, its "changed" mark, its place)
// whichever way it comes back, while one opened anew starts on its first page with nothing
// changed; every open dialog comes back, stacked as it was; a second start, a real second process
// of the program, does what the tray's click does: it closes no dialog and brings them all back.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/RuledDialog.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "common/ChildProcess.h"
#include "common/TestEnv.h"
#include "platform/qt/QtMessageSink.h"
#include "platform/qt/SingleInstance.h"

namespace {

// What was posted meanwhile (a dialog's own handlers queued by its show) is handled.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void minimise(QWidget* window)
{
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    settle();
}

QString currentPage(QWidget* dialog)
{
    auto* pages = dialog->findChild<QTabWidget*>("PageControl");
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A step that turns the dialog to its page `page` and clicks `button` there, which opens a dialog
// on it (modally: the click returns once that dialog has closed).
std::function<void(QWidget*)> clickOnPage(const char* page, const char* button)
{
    return [page, button](QWidget* dialog) {
        auto* pages = dialog->findChild<QTabWidget*>("PageControl");
        pages->setCurrentWidget(pages->findChild<QWidget*>(page));
        dialog->findChild<QAbstractButton*>(button)->click();
    };
}

// The About box's key sequence that opens the debug options on it.
void typeDebugOptionsKeys(QWidget* aboutBox)
{
    for (const char key : {'L', 'O', 'G'})
        QTest::keyClick(aboutBox, key);
}

class DialogsComeBackTest : public MainWindowFixture {
protected:
    void begin()
    {
        m_instanceName = "lintwell"; // the program's own: a second start of it finds this one
        start();
        spin();
        w = m_program->window();
        cfg = m_program->configuration();
        ASSERT_NE(w, nullptr);
        w->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, EVENT_WAIT_MS));
        spin();
    }

    // The program started a second time, as a process of its own: it finds this one through its
    // socket, asks it to come forward and ends with status 0. The event loop runs meanwhile, so
    // that this instance answers (also from inside a dialog's loop).
    void secondStart()
    {
        const pid_t later = hwtest::spawnProcess({std::string(HW_BINARY_DIR) + "/source/app/harrowick"});
        ASSERT_GT(later, 0);
        int status = -1;
        const bool ended =
            QTest::qWaitFor([&] { return hwtest::waitForExit(later, std::chrono::milliseconds(0), &status); },
                            EVENT_WAIT_MS);
        if (!ended)
            hwtest::stopProcess(later, std::chrono::milliseconds(5000));
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        settle();
    }

    size_t questionsAsked(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& box : m_sink.boxes())
            count += box.text == text;
        return count;
    }

    TFormMain* w = nullptr;
    Configuration* cfg = nullptr;
    std::vector<std::shared_ptr<WhenModal>> m_steps; // the waits of a row's dialogs
};

// Setup and the site editor, typed into and moved to another page and place, minimised (which
// takes the program with it, to the task bar or to the tray) and brought back each way the user
// has: the window manager restoring the dialog or the main window, the tray's click, a second
// start. Each comes back as it was left (the second start closes nothing); Escape then asks "Save
// changes?". Opened again, each starts on its first page with nothing changed.
TEST_F(DialogsComeBackTest, ADialogBroughtBackFromMinimisedIsAsItWasLeft)
{
    begin();
    struct Dialog {
        const char* name;
        const char* item;
        const char* dialog;
        const char* field; // typed into
        const char* page;  // turned to
        const char* firstPage;
    } dialogs[] = {
        {"Setup", "MenuFileSetup", "FormPreferences", "EditMarkAsReadDelay", "TabScheduling", "TabGeneral"},
        {"the site editor", "MenuSitesNew", "FormEditSite", "EditURL", "TabScheduling", "TabSiteInfo"},
    };
    enum class Way { DialogRestored, WindowRestored, TrayClick, SecondStart };
    const struct {
        const char* name;
        Way way;
        bool toTray; // "Hide when minimized"
    } ways[] = {
        {"the window manager restores the dialog", Way::DialogRestored, false},
        {"the window manager restores the window", Way::WindowRestored, false},
        {"the tray's click", Way::TrayClick, true},
        {"the tray's click, minimised to the task bar", Way::TrayClick, false},
        {"a second start", Way::SecondStart, true},
    };
    for (const Dialog& d : dialogs) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(d.name) + ", " + way.name);
            cfg->Pref.minimize_to_tray = way.toTray;
            m_sink.clear();
            const QString typed = d.field == std::string("EditURL") ? "http://127.0.0.1:9/typed" : "9";
            bool asked = false;
            WhenModal step(d.dialog, [&](QWidget* dialog) {
                auto* ruled = qobject_cast<RuledDialog*>(dialog);
                auto* field = dialog->findChild<QLineEdit*>(d.field);
                auto* pages = dialog->findChild<QTabWidget*>("PageControl");
                ASSERT_TRUE(ruled && field && pages);
                settle();
                retype(field, typed);
                ASSERT_TRUE(ruled->changed);
                pages->setCurrentWidget(pages->findChild<QWidget*>(d.page));
                const QPoint place = dialog->pos() + QPoint(37, 23);
                dialog->move(place);
                settle();

                minimise(dialog);
                ASSERT_TRUE(way.toTray ? !w->isVisible() : w->isMinimized()) << "the program did not go with it";
                switch (way.way) {
                case Way::DialogRestored:
                    dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
                    break;
                case Way::WindowRestored:
                    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
                    break;
                case Way::TrayClick:
                    m_tray.click();
                    break;
                case Way::SecondStart:
                    secondStart();
                    EXPECT_EQ(questionsAsked("Save changes?"), 0u) << "the second start closed the dialog";
                    break;
                }
                settle();
                // (The dialog restored alone leaves the window where it is.)
                if (way.way != Way::DialogRestored) {
                    EXPECT_TRUE(w->isVisible() && !w->isMinimized());
                }
                EXPECT_TRUE(dialog->isVisible() && !dialog->isMinimized());
                EXPECT_EQ(currentPage(dialog), d.page);
                EXPECT_EQ(field->text(), typed);
                EXPECT_TRUE(ruled->changed) << "the \"changed\" mark was cleared";
                EXPECT_EQ(dialog->pos(), place) << "the dialog was placed anew";
                QTest::keyClick(field, Qt::Key_Escape);
                asked = questionsAsked("Save changes?") == 1;
                if (dialog->isVisible())
                    qobject_cast<QDialog*>(dialog)->reject();
            });
            w->findChild<QAction*>(d.item)->trigger();
            ASSERT_TRUE(step.ran());
            EXPECT_TRUE(asked) << "what was typed was dropped without a question";
            w->restoreWindow();
            settle();

            // The other side: opened anew, it starts on its first page, nothing changed.
            m_sink.clear();
            WhenModal again(d.dialog, [&](QWidget* dialog) {
                settle();
                EXPECT_EQ(currentPage(dialog), d.firstPage);
                EXPECT_FALSE(qobject_cast<RuledDialog*>(dialog)->changed);
                EXPECT_NE(dialog->findChild<QLineEdit*>(d.field)->text(), typed);
                QTest::keyClick(dialog->findChild<QLineEdit*>(d.field), Qt::Key_Escape);
                if (dialog->isVisible())
                    qobject_cast<QDialog*>(dialog)->reject();
            });
            w->findChild<QAction*>(d.item)->trigger();
            ASSERT_TRUE(again.ran());
            EXPECT_EQ(questionsAsked("Save changes?"), 0u) << "a dialog opened anew counted as changed";
        }
    }
}

// A dialog opened on another (Setup's schedule editor, the site editor's match-string editor),
// minimised with the program while the window manager had minimised the one beneath as well: one
// way back brings every open dialog back, the innermost active in front; once it is closed the one
// beneath holds the program, in view.
TEST_F(DialogsComeBackTest, EveryOpenDialogComesBackWithTheProgram)
{
    begin();
    const struct {
        const char* name;
        const char* item;
        const char* outer;
        const char* page;
        const char* add;
        const char* inner;
        bool innerEndsOuter = false; // the inner dialog's close ends the one beneath
    } stacks[] = {
        {"Setup, a schedule", "MenuFileSetup", "FormPreferences", "TabScheduling", "ButtonScheduleAdd",
         "FormSchedules"},
        {"the site editor, a match string", "MenuSitesNew", "FormEditSite", "TabMatching", "ButtonMustMatchAdd",
         "FormEditMatchString"},
    };
    const struct {
        const char* name;
        bool toTray; // "Hide when minimized"
    } ways[] = {
        {"to the task bar", false},
        {"to the tray", true},
    };
    for (const auto& s : stacks) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(s.name) + ", " + way.name);
            cfg->Pref.minimize_to_tray = way.toTray;
            bool innerRan = false;
            bool outerBackInFront = false;
            WhenModal outer(s.outer, [&](QWidget* outerDialog) {
                settle();
                auto* pages = outerDialog->findChild<QTabWidget*>("PageControl");
                pages->setCurrentWidget(pages->findChild<QWidget*>(s.page));
                WhenModal inner(s.inner, [&](QWidget* innerDialog) {
                    innerRan = true;
                    settle();
                    // The window manager minimises a dialog's transients with it.
                    outerDialog->setWindowState(outerDialog->windowState() | Qt::WindowMinimized);
                    minimise(innerDialog);
                    ASSERT_TRUE(way.toTray ? !w->isVisible() : w->isMinimized());
                    m_tray.click();
                    settle();
                    EXPECT_TRUE(w->isVisible() && !w->isMinimized());
                    EXPECT_FALSE(outerDialog->isMinimized()) << "the dialog beneath stayed minimised";
                    EXPECT_TRUE(innerDialog->isVisible() && !innerDialog->isMinimized());
                    EXPECT_EQ(QApplication::activeModalWidget(), innerDialog);
                    EXPECT_EQ(QApplication::activeWindow(), innerDialog) << "the innermost dialog is not in front";
                    qobject_cast<QDialog*>(innerDialog)->reject();
                });
                outerDialog->findChild<QPushButton*>(s.add)->click();
                settle();
                outerBackInFront = QApplication::activeModalWidget() == outerDialog && !outerDialog->isMinimized();
                EXPECT_EQ(currentPage(outerDialog), s.page);
                qobject_cast<QDialog*>(outerDialog)->reject();
            });
            w->findChild<QAction*>(s.item)->trigger();
            ASSERT_TRUE(outer.ran());
            EXPECT_TRUE(innerRan);
            EXPECT_TRUE(outerBackInFront) << "the dialog beneath does not hold the program in view";
            EXPECT_TRUE(w->isVisible() && !w->isMinimized());
            settle();
        }
    }
}

// A second start while the program asks something (the site editor's "Save changes?", the
// match-string editor's box about a refused entry) brings the program forward with the question
// in front and closes nothing: the question is asked once, and what the user answers is kept.
// With no question open it closes nothing either: the debug options opened from the about box
// stay in front of it, ticks and all.
TEST_F(DialogsComeBackTest, ASecondStartClosesNothingWhileTheProgramAsks)
{
    platform::QtMessageSink realBoxes;
    platform::ScopedMessageSink boxes(&realBoxes);
    begin();
    const QString url = "http://127.0.0.1:9/asked";
    auto typeSite = [&](QWidget* editor) {
        settle();
        retype(editor->findChild<QLineEdit*>("EditURL"), url);
        retype(editor->findChild<QLineEdit*>("EditName"), "Typed while asked");
    };
    auto openBoxes = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
        return count;
    };
    auto stored = [&] {
        for (TrackedSite* s = cfg->siteList; s; s = s->next)
            if (!s->deleted && s->url == url.toStdString())
                return s->name;
        return std::string();
    };
    // Once the test holds the box it waits for, any further box (a question asked twice) is
    // counted and answered "No", so that a fault shows as a failure, not as a test that hangs.
    bool sweeping = false;
    QPointer<QMessageBox> held;
    int furtherBoxes = 0;
    QTimer sweeper;
    sweeper.setInterval(20);
    QObject::connect(&sweeper, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!sweeping || !box || box == held)
            return;
        ++furtherBoxes;
        if (QAbstractButton* no = box->button(QMessageBox::No))
            no->click();
        else
            box->reject();
    });
    sweeper.start();

    // ---- "Save changes?" open: the editor stays, the question is asked once ----
    {
        bool oneQuestion = false;
        bool editorStayed = false;
        bool inFront = false;
        WhenModal editor("FormEditSite", [&](QWidget* dialog) {
            typeSite(dialog);
            QTimer::singleShot(0, dialog, [&, dialog] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) {
                    ADD_FAILURE() << "Escape asked nothing";
                    qobject_cast<QDialog*>(dialog)->reject();
                    return;
                }
                held = box;
                sweeping = true;
                secondStart();
                oneQuestion = openBoxes() == 1 && QApplication::activeModalWidget() == box;
                inFront = QApplication::activeWindow() == box && w->isVisible() && !w->isMinimized();
                editorStayed = dialog->isVisible();
                box->button(QMessageBox::Yes)->click();
            });
            QTest::keyClick(dialog->findChild<QLineEdit*>("EditName"), Qt::Key_Escape); // asks "Save changes?"
        });
        w->findChild<QAction*>("MenuSitesNew")->trigger();
        ASSERT_TRUE(editor.ran());
        EXPECT_TRUE(oneQuestion) << "a second question stacked on the first";
        EXPECT_TRUE(inFront) << "the question is not in front of the window in view";
        EXPECT_TRUE(editorStayed) << "the editor was closed under its question";
        EXPECT_EQ(furtherBoxes, 0) << "the question was asked again";
        EXPECT_EQ(stored(), "Typed while asked");
        sweeping = false;
    }

    // ---- A refused entry's box open in the match-string editor: both editors stay ----
    {
        const QString otherUrl = "http://127.0.0.1:9/asked-again";
        bool nothingClosed = false;
        bool matchEditorStayed = false;
        WhenModal editor("FormEditSite", [&](QWidget* dialog) {
            settle();
            retype(dialog->findChild<QLineEdit*>("EditURL"), otherUrl);
            retype(dialog->findChild<QLineEdit*>("EditName"), "Kept through the box");
            auto* pages = dialog->findChild<QTabWidget*>("PageControl");
            pages->setCurrentWidget(pages->findChild<QWidget*>("TabMatching"));
            WhenModal matching("FormEditMatchString", [&](QWidget* matchEditor) {
                settle();
                QTimer::singleShot(0, matchEditor, [&, dialog, matchEditor] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (!box) {
                        ADD_FAILURE() << "the empty entry was not refused";
                        qobject_cast<QDialog*>(matchEditor)->reject();
                        return;
                    }
                    held = box;
                    sweeping = true;
                    secondStart();
                    nothingClosed = openBoxes() == 1 && box->isVisible() && matchEditor->isVisible() &&
                                    dialog->isVisible();
                    box->button(QMessageBox::Ok)->click();
                    settle();
                    matchEditorStayed = matchEditor->isVisible();
                    qobject_cast<QDialog*>(matchEditor)->reject();
                });
                matchEditor->findChild<QPushButton*>("ButtonOK")->click(); // an empty entry: refused
            });
            dialog->findChild<QPushButton*>("ButtonMustMatchAdd")->click();
            settle();
            dialog->findChild<QPushButton*>("ButtonOK")->click();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the editor's OK was refused";
                qobject_cast<QDialog*>(dialog)->reject();
            }
        });
        w->findChild<QAction*>("MenuSitesNew")->trigger();
        ASSERT_TRUE(editor.ran());
        EXPECT_TRUE(nothingClosed) << "a dialog under the box was closed";
        EXPECT_TRUE(matchEditorStayed);
        bool found = false;
        for (TrackedSite* s = cfg->siteList; s; s = s->next)
            found = found || (!s->deleted && s->url == otherUrl.toStdString() && s->name == "Kept through the box");
        EXPECT_TRUE(found) << "the site typed under the box was not stored";
        EXPECT_EQ(furtherBoxes, 0) << "a question came that the user did not ask for";
        sweeping = false;
    }

    // ---- No question open: nothing closes either; the debug options opened on the about box
    // come back in front with their ticks as the user left them ----
    {
        bool bothStayed = false;
        bool tickKept = false;
        bool optionsInFront = false;
        WhenModal about("FormAbout", [&](QWidget* aboutBox) {
            settle();
            WhenModal debugOptions("FormDebugOptions", [&](QWidget* options) {
                auto* tick = options->findChild<QCheckBox*>("CheckLogToMemory");
                ASSERT_NE(tick, nullptr);
                const bool ticked = !tick->isChecked();
                tick->setChecked(ticked);
                secondStart();
                bothStayed = options->isVisible() && aboutBox->isVisible() && openBoxes() == 0;
                tickKept = tick->isChecked() == ticked;
                optionsInFront =
                    QApplication::activeModalWidget() == options && QApplication::activeWindow() == options;
                qobject_cast<QDialog*>(options)->reject();
            });
            typeDebugOptionsKeys(aboutBox);
            if (aboutBox->isVisible())
                qobject_cast<QDialog*>(aboutBox)->reject();
        });
        w->findChild<QAction*>("MenuHelpAbout")->trigger();
        ASSERT_TRUE(about.ran());
        EXPECT_TRUE(bothStayed) << "a second start closed a dialog";
        EXPECT_TRUE(tickKept) << "the debug options' tick was dropped";
        EXPECT_TRUE(optionsInFront);
        EXPECT_EQ(furtherBoxes, 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(w->isVisible() && !w->isMinimized());
    }
}

// Every kind of dialog the program opens, typed into, stays open through a second start with what
// it holds, in view and in front of the window, the dialogs beneath it too; nothing is asked. What
// the user then confirms is what was typed before the second start.
TEST_F(DialogsComeBackTest, ASecondStartKeepsEveryOpenDialogAndItsTyping)
{
    // The import wizard's source: a list of one address, picked as the user would.
    class ListPicker : public FilePicker {
    public:
        bool pickFolder(QWidget*, const QString&, const QString&, QString*) override { return false; }
        bool pickOpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&,
                          QString* path) override
        {
            *path = QString::fromStdString(file);
            return true;
        }
        std::string file;
    } picker;
    picker.file = m_home->path() + "/list.txt";
    ASSERT_TRUE(hwtest::writeFile(picker.file, "http://127.0.0.1:9/listed\n"));
    m_importPicker = &picker;
    begin();
    addStoredSite(*cfg, "http://127.0.0.1:9/grouped", "Kept");
    cfg->groupList.insert("Kept\\");
    showGroup("Kept");
    auto field = [](QWidget* dialog, const char* name) {
        QLineEdit* edit = name ? dialog->findChild<QLineEdit*>(name) : dialog->findChild<QLineEdit*>();
        EXPECT_NE(edit, nullptr) << (name ? name : "a line edit");
        return edit;
    };
    // How each level of a row opens the dialog above it.
    struct Level {
        const char* dialog;                    // object name
        std::function<void(QWidget*)> openNext; // from inside this dialog; null for the innermost
    };
    struct Row {
        const char* name;
        const char* item; // the window's menu item that opens the outermost dialog
        std::vector<Level> levels;
        // Types into the innermost dialog; `holds` then reads what it holds.
        std::function<void(QWidget*)> type;
        std::function<QString(QWidget*)> holds;
        QString typed;
    };
    const QString typed = "Typed before the second start";
    const std::vector<Row> rows = {
        {"Groups, Rename group", "MenuGroupsRename", {{"AskTextDialog", nullptr}},
         [&](QWidget* d) { retype(field(d, nullptr), typed); },
         [&](QWidget* d) { return field(d, nullptr)->text(); }, typed},
        {"Groups, New group", "MenuGroupsNew", {{"AskTextDialog", nullptr}},
         [&](QWidget* d) { retype(field(d, nullptr), typed); },
         [&](QWidget* d) { return field(d, nullptr)->text(); }, typed},
        {"Setup's schedule editor", "MenuFileSetup",
         {{"FormPreferences", clickOnPage("TabScheduling", "ButtonScheduleAdd")}, {"FormSchedules", nullptr}},
         [&](QWidget* d) { retype(field(d, "EditName"), typed); },
         [&](QWidget* d) { return field(d, "EditName")->text(); }, typed},
        {"the site editor's match-string editor", "MenuSitesNew",
         {{"FormEditSite", clickOnPage("TabMatching", "ButtonMustMatchAdd")}, {"FormEditMatchString", nullptr}},
         [&](QWidget* d) { retype(field(d, "EditMatchString"), typed); },
         [&](QWidget* d) { return field(d, "EditMatchString")->text(); }, typed},
        {"the site editor's custom mail text", "MenuSitesNew",
         {{"FormEditSite",
           [](QWidget* d) {
               d->findChild<QCheckBox*>("CheckSendEmail")->setChecked(true);
               d->findChild<QCheckBox*>("CheckEmailCustomOptions")->setChecked(true);
               auto* contentType = d->findChild<QComboBox*>("ComboEmailContentType");
               contentType->setCurrentIndex(1); // HTML, whose body the user may write
               emit contentType->activated(1);
               d->findChild<QAbstractButton*>("ButtonEmailEditCustomBody")->click();
           }},
          {"FormMemo", nullptr}},
         [&](QWidget* d) {
             auto* memo = d->findChild<QPlainTextEdit*>("Memo");
             memo->setFocus();
             memo->selectAll();
             QTest::keyClicks(memo, typed);
         },
         [](QWidget* d) { return d->findChild<QPlainTextEdit*>("Memo")->toPlainText(); }, typed},
        {"File, Export's file dialog", "MenuFileExport", {{"SaveDialog1", nullptr}},
         [&](QWidget* d) { retype(field(d, "fileNameEdit"), "typed-export.xml"); },
         [&](QWidget* d) { return field(d, "fileNameEdit")->text(); }, "typed-export.xml"},
        {"the import wizard's group", "MenuFileImport", {{"FormImport", nullptr}},
         [&](QWidget* d) {
             // The text source, its format page, then the settings page with the group.
             d->findChild<QRadioButton*>("RadioSourceCSVFile")->setChecked(true);
             d->findChild<QAbstractButton*>("ButtonNext")->click();
             settle();
             d->findChild<QAbstractButton*>("ButtonNext")->click();
             settle();
             auto* group = d->findChild<QComboBox*>("ComboGroup");
             ASSERT_TRUE(group && group->isVisible() && group->lineEdit());
             retype(group->lineEdit(), typed);
         },
         [](QWidget* d) { return d->findChild<QComboBox*>("ComboGroup")->currentText(); }, typed},
        {"the About box's debug options", "MenuHelpAbout",
         {{"FormAbout",
           typeDebugOptionsKeys},
          {"FormDebugOptions", nullptr}},
         [](QWidget* d) { d->findChild<QCheckBox*>("CheckLogToMemory")->toggle(); },
         [this](QWidget* d) {
             return d->findChild<QCheckBox*>("CheckLogToMemory")->isChecked() != cfg->Pref.log_to_memory
                 ? QString("toggled")
                 : QString("as opened");
         },
         "toggled"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink.clear();
        std::vector<QPointer<QWidget>> opened;
        bool allStayed = false;
        bool innermostInFront = false;
        bool windowInView = false;
        QString held;
        size_t boxesMeanwhile = 0;
        // Each level waits for its dialog, opens the next from inside it and closes it as
        // cancelled once the dialogs above it have ended.
        std::function<void(size_t)> expect = [&](size_t level) {
            auto step = std::make_shared<WhenModal>(row.levels[level].dialog, [&, level](QWidget* dialog) {
                opened.emplace_back(dialog);
                settle();
                if (level + 1 < row.levels.size()) {
                    expect(level + 1);
                    row.levels[level].openNext(dialog);
                } else {
                    row.type(dialog);
                    settle();
                    secondStart();
                    allStayed = std::all_of(opened.begin(), opened.end(),
                                            [](const QPointer<QWidget>& d) { return d && d->isVisible(); });
                    innermostInFront =
                        QApplication::activeModalWidget() == dialog && QApplication::activeWindow() == dialog;
                    windowInView = w->isVisible() && !w->isMinimized();
                    held = row.holds(dialog);
                    boxesMeanwhile = m_sink.boxes().size();
                }
                settle();
                // Closed as cancelled; a "Save changes?" this asks is answered No by the sink.
                if (dialog->isVisible())
                    qobject_cast<QDialog*>(dialog)->reject();
                settle();
            });
            m_steps.push_back(step);
        };
        expect(0);
        w->findChild<QAction*>(row.item)->trigger();
        ASSERT_EQ(opened.size(), row.levels.size()) << "a dialog did not open";
        EXPECT_TRUE(allStayed) << "a second start closed a dialog";
        EXPECT_TRUE(innermostInFront) << "the innermost dialog is not in front";
        EXPECT_TRUE(windowInView);
        EXPECT_EQ(held, row.typed) << "what the dialog held was dropped";
        EXPECT_EQ(boxesMeanwhile, 0u) << "the second start asked something";
        m_steps.clear();
        settle();
    }

    // What a dialog keeps is what the user confirms: a rename typed before the second start and
    // confirmed after it renames the group.
    WhenModal rename("AskTextDialog", [&](QWidget* dialog) {
        settle();
        retype(field(dialog, nullptr), "Renamed");
        secondStart();
        qobject_cast<QDialog*>(dialog)->accept();
    });
    showGroup("Kept");
    w->findChild<QAction*>("MenuGroupsRename")->trigger();
    ASSERT_TRUE(rename.ran());
    settle();
    TrackedSite* site = nullptr;
    for (TrackedSite* s = cfg->siteList; s; s = s->next)
        if (!s->deleted && s->url == "http://127.0.0.1:9/grouped")
            site = s;
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->site_group, "Renamed");
}

// With no dialog open, the tray's click and a second start bring the window back from the tray
// with the group tree taking the keyboard, wherever it was before.
TEST_F(DialogsComeBackTest, TheTraysClickAndASecondStartGiveTheGroupTreeTheKeyboard)
{
    begin();
    cfg->Pref.minimize_to_tray = true;
    QWidget* tree = w->findChild<QWidget*>("GroupTree");
    auto* search = w->findChild<QLineEdit*>("EditSearch");
    ASSERT_TRUE(tree && search);
    const struct {
        const char* name;
        std::function<void()> bringBack;
    } rows[] = {
        {"the tray's click", [this] { m_tray.click(); }},
        {"a second start", [this] { secondStart(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        search->setFocus();
        ASSERT_EQ(w->focusWidget(), search);
        minimise(w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, EVENT_WAIT_MS));
        row.bringBack();
        settle();
        EXPECT_TRUE(w->isVisible() && !w->isMinimized());
        // The window's own focus, which takes the keyboard as the window is activated (the
        // offscreen platform leaves the application without an active window after a hide).
        QWidget* focus = w->focusWidget();
        EXPECT_EQ(focus, tree) << "the keyboard is on " << (focus ? qPrintable(focus->objectName()) : "nothing");
    }
}

// Where the program still closes its dialogs (the tray menu's Open), a dialog opened on another is
// closed before the one beneath it, and each dialog is closed once: the one beneath is not closed
// under the dialog that holds the program, and a dialog that is gone is not asked again.
TEST_F(DialogsComeBackTest, TheTrayMenusOpenClosesTheDialogsInnermostFirstEachOnce)
{
    begin();
    // The close requests the dialogs get, in order.
    class CloseLog : public QObject {
    public:
        std::vector<std::string> closes;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Close && qobject_cast<QDialog*>(watched))
                closes.push_back(watched->objectName().toStdString());
            return false;
        }
    } log;
    QApplication::instance()->installEventFilter(&log);
    const struct {
        const char* name;
        const char* item;
        const char* outer;
        std::function<void(QWidget*)> openInner;
        const char* inner;
        bool innerEndsOuter = false; // the inner dialog's close ends the one beneath
    } stacks[] = {
        {"Setup, a schedule", "MenuFileSetup", "FormPreferences",
         clickOnPage("TabScheduling", "ButtonScheduleAdd"),
         "FormSchedules"},
        {"the site editor, a match string", "MenuSitesNew", "FormEditSite",
         clickOnPage("TabMatching", "ButtonMustMatchAdd"),
         "FormEditMatchString"},
        {"the About box, the debug options", "MenuHelpAbout", "FormAbout",
         typeDebugOptionsKeys,
         "FormDebugOptions"},
        {"Setup, a schedule whose close ends Setup too", "MenuFileSetup", "FormPreferences",
         clickOnPage("TabScheduling", "ButtonScheduleAdd"),
         "FormSchedules", true},
    };
    // Ends `beneath` as soon as the watched dialog is asked to close: a dialog gone by the time
    // its turn comes.
    class EndsBeneath : public QObject {
    public:
        QDialog* beneath = nullptr;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Close && beneath)
                beneath->done(QDialog::Rejected);
            return false;
        }
    };
    for (const auto& s : stacks) {
        SCOPED_TRACE(s.name);
        log.closes.clear();
        bool innerClosed = false;
        bool outerClosedMeanwhile = false;
        EndsBeneath endsBeneath;
        WhenModal outer(s.outer, [&](QWidget* outerDialog) {
            settle();
            WhenModal inner(s.inner, [&](QWidget* innerDialog) {
                settle();
                if (s.innerEndsOuter) {
                    endsBeneath.beneath = qobject_cast<QDialog*>(outerDialog);
                    innerDialog->installEventFilter(&endsBeneath);
                }
                w->findChild<QAction*>("TrayPopUpOpen")->trigger();
                innerDialog->removeEventFilter(&endsBeneath);
                settle();
                innerClosed = !innerDialog->isVisible();
                outerClosedMeanwhile = !outerDialog->isVisible();
                if (innerDialog->isVisible())
                    qobject_cast<QDialog*>(innerDialog)->reject();
            });
            s.openInner(outerDialog);
            ASSERT_TRUE(inner.ran());
            settle();
            if (outerDialog->isVisible())
                qobject_cast<QDialog*>(outerDialog)->reject();
        });
        w->findChild<QAction*>(s.item)->trigger();
        ASSERT_TRUE(outer.ran());
        settle();
        EXPECT_TRUE(innerClosed);
        EXPECT_TRUE(outerClosedMeanwhile);
        // Each dialog is asked to close once, the inner one first (the one beneath, ended by the
        // inner's close, says so itself as its end closes it; it is not asked again).
        EXPECT_EQ(log.closes, (std::vector<std::string>{s.inner, s.outer})) << "closed out of order, or twice";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(w->isVisible() && !w->isMinimized());
    }
    QApplication::instance()->removeEventFilter(&log);
}

} // namespace

// No way back changes what the user typed, or what is selected in it: the name typed into Rename
// group or New group keeps its cursor after a second start or the tray's click, so that the next
// key adds to it (it once selected the whole text, which the next key replaced), and a part the
// user selected stays selected.
TEST_F(DialogsComeBackTest, AWayBackKeepsTheTypingAndWhatIsSelectedInIt)
{
    begin();
    addStoredSite(*cfg, "http://127.0.0.1:9/grouped", "Kept");
    cfg->groupList.insert("Kept\\");
    const struct {
        const char* name;
        const char* item;
        bool bySecondStart; // else the tray's click
        int selectFrom;     // -1: nothing selected, the cursor at the end
    } rows[] = {
        {"Rename group, a second start", "MenuGroupsRename", true, -1},
        {"Rename group, the tray's click", "MenuGroupsRename", false, -1},
        {"New group, a second start", "MenuGroupsNew", true, -1},
        {"New group, the tray's click", "MenuGroupsNew", false, -1},
        {"Rename group, a part selected, a second start", "MenuGroupsRename", true, 2},
        {"New group, a part selected, the tray's click", "MenuGroupsNew", false, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        showGroup("Kept");
        QString selected = "not looked at";
        int cursor = -1;
        QString afterAKey;
        WhenModal ask("AskTextDialog", [&](QWidget* dialog) {
            settle();
            auto* name = dialog->findChild<QLineEdit*>();
            ASSERT_NE(name, nullptr);
            retype(name, "Careers");
            if (row.selectFrom >= 0)
                name->setSelection(row.selectFrom, 3);
            if (row.bySecondStart)
                secondStart();
            else
                w->tray_iconDblClick();
            settle();
            selected = name->selectedText();
            cursor = name->cursorPosition();
            QTest::keyClicks(name, "1");
            afterAKey = name->text();
            qobject_cast<QDialog*>(dialog)->reject();
        });
        w->findChild<QAction*>(row.item)->trigger();
        ASSERT_TRUE(ask.ran());
        settle();
        if (row.selectFrom < 0) {
            EXPECT_EQ(selected.toStdString(), "") << "the way back selected the typing";
            EXPECT_EQ(cursor, 7);
            EXPECT_EQ(afterAKey.toStdString(), "Careers1");
        } else {
            EXPECT_EQ(selected.toStdString(), "ree") << "the user's selection changed";
            EXPECT_EQ(afterAKey.toStdString(), "Ca1rs");
        }
    }
}
