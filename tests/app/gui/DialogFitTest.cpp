// The tabbed dialogs open large enough for every page: no edit, box or button is squeezed below
// the height it needs to show its text, whatever the font (the design sizes were made for a
// smaller one).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QStackedWidget>
#include <QTabWidget>

#include "EditSiteTestSupport.h"
#include "GuiTestApp.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "app/forms/FormEditSiteSrc.h"
#include "app/forms/FormErrorReportSrc.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/FormSchedulesSrc.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/SiteSchema.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace {

// Brings the tab that holds `widget` to the front in every tab control above it.
void bringToFront(QWidget* window, QWidget* widget)
{
    for (QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
            tabs->setCurrentWidget(w);
    }
}

// The controls of `window` (on any page) that are lower than their minimum size hint, and the
// single-line labels narrower than their text, each as "name: size < needed", with the window at
// the size it opens with.
std::vector<std::string> squeezedControls(QWidget* window)
{
    std::vector<QWidget*> controls;
    for (auto* w : window->findChildren<QLineEdit*>())
        controls.push_back(w);
    for (auto* w : window->findChildren<QAbstractButton*>())
        controls.push_back(w);
    for (auto* w : window->findChildren<QComboBox*>())
        controls.push_back(w);
    std::vector<std::string> squeezed;
    for (auto* label : window->findChildren<QLabel*>()) {
        if (label->wordWrap() || label->objectName().isEmpty())
            continue;
        bringToFront(window, label);
        window->layout()->activate();
        const int needed = label->minimumSizeHint().width();
        if (label->isVisibleTo(window) && label->width() < needed)
            squeezed.push_back(label->objectName().toStdString() + ": width " + std::to_string(label->width()) +
                               " < " + std::to_string(needed));
    }
    for (QWidget* control : controls) {
        if (control->objectName().isEmpty() || qobject_cast<QComboBox*>(control->parentWidget()))
            continue; // parts of composite widgets (a combo box's own edit, the tab bar's arrows)
        bringToFront(window, control);
        window->layout()->activate();
        const int needed = control->minimumSizeHint().height();
        if (control->isVisibleTo(window) && control->height() < needed)
            squeezed.push_back(control->objectName().toStdString() + ": " + std::to_string(control->height()) +
                               " < " + std::to_string(needed));
    }
    return squeezed;
}

TEST(DialogFitTest, SiteEditorPagesFitTheirControls)
{
    guiTestApp();
    Configuration config;
    TFormEditMatchString matchEditor;
    TFormEditSite form(config, matchEditor);
    form.show();
    EXPECT_EQ(squeezedControls(&form), std::vector<std::string>());
    EXPECT_GE(form.width(), 504); // never below the design's minimum
    EXPECT_GE(form.height(), 402);
}

TEST(DialogFitTest, MatchStringEditorShowsItsWholeHeader)
{
    guiTestApp();
    TFormEditMatchString editor;
    std::vector<std::string> squeezed{"not shown"};
    std::string match = "\\d+ comments";
    std::string description = "Comment counter";
    whileOpen(
        editor, [&] {
            squeezed = squeezedControls(&editor);
            EXPECT_EQ(editor.minimumSize(), editor.maximumSize()); // still a fixed size
            editor.done(QDialog::Rejected);
        },
        [&] { return editor.editMatchString(match, description); }, [&] { editor.done(QDialog::Rejected); });
    EXPECT_EQ(squeezed, std::vector<std::string>());
}

TEST(DialogFitTest, ErrorReportShowsItsHeaderAndIntroLinesWhole)
{
    guiTestApp();
    hwtest::TempDir dir;
    ASSERT_TRUE(hwtest::writeFile(dir.file("hrwick.elf"), "Signal: 8 (SIGFPE)\n"));
    // A build with a report host shows the invitation to send and the intro; one without shows
    // neither (see FormErrorReportTest), and its own header lines must fit as well.
    for (bool submitPossible : {true, false}) {
        SCOPED_TRACE(submitPossible);
        TFormErrorReport form;
        form.setCrashFile(dir.file("hrwick.elf"));
        form.setSubmitPossible(submitPossible);
        form.show();
        form.layout()->activate();
        for (QLabel* label : {form.Label_Caption1, form.Label_Caption2, form.Label_Caption3}) {
            if (label->isVisible()) {
                EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->objectName().toStdString();
            }
        }
        EXPECT_EQ(form.Label_Caption2->isVisible(), submitPossible);
        EXPECT_TRUE(form.Label_Caption3->isVisible());
        EXPECT_GE(form.width(), form.initialClientWidth);
        if (!submitPossible)
            continue;
        // The intro's three lines, each on one line: nothing wrapped out of its four-line box.
        ASSERT_EQ(form.MemoIntro->document()->blockCount(), 3);
        EXPECT_EQ(form.MemoIntro->document()->size().height(), 3.0);
    }
}

TEST(DialogFitTest, SetupPagesFitTheirControls)
{
    guiTestApp();
    hwtest::TempDir dir;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink(&sink);
    Configuration config(StoreFolders{dir.path() + "/", dir.path() + "/"});
    config.setStartupPreferences();
    config.dataFilePath = dir.file("hrwick.dat");
    ASSERT_TRUE(config.DB_Open(false));
    config.db->execDML((scheduleCreateSql() + ";").c_str());
    config.publishPreferences();
    MainWindowLocks locks(config);
    TFormSchedules schedules;
    TFormPreferences dialog(schedules, locks);
    std::vector<std::string> squeezed{"not shown"};
    whileOpen(
        dialog, [&] {
            squeezed = squeezedControls(&dialog);
            EXPECT_GE(dialog.width(), 500);
            EXPECT_GE(dialog.height(), 494);
            dialog.done(QDialog::Rejected);
        },
        [&] { return dialog.editPreferences(config); }, [&] { dialog.done(QDialog::Rejected); });
    EXPECT_EQ(squeezed, std::vector<std::string>());
}

} // namespace
