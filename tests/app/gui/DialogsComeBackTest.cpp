// The program's dialogs brought back from minimised, and a second start while dialogs are open: a
// dialog that comes back is as it was left (its page, its typing, its "changed" mark, its place)
// whichever way it comes back, while one opened anew starts on its first page with nothing
// changed; every open dialog comes back, stacked as it was; a second start closes every dialog,
// unless the program asks something, when it closes nothing.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/RuledDialog.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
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

class DialogsComeBackTest : public MainWindowFixture {
protected:
    void begin()
    {
        m_instanceName = "hw-test-dialogs";
        start();
        spin();
        w = m_program->window();
        cfg = m_program->configuration();
        ASSERT_NE(w, nullptr);
        w->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, EVENT_WAIT_MS));
        spin();
    }

    // A second start of the program asks this one to come forward, through its socket.
    void secondStart()
    {
        EXPECT_EQ(askToComeForward(platform::SingleInstance(m_instanceName).serverName()), "ok\n");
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
};

// Setup and the site editor, typed into and moved to another page and place, minimised (which
// takes the program with it, to the task bar or to the tray) and brought back each way the user
// has: the window manager restoring the dialog or the main window, the tray's click, a second
// start. Each comes back as it was left; Escape then asks "Save changes?", and so does the second
// start, which closes it. Opened again, each starts on its first page with nothing changed.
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
                    // The dialog comes back and is closed as cancelled: its typing is asked about.
                    secondStart();
                    asked = questionsAsked("Save changes?") == 1;
                    EXPECT_FALSE(dialog->isVisible());
                    return;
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
// With no question open it closes every dialog, the debug options opened from the about box too.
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

    // ---- No question open: every dialog closes, the debug options opened on the about box too ----
    {
        bool debugOptionsOpen = false;
        bool allClosed = false;
        WhenModal about("FormAbout", [&](QWidget* aboutBox) {
            settle();
            WhenModal debugOptions("FormDebugOptions", [&](QWidget* options) {
                debugOptionsOpen = options->isVisible();
                secondStart();
                allClosed = !options->isVisible() && !aboutBox->isVisible() && openBoxes() == 0;
                if (options->isVisible())
                    qobject_cast<QDialog*>(options)->reject();
            });
            for (const char key : {'L', 'O', 'G'})
                QTest::keyClick(aboutBox, key);
            if (aboutBox->isVisible())
                qobject_cast<QDialog*>(aboutBox)->reject();
        });
        w->findChild<QAction*>("MenuHelpAbout")->trigger();
        ASSERT_TRUE(about.ran());
        EXPECT_TRUE(debugOptionsOpen);
        EXPECT_TRUE(allClosed) << "a second start left a dialog open";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(w->isVisible() && !w->isMinimized());
    }
}

} // namespace
