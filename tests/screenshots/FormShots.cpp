#include "FormShots.h"

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "ShotFixture.h"
#include "Shooter.h"
#include "app/FormDatabaseUpgradeSrc.h"
#include "app/control/LinkDrop.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormAboutSrc.h"
#include "app/forms/FormDebugOptionsSrc.h"
#include "app/forms/FormDropTargetSrc.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "app/forms/FormEditSiteSrc.h"
#include "app/forms/FormErrorReportSrc.h"
#include "app/forms/FormImportSrc.h"
#include "app/forms/FormMemoSrc.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/FormSchedulesSrc.h"
#include "app/forms/FormSplashSrc.h"
#include "app/import/MainWindowImportLocks.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "platform/MessageTarget.h"

namespace {

// Runs `step` once the modal loop that `modalCall` starts is running. `step` takes the pictures
// and ends the dialog; should it not, `dialog` is rejected so that the run never hangs.
void duringModal(QDialog& dialog, std::function<void()> step, const std::function<void()>& modalCall)
{
    QTimer::singleShot(0, &dialog, [&dialog, step] {
        step();
        if (dialog.isVisible())
            dialog.done(QDialog::Rejected);
    });
    modalCall();
}

// The file dialogs of the import wizard, answered with the fixture's files without a window.
class FixturePicker : public FilePicker {
public:
    explicit FixturePicker(std::string file) : m_file(std::move(file)) {}
    bool pickFolder(QWidget*, const QString&, const QString&, QString*) override { return false; }
    bool pickOpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&,
                      QString* path) override
    {
        *path = QString::fromStdString(m_file);
        return true;
    }

private:
    std::string m_file;
};

class NoGroupTree : public GroupTreeSink {
public:
    void displayGroupTree(bool) override {}
};

template <class W>
W* child(QWidget* window, const char* name, Shooter& shooter)
{
    W* widget = window->findChild<W*>(QString::fromLatin1(name));
    if (!widget)
        shooter.fail(std::string("no widget named ") + name);
    return widget;
}

void shootSiteEditor(ShotContext& c)
{
    TFormEditMatchString matchEditor;
    TFormEditSite form(c.config, matchEditor);
    form.setLocks(&c.locks);
    TrackedSite* site = c.config.findSiteInList(ShotFixture::showcaseUrl());
    if (!site) {
        c.shooter.fail("the fixture has no site to edit");
        return;
    }
    const std::vector<std::string> groups(c.config.groupList.begin(), c.config.groupList.end());
    duringModal(
        form, [&] {
            c.shooter.takeAll(&form, ShotForm::EditSite);
            form.closeEditor();
        },
        [&] { form.EditSite(groups, site->site_group, site); });

    // The entry editor of the match lists, opened on the site's first ignore rule.
    std::string matchString = site->must_not_match.empty() ? "" : site->must_not_match.front().matchString;
    std::string description = site->must_not_match.empty() ? "" : site->must_not_match.front().description;
    duringModal(
        matchEditor, [&] {
            if (auto* sample = child<QPlainTextEdit>(&matchEditor, "MemoTestText", c.shooter))
                sample->setPlainText("Ferry timetable for the winter season\n12 comments");
            c.shooter.take(&matchEditor, ShotForm::MatchString, nullptr);
        },
        [&] { matchEditor.editMatchString(matchString, description); });
}

void shootPreferences(ShotContext& c)
{
    TFormSchedules scheduleEditor;
    TFormPreferences dialog(scheduleEditor, c.locks);
    duringModal(
        dialog, [&] { c.shooter.takeAll(&dialog, ShotForm::Preferences); }, [&] { dialog.editPreferences(c.config); });

    // The shared-schedule editor on a copy of the first stored schedule.
    Schedule copy;
    for (Schedule* s = c.config.scheduleList; s; s = s->next)
        if (!s->deleted) {
            copy = *s;
            copy.next = nullptr;
        }
    duringModal(
        scheduleEditor, [&] { c.shooter.take(&scheduleEditor, ShotForm::Schedules, nullptr); },
        [&] { scheduleEditor.editSchedule(&copy); });
}

