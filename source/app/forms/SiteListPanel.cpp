/*
 * Turns what the user picks in the group tree or types in the search bar into a filter, fills the
 * site grid from the configuration's site list by it, and carries out the commands given on groups
 * and rows. A change of node or a search goes through displaySiteList, which remembers the filter;
 * the follow functions later test changed sites against that same filter, so that rows join, leave
 * or are repainted without a refill. Most group commands only ask the user and post a message with
 * a payload, and handleMessage hands it to the handler that changes the configuration. The grid's
 * rows are pointers into the site list, so the grid lock and the sites lock guard the work on
 * them. start() has to run before the first list is shown, since it lays out the columns and reads
 * the sort that the refills use.
 */
#include "app/forms/SiteListPanel.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/control/GroupCommands.h"
#include "app/control/GroupTreeLayout.h"
#include "app/control/SiteEditorState.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/ShellFolders.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"
#include "platform/Folders.h"
#include "platform/MessageTarget.h"

namespace {

// Handed to exportDialogStart as its folder test. stat follows symbolic links, so a link to a
// folder counts as one, and a path that is missing or cannot be read gives false rather than an
// error.
bool isFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Builds the widgets first and connects them afterwards. The search bar goes into the grid's
// layout before the grid, which puts it first there; a parent without a layout gets the widgets as
// plain children, and placing them is then up to the caller.
SiteListPanel::SiteListPanel(Configuration& config, MainWindowLocks& locks, platform::MessageTarget& target,
                             SiteListHost host, QWidget* groupsParent, QWidget* gridParent)
    : QObject(gridParent), m_config(config), m_locks(locks), m_target(target), m_host(std::move(host))
{
    GroupTree = new GroupTreeView(groupsParent);
    if (groupsParent && groupsParent->layout())
        groupsParent->layout()->addWidget(GroupTree);
    buildSearchBar(gridParent);
    m_grid = new NewGridView(gridParent);
    if (gridParent && gridParent->layout()) {
        gridParent->layout()->addWidget(m_searchBar);
        gridParent->layout()->addWidget(m_grid);
    }
    // The model gets the address of the configuration's pointer, not the list it points to now,
    // and reads through it at each use. A schedule list that is replaced later is thus seen
    // without another call, but m_config has to outlive the model's use of it.
    m_grid->siteModel()->setScheduleList(&m_config.scheduleList);
    GroupTree->dragSource = m_grid;
    buildGroupMenu();

    connect(GroupTree, &GroupTreeView::GroupTreeChange, this, &SiteListPanel::GroupTreeChange);
    connect(GroupTree, &GroupTreeView::sitesDropped, this, &SiteListPanel::GroupTreeDragDrop);
    connect(GroupTree, &GroupTreeView::deleteKeyPressed, this, [this] {
        debugLog(DBG_BASIC, "TFormMain::GroupTreeKeyDown: Key is delete, delete group.");
        ActionDeleteGroup();
    });
    GroupTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The commands of the menu read the tree's selected node, not the place of the click, so the
    // node under the mouse is made current before the menu opens. A click beside the nodes opens
    // no menu.
    connect(GroupTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex node = GroupTree->indexAt(pos);
        if (!node.isValid())
            return;
        GroupTree->setCurrentIndex(node);
        updateGroupCommands();
        GroupTreePopUpMenu->popup(GroupTree->viewport()->mapToGlobal(pos));
    });
    // This connects to the selection model the view has at this moment.
    // QAbstractItemView::setModel installs a new selection model, so giving the grid another model
    // after this would leave NewGridViewChange unconnected.
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SiteListPanel::NewGridViewChange);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &SiteListPanel::NewGridViewDblClick);
    connect(m_grid, &NewGridView::keyCommand, this, &SiteListPanel::NewGridViewKeyDown);
    connect(m_grid, &NewGridView::headerClicked, this, &SiteListPanel::NewGridViewHeaderClick);
    connect(m_grid, &NewGridView::cellClicked, this, &SiteListPanel::NewGridViewColumnClick);
    connect(m_grid, &NewGridView::linkDropped, this, &SiteListPanel::acceptLink);
    connect(m_grid, &NewGridView::pasteRequested, this, &SiteListPanel::pasteLink);
}

SiteListPanel::~SiteListPanel() = default;

void SiteListPanel::buildSearchBar(QWidget* parent)
{
    m_searchBar = new QWidget(parent);
    m_searchBar->setObjectName("ToolbarSearch");
    auto* layout = new QHBoxLayout(m_searchBar);
    layout->setContentsMargins(0, 0, 0, 0);
    EditSearch = new QLineEdit(m_searchBar);
    EditSearch->setObjectName("EditSearch");
    EditSearch->setPlaceholderText(tr("Search"));
    m_searchButton = new QToolButton(m_searchBar);
    m_searchButton->setObjectName("EditSearchButton");
    m_searchButton->setText(tr("Search"));
    m_searchButton->setPopupMode(QToolButton::MenuButtonPopup);
    SearchPopUpMenu = new QMenu(m_searchButton);
    SearchPopUpMenu->setObjectName("SearchPopUpMenu");
    m_searchButton->setMenu(SearchPopUpMenu);
    layout->addWidget(EditSearch);
    layout->addWidget(m_searchButton);
    // Makes one checkable option bound to a preference through a pointer to member. It listens to
    // triggered and not to toggled: setChecked emits no triggered, so startGrid can load the
    // stored states without writing them back, while a click or trigger() reaches the preference.
    auto option = [this](const char* name, const QString& text, bool Preferences::*member) {
        QAction* action = SearchPopUpMenu->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, member](bool checked) { m_config.Pref.*member = checked; });
        return action;
    };
    SearchPopUpMenu_SearchInURL = option("SearchPopUpMenu_SearchInURL", tr("Search in URL"), &Preferences::search_in_url);
    SearchPopUpMenu_SearchInName = option("SearchPopUpMenu_SearchInName", tr("Search in Name"), &Preferences::search_in_name);
    SearchPopUpMenu_SearchInNotes = option("SearchPopUpMenu_SearchInNotes", tr("Search in Notes"), &Preferences::search_in_notes);
    SearchPopUpMenu_CaseSensitive =
        option("SearchPopUpMenu_CaseSensitive", tr("Case sensitive searches"), &Preferences::search_case_sensitive);
    connect(m_searchButton, &QToolButton::clicked, this, &SiteListPanel::EditSearchButtonClick);
    connect(EditSearch, &QLineEdit::returnPressed, this, &SiteListPanel::EditSearchButtonClick);
}

