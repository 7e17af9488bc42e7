// The main window's check scheduler, the handlers that take in check results, and the site
// commands. The decisions and the database work are in app/control (CheckScheduler,
// CheckResultIntake, SiteCommands); this file wires them to the window, its menus, the tray, the
// alert and the sound.

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include <algorithm>
#include <unordered_set>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "app/check/DownloadQueue.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/control/CheckScheduler.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/control/SiteCommands.h"
#include "app/control/SiteGridTexts.h"
#include "app/control/SiteEditorService.h"
#include "app/forms/AlertWindow.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/FormDropTargetSrc.h"
#include "app/forms/FormSplashSrc.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/forms/LinkLabel.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "platform/OnlineState.h"
#include "platform/Timer.h"
#include "platform/qt/QtMessageDispatcher.h"

namespace {

// The scheduler's view of the window's BackgroundTimer (the window owns the QTimer).
class BackgroundTimerRef : public platform::Timer {
public:
    explicit BackgroundTimerRef(QTimer* timer) : m_timer(timer) {}
    void setInterval(int64_t milliseconds) override { m_timer->setInterval(static_cast<int>(milliseconds)); }
    int64_t interval() const override { return m_timer->interval(); }
    void setCallback(std::function<void()>) override {} // the window connects timeout itself
    void start() override { m_timer->start(); }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

int64_t nowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool fileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The group paths of the group list, without their trailing backslash.
std::vector<std::string> groupPaths(const Configuration& config)
{
    std::vector<std::string> out;
    for (const std::string& path : config.groupList)
        out.push_back(!path.empty() && path.back() == '\\' ? path.substr(0, path.size() - 1) : path);
    return out;
}

} // namespace

void TFormMain::createCheckParts()
{
    m_backgroundTimerRef = std::make_unique<BackgroundTimerRef>(BackgroundTimer);
    CheckScheduler::Hooks hooks;
    hooks.now = nowSeconds;
    hooks.isPaused = [this] { return downloadQueue && downloadQueue->isPaused(); };
    hooks.otherFormActive = [this] { return otherFormActive(); };
    hooks.windowVisible = [this] { return isVisible() && !minimizedByUser(); };
    hooks.checkSite = [this](TrackedSite* site, bool force, int64_t time) { CheckSite(site, force, time); };
    m_scheduler = std::make_unique<CheckScheduler>(m_config, *m_locks, *m_backgroundTimerRef, std::move(hooks));

    CheckResultIntake::Hooks intake;
    intake.updateSiteInList = [this](const std::string& id) {
        return gridHooks.updateSiteInList && gridHooks.updateSiteInList(id);
    };
    intake.appendSiteToList = [this](TrackedSite* site) {
        if (gridHooks.appendSiteToList)
            gridHooks.appendSiteToList(site);
    };
    intake.removeSiteFromList = [this](const std::string& id) {
        if (gridHooks.removeSiteFromList)
            gridHooks.removeSiteFromList(id);
    };
    intake.unreadNodeSelected = [this] { return gridHooks.unreadNodeSelected && gridHooks.unreadNodeSelected(); };
    intake.selectedGroupPath = [this] {
        return gridHooks.selectedGroupPath ? gridHooks.selectedGroupPath() : std::string();
    };
    intake.queueSite = [this](TrackedSite* site, bool force, int64_t time) {
        if (downloadQueue)
            downloadQueue->addSite(site, time, force);
    };
    intake.slotFreed = [this](const std::string& siteId, const TrackedSite* record) {
        if (downloadQueue)
            downloadQueue->slotFreed(siteId, record);
    };
    intake.siteRemoved = [this](const std::string& siteId) {
        if (downloadQueue)
            downloadQueue->removeSite(siteId);
    };
    intake.now = nowSeconds;
    intake.commitSoon = [this] {
        QTimer::singleShot(CheckResultIntake::kCommitDelayMs, this, [this] {
            if (m_intake)
                m_intake->commitResults();
        });
    };
    // From the store's writer thread: the window takes the write's end in on its own thread.
    intake.writeEnded = [this] {
        QMetaObject::invokeMethod(
            this, [this] {
                if (m_intake)
                    m_intake->commitResults();
            },
            Qt::QueuedConnection);
    };
    m_intake = std::make_unique<CheckResultIntake>(m_config, *m_locks, std::move(intake));
    // While the data file keeps refusing check results, the store shows one box and then tells
    // the status bar. Queued: the store calls it inside its own work.
    m_config.setWriteFailureNotice([this](const std::string& text, bool kept) {
        QMetaObject::invokeMethod(
            this, [this, text, kept] { showWriteFailureNotice(text, kept); }, Qt::QueuedConnection);
    });

    // The two sound players are made at their first use: opening the audio system costs start-up time.
}

bool TFormMain::otherFormActive() const
{
    if (QApplication::activeModalWidget())
        return true;
    QWidget* active = QApplication::activeWindow();
    // The splash, the drop window and the alerts do not count.
    return active && active != this && active != m_dropTarget.data() && !qobject_cast<const AlertWindow*>(active)
        && !qobject_cast<const TFormSplash*>(active);
}

void TFormMain::BackgroundTimerTimer()
{
    // The first pass after a rest may have come early in the timer's interval (see
    // keepSchedulerRunning); from here on passes are a whole interval apart, also when this one
    // ends early because checking is paused and the timer runs on. The next pass is due one interval
    // on even when the window is shown and the pass leaves the timer off.
    BackgroundTimer->setInterval(static_cast<int>(m_schedulerRhythm.interval()));
    m_schedulerRhythm.armed(schedulerNow());
    if (!m_scheduler)
        return;
    m_scheduler->setTimeStarted(time_started);
    m_scheduler->BackgroundTimerTimer();
    if (BackgroundTimer->isActive())
        m_schedulerRhythm.armed(schedulerNow()); // re-armed at the pass's end
}

void TFormMain::repaintSite(const std::string& id)
{
    if (gridHooks.updateSiteInList)
        gridHooks.updateSiteInList(id);
}

void TFormMain::CheckSite(TrackedSite* site, bool forceParse, int64_t scheduledTime)
{
    if (!site || !downloadQueue)
        return;
    debugLog(DBG_BASIC, "TFormMain::CheckSite(currsite,silent) BEGIN");
    debugLog(DBG_BASIC, "TFormMain::CheckSite(currsite,silent): Adding site [%s] to downloadQueue", site->id.c_str());
    downloadQueue->addSite(site, scheduledTime, forceParse);
    repaintSite(site->id);
    // The page view queues sites while checking is paused: the items show the queue's state.
    setPauseChecked(downloadQueue->isPaused());
    debugLog(DBG_BASIC, "TFormMain::CheckSite(currsite,silent) END - Site added.");
}

void TFormMain::setSiteEditor(SiteEditorService* editor)
{
    m_siteEditor = editor;
    for (const char* name : {"MenuSitesNew", "GridViewPopUpAddSite", "ToolbarActionsAddSite", "TrayPopUpAddNewSite"}) {
        if (QAction* item = findChild<QAction*>(name))
            item->setEnabled(editor != nullptr);
    }
    // Edit follows the grid's selection as well: one selected row.
    const int selected = m_siteList ? static_cast<int>(m_siteList->grid()->selectionModel()->selectedRows().size()) : 0;
    bool editable = false;
    for (const auto& [command, enabled] : gridSelectionCommands(selected)) {
        if (command == 6)
            editable = enabled;
    }
    setCommandEnabled(6, editor != nullptr && editable);
}

void TFormMain::connectSiteCommands()
{
    auto hook = [this](const char* name, auto slot) {
        if (QAction* item = findChild<QAction*>(name))
            connect(item, &QAction::triggered, this, slot);
    };
    for (const char* name : {"MenuSitesNew", "GridViewPopUpAddSite", "ToolbarActionsAddSite", "TrayPopUpAddNewSite"}) {
        if (QAction* item = findChild<QAction*>(name)) {
            item->disconnect(this);
            const bool fromTray = std::strcmp(name, "TrayPopUpAddNewSite") == 0;
            connect(item, &QAction::triggered, this, [this, fromTray] {
                if (fromTray)
                    bringToUser();
                ActionAddSite(std::string(), std::string());
            });
        }
    }
    for (const char* name : {"MenuSitesEdit", "GridViewPopUpEditSite", "ToolbarActionsEditSite"})
        hook(name, [this] { ActionEditSite(); });
    for (const char* name : {"MenuSitesDelete", "GridViewPopUpDeleteSite"})
        hook(name, [this] { ActionDeleteSite(); });
    for (const char* name : {"MenuSitesCheck", "MenuCheckSelectedSite", "GridViewPopUpCheckSite",
                             "ToolbarActionsCheckSelectedSites"})
        hook(name, [this] { ActionCheckSite(false); });
    hook("MenuCheckAllSitesInGroup", [this] { ActionCheckGroup(); });
    for (const char* name : {"MenuSitesFollowUp", "GridViewPopUpFollowUpMark"})
        hook(name, [this] { ActionFollowUp(true); });
    hook("GridViewPopUpFollowUpRemove", [this] { ActionFollowUp(false); });
    hook("GridViewPopUpMarkAsRead", [this] { ActionMarkAsRead(true); });
    hook("GridViewPopUpMarkAsUnread", [this] { ActionMarkAsRead(false); });
    for (const char* name : {"MenuSitesView", "GridViewPopUpViewSite", "ToolbarActionsViewSite"})
        hook(name, [this] { ActionViewSite(); });
    for (const char* name : {"MenuSitesViewInDefaultBrowser", "GridViewPopUpViewSiteInDefaultBrowser"})
        hook(name, [this] { ActionViewSiteInDefaultBrowser(); });
    if (QAction* read = findChild<QAction*>("MenuSitesMarkAsRead")) {
        read->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        read->setShortcutContext(Qt::WindowShortcut);
        connect(read, &QAction::triggered, this, [this] { ActionMarkAsRead(true); });
    }
    if (QAction* unread = findChild<QAction*>("MenuSitesMarkAsUnread")) {
        unread->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
        unread->setShortcutContext(Qt::WindowShortcut);
        connect(unread, &QAction::triggered, this, [this] { ActionMarkAsRead(false); });
    }
    // The grid's pop-up menu gets the forced check and the follow-up removal.
    if (QMenu* gridMenu = findChild<QMenu*>("GridViewPopUpMenu")) {
        QAction* forced = makeAction("GridViewPopUpForcedCheckSite", "Check (&forced)");
        connect(forced, &QAction::triggered, this, [this] { ActionCheckSite(true); });
        gridMenu->insertAction(findChild<QAction*>("GridViewPopUpViewSite"), forced);
    }
    if (QMenu* sites = findChild<QMenu*>("MenuSites")) {
        QAction* remove = makeAction("MenuSitesFollowUpRemove", "&Remove follow-up");
        connect(remove, &QAction::triggered, this, [this] { ActionFollowUp(false); });
        sites->addAction(remove);
    }
    // "Change schedule" on the Sites menu and on the grid's menu: sub-menus with the shared
    // schedules. They are filled whenever the schedule list changes (start-up, Setup, import):
    // an empty sub-menu cannot be opened, so filling it only when it opens would never happen.
    for (const char* name : {"MenuSitesChangeSchedule", "SubMenuChangeSchedule"}) {
        if (QAction* change = findChild<QAction*>(name)) {
            auto* menu = new QMenu(this);
            menu->setObjectName(QString(name) + "Menu");
            change->setMenu(menu);
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillScheduleMenu(menu); });
        }
    }
    if (QMenu* file = findChild<QMenu*>("MenuFile")) {
        QAction* empty = makeAction("MenuFileEmptyMailQueue", "Empty mail &queue");
        connect(empty, &QAction::triggered, this, &TFormMain::MenuFileEmptyMailQueueClick);
        const QList<QAction*> items = file->actions();
        file->insertAction(items.isEmpty() ? nullptr : items.back(), empty);
    }
    setSiteEditor(m_siteEditor);
}

