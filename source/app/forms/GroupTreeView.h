#pragma once
// GroupTree: the main window's tree of groups above the site grid. It shows the layout that
// app/control/GroupTreeLayout computes from the group list and takes rows dragged from the site
// grid (the private site-id type) onto a group node, scrolling by one line every 75 ms while
// such a drag hovers within 15 pixels of its top or bottom edge. User-interface thread only.

#include <vector>

#include <QStringList>
#include <QTreeView>

#include "app/store/Configuration.h"

struct GroupTreeNode;
class QStandardItem;
class QStandardItemModel;
class QMimeData;
class QTimer;

// The type that carries dragged grid rows: the site ids, one per line.
extern const char* const SITE_IDS_MIME_TYPE;

class GroupTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit GroupTreeView(QWidget* parent = nullptr);

    // Rebuilds the nodes from `groups`. With keepSelection, a selected group is selected again
    // (which announces the selection) and a selected top-level node is selected again silently.
    void displayGroupTree(const GroupList& groups, bool keepSelection);

    // After groups left the group list (their sites were deleted): takes their nodes away in
    // place, so the tree is the one a rebuild from `groups` shows while the other nodes keep their
    // expanded state. A selected node that is still there stays selected, silently. When the
    // selected node goes, its nearest group left above it (else "Tracked sites") is selected and
    // announced, so the grid lists its sites. False when no node went.
    bool dropVanishedNodes(const GroupList& groups);

    // The path of an index (see GroupTreeLayout: empty for top-level nodes).
    std::string getGroupPath(const QModelIndex& index) const;
    // The selected node, or an invalid index.
    QModelIndex selectedNode() const;
    // 0 to 2 for the top-level nodes, 3 and more for groups, -1 for none (tree order).
    int flatIndexOf(const QModelIndex& index) const;
    // Every group's path from index 3 on, without the trailing "\".
    std::vector<std::string> GroupTreeToStringList() const;
    // Selects the first group node whose path is `path` (trailing "\" optional); false if none.
    bool selectPath(const std::string& path);
    QModelIndex topLevelNode(int row) const;
    // Leaves no node selected or current, announcing nothing: the grid keeps its rows. The next
    // click on any node, the one selected before included, selects it and is announced.
    void clearSelectedNode();
    // Whether a drop of `data` from `source` is taken at `pos` (viewport coordinates): only site
    // rows dragged from `dragSource`, and only onto a node whose caption is none of the three
    // top-level captions (compared exactly, at any level).
    bool acceptsDropAt(const QPoint& pos, const QMimeData* data, const QObject* source) const;

    // When false, selection changes are not announced.
    bool groupTreeEventsOn = true;
    bool groupTreeScrollUp = false;
    QTimer* GroupTreeTimer = nullptr;
    // The widget whose drags of site rows the tree accepts.
    QWidget* dragSource = nullptr;

signals:
    // The selected node changed while events are on.
    void GroupTreeChange(const QModelIndex& node);
    // Site rows were dropped on a group node.
    void sitesDropped(const QStringList& ids, const QModelIndex& node);
    void deleteKeyPressed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Whether the nodes show exactly `nodes` (captions and levels, in tree order).
    bool showsLayout(const std::vector<GroupTreeNode>& nodes) const;
    void GroupTreeTimerTimer();
    void selectSilently(const QModelIndex& index);

    QStandardItemModel* m_model;
};