void SiteListPanel::buildGroupMenu()
{
    GroupTreePopUpMenu = new QMenu(GroupTree);
    GroupTreePopUpMenu->setObjectName("GroupTreePopUpMenu");
    // Adds a menu item and files it under its command. These are the first actions filed for their
    // commands, which is what lets groupCommandAction take the front of the list as the panel's
    // own item.
    auto item = [this](GroupCommand command, const char* name, const QString& text, auto slot) {
        QAction* action = GroupTreePopUpMenu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        m_groupItems[command].push_back(action);
    };
    item(CreateGroup, "GroupTreePopUpCreateGroup", tr("Add"), [this] { ActionCreateGroup(); });
    item(RenameGroup, "GroupTreePopUpRenameGroup", tr("Rename"), [this] { ActionRenameGroup(); });
    item(DeleteGroup, "GroupTreePopUpDeleteGroup", tr("Delete"), [this] { ActionDeleteGroup(); });
    GroupTreePopUpMenu->addSeparator();
    item(CheckGroup, "GroupTreePopUpCheckGroup", tr("Check group"), [this] {
        // Without a chosen node (a search lists every group's hits) the empty path would name
        // every site.
        const QModelIndex node = GroupTree->selectedNode();
        if (!m_host.checkSite || !node.isValid())
            return;
        // The node's own sites, as its list shows them: the filter reads the node's path.
        const std::string path = GroupTree->getGroupPath(node);
        // The lock is held until the last site is handed over, because listSites gives pointers
        // into the configuration's list. Sites that are not enabled are left out.
        SitesLockGuard sites(m_locks);
        for (TrackedSite* site : listSites(m_config.siteList, {path, false, false, false, {}, {}}))
            if (site->enabled)
                m_host.checkSite(site);
    });
    item(CheckGroupAndSubGroups, "GroupTreePopUpCheckGroupAndSubGroups", tr("Check group and sub groups"),
         [this] { GroupTreePopUpCheckGroupAndSubGroupsClick(); });
    GroupTreePopUpMenu->addSeparator();
    item(MarkRead, "GroupTreePopUpMarkAsRead", tr("Mark as read"), [this] { ActionMarkGroup(true); });
    item(MarkUnread, "GroupTreePopUpMarkAsUnread", tr("Mark as unread"), [this] { ActionMarkGroup(false); });
    connect(GroupTreePopUpMenu, &QMenu::aboutToShow, this, &SiteListPanel::updateGroupCommands);
}

// Gives the action filed first for a command, the one buildGroupMenu made where the group menu has
// one, and null for a command that has no item.
QAction* SiteListPanel::groupCommandAction(GroupCommand command) const
{
    auto it = m_groupItems.find(command);
    return (it == m_groupItems.end() || it->second.empty()) ? nullptr : it->second.front();
}

// Ties an item from another menu to the panel's own action, so the command's code exists once, and
// files it so that updateGroupCommands enables both together. When the item is the first of its
// command, the front of the list is the item itself; the test keeps it from being connected to its
// own trigger, which would call itself without end.
void SiteListPanel::addGroupCommandItem(GroupCommand command, QAction* item)
{
    m_groupItems[command].push_back(item);
    QAction* own = groupCommandAction(command);
    if (own && own != item)
        connect(item, &QAction::triggered, own, &QAction::trigger);
}

// The order matters: startGrid reads the sort section and order that displaySiteList sorts by, and
// startTree selects the root silently, so the single fill of the grid is the one made here.
void SiteListPanel::start()
{
    startGrid();
    startTree();
    displaySiteList("", false, false, false);
}

void SiteListPanel::startGrid()
{
    SearchPopUpMenu_SearchInURL->setChecked(m_config.Pref.search_in_url);
    SearchPopUpMenu_SearchInName->setChecked(m_config.Pref.search_in_name);
    SearchPopUpMenu_SearchInNotes->setChecked(m_config.Pref.search_in_notes);
    SearchPopUpMenu_CaseSensitive->setChecked(m_config.Pref.search_case_sensitive);
    setupGridColumns();
}

void SiteListPanel::startTree()
{
    displayGroupTree(false);
    // Flat index 2 is the "Tracked sites" node, as updateGroupCommands reads it.
    const QModelIndex root = GroupTree->topLevelNode(2);
    GroupTree->expand(root);
    // The tree's change events are off around this selection because start() lists the root's
    // sites itself right after; with them on, the grid would be filled twice.
    GroupTree->groupTreeEventsOn = false;
    GroupTree->setCurrentIndex(root);
    GroupTree->groupTreeEventsOn = true;
}

// Keeps the options of another menu and those of the search button in step in both directions. A
// null action is passed over, so a menu may offer just some of the four options.
void SiteListPanel::addSearchOptionItems(QAction* inUrl, QAction* inName, QAction* inNotes, QAction* caseSensitive)
{
    const std::pair<QAction*, QAction*> pairs[] = {{inUrl, SearchPopUpMenu_SearchInURL},
                                                    {inName, SearchPopUpMenu_SearchInName},
                                                    {inNotes, SearchPopUpMenu_SearchInNotes},
                                                    {caseSensitive, SearchPopUpMenu_CaseSensitive}};
    for (const auto& [other, own] : pairs) {
        if (!other)
            continue;
        other->setCheckable(true);
        other->setChecked(own->isChecked());
        // setChecked with the current state emits nothing, so the two never loop.
        connect(own, &QAction::toggled, other, &QAction::setChecked);
        // trigger() is used instead of setChecked because only triggered writes the preference.
        // Say both are off and the user clicks the other item: it reports true, the own action is
        // still off and is triggered, its toggled signal finds the other one already on, and its
        // triggered signal stores true.
        connect(other, &QAction::triggered, own, [own](bool checked) {
            if (own->isChecked() != checked)
                own->trigger();
        });
    }
}

// Lays the columns out again and then reads the sort back from the header. m_sortSection is a
// position in the layout, not a column id, so it has to be read anew after a new layout;
// displaySiteList and NewGridViewHeaderClick both work from it.
void SiteListPanel::setupGridColumns()
{
    GridLockGuard grid(m_locks);
    m_grid->applyColumns(m_config.Pref);
    m_sortSection = m_grid->header()->sortIndicatorSection();
    m_sortOrder = m_grid->header()->sortIndicatorOrder();
}