void TFormMain::fillScheduleMenu(QMenu* menu)
{
    menu->clear();
    SchedulesLockGuard schedules(*m_locks);
    for (const Schedule* s = m_config.scheduleList; s; s = s->next) {
        if (s->deleted)
            continue;
        QAction* item = menu->addAction(QString::fromStdString(s->name));
        const int id = s->id;
        connect(item, &QAction::triggered, this, [this, id] { ActionChangeSchedule(id); });
    }
}

void TFormMain::fillScheduleMenus()
{
    for (const char* name : {"MenuSitesChangeSchedule", "SubMenuChangeSchedule"}) {
        QAction* change = findChild<QAction*>(name);
        if (change && change->menu())
            fillScheduleMenu(change->menu());
    }
}

void TFormMain::showUnreadCount()
{
    int unread = 0;
    {
        SitesLockGuard sites(*m_locks);
        unread = static_cast<int>(m_config.unreadSiteIds.size());
    }
    // The text a round's end shows, without its sound and alert.
    const RoundSummary summary =
        summarizeRound(0, unread, downloadQueue && downloadQueue->isPaused(), false, false, std::string(), fileExists);
    setTrayIconState(summary.trayUnread);
    setStatusText(QString::fromStdString(summary.statusText));
}

// ---- Results ----

