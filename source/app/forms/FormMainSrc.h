#pragma once
// The main window of Harrowick. It starts in two stages: init() builds what needs no running
// event loop (sites, tray icon, layout), then INIT_APPLICATION, handled once the loop runs,
// places the window and creates the check and mail queues. Every end goes through
// shutDown(false) (Exit, the close box, SIGTERM, SIGINT and SIGHUP, the application's quit, the
// end of the desktop session): workers stopped and joined, the results they still posted taken
// in, layout and preferences saved.
//
// Work from other threads reaches the window only as posted messages (messageTarget()); the
// handlers run on the GUI thread. Decisions that need no display live in app/control.

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "app/control/MailAlertTurns.h"
#include "app/control/NormalPlace.h"
#include "app/control/SchedulerRhythm.h"
#include "app/control/ShutdownJoin.h"
#include "app/control/StatusTexts.h"
#include "app/store/LayoutSource.h"
#include "platform/MessageTarget.h"

class AlertWindow;
class Configuration;
class QDialog;
class OpenDialogs;
class TFormDropTarget;
struct AboutHooks;
class DownloadQueue;
class MailQueue;
class TCheckThread;
class ThreadInfo;
class LinkLabel;
class QAction;
class QLabel;
class QMenu;
class QPoint;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;
class SiteListPanel;
class TFormPreferences;
class StatusDetailsViewer;
class TrayIcon;
class WebBrowserPanel;
struct PopupPrefs;
struct TrackedSite;
enum class QueueRunState;

class MainWindowLocks;
class CheckScheduler;
class CheckResultIntake;
class SiteEditorService;
class TrackedSite;
class QSoundEffect;

namespace platform {
class Timer;
class OnlineState;
class QtMessageDispatcher;
class QtTimer;
} // namespace platform

// What the window is given from outside; each pointer is not owned and must outlive the window.
// A null tray, online state or details viewer makes the window use its own (the desktop's tray,
// QNetworkInformation, a plain text window).
struct MainWindowServices {
    TrayIcon* tray = nullptr;
    platform::OnlineState* online = nullptr;
    StatusDetailsViewer* detailsViewer = nullptr;
    QStringList arguments; // the start arguments, without the program name
    // The check every worker runs on its site copy; null: none yet (the check of one site plugs
    // in here).
    std::function<void(TCheckThread&, ThreadInfo&)> checkBody;
};

class TFormMain : public QMainWindow, public LayoutSource {
    Q_OBJECT
public:
    TFormMain(Configuration& config, MainWindowServices services, QWidget* parent = nullptr);
    ~TFormMain() override;

    // ---- Life of the process ----
    // One-time initialisation; false when it failed (boxes shown, shutDown(true) done). A second
    // call returns false at once.
    bool init();
    // The orderly end; `noSave` skips the layout and the preferences (a failed start). Runs
    // once; emits terminated() with the exit status when done.
    void shutDown(bool noSave);
    bool isShuttingDown() const { return m_shuttingDown; }
    // After shutDown: the preferences and layout or the results of checks could not be saved.
    // Each failure was told with its box (or, while boxes go to the log, written there and to
    // standard error) and is written to the debug log and standard error once more at the end.
    bool saveFailed() const { return m_saveFailed; }
    // The status the process ends with: 1 after a failed start or a failed save, else 0.
    int exitStatus() const { return m_exitStatus; }
    // After shutDown: a thread did not end within the limit. The process must then end with
    // std::quick_exit (its data is saved), since destroying the queues would wait for it.
    bool threadsStuck() const { return m_threadsStuck; }
    // Where other threads post their messages to this window. Valid while the window lives;
    // posts after its destruction return false.
    platform::MessageTarget& messageTarget();
    // The message map: runs the handler of the message's number; other numbers are ignored.
    void dispatchMessage(platform::PostedMessage& message);
    // Called with every message number before its handler runs (diagnostics and tests).
    void setMessageObserver(std::function<void(int message)> observer) { m_observer = std::move(observer); }