void SiteListPanel::displayGroupTree(bool keepSelection) { GroupTree->displayGroupTree(m_config.groupList, keepSelection); }

std::vector<std::string> SiteListPanel::GroupTreeToStringList() const { return GroupTree->GroupTreeToStringList(); }

SearchOptions SiteListPanel::searchOptions() const
{
    return {SearchPopUpMenu_SearchInURL->isChecked(), SearchPopUpMenu_SearchInName->isChecked(),
            SearchPopUpMenu_SearchInNotes->isChecked(), SearchPopUpMenu_CaseSensitive->isChecked()};
}

// Stores the filter before it fills the grid, since refreshSiteList and the follow functions build
// theirs from these four fields. The grid lock is held throughout, the sites lock just while the
// rows are picked. The refill also ends the marks that let rows read under "Unread sites" keep
// their places.
void SiteListPanel::displaySiteList(const std::string& group, bool unreadOnly, bool search, bool followUpOnly)
{
    listGroup = group;
    listUnreadOnly = unreadOnly;
    listSearch = search;
    listFollowUpOnly = followUpOnly;
    GridLockGuard grid(m_locks);
    std::vector<TrackedSite*> sites;
    {
        SitesLockGuard lock(m_locks);
        SiteListFilter filter{group, unreadOnly, search, followUpOnly, EditSearch->text().toStdString(), searchOptions()};
        sites = listSites(m_config.siteList, filter);
    }
    m_grid->siteModel()->setSites(std::move(sites));
    m_grid->sortProxy()->sort(m_sortSection, m_sortOrder);
    // After a refill no row counts as selected, so the commands are set for a selection of 0 here.
    // This comes before a waiting site is selected below: the selection signal then enables the
    // commands for one row, and the other order would switch them off again.
    for (const auto& [command, enabled] : gridSelectionCommands(0))
        if (m_host.setCommandEnabled)
            m_host.setCommandEnabled(command, enabled);
    if (m_host.setCommandEnabled)
        m_host.setCommandEnabled(8, true);
    // A request for one refill only. It is cleared even when the site has no row in this list, so
    // it cannot move the selection at some later refill. The site must still exist here, as its id
    // is read from it.
    if (siteToSelect) {
        const int row = m_grid->siteModel()->rowOf(siteToSelect->id);
        siteToSelect = nullptr;
        if (row >= 0) {
            // rowOf gives a row of the model, while the view shows the sorted proxy, so the index
            // has to be mapped before the view can use it.
            const QModelIndex index = m_grid->sortProxy()->mapFromSource(m_grid->siteModel()->index(row, 0));
            m_grid->setCurrentIndex(index);
            m_grid->scrollTo(index);
        }
    }
}

// Lists again by the remembered filter. The search text and options are not among the remembered
// fields: displaySiteList reads them from the search bar, so a refreshed search uses what stands
// there now.
void SiteListPanel::refreshSiteList() { displaySiteList(listGroup, listUnreadOnly, listSearch, listFollowUpOnly); }

// Adds the row without testing the filter or looking for an existing row, so the caller must know
// that the site belongs in the shown list and is not there yet. followSite makes both tests.
void SiteListPanel::appendSiteToList(TrackedSite* site)
{
    GridLockGuard grid(m_locks);
    m_grid->siteModel()->appendSite(site);
}

// Brings the row of one site in line with the shown list after the site changed: it is added,
// removed or repainted, and nothing happens when the site neither has a row nor belongs. Returns
// whether the site belongs to the list, which is then also whether it has a row.
bool SiteListPanel::followSite(TrackedSite* site)
{
    if (!site)
        return false;
    GridLockGuard grid(m_locks);
    SitesLockGuard sites(m_locks);
    SiteGridModel* model = m_grid->siteModel();
    const SiteListFilter filter{listGroup, listUnreadOnly, listSearch, listFollowUpOnly,
                                EditSearch->text().toStdString(), searchOptions()};
    const bool listed = model->rowOf(site->id) >= 0;
    // A site with a row is measured by another rule than one without. Under "Unread sites" a site
    // just read by the user no longer fits the filter for joining, but its mark in the model lets
    // it keep the row it has.
    const bool belongs = listed ? siteKeepsRow(*site, filter, model->readHere(site->id)) : siteInList(*site, filter);
    if (belongs && !listed) {
        model->appendSite(site); // the sorting proxy puts it in its place
    } else if (!belongs && listed) {
        model->removeSite(site->id);
    } else if (listed) {
        model->repaintSite(site->id);
    }
    return belongs;
}

// For a site the user has just read. The mark has to be set before followSite asks for it; the
// other way round the row would vanish from "Unread sites" under the user's hand. Other lists need
// no mark.
bool SiteListPanel::followReadSite(TrackedSite* site)
{
    if (!site)
        return false;
    if (listUnreadOnly && !listFollowUpOnly) {
        GridLockGuard grid(m_locks);
        m_grid->siteModel()->markReadHere(site->id);
    }
    return followSite(site);
}

bool SiteListPanel::followSite(const std::string& id)
{
    TrackedSite* site = nullptr;
    {
        // Just the lookup is done under this lock. followSite and removeSiteRow take the grid lock
        // first, and holding the sites lock across those calls would turn the order of the two
        // around.
        SitesLockGuard sites(m_locks);
        site = m_config.findSiteById(id);
    }
    if (site)
        return followSite(site);
    // A site the configuration no longer knows has no place in the grid.
    removeSiteRow(id);
    return false;
}

// Puts a redraw off so that many changes cost one pass: the ids gather in a set, so a site that
// changes three times before followPendingSites runs is handled once. The result tells whether the
// site has a row now, before its change is applied, unlike followSite's. A host without redrawSoon
// gets the change at once.
bool SiteListPanel::followSiteSoon(const std::string& id)
{
    if (!m_host.redrawSoon)
        return followSite(id);
    m_pendingIds.insert(id);
    m_host.redrawSoon();
    GridLockGuard grid(m_locks);
    return m_grid->siteModel()->rowOf(id) >= 0;
}