void TFormMain::DownloadQueueUpdateIconHandler(platform::PostedMessage& message)
{
    if (!downloadQueue) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateIconHandler: Download queue not allocated yet, ignoring message");
        return;
    }
    m_intake->updateIcon(message.wParam, static_cast<int>(message.lParam));
}

void TFormMain::DownloadQueueUpdateStatusHandler(platform::PostedMessage& message)
{
    if (!downloadQueue || message.wParam < 0 || message.wParam >= DownloadQueue::kMaxWorkers) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueUpdateStatusHandler: No download queue object or invalid thread number (%d), ignoring message",
                 static_cast<int>(message.wParam));
        return;
    }
    m_intake->updateStatus(downloadQueue->threadInfo(static_cast<int>(message.wParam)));
}

void TFormMain::DownloadQueueDoneHandler(platform::PostedMessage& message)
{
    if (!downloadQueue || message.wParam < 0 || message.wParam >= DownloadQueue::kMaxWorkers) {
        debugLog(DBG_BASIC, "TFormMain::DownloadQueueDoneHandler: No download queue object or invalid thread number (%d), ignoring message",
                 static_cast<int>(message.wParam));
        return;
    }
    ThreadInfo* info = downloadQueue->threadInfo(static_cast<int>(message.wParam));
    TrackedSite* checked = info ? info->sharedSite : nullptr;
    m_intake->checkDone(info);
    // The page on screen is shown again with what its check found, as a view request would.
    if (m_webBrowser && checked && m_webBrowser->viewedSite() == checked && !checked->deleted) {
        auto* internal = findChild<QAction*>("MenuViewInternalBrowser");
        if (!internal || internal->isChecked())
            ViewSite(checked, false, false);
    }
}

