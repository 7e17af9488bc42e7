/*
 * Shows the layout that buildGroupTree computes as a one-column tree, prunes it in place when
 * groups go, and turns selection changes and dropped site rows into signals. The first three nodes
 * are the fixed top-level ones and the groups hang below row 2, which the code relies on
 * throughout. A group is found again by the path read from its captions, since indexes do not
 * outlive a rebuild. groupTreeEventsOn is the shared gate: the methods that move the selection
 * close it around changes nobody should hear about, then put it back.
 */
#include "app/forms/GroupTreeView.h"

#include <functional>
#include <set>

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>

#include "app/control/GroupTreeLayout.h"
#include "app/util/DebugLog.h"

const char* const SITE_IDS_MIME_TYPE = "application/x-harrowick-site-ids";

namespace {

QIcon folderIcon(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    // A new pixmap holds undefined pixels, so the area around the folder shape has to be cleared
    // first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(colour.darker());
    painter.setBrush(colour);
    painter.drawRect(1, 4, 13, 10);
    return QIcon(pixmap);
}

bool isTopLevelCaption(const QString& caption)
{
    return caption == UNREAD_SITES_CAPTION || caption == FOLLOW_UP_CAPTION || caption == TRACKED_SITES_CAPTION;
}

constexpr int EDGE = 15;

} // namespace

GroupTreeView::GroupTreeView(QWidget* parent) : QTreeView(parent), m_model(new QStandardItemModel(this))
{
    setObjectName("GroupTree");
    // This gives the view its selection model, so it must come before the connect to
    // selectionModel() below.
    setModel(m_model);
    setHeaderHidden(true);
    setIndentation(19);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    GroupTreeTimer = new QTimer(this);
    GroupTreeTimer->setObjectName("GroupTreeTimer");
    GroupTreeTimer->setInterval(75);
    connect(GroupTreeTimer, &QTimer::timeout, this, &GroupTreeView::GroupTreeTimerTimer);
    // The gate is read at the moment of the change, so code that wants silence must close it
    // before it moves the selection.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (groupTreeEventsOn && current.isValid())
            emit GroupTreeChange(current);
    });
}

void GroupTreeView::displayGroupTree(const GroupList& groups, bool keepSelection)
{
    debugLog(DBG_BASIC, "TFormMain::displayGroupTree(): BEGIN");
    const QModelIndex old = selectedNode();
    // Clearing the model kills the index, so the selection is remembered as a path for a group, or
    // as a row in oldTop for a top-level node, whose path is empty.
    const std::string oldPath = (keepSelection && old.isValid()) ? getGroupPath(old) : std::string();
    const int oldTop = (keepSelection && old.isValid() && !old.parent().isValid()) ? old.row() : -1;
    if (keepSelection && oldTop >= 0)
        groupTreeEventsOn = false;
    if (!keepSelection)
        groupTreeEventsOn = true;

    const std::vector<GroupTreeNode> nodes = buildGroupTree(groups);
    const bool eventsBefore = groupTreeEventsOn;
    groupTreeEventsOn = false; // clearing and refilling the model selects nothing worth announcing
    setUpdatesEnabled(false);
    m_model->clear();
    // lastAt[n] is the latest item at level n, and so the parent of the next item at level n + 1.
    // With levels 0, 0, 0, 1, 2, 1 the last node goes under the third, not under its neighbour of
    // level 2. This needs the nodes in tree order, with no level skipped on the way down and none
    // above MAX_GROUP_LEVELS.
    std::vector<QStandardItem*> lastAt(MAX_GROUP_LEVELS + 1, nullptr);
    const QIcon closed = folderIcon(QColor(230, 200, 90));
    QStandardItem* restore = nullptr;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const GroupTreeNode& node = nodes[i];
        auto* item = new QStandardItem(QString::fromStdString(node.caption));
        item->setIcon(closed);
        item->setData(node.selectedImage == 2, Qt::UserRole + 1);
        item->setEditable(false);
        item->setDragEnabled(false);
        item->setDropEnabled(i >= 3);
        if (node.level == 0)
            m_model->appendRow(item);
        else
            lastAt[node.level - 1]->appendRow(item);
        lastAt[node.level] = item;
        // The path is read through the item's index and its parents, which exist only once the
        // item is in the model, so this comes after appendRow. The first match wins.
        if (!oldPath.empty() && !restore && i >= 3 && getGroupPath(item->index()) == oldPath)
            restore = item;
    }
    setUpdatesEnabled(true);
    // For a selected group this is the value found on entry, so selecting it again below is
    // announced only if events were on then.
    groupTreeEventsOn = eventsBefore;
    if (restore) {
        expand(restore->index());
        setCurrentIndex(restore->index()); // announces the selection: the grid shows the group
    } else {
        expand(topLevelNode(2));
        // If the old group is no longer in the list, oldTop is -1 and nothing is selected here.
        if (oldTop >= 0)
            selectSilently(topLevelNode(oldTop));
    }
    // Events are on after every rebuild, whatever they were before it.
    groupTreeEventsOn = true;
    debugLog(DBG_BASIC, "TFormMain::displayGroupTree(): END");
}

