// The window's Setup command with the shared schedules on a disk that runs full: what stays in
// force when the dialog's schedule changes were stored but its settings were not, and a schedule
// edit that cannot be stored.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include "EditSiteTestSupport.h"
#include "FaultVfs.h"
#include "MainWindowTestSupport.h"
#include "app/control/PreferencesState.h"
#include "app/control/ScheduleEditorState.h"
#include "app/forms/FormMainSrc.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/Schedule.h"

namespace {

class MainWindowSetupTest : public MainWindowFixture {
protected:
    // Stores a new shared schedule named `name`; it becomes the first of the schedule list.
    int addSchedule(const char* name)
    {
        auto schedule = std::make_unique<Schedule>();
        cfg->setNewScheduleDefaults(schedule.get());
        schedule->name = name;
        if (!scheduleeditor::storeNewSchedule(*cfg, w->listLocks(), schedule.get())) {
            ADD_FAILURE() << "the schedule " << name << " was not stored";
            return 0;
        }
        return schedule.release()->id;
    }

    // Starts the program with its data file under the fault layer, which only counts for now.
    void startOnTheFaultLayer()
    {
        m_faults.emplace(faultvfs::Mode::Count);
        ProgramStart* program = start();
        spin();
        w = program->window();
        cfg = program->configuration();
    }
    // From the next write on, the disk is full (`full`) or has space again.
    void diskFull(bool full)
    {
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        if (full)
            faultvfs::setMode(faultvfs::Mode::FailWritesFrom, faultvfs::operations() + 1);
        else
            faultvfs::setMode(faultvfs::Mode::Count);
    }

    // Outlives the program, which the fixture ends: its data file goes through the layer.
    std::optional<faultvfs::Scope> m_faults;
    TFormMain* w = nullptr;
    Configuration* cfg = nullptr;
};

// Answers modal dialogs as they open, in order: each step runs once, on the first modal dialog of
// its name that is up when the step's turn comes. The next look is set before a step runs, so a
// step may open a dialog of its own (a nested run), which the next step then answers.
class ModalScript {
public:
    struct Step {
        QString dialog;
        std::function<void(QWidget*)> answer;
    };
    explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps)) { look(); }
    bool done() const { return m_next == m_steps.size(); }