void TFormMain::playRoundSound(const QString& customFile)
{
    if (!m_sound) {
        m_sound = new QSoundEffect(this);
        m_sound->setObjectName("SoundChanges");
        m_sound->setSource(QUrl("qrc:/sounds/changes.wav"));
        m_customSound = new QSoundEffect(this);
        m_customSound->setObjectName("SoundChangesCustom");
    }
    QSoundEffect* player = m_sound;
    if (!customFile.isEmpty()) {
        m_customSound->setSource(QUrl::fromLocalFile(customFile));
        player = m_customSound;
    }
    m_lastRoundSound = player->source().toString();
    player->play();
}

void TFormMain::DownloadCompleteHandler(platform::PostedMessage& message)
{
    const int round = static_cast<int>(message.wParam);
    debugLog(DBG_BASIC, "TFormMain::DownloadCompleteHandler[%d]: BEGIN", round);
    if (m_intake)
        m_intake->commitResults(); // the round is over: nothing of it waits for a commit
    redrawNow();                   // nor for the redraw: every row shows its result
    int unread = 0;
    {
        SitesLockGuard sites(*m_locks);
        unread = static_cast<int>(m_config.unreadSiteIds.size());
    }
    debugLog(DBG_BASIC, "TFormMain::DownloadCompleteHandler[%d]: %d unread sites", round, unread);
    const auto prefs = m_config.preferencesSnapshot();
    const RoundSummary summary = summarizeRound(round, unread, downloadQueue && downloadQueue->isPaused(),
                                                prefs->notify_sound, prefs->notify_popup,
                                                prefs->notify_custom_sound_file, fileExists);
    setTrayIconState(summary.trayUnread);
    setStatusText(QString::fromStdString(summary.statusText));
    if (summary.sound != RoundSummary::Sound::None) {
        debugLog(DBG_BASIC, "TFormMain::DownloadCompleteHandler[%d]: Play sound file", round);
        if (summary.sound == RoundSummary::Sound::Custom)
            debugLog(DBG_BASIC, "TFormMain::DownloadCompleteHandler[%d]: Custom sound file [%s]", round,
                     summary.soundFile.c_str());
        playRoundSound(summary.sound == RoundSummary::Sound::Custom ? QString::fromStdString(summary.soundFile)
                                                                    : QString());
    }
    if (summary.popup) {
        debugLog(DBG_BASIC, "TFormMain::DownloadCompleteHandler[%d]: Popup notify", round);
        // The alert keeps the count of the round that popped it up: a later round that pops up
        // nothing (its sites came back read, say) must not put "0 unread changes" under
        // "Changes detected:" while the alert is still on screen.
        if (LabelChanges)
            LabelChanges->setText(QString::fromStdString(summary.summaryText));
        AlertView->popup();
    }
    // A page the user asked to see before it was ever downloaded: shown now that a round ended.
    // The view forgets the site once it showed it, or when there is still nothing to show.
    if (m_webBrowser && !m_webBrowser->siteAwaitingViewId().empty()) {
        TrackedSite* waiting = nullptr;
        {
            SitesLockGuard sites(*m_locks);
            waiting = m_config.findSiteById(m_webBrowser->siteAwaitingViewId());
            if (waiting && waiting->deleted)
                waiting = nullptr;
        }
        if (waiting) {
            beginWaitCursor();
            ViewSite(waiting, false, false);
            endWaitCursorUnlessLoading();
        }
    }
    debugLog(DBG_BASIC, "TFormMain::DownloadCompleteHandler[%d]: END", round);
}