void SiteListPanel::followPendingSites()
{
    if (m_pendingIds.empty())
        return;
    std::set<std::string> ids;
    // The waiting ids are taken over in one swap, so an id that comes in during the pass goes into
    // the emptied set and waits for the next one instead of changing the set being walked.
    ids.swap(m_pendingIds);
    GridLockGuard grid(m_locks);
    SitesLockGuard sites(m_locks);
    std::vector<std::pair<std::string, TrackedSite*>> entries;
    entries.reserve(ids.size());
    // An id the configuration no longer knows goes in with a null site, which bringRowsInLine
    // takes as a row that has to leave.
    for (const std::string& id : ids)
        entries.emplace_back(id, m_config.findSiteById(id));
    bringRowsInLine(entries);
}

// Does for several sites what followSite does for one, with a single step for the rows that join,
// leave or are repainted. Null entries are skipped here, as their ids could not be read.
void SiteListPanel::followSites(const std::vector<TrackedSite*>& sites)
{
    GridLockGuard grid(m_locks);
    SitesLockGuard lock(m_locks);
    std::vector<std::pair<std::string, TrackedSite*>> entries;
    entries.reserve(sites.size());
    for (TrackedSite* site : sites)
        if (site)
            entries.emplace_back(site->id, site);
    bringRowsInLine(entries);
}

void SiteListPanel::followReadSites(const std::vector<TrackedSite*>& sites)
{
    // As in followReadSite, the marks come first and the rows follow; without the marks the rows
    // of the sites just read would be removed together.
    if (listUnreadOnly && !listFollowUpOnly) {
        GridLockGuard grid(m_locks);
        for (TrackedSite* site : sites)
            if (site)
                m_grid->siteModel()->markReadHere(site->id);
    }
    followSites(sites);
}

// Sorts the entries into rows that join, leave or are repainted, and only then touches the model.
// Both callers hold the grid lock and the sites lock, and this function relies on it. An entry
// with a null site never belongs, so its row is removed if it has one.
void SiteListPanel::bringRowsInLine(const std::vector<std::pair<std::string, TrackedSite*>>& entries)
{
    SiteGridModel* model = m_grid->siteModel();
    const SiteListFilter filter{listGroup, listUnreadOnly, listSearch, listFollowUpOnly,
                                EditSearch->text().toStdString(), searchOptions()};
    std::unordered_set<std::string> seen;
    seen.reserve(entries.size());
    std::vector<TrackedSite*> joining;
    std::unordered_set<std::string> leaving;
    std::vector<std::string> repainted;
    for (const auto& [id, site] : entries) {
        // The model does not change during this loop, so a site given twice would look unlisted
        // both times. With the ids 3, 3, 5 and no row for 3, the second 3 is dropped here;
        // otherwise the site would get two rows.
        if (!seen.insert(id).second)
            continue;
        const bool listed = model->rowOf(id) >= 0;
        const bool belongs =
            site && (listed ? siteKeepsRow(*site, filter, model->readHere(id)) : siteInList(*site, filter));
        if (belongs && !listed)
            joining.push_back(site); // the sorting proxy puts them in their places
        else if (!belongs && listed)
            leaving.insert(id);
        else if (listed)
            repainted.push_back(id);
    }
    // Rows that leave together go in one step, as a delete's do: one by one, each would re-map
    // the whole list.
    removeRowsAtOnce(leaving);
    model->appendSites(joining);
    // The repaints are kept as ids and not as rows, so the removals and additions above cannot
    // make them hit the wrong row.
    model->repaintSites(repainted);
}

// One id takes the model's plain removal, which spares the reset of the whole model; several go
// through the view, which keeps the user's place across the reset. An empty set does nothing, and
// ids without a row leave the commands as they were.
void SiteListPanel::removeRowsAtOnce(const std::unordered_set<std::string>& ids)
{
    if (ids.size() == 1)
        m_grid->siteModel()->removeSite(*ids.begin());
    else if (!ids.empty() && m_grid->removeSites(ids) > 0)
        NewGridViewChange(); // the reset changed the selection without a word
}

std::string SiteListPanel::selectedGroupPath() const
{
    const QModelIndex node = GroupTree->selectedNode();
    if (!node.isValid())
        return {};
    // Just the node's own "\": a node of an empty name below a group names its own sites.
    return groupOfNodePath(GroupTree->getGroupPath(node));
}

void SiteListPanel::RepaintSiteIfVisibleInList(const std::string& id)
{
    GridLockGuard grid(m_locks);
    m_grid->siteModel()->repaintSite(id);
}

void SiteListPanel::RepaintVisibleNodes()
{
    GridLockGuard grid(m_locks);
    m_grid->siteModel()->repaintAll();
    m_grid->viewport()->update();
}

void SiteListPanel::removeSiteRow(const std::string& id)
{
    GridLockGuard grid(m_locks);
    m_grid->siteModel()->removeSite(id);
}

void SiteListPanel::removeSiteRows(const std::unordered_set<std::string>& ids)
{
    GridLockGuard grid(m_locks);
    if (m_grid->removeSites(ids) > 0)
        NewGridViewChange(); // the reset changed the selection without a word
}

void SiteListPanel::dropEmptiedGroups(const std::vector<std::string>& formerGroups)
{
    std::vector<std::string> dropped;
    {
        SitesLockGuard sites(m_locks);
        // The leading :: names the free function. Without it the name would find this member,
        // which takes other arguments.
        dropped = ::dropEmptiedGroups(m_config, formerGroups);
    }
    // Outside the lock: a selection that moves to another node refills the grid.
    if (!dropped.empty())
        GroupTree->dropVanishedNodes(m_config.groupList);
}

// Gives one width for each column of the model, in the model's order. QHeaderView reports a hidden
// section as 0 wide, so hidden columns are given as 10 instead.
std::vector<int> SiteListPanel::gridColumnWidths() const
{
    std::vector<int> widths;
    for (int k = 0; k < m_grid->siteModel()->columnCount(); ++k)
        widths.push_back(m_grid->isColumnHidden(k) ? 10 : m_grid->header()->sectionSize(k));
    return widths;
}

