// The main window's menus, tool bar, tray menu, alert windows and status bar. Every item carries
// the object name by which the commands switch it and the tests find it.

#include "app/forms/FormMainSrc.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/control/StatusTexts.h"
#include "app/forms/AlertWindow.h"
#include "platform/qt/QtColors.h"
#include "app/forms/LinkLabel.h"
#include "app/util/DebugLog.h"

namespace {

// A COLORREF holds its bytes as 0x00BBGGRR, the reverse of the usual RGB order: 0x008080 is blue
// 0x00, green 0x80, red 0x80. It has to go through platform::colorFromColorRef; read as plain RGB
// it would come out teal.
constexpr uint32_t OLIVE = 0x008080;    // COLORREF of olive
// Here the byte order matters just as much: 0xF0CAA6 is blue 0xF0, green 0xCA, red 0xA6, which in
// RGB notation is A6CAF0. Read the other way round it would be a pale orange.
constexpr uint32_t SKY_BLUE = 0xF0CAA6; // COLORREF of sky blue

} // namespace

// The window is the action's parent, which gives it its owner and makes it reachable by findChild.
// setCommandEnabled, showInternalBrowser and MenuCheckPauseClick look items up by this object
// name, so a name must be unique within the window and must not be changed here alone. Adding the
// action to a menu or tool bar does not pass on the ownership.
QAction* TFormMain::makeAction(const char* name, const QString& text)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    return action;
}