// ---- Commands ----

namespace {

CheckContext checkContext(const Configuration& config, const DownloadQueue* queue, const platform::OnlineState* online)
{
    const auto prefs = config.preferencesSnapshot();
    CheckContext ctx;
    ctx.paused = queue && queue->isPaused();
    ctx.onlineCheck = prefs->enable_online_check;
    ctx.online = !online || online->isOnline();
    ctx.updateTimestamps = prefs->update_scheduling_timestamps_on_manual_check;
    ctx.now = nowSeconds();
    return ctx;
}

} // namespace

void TFormMain::ActionCheckSite(bool forced)
{
    GridLockGuard grid(*m_locks);
    const std::vector<TrackedSite*> sites = gridHooks.selectedSites ? gridHooks.selectedSites() : std::vector<TrackedSite*>();
    if (sites.empty() || !downloadQueue)
        return;
    SitesLockGuard lock(*m_locks);
    // Each site is queued and its row waits for the window's next redraw; the Pause items are set
    // once for the whole selection rather than looked up once per site.
    const int queued = checkSelectedSites(sites, forced, checkContext(m_config, downloadQueue.get(), m_online),
                                          [this](TrackedSite* site, bool force, int64_t time) {
                                              downloadQueue->addSite(site, time, force);
                                              repaintSite(site->id);
                                          });
    if (queued > 0)
        setPauseChecked(downloadQueue->isPaused());
}

void TFormMain::ActionCheckGroup()
{
    messageTarget().post(CHECK_GROUP);
    QCoreApplication::sendPostedEvents(m_dispatcher.get());
}

