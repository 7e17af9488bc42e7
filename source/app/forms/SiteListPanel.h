#pragma once
// The group tree, the site grid and the search box of the main window, with the commands and
// message handlers that work on them: the group commands (add, rename, delete, check with
// sub-groups, mark read or unread), moving rows onto a group, the follow-up cell, links dropped
// or pasted on the grid, and the export of the sites. The window owns one panel, hands it the
// services it needs through SiteListHost and passes it the messages it handles. Display-free
// decisions are made by app/control; this class holds the widgets and the wiring.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "app/control/LinkDrop.h"
#include "app/messages/MainMessages.h"
#include "app/control/SiteGridTexts.h"

class Configuration;
class MainWindowLocks;
class TrackedSite;
class GroupTreeView;
class NewGridView;
class QAction;
class QLineEdit;
class QMenu;
class QModelIndex;
class QToolButton;
class QWidget;

namespace platform {
class MessageTarget;
struct PostedMessage;
}

// What the panel asks of its window. Hooks left empty do nothing (text questions answer
// "cancel"); tests replace them.
struct SiteListHost {
    std::function<void(int command, bool enabled)> setCommandEnabled;
    std::function<void(const QString& text)> setStatusText;
    std::function<void(bool enabled)> enableTrayIcon;
    std::function<void()> updateTrayState; // unread sites remain or not
    std::function<void()> sitesDeleted;    // a group's sites were marked deleted
    std::function<void(bool paused)> setPauseChecked;
    std::function<void(TrackedSite* site, int64_t scheduledTime)> queueSite;
    std::function<void(TrackedSite* site)> checkSite; // the check-group command's own work
    std::function<void(const std::string& url, const std::string& title)> ActionAddSite;
    std::function<void(const std::vector<TrackedSite*>& sites)> ActionDeleteSite;
    std::function<void(TrackedSite* site)> ActionViewSite;
    std::function<void(bool read, const std::vector<TrackedSite*>& sites)> ActionMarkAsRead;
    std::function<std::optional<std::string>(const QString& caption, const QString& prompt, const QString& text)> askText;
    std::function<std::optional<std::string>(const QString& folder, const QString& fileName)> askSaveFile;
    // Runs the window's pending messages, so a command's handler has run when it returns.
    std::function<void()> pumpMessages;
    // Asks for the window's next redraw of what changed (rows marked by followSiteSoon), due
    // within the window's redraw delay; it calls followPendingSites then. Left empty, such rows
    // follow at once.
    std::function<void()> redrawSoon;
    std::function<int64_t()> now;
};

class SiteListPanel : public QObject {
    Q_OBJECT
public:
    // The widgets are created with the given parents; `target` is the window's message target.
    SiteListPanel(Configuration& config, MainWindowLocks& locks, platform::MessageTarget& target,
                  SiteListHost host, QWidget* groupsParent, QWidget* gridParent);
    ~SiteListPanel() override;

    GroupTreeView* groupTree() const { return GroupTree; }
    NewGridView* grid() const { return m_grid; }
    QWidget* searchBar() const { return m_searchBar; }
    QMenu* groupTreePopUpMenu() const { return GroupTreePopUpMenu; }
    // Menu items of the window that a group command switches together with the tree's own item.
    enum GroupCommand { CreateGroup, RenameGroup, DeleteGroup, CheckGroup, CheckGroupAndSubGroups, MarkRead, MarkUnread };
    QAction* groupCommandAction(GroupCommand command) const;
    void addGroupCommandItem(GroupCommand command, QAction* item);

    // Start-up: columns, search options, the tree, the root selected and every site listed.
    void start();
    // The two halves of start(): the grid's columns and search options; the tree with its root
    // selected silently (the caller then lists the sites).
    void startGrid();
    void startTree();
    // The search items of another menu, kept checked together with the search box's own.
    void addSearchOptionItems(QAction* inUrl, QAction* inName, QAction* inNotes, QAction* caseSensitive);
    void setupGridColumns();
    void displayGroupTree(bool keepSelection);
    void displaySiteList(const std::string& group, bool unreadOnly, bool search, bool followUpOnly);
    void refreshSiteList(); // F5: the last arguments again
    void appendSiteToList(TrackedSite* site);
    // Brings the grid in line with one changed or new site: its row joins when the shown node,
    // group or search now lists the site, leaves when it no longer does, and is repainted
    // otherwise. True when a row shows the site afterwards. The caller need not hold any lock.
    bool followSite(TrackedSite* site);
    bool followSite(const std::string& id);
    // As followSite(id) for a site whose check reports (a stage, its state image, its result),
    // or that was queued: its row is brought in line at the window's next redraw (see
    // SiteListHost::redrawSoon), so that a round of many results redraws the list a few times
    // a second rather than once per message. True when a row shows the site now.
    bool followSiteSoon(const std::string& id);
    // Brings the rows of the sites marked by followSiteSoon in line now: rows joining the shown
    // node in one insertion, rows leaving it, and the others repainted by ranges. A site gone
    // from the configuration meanwhile loses its row; nothing is kept of it.
    void followPendingSites();
    // As followSite for a site the user has just read (viewed or marked read). Under "Unread
    // sites" its row stays, shown as read and in its place, until the list is filled again.
    bool followReadSite(TrackedSite* site);
    // As followSite and followReadSite for many sites that one command changed: the rows joining
    // the shown list come in one insertion, the rows leaving it go in one step, and the others
    // are repainted by ranges, so the time grows with the number of rows and not with its
    // square. The caller need not hold any lock.
    void followSites(const std::vector<TrackedSite*>& sites);
    void followReadSites(const std::vector<TrackedSite*>& sites);
    // The group path of the selected tree node without its trailing "" (empty for the
    // top-level nodes and with none selected), and whether "Unread sites" is the one shown.
    std::string selectedGroupPath() const;
    bool unreadNodeShown() const { return listUnreadOnly; }
    void RepaintSiteIfVisibleInList(const std::string& id);
    void RepaintVisibleNodes();
    void removeSiteRow(const std::string& id);
    // Takes the rows of these sites out of the grid in one step (see NewGridView::removeSites);
    // the commands then follow the rows still selected. The caller need not hold any lock.
    void removeSiteRows(const std::unordered_set<std::string>& ids);
    // After sites left the groups `formerGroups` (deleted, or moved to another group): the groups
    // no site is left in leave the group list and the tree (see dropEmptiedGroups and
    // GroupTreeView::dropVanishedNodes). The caller holds no list lock.
    void dropEmptiedGroups(const std::vector<std::string>& formerGroups);
    std::vector<std::string> GroupTreeToStringList() const;
    // The widths of the grid's 22 columns, for the window's layout source.
    std::vector<int> gridColumnWidths() const;
    void updateGroupCommands();