private:
    void look()
    {
        if (done())
            return;
        QTimer::singleShot(20, &m_context, [this] { look(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == m_steps[m_next].dialog)
            m_steps[m_next++].answer(modal);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QObject m_context; // pending looks end with the script
};

QTreeWidgetItem* listedSchedule(QWidget* dialog, int id)
{
    auto* list = dialog->findChild<QTreeWidget*>("ListSchedules");
    for (int row = 0; list && row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->data(0, Qt::UserRole).toInt() == id)
            return list->topLevelItem(row);
    return nullptr;
}

} // namespace

// The default shared schedule deleted in Setup, then the settings not stored (the disk has run
// full) or the dialog cancelled: the preferences in force name the default the delete moved to,
// never the deleted schedule, whatever was chosen in the dialog afterwards; with no schedule left,
// none.
TEST_F(MainWindowSetupTest, AfterTheDefaultScheduleIsDeletedTheKeptSettingsNameTheMovedDefault)
{
    startOnTheFaultLayer();
    struct Case {
        const char* name;
        bool onlyOne;       // the deleted schedule is the only one
        bool chooseAnother; // in the default-schedule box, after the delete
        const char* button;
        bool diskFull;      // when the button is pressed
    } cases[] = {
        {"the only one, OK on a full disk", true, false, "ButtonOK", true},
        {"OK on a full disk", false, false, "ButtonOK", true},
        {"another chosen, OK on a full disk", false, true, "ButtonOK", true},
        {"another chosen, Cancel", false, true, "ButtonCancel", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int deleted = addSchedule("Mornings");
        const int other = c.onlyOne ? 0 : addSchedule("Noons");
        const int moved = c.onlyOne ? 0 : addSchedule("Evenings"); // the first of the list
        cfg->Pref.default_schedule_id = deleted;
        cfg->publishPreferences();
        m_sink.clear();
        bool ran = false;
        nextModal([&] {
            ran = true;
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            QTreeWidgetItem* row = listedSchedule(dialog, deleted);
            ASSERT_NE(row, nullptr);
            row->treeWidget()->setCurrentItem(row);
            m_sink.setAnswer(true); // "Are you sure you want to delete Mornings?"
            dialog->findChild<QPushButton*>("ButtonScheduleDelete")->click();
            EXPECT_EQ(listedSchedule(dialog, deleted), nullptr);
            auto* combo = dialog->findChild<QComboBox*>("ComboDefaultSchedule");
            EXPECT_EQ(combo->currentData().toInt(), moved);
            if (c.chooseAnother)
                combo->setCurrentIndex(combo->findData(other));
            if (c.diskFull)
                diskFull(true);
            m_sink.setAnswer(false); // "Save changes?" No
            dialog->findChild<QPushButton*>(c.button)->click();
        });
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        diskFull(false);
        ASSERT_TRUE(ran);
        bool told = false;
        for (const auto& box : m_sink.boxes())
            told = told || box.text == prefsdialog::kPreferencesNotSavedWarning;
        EXPECT_EQ(told, c.diskFull);
        EXPECT_EQ(cfg->Pref.default_schedule_id, moved);
        EXPECT_EQ(cfg->preferencesSnapshot()->default_schedule_id, moved);
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        EXPECT_EQ(cfg->db->execScalar(("SELECT count(*) FROM schedule WHERE id=" + std::to_string(deleted) + ";").c_str()),
                  0);
    }
}

// A shared-schedule edit that the data file refuses (the disk has run full) is told, after the
// data file's own message, and the editor opens again with what was typed. With space again its OK
// stores that; its Cancel leaves the schedule as stored.
TEST_F(MainWindowSetupTest, ARefusedScheduleEditIsToldAndTheEditorOpensAgainWithWhatWasTyped)
{
    startOnTheFaultLayer();
    struct Case {
        const char* name;
        const char* secondButton; // in the editor opened again, with space again
        const char* stored;       // name, type, minutes of the row and of the record
    } cases[] = {
        {"then OK", "ButtonOK", "Late,1,45"},
        {"then Cancel", "ButtonCancel", "Night,2,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = addSchedule("Night");
        Schedule* live = cfg->scheduleList;
        ASSERT_EQ(live->id, id);
        live->hours = 22; // daily at 22:00
        live->minutes = 0;
        ASSERT_TRUE(scheduleeditor::storeEditedSchedule(*cfg, live, *live));
        m_sink.clear();
        std::vector<std::string> toldAtSecondOpening;
        ModalScript script({
            {"FormPreferences",
             [&](QWidget* dialog) {
                 QTreeWidgetItem* row = listedSchedule(dialog, id);
                 ASSERT_NE(row, nullptr);
                 row->treeWidget()->setCurrentItem(row);
                 dialog->findChild<QPushButton*>("ButtonScheduleEdit")->click(); // the editor's runs
                 dialog->findChild<QPushButton*>("ButtonCancel")->click();
             }},
            {"FormSchedules",
             [&](QWidget* editor) {
                 editor->findChild<QLineEdit*>("EditName")->setText("Late");
                 editor->findChild<QRadioButton*>("RadioHourly")->setChecked(true);
                 editor->findChild<QLineEdit*>("EditHourly")->setText("45");
                 diskFull(true);
                 editor->findChild<QPushButton*>("ButtonOK")->click();
             }},
            {"FormSchedules",
             [&](QWidget* editor) {
                 for (const auto& box : m_sink.boxes())
                     toldAtSecondOpening.push_back(box.text);
                 EXPECT_EQ(editor->findChild<QLineEdit*>("EditName")->text().toStdString(), "Late");
                 EXPECT_TRUE(editor->findChild<QRadioButton*>("RadioHourly")->isChecked());
                 EXPECT_EQ(editor->findChild<QLineEdit*>("EditHourly")->text().toStdString(), "45");
                 diskFull(false);
                 editor->findChild<QPushButton*>(c.secondButton)->click();
             }},
        });
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        diskFull(false);
        EXPECT_TRUE(script.done());
        ASSERT_EQ(toldAtSecondOpening.size(), 2u);
        EXPECT_EQ(toldAtSecondOpening[0].rfind("Schedule could not be updated in the database.", 0), 0u)
            << toldAtSecondOpening[0];
        EXPECT_EQ(toldAtSecondOpening[1], "Could not update schedule, please try again.");
        EXPECT_EQ(live->name + "," + std::to_string(live->type) + "," + std::to_string(live->minutes), c.stored);
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        CppSQLite3Query row = cfg->db->execQuery(
            ("SELECT name || ',' || type || ',' || minutes FROM schedule WHERE id=" + std::to_string(id) + ";").c_str());
        ASSERT_FALSE(row.eof());
        EXPECT_EQ(std::string(row.fieldValue(0)), c.stored);
    }
}