void SiteListPanel::updateGroupCommands()
{
    const QModelIndex node = GroupTree->selectedNode();
    const int flat = GroupTree->flatIndexOf(node);
    GroupSelection selection = GroupSelection::None;
    // The flat index counts nodes from the top of the tree: 0, 1 and 2 are the fixed nodes, and a
    // higher one such as 5 is a group. The index is looked at only for a valid node.
    if (node.isValid())
        selection = flat == 0 ? GroupSelection::UnreadSites
                  : flat == 1 ? GroupSelection::FollowUp
                  : flat == 2 ? GroupSelection::TrackedSites
                              : GroupSelection::Group;
    GroupCommandStates states = ::updateGroupCommands(selection);
    // The node of an empty name at the top (a stored path such as \Lead) has no sites of its own:
    // "Check group" would have nothing to check, and the menu's command would take the empty path
    // for every site. The group commands on what lies below it stay.
    if (selection == GroupSelection::Group && groupOfNodePath(GroupTree->getGroupPath(node)).empty())
        states.checkGroup = false;
    // Deleting and checking with sub-groups have no state of their own and follow that of
    // renaming. The two mark commands are not in this table, so their items are not touched here.
    const std::pair<GroupCommand, bool> items[] = {{CreateGroup, states.add},
                                                    {RenameGroup, states.rename},
                                                    {DeleteGroup, states.rename},
                                                    {CheckGroup, states.checkGroup},
                                                    {CheckGroupAndSubGroups, states.rename}};
    for (const auto& [command, enabled] : items)
        for (QAction* action : m_groupItems[command])
            action->setEnabled(enabled);
}

void SiteListPanel::setStatus(const char* text)
{
    if (m_host.setStatusText)
        m_host.setStatusText(QString::fromUtf8(text));
}

void SiteListPanel::enableTray(bool enabled)
{
    if (m_host.enableTrayIcon)
        m_host.enableTrayIcon(enabled);
}

// Hands the payload over to the message queue and lets the host run its messages at once. The
// handler may therefore have finished, and the tree may have been rebuilt, before this returns;
// the commands that use it make it their last step and read nothing from a node afterwards.
void SiteListPanel::post(int message, intptr_t wParam, intptr_t lParam, std::unique_ptr<platform::MessagePayload> payload)
{
    m_target.post(message, wParam, lParam, std::move(payload));
    if (m_host.pumpMessages)
        m_host.pumpMessages();
}

// ---- Tree events and group commands ----

void SiteListPanel::GroupTreeChange(const QModelIndex& node)
{
    if (!node.isValid())
        return;
    // A change of node leaves the status bar alone: it keeps the last round's unread count.
    last_tree_path = GroupTree->getGroupPath(node);
    // The fixed nodes have the same empty path, so the path alone cannot tell which list is meant
    // and the caption has to.
    const QString caption = node.data().toString();
    if (last_tree_path.empty() && caption == UNREAD_SITES_CAPTION)
        displaySiteList(last_tree_path, true, false, false);
    else if (caption == FOLLOW_UP_CAPTION)
        displaySiteList(last_tree_path, false, false, true);
    else
        displaySiteList(last_tree_path, false, false, false);
}

void SiteListPanel::ActionCreateGroup()
{
    const QModelIndex node = GroupTree->selectedNode();
    if (!node.isValid() || !m_host.askText)
        return;
    enableTray(false);
    const std::string parentPath = GroupTree->getGroupPath(node);
    QString answer;
    // Asks until the name is accepted or the box is cancelled; both ways lead to the end of the
    // function, where the tray icon is enabled again.
    for (;;) {
        const std::optional<std::string> name = m_host.askText(tr("Create group"), tr("Name: "), answer);
        if (!name)
            break;
        std::string problem;
        const std::string path = createGroupAnswer(parentPath, *name, &problem);
        if (problem.empty()) {
            m_config.groupList.insert(path);
            // The tree is built anew from the group list before the new path is selected, because
            // the node does not exist until then.
            displayGroupTree(false);
            GroupTree->selectPath(path);
            break;
        }
        // As a rename: the warning, then the box again with the answer in it.
        showWarning("%s", problem.c_str());
        answer = QString::fromStdString(*name);
    }
    enableTray(true);
}

// Asks for the new name, renames the node in the tree and posts the change of the stored sites.
// The tray icon is disabled while this is under way: a cancel enables it here, a rename in
// MessageHandler_RenameGroup.
void SiteListPanel::ActionRenameGroup()
{
    const QModelIndex node = GroupTree->selectedNode();
    if (!node.isValid() || !m_host.askText)
        return;
    const std::string oldPath = GroupTree->getGroupPath(node);
    if (oldPath.empty())
        return;
    enableTray(false);
    QString answer = node.data().toString();
    std::string name;
    for (;;) {
        const std::optional<std::string> reply = m_host.askText(tr("Rename group"), tr("Name: "), answer);
        if (!reply) {
            enableTray(true);
            return;
        }
        const std::string problem = renameAnswerProblem(oldPath, *reply);
        // The merge question comes only for a name without a problem. When the user declines the
        // merge, no warning follows and the box opens again with the same answer in it.
        if (problem.empty() && mergeAgreed(oldPath, *reply, &name))
            break;
        if (!problem.empty())
            showWarning("%s", problem.c_str());
        answer = QString::fromStdString(*reply);
    }
    auto data = std::make_unique<MsgData_RenameGroup>();
    data->listedPath = oldPath;
    // A node's path ends with a backslash, which is cut off here: "News\Daily\" becomes
    // "News\Daily". The path was found not to be empty above, so the length cannot fall below 0.
    data->oldPath = oldPath.substr(0, oldPath.size() - 1);
    // The node gets its new name first, so that the path read back from it on the next line is the
    // new one, parents included.
    GroupTree->model()->setData(node, QString::fromStdString(name));
    data->newPath = GroupTree->getGroupPath(node);
    post(RENAME_GROUP, 0, 0, std::move(data));
}

// Settles the name a rename ends with. Without a group of that path in the list the reply is taken
// as typed; otherwise the user has to agree to a merge. The name is written only when the result
// is true.
bool SiteListPanel::mergeAgreed(const std::string& oldPath, const std::string& reply, std::string* name)
{
    std::string target = renameMergeTarget(m_config.groupList, oldPath, reply);
    if (target.empty()) {
        *name = reply;
        return true;
    }
    stripTrailingBackslash(target);
    if (!askYesNo("Rename group", "A group named \"%s\" exists already. Do you want to merge the two groups?",
                  target.c_str()))
        return false;
    // The node takes the existing group's spelling, so the rebuilt tree finds it again.
    *name = target.substr(target.rfind('\\') + 1);
    return true;
}