// Items this class handles itself are made one by one and connected on the spot. Those made in the
// loops get a name and a caption here and no connection, so the object name is the handle by which
// other code reaches them.
void TFormMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");

    QMenu* file = bar->addMenu("&File");
    file->setObjectName("MenuFile");
    QAction* exportSites = makeAction("MenuFileExport", "&Export sites");
    connect(exportSites, &QAction::triggered, this, &TFormMain::MenuFileExportClick);
    file->addAction(exportSites);
    // The import wizard is handed over after start-up; until then the item stays off.
    QAction* importSites = makeAction("MenuFileImport", "&Import sites");
    importSites->setEnabled(false);
    file->addAction(importSites);
    file->addSeparator();
    // Setup runs the preferences dialog; it stays off until that dialog is handed over.
    QAction* setup = makeAction("MenuFileSetup", "&Setup");
    setup->setEnabled(false);
    connect(setup, &QAction::triggered, this, &TFormMain::ActionSetup);
    file->addAction(setup);
    file->addSeparator();
    QAction* openFolder = makeAction("MenuFileOpenDataFolder", "&Open data folder");
    connect(openFolder, &QAction::triggered, this, &TFormMain::MenuFileOpenDataFolderClick);
    file->addAction(openFolder);
    file->addSeparator();
    QAction* exit = makeAction("MenuFileExit", "E&xit");
    // Exit shares the tray menu's slot, which calls shutDown directly. It does not pass through
    // closeEvent, so minimize_on_close, which can turn the close box into a minimise, has no say
    // here.
    connect(exit, &QAction::triggered, this, &TFormMain::TrayPopUpExitClick);
    file->addAction(exit);

    QMenu* sites = bar->addMenu("&Sites");
    sites->setObjectName("MenuSites");
    // Only the first entry spells out std::pair: it fixes the element type of the list, and the
    // bare braces after it are converted to that type. An entry put in front of it must carry the
    // std::pair itself, or the loop no longer compiles.
    for (auto [name, text] : {std::pair{"MenuSitesNew", "&New site..."}, {"MenuSitesEdit", "&Edit site..."},
                              {"MenuSitesDelete", "&Delete site"}, {"MenuSitesCheck", "&Check site"},
                              {"MenuSitesView", "&View"},
                              {"MenuSitesViewInDefaultBrowser", "View in &default browser"},
                              {"MenuSitesMarkAsRead", "Mark as &read"},
                              {"MenuSitesMarkAsUnread", "Mark as &unread"},
                              {"MenuSitesFollowUp", "&Follow-up"},
                              {"MenuSitesChangeSchedule", "Change &schedule..."}})
        sites->addAction(makeAction(name, text));

    QMenu* groups = bar->addMenu("&Groups");
    groups->setObjectName("MenuGroups");
    for (auto [name, text] : {std::pair{"MenuGroupsNew", "&New group..."}, {"MenuGroupsRename", "&Rename group"},
                              {"MenuGroupsDelete", "&Delete group"}})
        groups->addAction(makeAction(name, text));

    QMenu* check = bar->addMenu("&Check");
    check->setObjectName("MenuCheck");
    check->addAction(makeAction("MenuCheckSelectedSite", "&Selected sites"));
    check->addAction(makeAction("MenuCheckAllSitesInGroup", "All sites in &group"));
    QAction* all = makeAction("MenuCheckAllSites", "&Check all sites");
    all->setShortcut(QKeySequence(Qt::Key_F9));
    // The default context would answer F9 only while the main window is the active one; the
    // application context lets the program's other windows reach it too.
    all->setShortcutContext(Qt::ApplicationShortcut);
    // The slot only posts CHECK_ALL_SITES and returns, so the menu closes without waiting for a
    // check.
    connect(all, &QAction::triggered, this, &TFormMain::ActionCheckAllSites);
    check->addAction(all);
    check->addSeparator();
    QAction* pause = makeAction("MenuCheckPause", "&Pause");
    pause->setCheckable(true);
    pause->setEnabled(false);
    // Qt flips a checkable item before it emits triggered, so MenuCheckPauseClick reads the new
    // state from isChecked: a click on an unchecked Pause arrives as true and pauses the queue.
    connect(pause, &QAction::triggered, this, &TFormMain::MenuCheckPauseClick);
    check->addAction(pause);
    QAction* stop = makeAction("MenuCheckStop", "S&top");
    stop->setEnabled(false);
    connect(stop, &QAction::triggered, this, &TFormMain::ActionStop);
    check->addAction(stop);

    QMenu* view = bar->addMenu("&View");
    view->setObjectName("MenuView");
    QAction* browser = makeAction("MenuViewInternalBrowser", "&Internal browser");
    browser->setCheckable(true);
    // The signal must be triggered and not toggled. showInternalBrowser calls setChecked on this
    // very item, which emits toggled but never triggered, so the handler is not entered a second
    // time. It also finds the item by its name and uses the result without a null test, so the
    // name has to stay.
    connect(browser, &QAction::triggered, this, [this](bool on) { showInternalBrowser(on); });
    view->addAction(browser);
    QAction* refresh = makeAction("MenuViewRefresh", "&Refresh site list");
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::ApplicationShortcut);
    connect(refresh, &QAction::triggered, this, &TFormMain::displaySiteList);
    view->addAction(refresh);
    view->addSeparator();
    for (auto [name, text] : {std::pair{"MenuSearchInURL", "Search in &URL"}, {"MenuSearchInName", "Search in &name"},
                              {"MenuSearchInNotes", "Search in n&otes"},
                              {"MenuSearchCaseSensitive", "&Case sensitive search"}}) {
        // No action group ties these together, so each is switched on and off by itself and
        // several can be checked at once.
        QAction* item = makeAction(name, text);
        item->setCheckable(true);
        view->addAction(item);
    }

    QMenu* help = bar->addMenu("&Help");
    help->setObjectName("MenuHelp");
    QAction* contents = makeAction("MenuHelpContents", "&Contents");
    // Contents and the search item below both end at index.html; they are separate items with
    // separate slots that open the same page.
    connect(contents, &QAction::triggered, this, &TFormMain::showHelpContents);
    QAction* search = makeAction("MenuHelpSearch", "&Search for help on...");
    connect(search, &QAction::triggered, this, &TFormMain::showHelpSearch);
    QAction* faq = makeAction("MenuHelpFAQ", "&Frequently Asked Questions");
    connect(faq, &QAction::triggered, this, &TFormMain::showHelpFAQ);
    QAction* quickStart = makeAction("MenuHelpQuickStartOnline", "Quick Start Guide (online)");
    connect(quickStart, &QAction::triggered, this, &TFormMain::MenuHelpQuickStartOnlineClick);
    QAction* eula = makeAction("MenuHelpEULA", "&License agreement");
    connect(eula, &QAction::triggered, this, &TFormMain::showHelpEULA);
    help->addActions({contents, search, faq, quickStart, eula});
    help->addSeparator();
    QAction* about = makeAction("MenuHelpAbout", "About...");
    // The lambda fixes the argument. Connected directly, ActionAbout would take the signal's
    // checked flag as its fromTray. False leaves open dialogs and the window's state as they are.
    connect(about, &QAction::triggered, this, [this] { ActionAbout(false); });
    help->addAction(about);

    // The pop-up menus of the grid and the group tree; their widgets come with the grid and tree.
    auto* gridMenu = new QMenu(this);
    // These entries are actions of their own, even where the caption equals one in the Sites menu.
    // Enabling or disabling one does not touch its twin, so a command that has several items must
    // switch each by name.
    gridMenu->setObjectName("GridViewPopUpMenu");
    for (auto [name, text] : {std::pair{"GridViewPopUpCheckSite", "&Check"}, {"GridViewPopUpViewSite", "&View"},
                              {"GridViewPopUpViewSiteInDefaultBrowser", "View in &default browser"},
                              {"GridViewPopUpEditSite", "&Edit..."}, {"GridViewPopUpDeleteSite", "&Delete"},
                              {"GridViewPopUpAddSite", "&New site..."}})
        gridMenu->addAction(makeAction(name, text));
    gridMenu->addSeparator();
    for (auto [name, text] : {std::pair{"GridViewPopUpMarkAsRead", "Mark as &read"},
                              {"GridViewPopUpMarkAsUnread", "Mark as &unread"},
                              {"GridViewPopUpFollowUpMark", "Mark for &follow-up"},
                              {"GridViewPopUpFollowUpRemove", "Remove follow-&up"},
                              {"SubMenuChangeSchedule", "Change &schedule"}})
        gridMenu->addAction(makeAction(name, text));
    auto* groupMenu = new QMenu(this);
    groupMenu->setObjectName("GroupTreePopUpMenu");
    for (auto [name, text] : {std::pair{"GroupTreePopUpCheckGroup", "&Check group"},
                              {"GroupTreePopUpCheckGroupAndSubGroups", "Check group and &sub-groups"},
                              {"GroupTreePopUpRenameGroup", "&Rename"}, {"GroupTreePopUpDeleteGroup", "&Delete"},
                              {"GroupTreePopUpCreateGroup", "&New group..."}})
        groupMenu->addAction(makeAction(name, text));
}