bool GroupTreeView::dropVanishedNodes(const GroupList& groups)
{
    const std::vector<GroupTreeNode> nodes = buildGroupTree(groups);
    // The path of every node a rebuild would make.
    std::set<std::string> wanted;
    // Level 0 stays empty because top-level captions are no part of a path: "Work" at level 1
    // gives "Work\" and "Mail" below it "Work\Mail\". The result must agree with getGroupPath, or
    // nodes that stay would count as gone.
    std::vector<std::string> pathAt(MAX_GROUP_LEVELS + 1);
    for (size_t i = 3; i < nodes.size(); ++i) {
        const GroupTreeNode& node = nodes[i];
        pathAt[node.level] = pathAt[node.level - 1] + (node.caption == "\\" ? node.caption : node.caption + "\\");
        wanted.insert(pathAt[node.level]);
    }
    // The topmost nodes that go; their sub-nodes go with them.
    std::vector<QPersistentModelIndex> going;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            if (wanted.count(getGroupPath(child)) == 0)
                going.emplace_back(child);
            else
                walk(child);
        }
    };
    walk(topLevelNode(2));
    if (going.empty())
        return false;
    debugLog(DBG_BASIC, "GroupTreeView::dropVanishedNodes: %d nodes go", static_cast<int>(going.size()));

    const QModelIndex selected = selectedNode();
    const std::string selectedPath = selected.isValid() ? getGroupPath(selected) : std::string();
    QPersistentModelIndex target;
    // A selected top-level node has an empty path and is left alone.
    if (!selectedPath.empty() && wanted.count(selectedPath) == 0) {
        // Climbs to the first ancestor that stays. With "A\B\C\" selected and "A\B\" gone, B is
        // passed over and A becomes the target; if A goes too, the climb ends at the top-level
        // node.
        for (QModelIndex up = selected.parent(); up.isValid() && !target.isValid(); up = up.parent())
            if (!up.parent().isValid() || wanted.count(getGroupPath(up)) != 0)
                target = up;
    }
    const bool eventsBefore = groupTreeEventsOn;
    groupTreeEventsOn = false; // the selection moves off a node that goes; only the target counts
    // Each removal shifts the siblings below it, which is why the indexes are persistent: when
    // rows 1 and 3 go, the second one reads as row 2 by its turn.
    for (const QPersistentModelIndex& node : going)
        m_model->removeRow(node.row(), node.parent());
    if (target.isValid()) {
        scrollTo(target);
        setCurrentIndex(target);
    }
    groupTreeEventsOn = eventsBefore;
    if (!showsLayout(nodes)) {
        // Not the tree of the list (never expected): the list decides.
        debugLog(DBG_BASIC, "GroupTreeView::dropVanishedNodes: the tree differs from the group list, rebuilt");
        displayGroupTree(groups, true);
    } else if (target.isValid() && groupTreeEventsOn) {
        // The move above was silent, so it is announced by hand, once the rows are gone and
        // listeners see the finished tree.
        emit GroupTreeChange(target);
    }
    return true;
}

// Walks the tree depth first and uses up one entry of the list for each node; the first difference
// ends all the loops. The final count catches a list that is longer: four matching nodes against
// five entries leave next at 4, which is false.
bool GroupTreeView::showsLayout(const std::vector<GroupTreeNode>& nodes) const
{
    size_t next = 0;
    bool same = true;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int level) {
        for (int r = 0; r < m_model->rowCount(parent) && same; ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            same = next < nodes.size() && nodes[next].level == level &&
                   child.data().toString().toStdString() == nodes[next].caption;
            ++next;
            walk(child, level + 1);
        }
    };
    walk(QModelIndex(), 0);
    return same && next == nodes.size();
}

void GroupTreeView::selectSilently(const QModelIndex& index)
{
    // The earlier value is put back rather than true, so a caller that had closed the gate finds
    // it still closed.
    const bool before = groupTreeEventsOn;
    groupTreeEventsOn = false;
    setCurrentIndex(index);
    groupTreeEventsOn = before;
}

void GroupTreeView::clearSelectedNode()
{
    // Only a valid current node is announced, so clearing the current index lists nothing.
    selectionModel()->clear();
}

QModelIndex GroupTreeView::topLevelNode(int row) const { return m_model->index(row, 0); }

std::string GroupTreeView::getGroupPath(const QModelIndex& index) const
{
    std::vector<std::string> captions;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        captions.insert(captions.begin(), i.data().toString().toStdString());
    return groupPathFromCaptions(captions);
}