    // The three list locks (sitesLock, gridViewLock, schedulesLock); created by init().
    MainWindowLocks& listLocks() { return *m_locks; }

    std::string getQuickStartURL();
    // The page view's address of the quick-start guide that comes with the program.
    static std::string bundledQuickStartPage();
    int getUnreadSiteCount();
    int getSiteCount();
    // Whether the machine is online, as the window follows it (any thread may read it).
    platform::OnlineState* onlineState() const { return m_online; }

    // ---- Tray, alerts and status ----
    void setTrayIconState(bool updates);
    void enableTrayIcon(bool enabled);
    void setPauseChecked(bool paused);
    // Panel 0's text; while a notice of unsaved check results holds the panel, it waits.
    void setStatusText(const QString& text);
    // The address of the link under the mouse in the page view over panel 0; an empty text
    // brings back what it covered (unless a newer text has taken its place meanwhile).
    void showLinkText(const QString& text);
    // The store's notice about check results that could not be written (`kept`: it holds the
    // panel until the next notice).
    void showWriteFailureNotice(const std::string& text, bool kept);
    // What a round changes on screen (the rows of the sites whose checks report, see
    // SiteListPanel::followSiteSoon, and the queue's counts in the status bar) is gathered and
    // drawn at most once per kRedrawDelayMs by the single-shot timer "RedrawTimer": a round of
    // many results then leaves the window's thread mostly free. The round's end draws at once.
    static constexpr int kRedrawDelayMs = 100;
    void INetDetectorChanged(bool online);

    // ---- Window commands ----
    void setCommandEnabled(int command, bool enabled);
    void showInternalBrowser(bool show);
    // Closes every dialog of the program, innermost first, as cancelled (a site editor holding
    // typing asks "Save changes?"); nothing while the program asks the user something (a message
    // box, or the error report asking whether to send): that question and the dialogs under it are
    // the user's to answer. The tray menu's Open, Add new site and About do this first.
    void closeDialogs();
    // The end's part: every dialog of the window ends as cancelled (no question) and opens no
    // more, so nothing typed in one is stored.
    void endDialogs();
    void showDropTarget();
    void hideDropTarget();
    // Brings the program back from the tray or the task bar: the window as it last stood on screen
    // (maximised or not), and every open dialog with it, in view and stacked as it was, the
    // innermost in front. Does nothing once the window's end has begun.
    void restoreWindow();
    // Before a window of the program opens where the main window may be out of the user's sight
    // (the tray menu's Add new site and About, an alert's details): a dialog opens on the
    // workspace of the window it belongs to, which need not be the one shown, so the window is
    // brought back first (restoreWindow) when it is minimised, rolled up or on another workspace.
    // Hidden in the tray it stays there: a dialog of a window that is not on screen anywhere opens
    // on the workspace shown.
    void bringToUser();
    // The tray icon's click, also while a dialog is open (the icon then shows no menu), the drop
    // window's double-click and a later start of the program: the program comes forward
    // (restoreWindow). With no dialog open what is left open goes first; with one open nothing
    // is closed, and the dialog comes back in front with what it holds.
    void tray_iconDblClick();
    void showHelpContents();
    void showHelpSearch();
    void showHelpFAQ();
    void showHelpEULA();
    // The help page of a dialog's context number (F1 and the dialogs' Help buttons).
    void showHelpContext(int context);
    void ActionStop();
    void ActionCheckAllSites();
    void ActionPause(bool paused);

    // Entry points that the group tree, the site grid and the page view fill in.
    virtual void initGroupTree();
    virtual void initSiteGrid();
    virtual void createWebBrowser();
    // The browser of the page view is made after the window is on screen, so that the web
    // engine's start-up does not hold back the window: after its first exposure, or (when the
    // window starts hidden or minimised, or afterExposure is false) on the next turn of the
    // event loop. Not once the window's end has begun.
    void createBrowserSoon(bool afterExposure);
    virtual void displaySiteList();