// The tool bar repeats some menu commands with separate actions. They share the slots of the menu
// items but not their enabled or checked state, which has to be kept in step by code.
void TFormMain::buildToolbar()
{
    ToolbarActions = addToolBar("Actions");
    ToolbarActions->setObjectName("ToolbarActions");
    ToolbarActions->setMovable(false);
    for (auto [name, text] : {std::pair{"ToolbarActionsAddSite", "Add"}, {"ToolbarActionsEditSite", "Edit"},
                              {"ToolbarActionsViewSite", "View"},
                              {"ToolbarActionsCheckSelectedSites", "Check"}})
        ToolbarActions->addAction(makeAction(name, text));
    QAction* all = makeAction("ToolbarActionsCheckAllSites", "All sites");
    connect(all, &QAction::triggered, this, &TFormMain::ActionCheckAllSites);
    ToolbarActions->addAction(all);
    QAction* pause = makeAction("ToolbarActionsPausePause", "Pause");
    pause->setCheckable(true);
    // The new state comes with the signal, while the menu's slot reads it back from the menu item.
    // Both then take the same path: ActionPause tells the queue, and setPauseChecked is given the
    // same value.
    connect(pause, &QAction::triggered, this, [this](bool on) {
        ActionPause(on);
        setPauseChecked(on);
    });
    ToolbarActions->addAction(pause);
    QAction* stop = makeAction("ToolbarActionsPauseStop", "Stop");
    connect(stop, &QAction::triggered, this, &TFormMain::ActionStop);
    ToolbarActions->addAction(stop);
    QAction* help = makeAction("ToolbarHelp", "Help");
    connect(help, &QAction::triggered, this, &TFormMain::showHelpContents);
    ToolbarActions->addAction(help);
}

