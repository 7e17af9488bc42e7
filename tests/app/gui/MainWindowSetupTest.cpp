// The window's Setup command with the shared schedules: what stays in force when the dialog's
// schedule changes were stored but its settings were not.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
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

    // Outlives the program, which the fixture ends: its data file goes through the layer.
    std::optional<faultvfs::Scope> m_faults;
    TFormMain* w = nullptr;
    Configuration* cfg = nullptr;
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
    m_faults.emplace(faultvfs::Mode::Count);
    ProgramStart* program = start();
    spin();
    w = program->window();
    cfg = program->configuration();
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
            if (c.diskFull) {
                DbLockGuard db(*cfg, __FILE__, __LINE__);
                faultvfs::setMode(faultvfs::Mode::FailWritesFrom, faultvfs::operations() + 1);
            }
            m_sink.setAnswer(false); // "Save changes?" No
            dialog->findChild<QPushButton*>(c.button)->click();
        });
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        {
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            faultvfs::setMode(faultvfs::Mode::Count); // space again
        }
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