    // ---- Group tree and site grid (FormMainSiteList.cpp) ----
    // The tree, the grid and the search box with their commands; null before initSiteGrid().
    SiteListPanel* siteList() const { return m_siteList; }
    // The add-site command, also for one dropped link (tests replace it).
    virtual void ActionAddSite(const std::string& url, const std::string& title);
    void MenuFileExportClick();

    // ---- Small windows (FormMainDialogs.cpp) ----
    // The floating drop window; not owned (the program's small windows own it). Placed at once
    // and shown when show_drop_target is on. Null: none.
    void setDropTarget(TFormDropTarget* window);
    TFormDropTarget* dropTarget() const;
    // Makes the about box on first use (the program's small windows own it); null: no box.
    void setAboutBox(std::function<QDialog*()> make) { m_aboutFactory = std::move(make); }
    // Help > About and the tray's About: modal, the tray icon off meanwhile; from the tray the
    // open dialogs are closed first.
    void ActionAbout(bool fromTray);
    // What the about box needs of the window.
    AboutHooks aboutHooks();
    // The diagnostics text: the check queue's state and the holders of the list locks.
    std::string dumpLockOwners();
    // Help > Quick Start Guide (online): the guide in the page view.
    void MenuHelpQuickStartOnlineClick();

    // ---- Page view ----
    // The embedded browser with the page view (null until createWebBrowser).
    WebBrowserPanel* webBrowser() const { return m_webBrowser; }
    void ViewSite(TrackedSite* site, bool previous, bool online);
    void ViewSiteInDefaultBrowser(TrackedSite* site);
    // The end of a command's wait cursor, left on while a view's page is still loading.
    void endWaitCursorUnlessLoading();
    // ---- Scheduler, check results and site commands (FormMainChecks.cpp) ----
    // Queues one site (the caller holds sitesLock); the Pause items follow the queue's state.
    void CheckSite(TrackedSite* site, bool forceParse, int64_t scheduledTime);
    // The site editor the add and edit commands open; not owned; null keeps them disabled.
    void setSiteEditor(SiteEditorService* editor);
    // The preferences dialog the Setup command runs; not owned; null keeps Setup disabled.
    void setPreferencesDialog(TFormPreferences* dialog);
    void ActionSetup();
    // What the commands and the result handlers need of the group tree and the site grid; the
    // grid fills these in. Hooks left empty do nothing (no selection, no rows).
    struct SiteGridHooks {
        std::function<std::vector<TrackedSite*>()> selectedSites; // grid order
        std::function<std::string()> selectedGroupPath;           // without the trailing backslash; empty: none
        std::function<bool()> groupNodeSelected;                  // the tree claims a node (none during a search)
        std::function<bool()> unreadNodeSelected;                 // "Unread sites" is shown
        std::function<bool(const std::string& id)> updateSiteInList;
        std::function<void(TrackedSite* site)> appendSiteToList;
        std::function<void(const std::string& id)> removeSiteFromList;
        // Many rows at once, in one step; the selection left decides the commands.
        std::function<void(const std::unordered_set<std::string>& ids)> removeSitesFromList;
        // After sites left these groups (deleted or moved): groups no site is left in leave the
        // group list and the tree.
        std::function<void(const std::vector<std::string>& formerGroups)> dropEmptiedGroups;
        std::function<void()> repaintVisibleNodes;
        std::function<void(TrackedSite* select)> refill; // list the selected node's sites again
        // Brings the site's row in line with the shown node (joins, leaves or is repainted).
        std::function<bool(TrackedSite* site)> followSite;
        // The same for a site the user has just read: under "Unread sites" its row stays until
        // the node is chosen again.
        std::function<bool(TrackedSite* site)> followReadSite;
        // The same for many sites that one command changed, each kind of change in one step.
        std::function<void(const std::vector<TrackedSite*>& sites)> followSites;
        std::function<void(const std::vector<TrackedSite*>& sites)> followReadSites;
        // Rebuilds the tree from the group list, keeping the selection.
        std::function<void()> rebuildTree;
        // Shows a group's node (the tree rebuilt first when `rebuild`), then selects `select`.
        std::function<void(const std::string& group, bool rebuild, TrackedSite* select)> showGroup;
    } gridHooks;
    void ActionEditSite();
    void ActionDeleteSite();
    // The first selected site in the page view or the default browser (VIEW_SITE).
    void ActionViewSite();
    void ActionViewSiteInDefaultBrowser();
    // Fills the "Change schedule" sub-menus of the Sites menu and the grid's menu from the
    // schedule list; the window calls it at start-up and after Setup, an import calls it too.
    void fillScheduleMenus();
    // The unread count in the status bar (with the paused note) and the tray icon's state.
    void showUnreadCount();
    void ActionCheckSite(bool forced);
    void ActionCheckGroup();
    void ActionChangeSchedule(int scheduleId);
    void ActionFollowUp(bool value);
    // Marks the selected sites, or the given ones (the grid's Ctrl+Shift+A: every listed site),
    // read or unread in one batch.
    void ActionMarkAsRead(bool read);
    void ActionMarkAsRead(bool read, std::vector<TrackedSite*> sites);
    void MenuFileEmptyMailQueueClick();
    // The scheduler and the result intake; created with the queues.
    CheckScheduler* scheduler() const { return m_scheduler.get(); }
    CheckResultIntake* resultIntake() const { return m_intake.get(); }
    // The scheduler's interval; the program keeps one minute, tests shorten it. The passes count
    // from now.
    void setSchedulerInterval(int milliseconds);
    // Whether a window other than this one is active or a modal dialog is open.
    bool otherFormActive() const;
    // Where a changed round's status ended up (tests read the alert's caption and the sound).
    QString lastRoundSound() const { return m_lastRoundSound; }
    std::vector<TrackedSite*> sitesToDelete;