void TFormMain::MessageHandler_CheckGroup()
{
    // Only a chosen node names a group: with none (a search lists every group's hits) the empty
    // path would check every site.
    if (!gridHooks.groupNodeSelected || !gridHooks.groupNodeSelected())
        return;
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_CheckGroup: BEGIN");
    if (!downloadQueue)
        return;
    CheckContext ctx = checkContext(m_config, downloadQueue.get(), m_online);
    if (ctx.onlineCheck && !ctx.online) {
        showNotice("%s", kOfflineNotice);
        return;
    }
    if (ctx.paused)
        return;
    setStatusText("Queuing sites in group");
    const std::string path = gridHooks.selectedGroupPath ? gridHooks.selectedGroupPath() : std::string();
    {
        SitesLockGuard sites(*m_locks);
        setPauseChecked(downloadQueue->isPaused());
        checkGroup(m_config, path, ctx,
                   [this](TrackedSite* site, bool force, int64_t time) { downloadQueue->addSite(site, time, force); },
                   gridHooks.repaintVisibleNodes);
    }
    if (gridHooks.repaintVisibleNodes)
        gridHooks.repaintVisibleNodes();
    setStatusText("");
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_CheckGroup: Done");
}

void TFormMain::MessageHandler_CheckAllSites()
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_CheckAllSites[%d]: BEGIN", 0);
    if (!downloadQueue)
        return;
    CheckContext ctx = checkContext(m_config, downloadQueue.get(), m_online);
    if (ctx.onlineCheck && !ctx.online) {
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_CheckAllSites[%d]: END", 0);
        showNotice("%s", kOfflineNotice);
        return;
    }
    if (ctx.paused) {
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_CheckAllSites[%d]: END", 0);
        return;
    }
    downloadQueue->setPaused(true, true); // hold the hand-out while queuing
    {
        SitesLockGuard sites(*m_locks);
        setPauseChecked(false);
        checkAllSites(m_config, ctx,
                      [this](TrackedSite* site, bool force, int64_t time) { downloadQueue->addSite(site, time, force); },
                      gridHooks.repaintVisibleNodes);
    }
    if (gridHooks.repaintVisibleNodes)
        gridHooks.repaintVisibleNodes();
    downloadQueue->setPaused(false, false); // the first sites go out at once
}

void TFormMain::MessageHandler_Stop()
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_Stop: Stopping downloads");
    if (downloadQueue)
        downloadQueue->cancelAll(false);
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_Stop: Clearing pending status on all sites");
    {
        SitesLockGuard sites(*m_locks);
        clearPendingStatus(m_config);
    }
    if (gridHooks.repaintVisibleNodes)
        gridHooks.repaintVisibleNodes();
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_Stop: Done");
}

void TFormMain::ActionAddSite(const std::string& url, const std::string& name)
{
    if (!m_siteEditor || m_siteEditor->isEditorVisible() || m_shuttingDown)
        return;
    enableTrayIcon(false);
    const std::string group = gridHooks.selectedGroupPath ? gridHooks.selectedGroupPath() : std::string();
    std::vector<std::string> groups;
    {
        SitesLockGuard sites(*m_locks);
        groups = groupPaths(m_config);
    }
    // The dialog and a refusal's box run with no list lock held; the store takes the sites lock.
    TrackedSite* site = addSiteWithEditor(m_config, *m_siteEditor, groups, group, name, url, m_locks.get());
    bool newGroup = false;
    if (site && !site->site_group.empty()) {
        SitesLockGuard sites(*m_locks);
        newGroup = m_config.groupList.insert(site->site_group + "\\").second;
    }
    if (site) {
        if (strcasecmp(site->site_group.c_str(), group.c_str()) == 0) {
            if (gridHooks.refill)
                gridHooks.refill(site);
        } else if (gridHooks.showGroup) {
            // Another group, perhaps one made in the editor: the tree gets its node and shows it.
            gridHooks.showGroup(site->site_group, newGroup, site);
        }
        if (m_config.preferencesSnapshot()->download_new_sites_immediately && downloadQueue) {
            downloadQueue->addSite(site, 0, true);
            repaintSite(site->id);
        }
    }
    enableTrayIcon(true);
}