QModelIndex GroupTreeView::selectedNode() const
{
    // Single selection in a one-column model leaves at most one entry here.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

// Groups of any depth give the same number, so the result tells a group from a top-level node but
// not one group from another.
int GroupTreeView::flatIndexOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    if (!index.parent().isValid())
        return index.row() < 3 ? index.row() : -1;
    return 3; // any group node
}

std::vector<std::string> GroupTreeView::GroupTreeToStringList() const
{
    debugLog(DBG_BASIC, "TFormMain::GroupTreeToStringList begin");
    std::vector<std::string> list;
    // Depth first, in tree order.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            std::string path = getGroupPath(child);
            // "Work\Mail\" becomes "Work\Mail". A path that is a lone "\" becomes an empty entry,
            // which is still listed, so there is one entry per group node.
            if (!path.empty() && path.back() == '\\')
                path.pop_back();
            list.push_back(path);
            walk(child);
        }
    };
    walk(topLevelNode(2));
    debugLog(DBG_BASIC, "TFormMain::GroupTreeToStringList end");
    return list;
}

bool GroupTreeView::selectPath(const std::string& path)
{
    // Node paths end in "\", so "Work" and "Work\" both find the same node.
    std::string wanted = path;
    if (wanted.empty() || wanted.back() != '\\')
        wanted += '\\';
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            if (getGroupPath(child) == wanted)
                return child;
            const QModelIndex below = find(child);
            if (below.isValid())
                return below;
        }
        return {};
    };
    const QModelIndex found = find(topLevelNode(2));
    if (!found.isValid())
        return false;
    scrollTo(found);
    // Announced through the usual gate; a node that is already current causes no change and so no
    // signal.
    setCurrentIndex(found);
    return true;
}

bool GroupTreeView::acceptsDropAt(const QPoint& pos, const QMimeData* data, const QObject* source) const
{
    // A drag from another program has a null source, and dragSource may be null as well; without
    // the test of source the two would match.
    if (!data || !data->hasFormat(SITE_IDS_MIME_TYPE) || !source || source != dragSource)
        return false;
    const QModelIndex node = indexAt(pos);
    return node.isValid() && !isTopLevelCaption(node.data().toString());
}

void GroupTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // The position is not judged yet: Qt sends move events only to a widget that accepted the
    // entry, and each move then checks the node below it.
    if (event->mimeData()->hasFormat(SITE_IDS_MIME_TYPE) && event->source() == dragSource && dragSource)
        event->acceptProposedAction();
    else
        event->ignore();
}

void GroupTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(SITE_IDS_MIME_TYPE) || event->source() != dragSource || !dragSource) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (acceptsDropAt(pos, event->mimeData(), event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
    const int y = pos.y();
    // Scrolling does not depend on whether the node takes the drop. At a height of 200, y = 14
    // scrolls up, y = 186 scrolls down and y = 185 does neither; in a very low view where both
    // edges apply, up wins.
    if (y < EDGE || height() - y < EDGE) {
        groupTreeScrollUp = y < EDGE;
        GroupTreeTimer->start();
    } else {
        GroupTreeTimer->stop();
    }
}

void GroupTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    GroupTreeTimer->stop();
    QTreeView::dragLeaveEvent(event);
}

void GroupTreeView::dropEvent(QDropEvent* event)
{
    // A drop ends the drag without a leave event, so the timer must be stopped here too, ahead of
    // the early return.
    GroupTreeTimer->stop();
    const QPoint pos = event->position().toPoint();
    if (!acceptsDropAt(pos, event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    const QString text = QString::fromUtf8(event->mimeData()->data(SITE_IDS_MIME_TYPE));
    event->setDropAction(Qt::CopyAction); // the list itself keeps or takes out the moved rows
    event->accept();
    // Skipping empty parts keeps a trailing line break from adding an empty id. The base class is
    // not called, so the drop leaves the model as it is.
    emit sitesDropped(text.split('\n', Qt::SkipEmptyParts), indexAt(pos));
}

void GroupTreeView::GroupTreeTimerTimer()
{
    debugLog(DBG_BASIC, "TFormMain::GroupTreeTimerTimer: BEGIN");
    QScrollBar* bar = verticalScrollBar();
    // At the end of the scroll range this changes nothing, so further ticks do no harm.
    bar->triggerAction(groupTreeScrollUp ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    debugLog(DBG_BASIC, "TFormMain::GroupTreeTimerTimer: END");
}

void GroupTreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        emit deleteKeyPressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void GroupTreeView::mousePressEvent(QMouseEvent* event)
{
    // The base class moves the selection during the press, so the gate is opened first and a click
    // is announced even if events were off.
    groupTreeEventsOn = true;
    QTreeView::mousePressEvent(event);
}