    // ---- LayoutSource ----
    MainWindow mainWindow() const override;
    DropWindow dropWindow() const override;
    std::vector<int> gridColumnWidths() const override;

    // The check queue and the mail queue, created by INIT_APPLICATION; null before and after a
    // failed creation. Destroyed (their threads joined) with the window.
    std::unique_ptr<DownloadQueue> downloadQueue;
    std::unique_ptr<MailQueue> mailQueue;

    // Members shared with the later parts of the window.
    int64_t time_started = 0;
    bool application_starting = false;
    bool initialized = false;
    bool alertClicked = false;
    bool keyHandled = false;
    std::string emailStatusDetails;
    std::string saveStatusDetails;

signals:
    // The window has shut down; the process should end with `status`.
    void terminated(int status);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Construction (FormMainSrc.cpp, FormMainMenus.cpp)
    void buildPanels();
    void buildMenus();
    void buildToolbar();
    void buildTrayMenu();
    void buildAlerts();
    void buildStatusBar();
    QAction* makeAction(const char* name, const QString& text);
    AlertWindow* makeStatusAlert(const char* name, const QString& caption, const char* statusName,
                                 const QString& statusText, const char* detailsName, LinkLabel** details);

    // Start-up (FormMainStartup.cpp)
    void InitHandler();
    void placeSavedWindow();
    // Notes where the window stands while it is on screen in the normal state.
    void noteNormalPlace();
    // Maximises a window that is not maximised now from its normal place, which the window
    // manager then gives back when the window is un-maximised.
    void maximizeFromNormalPlace();
    // The saved widths of the tree and height of the list, applied once the window has its size,
    // each kept above its usable minimum.
    void applySavedSplitters();
    void splitListAndBrowser();
    void applyStartupPlacement();
    void showOnlineState();
    void showOnlineCaption(bool online);
    void addBuiltinSites();
    bool createQueues();