void SiteListPanel::ActionDeleteGroup()
{
    const QModelIndex node = GroupTree->selectedNode();
    if (!node.isValid())
        return;
    const std::string path = GroupTree->getGroupPath(node);
    if (path.empty())
        return;
    enableTray(false);
    // A refusal enables the tray icon again here. After a yes it stays disabled until
    // MessageHandler_DeleteSitesInGroup has done its work.
    if (!askYesNo("Delete group", "Are you sure you want to delete all sites in this group?")) {
        enableTray(true);
        return;
    }
    auto data = std::make_unique<MsgData_DeleteSitesInGroup>();
    data->groupPathLower = groupPathLower(path);
    data->listedPath = path;
    post(DELETE_SITES_IN_GROUP, 0, 0, std::move(data));
}

void SiteListPanel::GroupTreePopUpCheckGroupAndSubGroupsClick()
{
    const QModelIndex node = GroupTree->selectedNode();
    if (!node.isValid())
        return;
    // The top-level nodes, and only they, have an empty path and take every group.
    const std::string path = GroupTree->getGroupPath(node);
    auto data = std::make_unique<MsgData_CheckGroupAndSubgroups>();
    // Set from the node's full path, because the group path below is empty in two cases: for a
    // fixed node, which means the whole tree, and for a node of an empty name at the top, which
    // does not.
    data->wholeTree = path.empty();
    data->groupPathLower = groupPathLower(groupOfNodePath(path));
    post(CHECK_GROUP_AND_SUBGROUPS, 0, 0, std::move(data));
}

void SiteListPanel::ActionMarkGroup(bool markRead)
{
    const QModelIndex node = GroupTree->selectedNode();
    if (!node.isValid())
        return;
    const std::string path = groupOfNodePath(GroupTree->getGroupPath(node));
    auto data = std::make_unique<MsgData_MarkGroupAsRead>();
    data->groupPathLower = groupPathLower(path);
    data->markRead = markRead;
    // An empty group path says nothing about which sites are meant, so the node's flat index does.
    // A top node of an empty name also gets here, but its index is above 2 and the three flags
    // stay false.
    if (path.empty()) {
        const int flat = GroupTree->flatIndexOf(node);
        data->unreadSites = flat == 0;
        data->followUpSites = flat == 1;
        data->allSites = flat == 2;
    }
    post(MARK_GROUP_AS_READ, 0, 0, std::move(data));
}

// Runs the handler of a message this panel knows and returns true, even if the handler finds no
// payload; false tells the caller that the message belongs to someone else.
bool SiteListPanel::handleMessage(platform::PostedMessage& message)
{
    switch (message.message) {
    case URL_DROP: URLDropHandler(); return true;
    case MARK_FOR_FOLLOW_UP: MarkForFollowUpHandler(message.wParam, message.lParam); return true;
    case RENAME_GROUP: MessageHandler_RenameGroup(message); return true;
    case MARK_GROUP_AS_READ: MessageHandler_MarkGroupAsRead(message); return true;
    case DELETE_SITES_IN_GROUP: MessageHandler_DeleteSitesInGroup(message); return true;
    case CHECK_GROUP_AND_SUBGROUPS: MessageHandler_CheckGroupAndSubgroups(message); return true;
    default: return false;
    }
}

void SiteListPanel::MessageHandler_RenameGroup(platform::PostedMessage& message)
{
    auto* data = message.payloadAs<MsgData_RenameGroup>();
    if (!data) {
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_RenameGroup: No data received");
        return;
    }
    setStatus("Renaming group ...");
    {
        // The lock ends before the tree is shown again, since a selection that moves in the tree
        // refills the grid, and that takes the grid lock before this one.
        SitesLockGuard sites(m_locks);
        // A refused rename has told the user already; the tree is shown again either way.
        (void)renameGroup(m_config, *data);
    }
    // After a failure the node shows the old name again; after a merge the group shows once, with
    // the sites of both, selected.
    displayGroupTree(true);
    setStatus("Ready.");
    enableTray(true);
}

void SiteListPanel::MessageHandler_DeleteSitesInGroup(platform::PostedMessage& message)
{
    auto* data = message.payloadAs<MsgData_DeleteSitesInGroup>();
    if (!data) {
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_DeleteSitesInGroup: No data received");
        return;
    }
    setStatus("Deleting sites in group ...");
    bool ok;
    {
        // The wait cursor is set before the lock is taken, so it already shows while another
        // holder of the lock keeps this waiting.
        beginWaitCursor();
        SitesLockGuard sites(m_locks);
        ok = deleteSitesInGroup(m_config, *data);
        endWaitCursor();
    }
    enableTray(true);
    if (ok) {
        if (m_host.sitesDeleted)
            m_host.sitesDeleted();
        // The node and its sub-groups go; the tree selects the root, which lists the sites left.
        displayGroupTree(false);
        GroupTree->setCurrentIndex(GroupTree->topLevelNode(2));
    }
    setStatus("Ready.");
    if (m_host.updateTrayState)
        m_host.updateTrayState();
}

void SiteListPanel::MessageHandler_CheckGroupAndSubgroups(platform::PostedMessage& message)
{
    auto* data = message.payloadAs<MsgData_CheckGroupAndSubgroups>();
    if (!data) {
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_CheckGroupAndSubgroups: No data received");
        return;
    }
    SitesLockGuard sites(m_locks);
    if (m_host.setPauseChecked)
        m_host.setPauseChecked(false);
    const int64_t now = m_host.now ? m_host.now() : static_cast<int64_t>(time(nullptr));
    int queued = 0;
    for (const SiteToQueue& entry : sitesToCheckInGroup(m_config, *data, now)) {
        if (m_host.queueSite)
            m_host.queueSite(entry.site, entry.scheduledTime);
        // Long lists show progress: with 2500 sites the grid is repainted after 1000 and after
        // 2000, and the call behind the loop covers the last 500.
        if (++queued == 1000) {
            RepaintVisibleNodes();
            queued = 0;
        }
    }
    RepaintVisibleNodes();
}

