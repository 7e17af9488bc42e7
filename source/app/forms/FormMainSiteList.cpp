// The main window's group tree, site grid and search box: the panel that holds them is made by
// initSiteGrid(), the tree is built by initGroupTree(), and the window hands the panel its
// services (command states, status text, tray, the check queue, the boxes and the dialogs).

#include "app/forms/FormMainSrc.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLayout>
#include <QMenu>
#include <QTreeView>

#include "app/check/DownloadQueue.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/DialogSize.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/messages/MainMessages.h"
#include "app/store/Configuration.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "platform/qt/QtMessageDispatcher.h"

void TFormMain::initSiteGrid()
{
    // The placeholder grid and pop-up menu of the construction give way to the panel's own.
    delete NewGridView;
    NewGridView = nullptr;
    if (QMenu* placeholder = findChild<QMenu*>("GroupTreePopUpMenu")) {
        const QList<QAction*> items = placeholder->actions(); // parented to the window, not the menu
        delete placeholder;
        qDeleteAll(items);
    }

    SiteListHost host;
    host.setCommandEnabled = [this](int command, bool enabled) {
        if ((command == 6 || command == 8) && !m_siteEditor)
            enabled = false; // edit and add wait for the site editor
        setCommandEnabled(command, enabled);
    };
    host.setStatusText = [this](const QString& text) { setStatusText(text); };
    host.enableTrayIcon = [this](bool enabled) { enableTrayIcon(enabled); };
    host.updateTrayState = [this] { showUnreadCount(); };
    host.sitesDeleted = [this] {
        TrackedSite* shown = m_webBrowser ? m_webBrowser->viewedSite() : nullptr;
        if (shown && shown->deleted)
            m_webBrowser->siteDeleted(shown);
    };
    host.setPauseChecked = [this](bool paused) { setPauseChecked(paused); };
    host.queueSite = [this](TrackedSite* site, int64_t scheduled) {
        if (downloadQueue)
            downloadQueue->addSite(site, scheduled, false);
    };
    host.checkSite = [this](TrackedSite* site) {
        if (downloadQueue)
            downloadQueue->addSite(site, 0, false);
    };
    host.ActionAddSite = [this](const std::string& url, const std::string& title) { ActionAddSite(url, title); };
    host.ActionDeleteSite = [this](const std::vector<TrackedSite*>&) { ActionDeleteSite(); };
    host.ActionMarkAsRead = [this](bool read, const std::vector<TrackedSite*>& sites) { ActionMarkAsRead(read, sites); };
    host.ActionViewSite = [this](TrackedSite* site) {
        int64_t id = 0;
        if (site && siterow::parseInt64(site->id.c_str(), id))
            messageTarget().post(VIEW_SITE, static_cast<intptr_t>(id), 0);
    };
    // Once the end has begun no dialog opens: the end has closed those open, and one opened after
    // it (a loop that asks again past a refusal's box) would stay with nothing left to close it.
    host.askText = [this](const QString& caption, const QString& prompt, const QString& text) -> std::optional<std::string> {
        if (m_shuttingDown)
            return std::nullopt;
        QInputDialog dialog(this);
        dialog.setObjectName("AskTextDialog");
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(text);
        fitWidthToTitle(&dialog, dialog.findChild<QLineEdit*>());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue().toStdString();
    };
    host.askSaveFile = [this](const QString& folder, const QString& fileName) -> std::optional<std::string> {
        if (m_shuttingDown)
            return std::nullopt;
        QFileDialog dialog(this, "Export sites", folder, "XML files (*.xml)");
        dialog.setObjectName("SaveDialog1");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix("xml");
        dialog.selectFile(fileName);
        // The end closes the dialog as cancelled; an answer that comes once it has begun (the
        // desktop's dialog may still give one as the end closes it) exports nothing.
        if (dialog.exec() != QDialog::Accepted || m_shuttingDown || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    };
    host.pumpMessages = [this] {
        QCoreApplication::sendPostedEvents(m_dispatcher.get());
    };
    host.redrawSoon = [this] { redrawSoon(); };
    QWidget* pages = findChild<QWidget*>("PanelPages");
    QWidget* groups = findChild<QWidget*>("PanelGroups");
    m_siteList = new SiteListPanel(m_config, listLocks(), messageTarget(), std::move(host), groups, pages);
    NewGridView = m_siteList->grid();
    // The commands, the scheduler and the result handlers reach the grid through these.
    gridHooks.selectedSites = [this] { return m_siteList->grid()->selectedSites(); };
    // A site a check changed or made (a followed page's child) joins, leaves or repaints its
    // row as the shown node decides, so filter nodes and groups never go stale; at the window's
    // next redraw, so that a round's many messages redraw the list a few times a second.
    gridHooks.updateSiteInList = [this](const std::string& id) { return m_siteList->followSiteSoon(id); };
    gridHooks.appendSiteToList = [this](TrackedSite* site) { m_siteList->followSiteSoon(site->id); };
    gridHooks.followSite = [this](TrackedSite* site) { return m_siteList->followSite(site); };
    gridHooks.followReadSite = [this](TrackedSite* site) { return m_siteList->followReadSite(site); };
    gridHooks.followSites = [this](const std::vector<TrackedSite*>& sites) { m_siteList->followSites(sites); };
    gridHooks.followReadSites = [this](const std::vector<TrackedSite*>& sites) { m_siteList->followReadSites(sites); };
    gridHooks.selectedGroupPath = [this] { return m_siteList->selectedGroupPath(); };
    gridHooks.groupNodeSelected = [this] { return m_siteList->groupTree()->selectedNode().isValid(); };
    gridHooks.unreadNodeSelected = [this] { return m_siteList->unreadNodeShown(); };
    gridHooks.rebuildTree = [this] { m_siteList->displayGroupTree(true); };
    gridHooks.showGroup = [this](const std::string& group, bool rebuild, TrackedSite* select) {
        if (rebuild)
            m_siteList->displayGroupTree(false);
        m_siteList->siteToSelect = select;
        // Selecting the node lists its sites and selects the new one.
        if (!m_siteList->groupTree()->selectPath(group))
            m_siteList->refreshSiteList();
        m_siteList->siteToSelect = nullptr;
    };
    gridHooks.removeSiteFromList = [this](const std::string& id) { m_siteList->removeSiteRow(id); };
    gridHooks.removeSitesFromList = [this](const std::unordered_set<std::string>& ids) {
        m_siteList->removeSiteRows(ids);
    };
    gridHooks.dropEmptiedGroups = [this](const std::vector<std::string>& formerGroups) {
        m_siteList->dropEmptiedGroups(formerGroups);
    };
    gridHooks.repaintVisibleNodes = [this] { m_siteList->RepaintVisibleNodes(); };
    gridHooks.refill = [this](TrackedSite* select) {
        m_siteList->siteToSelect = select;
        m_siteList->refreshSiteList();
    };
    m_siteList->addSearchOptionItems(findChild<QAction*>("MenuSearchInURL"), findChild<QAction*>("MenuSearchInName"),
                                     findChild<QAction*>("MenuSearchInNotes"),
                                     findChild<QAction*>("MenuSearchCaseSensitive"));
    const std::pair<SiteListPanel::GroupCommand, const char*> items[] = {
        {SiteListPanel::CreateGroup, "MenuGroupsNew"},
        {SiteListPanel::RenameGroup, "MenuGroupsRename"},
        {SiteListPanel::DeleteGroup, "MenuGroupsDelete"},
        {SiteListPanel::CheckGroup, "MenuCheckAllSitesInGroup"},
    };
    for (const auto& [command, name] : items) {
        if (QAction* item = findChild<QAction*>(name))
            m_siteList->addGroupCommandItem(command, item);
    }
    // The items follow the tree's node when their menu opens: "All sites in group" on the Check
    // menu is off while a search's hits are listed, as it would check nothing.
    for (const char* name : {"MenuGroups", "MenuCheck"})
        if (QMenu* menu = findChild<QMenu*>(name))
            connect(menu, &QMenu::aboutToShow, m_siteList, &SiteListPanel::updateGroupCommands);
    m_siteList->startGrid();
    NewGridView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(NewGridView, &QWidget::customContextMenuRequested, this, &TFormMain::GridViewPopUpMenuPopup);
}

void TFormMain::GridViewPopUpMenuPopup(const QPoint& pos)
{
    auto* menu = findChild<QMenu*>("GridViewPopUpMenu");
    if (!menu || !m_siteList)
        return;
    auto* grid = m_siteList->grid();
    const QModelIndex index = grid->indexAt(pos);
    if (index.isValid() && !grid->selectionModel()->isRowSelected(index.row(), index.parent()))
        grid->setCurrentIndex(index); // selects only that row; the selection switches the commands
    // Items outside the command table take the state of their twin on the Sites menu.
    const std::pair<const char*, const char*> twins[] = {
        {"GridViewPopUpForcedCheckSite", "MenuSitesCheck"},
        {"GridViewPopUpMarkAsRead", "MenuSitesMarkAsRead"},
        {"GridViewPopUpMarkAsUnread", "MenuSitesMarkAsUnread"},
        {"GridViewPopUpFollowUpMark", "MenuSitesFollowUp"},
        {"GridViewPopUpFollowUpRemove", "MenuSitesFollowUp"},
        {"SubMenuChangeSchedule", "MenuSitesChangeSchedule"},
    };
    for (const auto& [item, twin] : twins) {
        QAction* own = findChild<QAction*>(item);
        QAction* other = findChild<QAction*>(twin);
        if (own && other)
            own->setEnabled(other->isEnabled());
    }
    menu->popup(grid->viewport()->mapToGlobal(pos));
}

void TFormMain::initGroupTree()
{
    if (m_siteList)
        m_siteList->startTree();
}

void TFormMain::displaySiteList()
{
    if (m_siteList)
        m_siteList->refreshSiteList();
}

void TFormMain::MenuFileExportClick()
{
    if (m_siteList)
        m_siteList->MenuFileExportClick();
}