// setDropTarget hands this same menu to the drop window as its context menu, so the menu has to be
// built before a drop window is set.
void TFormMain::buildTrayMenu()
{
    TrayPopUpMenu = new QMenu(this);
    TrayPopUpMenu->setObjectName("TrayPopUpMenu");
    QAction* open = makeAction("TrayPopUpOpen", "&Open Harrowick");
    connect(open, &QAction::triggered, this, [this]() {
        // The order matters. The flag is set first because showing the window runs FormShow, which
        // reads and clears it to put the focus in the group tree. The dialogs are closed before
        // the restore, which would otherwise bring them forward again. If a question is open,
        // closeDialogs closes nothing and the dialogs come back with the window.
        alertClicked = true;
        closeDialogs();
        restoreWindow();
    });
    QAction* checkAll = makeAction("TrayPopUpCheckAllSites", "&Check all sites");
    connect(checkAll, &QAction::triggered, this, &TFormMain::ActionCheckAllSites);
    QAction* add = makeAction("TrayPopUpAddNewSite", "&Add new site");
    connect(add, &QAction::triggered, this, &TFormMain::closeDialogs);
    QAction* help = makeAction("TrayPopUpHelp", "&Help");
    connect(help, &QAction::triggered, this, &TFormMain::showHelpContents);
    QAction* about = makeAction("TrayPopUpAbout", "A&bout");
    // True makes ActionAbout close the open dialogs and bring back a minimised window before the
    // box opens. A window hidden in the tray stays hidden, as bringToUser acts only on a visible
    // one.
    connect(about, &QAction::triggered, this, [this] { ActionAbout(true); });
    QAction* exit = makeAction("TrayPopUpExit", "E&xit");
    connect(exit, &QAction::triggered, this, &TFormMain::TrayPopUpExitClick);
    TrayPopUpMenu->addActions({open, checkAll, add, help, about});
    TrayPopUpMenu->addSeparator();
    TrayPopUpMenu->addAction(exit);
}

// Builds the frame shared by the two failure alerts: a status line with a link-like label beneath.
// The alert is returned and the link comes back through details, which must not be null. The
// status label is not handed out; the caller finds it as a child of the alert by statusName.
AlertWindow* TFormMain::makeStatusAlert(const char* name, const QString& caption, const char* statusName,
                                        const QString& statusText, const char* detailsName, LinkLabel** details)
{
    auto* alert = new AlertWindow(name, this);
    alert->setCaption(caption);
    alert->setCloseDelay(0);
    alert->setForegroundColor(platform::colorFromColorRef(SKY_BLUE));
    auto* status = new QLabel(statusText, alert);
    status->setObjectName(statusName);
    status->setWordWrap(true);
    alert->body()->addWidget(status);
    *details = new LinkLabel(alert);
    (*details)->setObjectName(detailsName);
    (*details)->setText("Click to read details");
    (*details)->setCursor(Qt::PointingHandCursor);
    // The font is changed as a copy and set again, because the label gives no writable access to
    // its own. The palette below goes the same way, so the label's other font and colour settings
    // are kept.
    QFont font = (*details)->font();
    font.setUnderline(true);
    (*details)->setFont(font);
    QPalette palette = (*details)->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    (*details)->setPalette(palette);
    alert->body()->addWidget(*details);
    connect(alert, &AlertWindow::doubleClicked, this, &TFormMain::AlertViewDblClick);
    return alert;
}

