// The Setup command: the preferences dialog, and what the window changes after an accepted edit.

#include <QAction>
#include <QTimer>

#include "app/control/PreferencesState.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/SiteListPanel.h"
#include "app/messages/MainWindowLocks.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/ScriptErrorSwitch.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

void TFormMain::setPreferencesDialog(TFormPreferences* dialog)
{
    m_preferencesDialog = dialog;
    if (QAction* setup = findChild<QAction*>("MenuFileSetup"))
        setup->setEnabled(dialog != nullptr);
}

void TFormMain::ActionSetup()
{
    if (!m_preferencesDialog || m_shuttingDown)
        return;
    enableTrayIcon(false);
    const bool ignoredScriptErrors = m_config.Pref.ignore_javascript_errors;
    // The settings an OK replaces, as the dialog left them in force: a shared schedule deleted in
    // the dialog stays deleted, and the default it moved stays moved, whatever happens to the rest.
    Preferences before;
    // Nothing is stored once the end has run: the end closed the dialog as cancelled.
    if (m_preferencesDialog->editPreferences(m_config, &before) && !m_shuttingDown) {
        bool saved = false;
        {
            SitesLockGuard sites(*m_locks); // the digests of the site records
            {
                // A delete of the last schedule leaves the default where it was; the settings
                // kept never name a deleted schedule.
                SchedulesLockGuard schedules(*m_locks);
                bool exists = false;
                for (const Schedule* s = m_config.scheduleList; s && !exists; s = s->next)
                    exists = s->id == before.default_schedule_id && !s->deleted;
                if (!exists)
                    before.default_schedule_id = m_config.Pref.default_schedule_id;
            }
            DbLockGuard db(m_config, __FILE__, __LINE__);
            // Before anything can show a box (and run the queue's timer): a check handed out
            // from now on gets the new settings and no digest that would skip them.
            saved = prefsdialog::storeAcceptedPreferences(m_config, before);
        }
        if (!saved) {
            debugLog(DBG_BASIC, "TFormMain::ActionSetup: the preferences could not be saved");
            showWarning("%s", prefsdialog::kPreferencesNotSavedWarning);
            fillScheduleMenus(); // the schedules the dialog stored are kept
        } else {
            applyAcceptedPreferences(ignoredScriptErrors);
        }
    }
    enableTrayIcon(true);
}

void TFormMain::applyAcceptedPreferences(bool ignoredScriptErrors)
{
    // The log-in entry is written or removed here only, where the user has just set it.
    if (!m_config.applyAutostartSetting())
        showWarning("%s", "Harrowick could not write its autostart entry, so it will not start automatically at "
                          "log-in.");
    if (m_siteList)
        m_siteList->setupGridColumns();
    if (!ignoredScriptErrors && m_config.Pref.ignore_javascript_errors)
        showNotice("%s", "You need to restart Harrowick to make your new javascript error handling settings take effect");
    showUnreadCount();
    // Schedules made, renamed or deleted in the dialog are offered at once.
    fillScheduleMenus();
    followSchedulerSetting();
    if (mailQueue)
        mailQueue->resetRetryWait();
    if (m_config.Pref.show_drop_target)
        showDropTarget();
    else
        hideDropTarget();
}