void TFormMain::ActionEditSite()
{
    if (!m_siteEditor || m_shuttingDown)
        return;
    TrackedSite* site = nullptr;
    {
        GridLockGuard grid(*m_locks);
        const std::vector<TrackedSite*> sites =
            gridHooks.selectedSites ? gridHooks.selectedSites() : std::vector<TrackedSite*>();
        if (sites.empty())
            return;
        site = sites.front();
    }
    enableTrayIcon(false);
    std::vector<std::string> groups;
    {
        SitesLockGuard sites(*m_locks);
        groups = groupPaths(m_config);
    }
    // The dialog and a refusal's box run with no list lock held; the store takes the sites lock
    // and writes only what the dialog changed onto the record as it is then (a site deleted
    // meanwhile is not written).
    const bool stored = editSiteWithEditor(m_config, *m_siteEditor, groups, site, m_locks.get());
    bool newGroup = false;
    if (stored) {
        SitesLockGuard sites(*m_locks);
        if (!site->site_group.empty())
            newGroup = m_config.groupList.insert(site->site_group + "\\").second;
    }
    if (stored) {
        // The row stays while the shown node still lists the site and leaves when it went to
        // another group; a group made in the editor gets its node, the selection kept.
        if (newGroup && gridHooks.rebuildTree)
            gridHooks.rebuildTree();
        if (gridHooks.followSite)
            gridHooks.followSite(site);
    }
    enableTrayIcon(true);
}

void TFormMain::ActionDeleteSite()
{
    std::vector<TrackedSite*> sites;
    {
        GridLockGuard grid(*m_locks);
        sites = gridHooks.selectedSites ? gridHooks.selectedSites() : std::vector<TrackedSite*>();
    }
    if (sites.empty())
        return;
    enableTrayIcon(false);
    // The questions are asked with no list lock held.
    bool yes = true;
    if (sites.size() >= 2)
        yes = askYesNo("Delete sites", "Are you sure you want to delete the %d selected sites?", static_cast<int>(sites.size()));
    else {
        // A site without a name is named by its address: the question never reads "delete ?".
        std::string name;
        {
            SitesLockGuard lock(*m_locks);
            name = sites.front()->name.empty() ? sites.front()->url : sites.front()->name;
        }
        yes = askYesNo("Delete site", "Are you sure you want to delete %s?", name.c_str());
    }
    if (!yes || m_shuttingDown) {
        enableTrayIcon(true);
        return;
    }
    // Every step below takes time linear in the number of sites: the ids go into a set, and the
    // rows and the queue are each walked once for all of them.
    std::unordered_set<std::string> ids;
    {
        GridLockGuard grid(*m_locks);
        SitesLockGuard lock(*m_locks);
        // A site deleted while the question was open (from another view of the list) is left.
        const std::unordered_set<TrackedSite*> pending(sitesToDelete.begin(), sitesToDelete.end());
        std::erase_if(sites, [&pending](TrackedSite* site) { return site->deleted || pending.count(site) != 0; });
        ids.reserve(sites.size());
        for (TrackedSite* site : sites) {
            sitesToDelete.push_back(site);
            markSiteDeleted(m_config, site);
            ids.insert(site->id);
        }
    }
    if (sites.empty()) {
        enableTrayIcon(true);
        return;
    }
    // The rows go in one step, with no list lock held across it.
    if (gridHooks.removeSitesFromList)
        gridHooks.removeSitesFromList(ids);
    // Never downloaded once deleted (outside the sites lock: the queue takes the worker records,
    // which the result handlers take before the sites lock).
    if (downloadQueue)
        downloadQueue->removeSites(ids);
    enableTrayIcon(true);
    if (m_webBrowser)
        for (TrackedSite* site : sites)
            m_webBrowser->siteDeleted(site);
    showUnreadCount();
    messageTarget().post(DELETE_SITES);
}

void TFormMain::DeleteSitesHandler()
{
    std::vector<TrackedSite*> kept;
    std::vector<std::string> formerGroups;
    {
        SitesLockGuard lock(*m_locks);
        kept = deleteSites(m_config, sitesToDelete);
        const std::unordered_set<TrackedSite*> keptSet(kept.begin(), kept.end());
        std::unordered_set<std::string> groups;
        for (TrackedSite* site : sitesToDelete)
            if (keptSet.count(site) == 0 && groups.insert(site->site_group).second)
                formerGroups.push_back(site->site_group);
        sitesToDelete.clear();
    }
    // A group that no site is left in goes from the tree, as the next start would show it.
    if (!formerGroups.empty() && gridHooks.dropEmptiedGroups)
        gridHooks.dropEmptiedGroups(formerGroups);
    if (!kept.empty()) {
        showUnreadCount();
        if (gridHooks.refill)
            gridHooks.refill(nullptr);
    }
}