void TFormMain::buildAlerts()
{
    AlertView = new AlertWindow("AlertView", this);
    AlertView->setCloseDelay(5000);
    AlertView->setForegroundColor(platform::colorFromColorRef(OLIVE));
    auto* heading = new QLabel("Changes detected:", AlertView);
    heading->setObjectName("LabelChangesHeading");
    AlertView->body()->addWidget(heading);
    auto* changes = new LinkLabel(AlertView);
    changes->setObjectName("LabelChanges");
    changes->setCursor(Qt::PointingHandCursor);
    LabelChanges = changes;
    AlertView->body()->addWidget(changes);
    // As with the tray's Open, the flag goes before the restore so that the group tree gets the
    // focus. Open dialogs are not closed on this path; they come back with the window.
    connect(changes, &LinkLabel::clicked, this, [this]() {
        alertClicked = true;
        restoreWindow();
    });
    connect(AlertView, &AlertWindow::doubleClicked, this, &TFormMain::AlertViewDblClick);

    AlertEmailQueue = makeStatusAlert("AlertEmailQueue", "Harrowick email status", "LabelEmailStatus",
                                      "Sending email failed.", "LabelEmailStatusDetails", &LabelEmailStatusDetails);
    // The name must match the statusName passed just above; with any other findChild returns null.
    LabelEmailStatus = AlertEmailQueue->findChild<QLabel*>("LabelEmailStatus");
    // LabelEmailStatusDetails is filled in by makeStatusAlert, so this connection can only be made
    // after that call.
    connect(LabelEmailStatusDetails, &LinkLabel::clicked, this, &TFormMain::LabelEmailStatusDetailsClick);
    connect(AlertEmailQueue, &AlertWindow::closed, this, [this] { emailAlertClosed(); });

    AlertDownloadThread = makeStatusAlert("AlertDownloadThread", "Harrowick save-to-disk status", "LabelSaveStatus",
                                          "Saving page to disk failed.", "LabelSaveStatusDetails",
                                          &LabelSaveStatusDetails);
    LabelSaveStatus = AlertDownloadThread->findChild<QLabel*>("LabelSaveStatus");
    connect(LabelSaveStatusDetails, &LinkLabel::clicked, this, &TFormMain::LabelSaveStatusDetailsClick);
}

void TFormMain::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    StatusPanel0 = new QLabel(bar);
    StatusPanel0->setObjectName("StatusPanel0");
    // The stretch of 1 gives this panel the width the others leave over. The remaining widgets are
    // added as permanent ones, which stand at the right in the order they are added and are not
    // covered by temporary messages.
    bar->addWidget(StatusPanel0, 1);
    // Panel 1: the online state, with the offline picture in front of its caption.
    StatusPanel1Image = new QLabel(bar);
    StatusPanel1Image->setObjectName("StatusPanel1Image");
    StatusPanel1Image->setPixmap(QPixmap(":/icons/offline.png"));
    // An explicit hide lasts when the parent is shown; without it the picture would appear
    // together with the status bar.
    StatusPanel1Image->hide();
    bar->addPermanentWidget(StatusPanel1Image);
    // Writes the in-memory debug log to its file; shown only while log_to_memory is on.
    auto* dump = new QPushButton("Dump to disk", bar);
    // FormShow looks the button up by this name and sets its visibility from log_to_memory at each
    // show of the window; the about box's showDumpButton hook does so in between.
    dump->setObjectName("ButtonDumpToDisk");
    dump->hide();
    connect(dump, &QPushButton::clicked, this, [] { dumpDebugLog(); });
    bar->addPermanentWidget(dump);
    StatusPanel1 = new QLabel(bar);
    StatusPanel1->setObjectName("StatusPanel1");
    // The fixed width keeps the neighbouring widgets in place when the caption changes length.
    StatusPanel1->setFixedWidth(90);
    bar->addPermanentWidget(StatusPanel1);
}