    // Commands
    void ActionCreateGroup();
    void ActionRenameGroup();
    void ActionDeleteGroup();
    void GroupTreePopUpCheckGroupAndSubGroupsClick();
    void ActionMarkGroup(bool markRead);
    void MenuFileExportClick();

    // Messages: URL_DROP, MARK_FOR_FOLLOW_UP, RENAME_GROUP, MARK_GROUP_AS_READ,
    // DELETE_SITES_IN_GROUP, CHECK_GROUP_AND_SUBGROUPS. False for any other number.
    bool handleMessage(platform::PostedMessage& message);

    // The links waiting for URL_DROP (also filled by the floating drop window).
    DroppedLinkList droppedURLs;
    TrackedSite* siteToSelect = nullptr;
    std::string last_tree_path;

private:
    void buildSearchBar(QWidget* parent);
    void buildGroupMenu();
    void GroupTreeChange(const QModelIndex& node);
    void GroupTreeDragDrop(const QStringList& ids, const QModelIndex& node);
    // Whether a rename answer may be used: true at once when it names no existing group, else when
    // the user agrees to merge the two. *name receives the node's new caption.
    bool mergeAgreed(const std::string& oldPath, const std::string& reply, std::string* name);
    void NewGridViewChange();
    void NewGridViewDblClick(const QModelIndex& index);
    void NewGridViewKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void NewGridViewHeaderClick(int section);
    void NewGridViewColumnClick(const QModelIndex& index);
    void acceptLink(const DropData& data);
    void pasteLink();
    void EditSearchButtonClick();
    void URLDropHandler();
    void MarkForFollowUpHandler(intptr_t siteId, intptr_t state);
    void MessageHandler_RenameGroup(platform::PostedMessage& message);
    void MessageHandler_DeleteSitesInGroup(platform::PostedMessage& message);
    void MessageHandler_CheckGroupAndSubgroups(platform::PostedMessage& message);
    void MessageHandler_MarkGroupAsRead(platform::PostedMessage& message);
    // The rows of these entries (id, and the site or null when it is gone) joined, removed or
    // repainted as the shown list decides, each kind in one step. The caller holds gridViewLock
    // and sitesLock.
    void bringRowsInLine(const std::vector<std::pair<std::string, TrackedSite*>>& entries);
    // Takes the rows of these ids out in one step, keeping the user's place.
    void removeRowsAtOnce(const std::unordered_set<std::string>& ids);
    void post(int message, intptr_t wParam, intptr_t lParam, std::unique_ptr<platform::MessagePayload> payload);
    void setStatus(const char* text);
    void enableTray(bool enabled);
    SearchOptions searchOptions() const;

    Configuration& m_config;
    MainWindowLocks& m_locks;
    platform::MessageTarget& m_target;
    SiteListHost m_host;
    GroupTreeView* GroupTree = nullptr;
    NewGridView* m_grid = nullptr;
    QWidget* m_searchBar = nullptr;
    QLineEdit* EditSearch = nullptr;
    QToolButton* m_searchButton = nullptr;
    QMenu* SearchPopUpMenu = nullptr;
    QAction* SearchPopUpMenu_SearchInURL = nullptr;
    QAction* SearchPopUpMenu_SearchInName = nullptr;
    QAction* SearchPopUpMenu_SearchInNotes = nullptr;
    QAction* SearchPopUpMenu_CaseSensitive = nullptr;
    QMenu* GroupTreePopUpMenu = nullptr;
    std::map<GroupCommand, std::vector<QAction*>> m_groupItems;
    std::string listGroup;
    bool listUnreadOnly = false;
    bool listSearch = false;
    bool listFollowUpOnly = false;
    std::set<std::string> m_pendingIds; // sites whose rows wait for followPendingSites
    int m_sortSection = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