void waitForButton(QAbstractButton* button, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!button->isEnabled() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
}

void shootImport(ShotContext& c)
{
    FixturePicker picker(c.fixture.textFile());
    MainWindowImportLocks locks(c.locks);
    NoGroupTree tree;
    TFormImport wizard(c.config, picker, locks, tree);
    wizard.show(); // the wizard is modal in the program; its pages are the same shown this way
    Shooter& s = c.shooter;
    auto* next = child<QAbstractButton>(&wizard, "ButtonNext", s);
    auto* close = child<QAbstractButton>(&wizard, "ButtonClose", s);
    auto* textSource = child<QRadioButton>(&wizard, "RadioSourceCSVFile", s);
    if (!next || !close || !textSource)
        return;
    textSource->setChecked(true);
    s.take(&wizard, ShotForm::Import, "FormImportSelectSource");
    next->click();
    // The columns as a user sets them for this file: its header names them.
    for (auto [picker, column] : {std::pair{"ComboURLPosition", "Address"}, std::pair{"ComboNamePosition", "Name"},
                                  std::pair{"ComboNotesPosition", "Notes"}})
        if (auto* combo = child<QComboBox>(&wizard, picker, s))
            combo->setCurrentIndex(combo->findText(column));
    s.take(&wizard, ShotForm::Import, "FormImportCSVFile");
    next->click();
    if (auto* group = child<QComboBox>(&wizard, "ComboGroup", s))
        group->setEditText("Sailing club");
    s.take(&wizard, ShotForm::Import, "FormImportSettings");
    next->click();
    waitForButton(close, 120000); // Close comes back when the run has ended (a guard only)
    s.take(&wizard, ShotForm::Import, "ProgressArea");
    wizard.close();
}

void shootAboutAndInformation(ShotContext& c)
{
    TFormDebugOptions debugOptions(c.config.Pref);
    TFormMemo memo;
    AboutHooks hooks;
    hooks.lockOwners = [&c] { return c.locks.dumpLockOwners(); };
    hooks.dropWindow = [] { return DiagnosticsInput::Window{24, 1220, 32, 32, true}; };
    hooks.logToMemory = [&c] { return c.config.Pref.log_to_memory; };
    TFormAbout about(debugOptions, memo, hooks);
    about.show();
    c.shooter.take(&about, ShotForm::About, nullptr);
    // The diagnostics of the about box, in the information window.
    duringModal(memo, [&] { c.shooter.take(&memo, ShotForm::Memo, nullptr); }, [&] { about.showDiagnostics(); });
    about.close();

    debugOptions.show();
    c.shooter.take(&debugOptions, ShotForm::DebugOptions, nullptr);
    debugOptions.close();
}

void shootStartupWindows(ShotContext& c)
{
    TFormSplash splash;
    splash.show();
    c.shooter.take(&splash, ShotForm::Splash, nullptr);
    splash.close();

    TFormDatabaseUpgrade notice;
    notice.show();
    c.shooter.take(&notice, ShotForm::DatabaseUpgrade, nullptr);
    notice.close();

    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
    TFormDropTarget drop(links, mainWindow);
    drop.show();
    c.shooter.take(&drop, ShotForm::DropTarget, nullptr);
    drop.close();

    TFormErrorReport report;
    report.setCrashFile(c.fixture.crashFile());
    report.setSubmitPossible(false); // as built by default: no report host
    report.show();
    c.shooter.take(&report, ShotForm::ErrorReport, nullptr);
    report.hide(); // closing would end the report; the picture needs nothing of that
}

} // namespace

void shootEveryForm(ShotContext& context)
{
    shootSiteEditor(context);
    shootPreferences(context);
    shootImport(context);
    shootAboutAndInformation(context);
    shootStartupWindows(context);
}
