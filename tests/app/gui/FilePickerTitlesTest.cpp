// The program's file and folder pickers, opened through the window as the user opens them, each
// with a title that says what it is for: the Qt dialog the picker opens (offscreen, Qt's own) is
// read and closed unused.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include "DialogPageTurn.h"
#include "MainWindowTestSupport.h"
#include "app/forms/FormMainSrc.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A step that clicks the dialog's `button` on its page, after `prepare` (which may be null).
std::function<void(QWidget*)> clickButton(const char* button, std::function<void(QWidget*)> prepare = nullptr)
{
    return [button, prepare](QWidget* dialog) {
        if (prepare)
            prepare(dialog);
        auto* b = dialog->findChild<QAbstractButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        turnToPageOf(b);
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
    };
}

// The import wizard's source `radio` chosen, then Next, which asks for the source's file or folder.
std::function<void(QWidget*)> importFrom(const char* radio)
{
    return clickButton("ButtonNext", [radio](QWidget* wizard) {
        auto* source = wizard->findChild<QRadioButton*>(radio);
        ASSERT_NE(source, nullptr) << radio;
        source->setChecked(true);
    });
}

// Records the title of the first file dialog that holds the program, and closes it unused.
class FileDialogTitle {
public:
    FileDialogTitle()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            title = dialog->windowTitle();
            seen = true;
            dialog->reject();
        });
        m_timer.start();
    }
    bool seen = false;
    QString title;

private:
    QTimer m_timer;
};

class FilePickerTitlesTest : public MainWindowFixture {};

} // namespace

// Every picker of the program, opened from its menu item, button or wizard page, shows its title.
TEST_F(FilePickerTitlesTest, EveryPickerSaysWhatItIsFor)
{
    start();
    spin();
    TFormMain* w = m_program->window();
    ASSERT_NE(w, nullptr);
    w->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, EVENT_WAIT_MS));
    spin();

    const auto saveOptions = [](QWidget* editor) {
        for (const char* name : {"CheckSavePage", "CheckSaveCustomOptions"}) {
            auto* tick = editor->findChild<QCheckBox*>(name);
            ASSERT_NE(tick, nullptr) << name;
            if (!tick->isChecked())
                tick->click();
        }
    };
    const struct {
        const char* name;
        const char* item;   // the menu item
        const char* dialog; // the dialog it opens, on which the picker opens; nullptr: none
        std::function<void(QWidget*)> open; // opens the picker on that dialog
        const char* title;
    } rows[] = {
        {"File > Export sites", "MenuFileExport", nullptr, nullptr, "Export sites"},
        {"Setup's sound file", "MenuFileSetup", "FormPreferences", clickButton("ButtonSelectCustomSound"),
         "Choose a sound file"},
        {"Setup's save folder", "MenuFileSetup", "FormPreferences", clickButton("ButtonSaveSelectFolder"),
         "Select root folder"},
        {"the site editor's save folder", "MenuSitesNew", "FormEditSite",
         clickButton("ButtonSaveSelectFolder", saveOptions), "Select root folder"},
        {"the import of an export file", "MenuFileImport", "FormImport", importFrom("RadioSourceHWExport"),
         "Import sites from a Harrowick export file"},
        {"the import of the favourites folder", "MenuFileImport", "FormImport", importFrom("RadioSourceIEFavorites"),
         "Select root folder"},
        {"the import of a bookmark file", "MenuFileImport", "FormImport", importFrom("RadioSourceFFBookmarks"),
         "Import sites from a Firefox bookmark file"},
        {"the import of a text file", "MenuFileImport", "FormImport", importFrom("RadioSourceCSVFile"),
         "Import sites from a text file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FileDialogTitle picker;
        bool dialogRan = row.dialog == nullptr;
        std::unique_ptr<WhenModal> outer;
        if (row.dialog) {
            outer = std::make_unique<WhenModal>(row.dialog, [&](QWidget* dialog) {
                settle();
                row.open(dialog); // returns once the picker has closed
                settle();
                dialogRan = true;
                // Closed as cancelled; a "Save changes?" this asks is answered No by the sink.
                if (dialog->isVisible())
                    qobject_cast<QDialog*>(dialog)->reject();
            });
        }
        auto* item = w->findChild<QAction*>(row.item);
        ASSERT_NE(item, nullptr) << row.item;
        item->trigger();
        settle();
        EXPECT_TRUE(dialogRan) << row.dialog << " did not open";
        ASSERT_TRUE(picker.seen) << "no file dialog opened";
        EXPECT_EQ(picker.title.toStdString(), row.title);
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}