    // Messages and status (FormMainStatus.cpp)
    void MailQueuePopupHandler(platform::PostedMessage& message);
    // The e-mail alert was closed: a record that waited for the test mail's alert comes up.
    void emailAlertClosed();
    void DownloadThreadPopupHandler(platform::PostedMessage& message);
    void applyPopup(const PopupPrefs* prefs, AlertWindow* alert, QLabel* status, LinkLabel* details,
                    std::string& keptDetails);
    QueueRunState queueRunState() const;
    void MessageHandler_SetStopState(intptr_t queued);
    void MessageHandler_ShowActiveDownloadCount(intptr_t queued, intptr_t busy);
    void MessageHandler_SetPauseState(intptr_t paused);
    // Starts RedrawTimer unless it runs; redrawNow draws what waits for it.
    void redrawSoon();
    void redrawNow();
    void LabelEmailStatusDetailsClick();
    void LabelSaveStatusDetailsClick();

    // Window commands (FormMainCommands.cpp)
    void hideToTray();
    // The user minimised the window: to the tray, or down with every open dialog, by the setting.
    void takeMinimise();
    // Minimised by the user, as the window manager has it: not only out of sight (another workspace
    // shown, or the window rolled up), which Qt also takes for minimised.
    bool minimizedByUser() const;
    // The window manager marked the window out of sight as minimised (the user minimised it from a
    // task bar while it was rolled up, say): the minimise is taken in then.
    void noticeMinimiseOutOfSight();
    // A modal dialog was minimised: the window goes out of sight with it, by the minimise rules.
    void minimizeWithDialog();
    // Whether a modal dialog or box of the program is open.
    static bool dialogOpen();
    // Starts the scheduler's timer unless it runs already, keeping the rhythm of its passes.
    void keepSchedulerRunning();
    // The steady clock of the scheduler's rhythm, in milliseconds.
    static int64_t schedulerNow();
    // Stops the scheduler's timer while the window is on screen and the scheduler runs only while
    // it is minimised; otherwise keeps it running.
    void followSchedulerSetting();
    // Setup's OK once its preferences are stored: what the window applies itself.
    void applyAcceptedPreferences(bool ignoredScriptErrors);
    void FormShow();
    void AlertViewDblClick();
    void TrayPopUpExitClick();
    void MenuCheckPauseClick();
    void MenuFileOpenDataFolderClick();
    void BackgroundTimerTimer();
    void showHelpPage(const char* page);
    void placeDropTarget();

    // Page view (FormMainBrowser.cpp)
    void ViewSiteHandler(platform::PostedMessage& message);
    void ViewRemoteURLHandler();
    // Scheduler, check results and site commands (FormMainChecks.cpp)
    void createCheckParts();
    void connectSiteCommands();
    void DownloadQueueUpdateIconHandler(platform::PostedMessage& message);
    void DownloadQueueUpdateStatusHandler(platform::PostedMessage& message);
    void DownloadQueueDoneHandler(platform::PostedMessage& message);
    void DownloadCompleteHandler(platform::PostedMessage& message);
    void MessageHandler_Stop();
    void DeleteSitesHandler();
    void MessageHandler_CheckGroup();
    void MessageHandler_CheckAllSites();
    void playRoundSound(const QString& customFile);
    void viewSelectedSite(bool inDefaultBrowser);
    void fillScheduleMenu(QMenu* menu);
    // The grid's context-menu request: a click outside the selection selects the clicked row,
    // the items the selection rules leave to the Sites menu follow their twins there.
    void GridViewPopUpMenuPopup(const QPoint& pos);
    void repaintSite(const std::string& id);

    // Shut-down (FormMainStartup.cpp)
    void storeGridLayout();
    // Records that `what` could not be saved at the end, in the debug log and on standard error.
    void noteSaveFailed(const char* what);
    // One join step per part that owns threads; `mailStop` is the mail queue's stop, already
    // under way.
    std::vector<JoinStep> threadJoinSteps(std::shared_ptr<StopInBackground> mailStop);