void TFormMain::ActionChangeSchedule(int scheduleId)
{
    std::vector<TrackedSite*> sites;
    {
        GridLockGuard grid(*m_locks);
        sites = gridHooks.selectedSites ? gridHooks.selectedSites() : std::vector<TrackedSite*>();
    }
    if (sites.empty())
        return;
    std::string name;
    {
        SchedulesLockGuard schedules(*m_locks);
        for (const Schedule* s = m_config.scheduleList; s; s = s->next)
            if (s->id == scheduleId)
                name = s->name;
    }
    enableTrayIcon(false);
    // The question is asked with no list lock held.
    if (sites.size() > 1
        && !askYesNo("Update sites", "Are you sure you want to change the schedule to '%s' for the %d selected sites?",
                     name.c_str(), static_cast<int>(sites.size()))) {
        enableTrayIcon(true);
        return;
    }
    if (m_shuttingDown) {
        enableTrayIcon(true);
        return;
    }
    {
        SitesLockGuard lock(*m_locks);
        // A site deleted while the question was open keeps its rows out of the batch.
        std::erase_if(sites, [](TrackedSite* site) { return site->deleted; });
        changeSchedule(m_config, sites, scheduleId);
    }
    for (TrackedSite* site : sites)
        repaintSite(site->id);
    enableTrayIcon(true);
}

void TFormMain::ActionFollowUp(bool value)
{
    GridLockGuard grid(*m_locks);
    const std::vector<TrackedSite*> sites = gridHooks.selectedSites ? gridHooks.selectedSites() : std::vector<TrackedSite*>();
    if (sites.empty())
        return;
    {
        SitesLockGuard lock(*m_locks);
        setFollowUp(m_config, sites, value);
    }
    // Under "Follow-up" the sites losing their mark leave the list, together.
    if (gridHooks.followSites)
        gridHooks.followSites(sites);
}

void TFormMain::ActionMarkAsRead(bool read)
{
    GridLockGuard grid(*m_locks);
    ActionMarkAsRead(read, gridHooks.selectedSites ? gridHooks.selectedSites() : std::vector<TrackedSite*>());
}

void TFormMain::ActionMarkAsRead(bool read, std::vector<TrackedSite*> sites)
{
    GridLockGuard grid(*m_locks);
    {
        SitesLockGuard lock(*m_locks);
        std::erase_if(sites, [](const TrackedSite* site) { return !site || site->deleted; });
        if (sites.empty())
            return;
        markSitesRead(m_config, sites, read);
    }
    // Under "Unread sites" the sites read here keep their rows until the node is chosen again.
    const auto& follow = read ? gridHooks.followReadSites : gridHooks.followSites;
    if (follow)
        follow(sites);
    showUnreadCount();
}

void TFormMain::ActionViewSite() { viewSelectedSite(false); }

void TFormMain::ActionViewSiteInDefaultBrowser() { viewSelectedSite(true); }

void TFormMain::viewSelectedSite(bool inDefaultBrowser)
{
    GridLockGuard grid(*m_locks);
    const std::vector<TrackedSite*> sites = gridHooks.selectedSites ? gridHooks.selectedSites() : std::vector<TrackedSite*>();
    int64_t id = 0;
    if (sites.empty() || !siterow::parseInt64(sites.front()->id.c_str(), id))
        return;
    debugLog(DBG_BASIC, inDefaultBrowser ? "TFormMain::ActionViewSiteInDefaultBrowser: View [%s]"
                                         : "TFormMain::ActionViewSite: View [%s]",
             sites.front()->url.c_str());
    messageTarget().post(VIEW_SITE, static_cast<intptr_t>(id), inDefaultBrowser ? 1 : 0);
}

void TFormMain::MenuFileEmptyMailQueueClick()
{
    if (!mailQueue || !askYesNo("Are you sure?", "Delete all mails from mail queue?"))
        return;
    if (!mailQueue->clear())
        showWarning("Could not delete all mails from the mail queue in the database. They will not be sent, and are "
                    "deleted as soon as the database takes the change. Please make sure the disk has not run out of "
                    "space.");
}