void SiteListPanel::MessageHandler_MarkGroupAsRead(platform::PostedMessage& message)
{
    auto* data = message.payloadAs<MsgData_MarkGroupAsRead>();
    if (!data) {
        debugLog(DBG_BASIC, "TFormMain::MessageHandler_MarkGroupAsRead: No data received");
        return;
    }
    setStatus("Marking group as read ...");
    std::vector<TrackedSite*> changed;
    {
        GridLockGuard grid(m_locks);
        SitesLockGuard sites(m_locks);
        SiteGridModel* model = m_grid->siteModel();
        // The callback only sets the icon of sites that have a row and notes what changed. The
        // rows themselves wait until the marking is over, so they can follow in one or two steps
        // instead of one for each site.
        markGroup(m_config, *data, [model, &changed](TrackedSite* site) {
            if (model->rowOf(site->id) >= 0)
                site->grid_icon = gridIconAfterMark(*site);
            changed.push_back(site);
        });
    }
    // Under "Unread sites" the sites read here keep their rows, shown as read, as they do when read
    // from the list; those made unread join it, all in one step.
    std::vector<TrackedSite*> read;
    std::vector<TrackedSite*> others;
    // Split by the state after the marking. Under "Unread sites", a site now read goes through
    // followReadSites and keeps its row, while one made unread goes through followSites and joins.
    for (TrackedSite* site : changed)
        (site->unread ? others : read).push_back(site);
    if (!read.empty())
        followReadSites(read);
    if (!others.empty())
        followSites(others);
    setStatus("Ready.");
    if (m_host.updateTrayState)
        m_host.updateTrayState();
}

void SiteListPanel::GroupTreeDragDrop(const QStringList& ids, const QModelIndex& node)
{
    if (!node.isValid())
        return;
    std::string target = GroupTree->getGroupPath(node);
    stripTrailingBackslash(target);
    std::vector<std::string> formerGroups;
    std::vector<TrackedSite*> moved;
    {
        GridLockGuard grid(m_locks);
        SitesLockGuard sites(m_locks);
        std::vector<TrackedSite*> dragged;
        for (const QString& id : ids) {
            TrackedSite* site = m_config.findSiteById(id.toStdString());
            // The ids come from the drag's data, and the list may have changed since it began: a
            // site that is unknown, deleted or no longer has a row is left where it is.
            if (site && !site->deleted && m_grid->siteModel()->rowOf(site->id) >= 0) {
                dragged.push_back(site);
                // The old group has to be noted before moveSitesToGroup gives the site another
                // one; dropEmptiedGroups later needs it to find the groups left without sites.
                formerGroups.push_back(site->site_group);
            }
        }
        if (!moveSitesToGroup(m_config, dragged, target, &moved) || moved.empty())
            return;
    }
    // The moved rows follow the shown list in one step. Under a group they leave it; "Tracked
    // sites", "Unread sites", "Follow-up" and a search list sites of every group, so there the
    // rows they still list stay, showing their new group, and the next command (Ctrl+Shift+A,
    // say) takes them too. The round's redraws then find every row where the drop left it.
    followSites(moved);
    // A group the drag emptied leaves the tree, as after a restart.
    dropEmptiedGroups(formerGroups);
}

// ---- Grid events ----

void SiteListPanel::NewGridViewChange()
{
    debugLog(DBG_BASIC, "TFormMain::NewGridViewChange: BEGIN");
    // The count is read from the selection model and not from the signal's arguments, so this can
    // also be called directly after a reset that changed the selection without a signal.
    const int selected = static_cast<int>(m_grid->selectionModel()->selectedRows().size());
    if (m_host.setCommandEnabled)
        for (const auto& [command, enabled] : gridSelectionCommands(selected))
            m_host.setCommandEnabled(command, enabled);
    debugLog(DBG_BASIC, "TFormMain::NewGridViewChange: END");
}

void SiteListPanel::NewGridViewDblClick(const QModelIndex& index)
{
    GridLockGuard grid(m_locks);
    TrackedSite* site = m_grid->siteOf(index);
    if (!site)
        return;
    debugLog(DBG_BASIC, "TFormMain::NewGridViewDblClick: View [%s]", site->url.c_str());
    // The leading 0 lets an empty id give 0, where std::stoll would throw on an empty string. It
    // changes no number, since the base is 10: "57" becomes "057" and gives 57. Posting the
    // message lets the view open after this function has released the grid lock.
    m_target.post(VIEW_SITE, std::stoll("0" + site->id), 0);
}

void SiteListPanel::NewGridViewKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const std::vector<TrackedSite*> selected = m_grid->selectedSites();
    if (key == Qt::Key_Delete) {
        if (m_host.ActionDeleteSite && !selected.empty())
            m_host.ActionDeleteSite(selected);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter opens the one row that has the focus, however many are selected.
        if (m_host.ActionViewSite && m_grid->focusedSite())
            m_host.ActionViewSite(m_grid->focusedSite());
    } else if (key == Qt::Key_A && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Takes the rows of the shown list, whatever is selected. This test has to cover the key A
        // with exactly these two modifiers, so a plain A does nothing here.
        if (m_host.ActionMarkAsRead)
            m_host.ActionMarkAsRead(true, m_grid->siteModel()->listedSites());
    } else if (key == Qt::Key_R || key == Qt::Key_U) {
        if (m_host.ActionMarkAsRead && !selected.empty())
            m_host.ActionMarkAsRead(key == Qt::Key_R, selected);
    }
}

void SiteListPanel::NewGridViewHeaderClick(int section)
{
    GridLockGuard grid(m_locks);
    if (section < 0 || section >= static_cast<int>(m_grid->siteModel()->columns().size()))
        return;
    // A second click on the same column turns the order round, while another column takes over the
    // order in use: from column 3 ascending, a click on 3 gives descending, and a click on 5 then
    // sorts 5 descending.
    if (section == m_sortSection)
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        m_sortSection = section;
    QHeaderView* header = m_grid->header();
    header->setSortIndicator(m_sortSection, m_sortOrder);
    header->setSortIndicatorShown(sortGlyphsShown(m_grid->siteModel()->columns()[m_sortSection].id));
    m_grid->sortProxy()->sort(m_sortSection, m_sortOrder);
}