    Configuration& m_config;
    MainWindowServices m_services;
    std::unique_ptr<TrayIcon> m_ownTray;
    std::unique_ptr<platform::OnlineState> m_ownOnline;
    std::unique_ptr<StatusDetailsViewer> m_ownViewer;
    TrayIcon* tray_icon = nullptr;
    platform::OnlineState* m_online = nullptr;
    StatusDetailsViewer* m_detailsViewer = nullptr;
    std::unique_ptr<platform::QtMessageDispatcher> m_dispatcher;
    std::unique_ptr<MainWindowLocks> m_locks;
    std::unique_ptr<platform::QtTimer> m_queueTimer;
    int m_exitStatus = 0; // 1 after a failed start or save
    std::function<void(int)> m_observer;
    bool m_shuttingDown = false;
    // Which record the e-mail alert shows (the test mail's result is not replaced while up).
    MailAlertTurns m_mailAlertTurns;
    bool m_saveFailed = false;
    bool m_threadsStuck = false;
    bool m_startMinimized = false;
    // Whether the window was maximised when last on screen: the window manager drops the states
    // of a window hidden in the tray, and a minimised one reports them as it likes.
    bool m_shownMaximized = false;
    // Whether Qt has the window minimised without a minimise of the user's: the window manager
    // shows another workspace or has it rolled up, or does not hold it iconic at all (an old
    // minimise that Qt reported again).
    bool m_outOfSight = false;
    NormalPlace m_normalPlace; // saved beside the maximised flag
    bool m_everShown = false; // the widgets have real sizes only after the first show

    // Widgets (owned by Qt's parent chain)
    QWidget* PanelMain = nullptr;
    QSplitter* PanelSplitter = nullptr;
    QWidget* PanelGroups = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* PanelTop = nullptr;
    QWidget* PanelPages = nullptr;
    QWidget* PanelBottom = nullptr;
    QWidget* PanelBrowser = nullptr;
    QTreeView* NewGridView = nullptr; // the panel's grid once initSiteGrid() ran
    SiteListPanel* m_siteList = nullptr; // owned by Qt's parent chain
    QMenu* TrayPopUpMenu = nullptr;
    QToolBar* ToolbarActions = nullptr;
    QLabel* StatusPanel0 = nullptr;
    StatusPanelText m_statusPanel; // what StatusPanel0 shows
    QTimer* m_redrawTimer = nullptr;
    QString m_pendingQueueText;      // the queue's counts, for the next redraw
    bool m_queueTextPending = false; // ... unless a newer text was shown meanwhile
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusPanel1Image = nullptr;
    QTimer* BackgroundTimer = nullptr;
    SchedulerRhythm m_schedulerRhythm; // when BackgroundTimer's next pass is due, across its rests
    QTimer* ViewTimer = nullptr;
    AlertWindow* AlertView = nullptr;
    AlertWindow* AlertEmailQueue = nullptr;
    AlertWindow* AlertDownloadThread = nullptr;
    QLabel* LabelChanges = nullptr;
    QLabel* LabelEmailStatus = nullptr;
    LinkLabel* LabelEmailStatusDetails = nullptr;
    QLabel* LabelSaveStatus = nullptr;
    LinkLabel* LabelSaveStatusDetails = nullptr;
    WebBrowserPanel* m_webBrowser = nullptr;
    std::unique_ptr<CheckScheduler> m_scheduler;
    std::unique_ptr<CheckResultIntake> m_intake;
    std::unique_ptr<platform::Timer> m_backgroundTimerRef; // the scheduler's view of BackgroundTimer
    SiteEditorService* m_siteEditor = nullptr;
    TFormPreferences* m_preferencesDialog = nullptr;
    QSoundEffect* m_sound = nullptr;       // the bundled sound
    QSoundEffect* m_customSound = nullptr; // notify_custom_sound_file
    QString m_lastRoundSound;
    int m_listHeight = -1; // the list panel's height while the browser is hidden
    QPointer<TFormDropTarget> m_dropTarget;
    std::function<QDialog*()> m_aboutFactory;
    QPointer<QDialog> m_aboutBox;
    OpenDialogs* m_openDialogs = nullptr; // the dialogs open now; a child of the window
};