void SiteListPanel::NewGridViewColumnClick(const QModelIndex& index)
{
    debugLog(DBG_BASIC, "TFormMain::NewGridViewColumnClick: BEGIN");
    GridLockGuard grid(m_locks);
    // mapToSource accepts only indexes of the proxy itself, so an index of another model becomes
    // an invalid one and toggles nothing.
    const QModelIndex source =
        index.model() == m_grid->sortProxy() ? m_grid->sortProxy()->mapToSource(index) : QModelIndex();
    const auto& columns = m_grid->siteModel()->columns();
    if (source.isValid() && columns[source.column()].id == 1) {
        if (TrackedSite* site = m_grid->siteOf(m_grid->currentIndex())) {
            // The flag is turned and repainted at once, so the user sees it without delay; storing
            // it is left to MarkForFollowUpHandler. The message carries the new state, so the
            // handler sets that state and does not toggle a second time.
            site->followup = !site->followup;
            m_grid->siteModel()->repaintSite(site->id);
            m_target.post(MARK_FOR_FOLLOW_UP, std::stoll("0" + site->id), site->followup ? 1 : 0);
        }
    }
    // The sort chosen by header clicks reaches the preferences here, with a click on a cell;
    // NewGridViewHeaderClick changes only the panel's fields and the view.
    m_config.Pref.sort_column = m_sortSection;
    m_config.Pref.sort_ascending = m_sortOrder == Qt::AscendingOrder;
    debugLog(DBG_BASIC, "TFormMain::NewGridViewColumnClick: END");
}

void SiteListPanel::MarkForFollowUpHandler(intptr_t siteId, intptr_t state)
{
    debugLog(DBG_BASIC, "TFormMain::MarkForFollowUpHandler: BEGIN");
    GridLockGuard grid(m_locks);
    SitesLockGuard sites(m_locks);
    TrackedSite* site = m_config.findSiteById(std::to_string(siteId));
    // The message arrives some time after the click, and the site may have been deleted in
    // between.
    if (!site || site->deleted) {
        debugLog(DBG_BASIC, "TFormMain::MarkForFollowUpHandler: END b");
        return;
    }
    storeFollowUp(m_config, site, state != 0);
    // followSite takes both locks again while they are held here, so the guards must allow the
    // same thread to enter twice. In the "Follow-up" list this is where a site that lost its mark
    // can lose its row.
    followSite(site);
    debugLog(DBG_BASIC, "TFormMain::MarkForFollowUpHandler: END");
}

// ---- Links ----

void SiteListPanel::acceptLink(const DropData& data) { acceptDroppedLink(data, droppedURLs, m_target); }

// A paste takes the same way as a drop: the clipboard's data is read into DropData and goes
// through acceptLink, so both end up in droppedURLs and URLDropHandler.
void SiteListPanel::pasteLink()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data)
        acceptLink(NewGridView::dropDataOf(data));
}

void SiteListPanel::URLDropHandler()
{
    debugLog(DBG_BASIC, "TFormMain::URLDropHandler: BEGIN");
    // The links are moved out first: a drop made while the site editor is open posts its own
    // URL_DROP, whose run takes only its own link, and no run walks a list another run emptied.
    std::vector<DroppedLink> links;
    while (std::optional<DroppedLink> link = droppedURLs.takeFirst())
        links.push_back(std::move(*link));
    for (const DroppedLink& link : links) {
        // Only web pages are watched: a link with another scheme opens no editor.
        const std::string scheme = nonWebScheme(trimWhite(link.url));
        // An empty scheme means the link may be added. Blanks around the link are cut for this
        // test, so they cannot hide its scheme, and a refused link does not keep the ones after it
        // from being handled.
        if (!scheme.empty()) {
            debugLog(DBG_BASIC, "TFormMain::URLDropHandler: refused [%s]", urlForLog(link.url).c_str());
            showWarning("%s", siteeditor::nonWebAddressMessage(scheme).c_str());
            continue;
        }
        // An exception from the add command is logged and goes no further, so the links still
        // waiting get their turn and nothing is thrown into the message loop that called this.
        try {
            if (m_host.ActionAddSite)
                m_host.ActionAddSite(link.url, link.title);
        } catch (...) {
            debugLog(DBG_BASIC, "TFormMain::URLDropHandler: the add-site command failed");
        }
    }
    debugLog(DBG_BASIC, "TFormMain::URLDropHandler: END");
}

// ---- Search and export ----

void SiteListPanel::EditSearchButtonClick()
{
    // The search covers every group, so the tree claims none while its hits are listed: the
    // commands that take the selected group see none, and a click on any node lists it again.
    GroupTree->clearSelectedNode();
    // The group path is empty and only the search flag is set; the text and the options are read
    // from the search bar inside displaySiteList.
    displaySiteList("", false, true, false);
}

void SiteListPanel::MenuFileExportClick()
{
    std::string documents;
    // A failed call may have left something in the string, so it is emptied to mean that there is
    // no documents folder.
    if (!getSpecialFolder(4, documents))
        documents.clear();
    // Without a documents folder the dialog starts at home, never in the data folder: there the
    // name the user types could be the data file's own.
    std::string home = platform::homeFolder();
    addTrailingSlash(home);
    const ExportStart start = exportDialogStart(m_config.Pref.export_last_export_folder, documents, home, isFolder);
    if (!m_host.askSaveFile)
        return;
    std::string folder = start.folder;
    std::string fileName = start.fileName;
    std::optional<std::string> path;
    // Repeats until the user picks a file that is not the program's own data file. A cancel leaves
    // at once, with neither the preferences changed nor anything written.
    for (;;) {
        path = m_host.askSaveFile(QString::fromStdString(folder), QString::fromStdString(fileName));
        if (!path)
            return;
        if (!m_config.exportWouldReplaceDataFile(*path))
            break;
        // The data file (or its journal) is never an export's: the user is told why, and the
        // dialog opens again on the name chosen, which is not remembered.
        showWarning("%s", Configuration::dataFileExportRefused(*path).c_str());
        splitFolderAndName(*path, folder, fileName);
    }
    // The path is remembered and saved before the export runs, so the dialog starts from it next
    // time even when the export fails. The database lock is released before the sites lock is
    // taken below.
    m_config.Pref.export_last_export_folder = *path;
    {
        DbLockGuard db(m_config, __FILE__, __LINE__);
        m_config.DB_savePreferences();
    }
    bool ok;
    {
        SitesLockGuard sites(m_locks);
        ok = m_config.exportSites(*path);
    }
    // A failed export has already warned with its cause and kept the old file.
    if (ok)
        showNotice("Sites exported successfully as '%s'", path->c_str());
}
