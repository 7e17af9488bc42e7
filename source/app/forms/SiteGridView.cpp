/*
 * Shows the tracked sites as a sorted list in three layers: a table model with pointers to the
 * sites, a proxy that orders them by separate key columns, and a tree view whose delegate paints
 * the state image and the URL text. m_siteNodes leads from a site's id to its row in the model and
 * must agree with m_sites whenever a change is announced as finished. Rows in the view are sorted
 * rows, so the view goes through the proxy to reach a site. A model reset forgets every index, so
 * the view carries selection, current row and scroll place across it as sites.
 */
#include "app/forms/SiteGridView.h"

#include <algorithm>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyledItemDelegate>

#include "app/forms/GroupTreeView.h"
#include "app/forms/LinkDropMime.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"

namespace {

QIcon dot(const QColor& colour, bool square = false)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker());
    painter.setBrush(colour);
    if (square)
        painter.drawRect(3, 3, 9, 9);
    else
        painter.drawEllipse(3, 3, 9, 9);
    return QIcon(pixmap);
}

// Paints the state image and the URL text with their one-shot effects: they happen once per
// paint of the cell, never in the model's data(), which Qt calls many times.
class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(SiteGridModel* model, QSortFilterProxyModel* proxy, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_proxy(proxy)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // An index of any model but the proxy stays unmapped, which leaves the site null and the
        // cell to the standard painting.
        const QModelIndex source = index.model() == m_proxy ? m_proxy->mapToSource(index) : QModelIndex();
        TrackedSite* site = source.isValid() ? m_model->siteAt(source.row()) : nullptr;
        const int id = site ? m_model->columns()[source.column()].id : -1;
        // Only the columns with id 0 and 4 have one-shot effects; the id is compared, not the
        // position of the column.
        if (!site || (id != 0 && id != 4)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        // Fills in font, colours, alignment and selection from the model, so that below only the
        // icon or the text has to be replaced.
        initStyleOption(&opt, index);
        if (id == 0) {
            const int image = takeStateImageForPaint(*site);
            opt.icon = gridImage(image);
            // The flag must follow the image: a negative number gives an empty icon, and without
            // clearing the flag the style would still treat the cell as having one.
            opt.features = image >= 0 ? (opt.features | QStyleOptionViewItem::HasDecoration)
                                      : (opt.features & ~QStyleOptionViewItem::HasDecoration);
        } else {
            opt.text = QString::fromStdString(takeUrlTextForPaint(*site));
        }
        const QWidget* widget = option.widget;
        // The view's own style draws the cell, so it looks like the cells the base class paints.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

private:
    SiteGridModel* m_model;
    QSortFilterProxyModel* m_proxy;
};

} // namespace

QIcon gridImage(int number)
{
    // A number without a case gives an empty icon, so a caller may pass -1 for no image.
    switch (number) {
    case 0: return dot(QColor(80, 140, 230));
    case 4: return dot(QColor(240, 160, 40), true);
    case 5: return dot(QColor(220, 50, 50));
    case 7: return dot(QColor(60, 180, 75));
    case 8: return dot(QColor(200, 200, 200), true);
    case 9: return dot(QColor(150, 120, 200), true);
    default: return QIcon();
    }
}

// ---- SiteGridModel ----

SiteGridModel::SiteGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void SiteGridModel::setColumns(std::vector<GridColumn> columns)
{
    // The number and meaning of the columns change at once, hence a full reset. The sites and
    // their row map do not depend on columns and stay.
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

int SiteGridModel::columnOfId(int id) const
{
    // Ids and positions are different numbers, as the key columns have ids from
    // GRID_SORT_KEY_OFFSET up. The result is a position, or -1 when no column has the id.
    for (size_t k = 0; k < m_columns.size(); ++k) {
        if (m_columns[k].id == id)
            return static_cast<int>(k);
    }
    return -1;
}

void SiteGridModel::setSites(std::vector<TrackedSite*> sites)
{
    beginResetModel();
    m_sites = std::move(sites);
    // A refill starts without read marks, even for sites that were in the list before.
    m_readHere.clear();
    rebuildRows();
    endResetModel();
}

void SiteGridModel::appendSite(TrackedSite* site)
{
    // The site goes to the end of the model whatever the sort order, so no other entry of the map
    // changes; the proxy finds its place in the view. The map is filled before endInsertRows(), as
    // listeners may look up rows from there on.
    const int row = static_cast<int>(m_sites.size());
    beginInsertRows(QModelIndex(), row, row);
    m_sites.push_back(site);
    m_siteNodes[site->id] = row;
    endInsertRows();
}

void SiteGridModel::appendSites(const std::vector<TrackedSite*>& sites)
{
    // An empty list would announce a range that ends before it starts, which beginInsertRows()
    // does not allow.
    if (sites.empty())
        return;
    const int first = static_cast<int>(m_sites.size());
    // The range includes its last row: three sites added to ten rows are announced as 10 to 12.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(sites.size()) - 1);
    for (TrackedSite* site : sites) {
        m_siteNodes[site->id] = static_cast<int>(m_sites.size());
        m_sites.push_back(site);
    }
    endInsertRows();
}

// Takes one site out; the object itself is not deleted. Each call builds the map anew, so for many
// sites removeSites() is the cheaper way.
bool SiteGridModel::removeSite(const std::string& id)
{
    const int row = rowOf(id);
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_siteNodes.erase(id); // the map loses the row before the row goes
    m_readHere.erase(id);
    m_sites.erase(m_sites.begin() + row);
    // Every row below the removed one has moved up by one, so the map must be renewed before
    // endRemoveRows() lets the proxy and the view read again.
    rebuildRows();
    endRemoveRows();
    return true;
}

// Filters the list in one pass and announces one reset, however many sites go. The sites kept stay
// in their order, and ids that are not in the list are passed over.
int SiteGridModel::removeSites(const std::unordered_set<std::string>& ids)
{
    std::vector<TrackedSite*> kept;
    kept.reserve(m_sites.size());
    for (TrackedSite* site : m_sites)
        if (ids.count(site->id) == 0)
            kept.push_back(site);
    const int removed = static_cast<int>(m_sites.size() - kept.size());
    // Leaves before the reset, so that a call that removes nothing costs the views neither
    // selection nor scroll place.
    if (removed == 0)
        return 0;
    beginResetModel();
    m_sites = std::move(kept);
    for (const std::string& id : ids)
        m_readHere.erase(id);
    rebuildRows();
    endResetModel();
    return removed;
}

void SiteGridModel::rebuildRows()
{
    // Ids must be unique within the list: of two sites with the same id, the map would know only
    // the later row.
    m_siteNodes.clear();
    for (size_t r = 0; r < m_sites.size(); ++r)
        m_siteNodes[m_sites[r]->id] = static_cast<int>(r);
}

int SiteGridModel::rowOf(const std::string& id) const
{
    auto it = m_siteNodes.find(id);
    return it == m_siteNodes.end() ? -1 : it->second;
}

TrackedSite* SiteGridModel::siteAt(int row) const
{
    // Any row number may be asked for. An invalid index has row -1 and so gives null, which the
    // callers use as their test.
    return (row >= 0 && row < static_cast<int>(m_sites.size())) ? m_sites[row] : nullptr;
}

void SiteGridModel::repaintSite(const std::string& id)
{
    const int row = rowOf(id);
    // The whole row is announced, since a change of the site can show in several columns. Without
    // columns there would be no valid index to name.
    if (row >= 0 && !m_columns.empty())
        emit dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
}

// Repaints many sites with few signals. The rows are sorted first, so that neighbours can be
// joined into one range.
void SiteGridModel::repaintSites(const std::vector<std::string>& ids)
{
    if (m_columns.empty())
        return;
    std::vector<int> rows;
    rows.reserve(ids.size());
    for (const std::string& id : ids) {
        const int row = rowOf(id);
        if (row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    const int lastColumn = static_cast<int>(m_columns.size()) - 1;
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        // A step of up to kRepaintGap rows is bridged, at the price of repainting the unchanged
        // rows between: rows 5 and 5 + kRepaintGap share one signal, while a step one larger
        // starts a new range.
        while (last + 1 < rows.size() && rows[last + 1] - rows[last] <= kRepaintGap)
            ++last;
        emit dataChanged(index(rows[first], 0), index(rows[last], lastColumn));
        first = last + 1;
    }
}

void SiteGridModel::markReadHere(const std::string& id)
{
    // Only a site in the list is marked. From then on cellText() takes its key for column id 0
    // from unreadStateKey(). The mark ends when the site is removed or the list refilled, and
    // setting it sends no signal.
    if (rowOf(id) >= 0)
        m_readHere.insert(id);
}

void SiteGridModel::repaintAll()
{
    // Either count being zero would make the last index invalid.
    if (!m_sites.empty() && !m_columns.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(m_sites.size()) - 1, static_cast<int>(m_columns.size()) - 1));
}

int SiteGridModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a row, and rows have no children. Without this test the
    // tree view would find the whole list again below each row.
    return parent.isValid() ? 0 : static_cast<int>(m_sites.size());
}

int SiteGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// Gives both the text shown and the keys that lessThan() compares. An unknown row gives an empty
// text.
std::string SiteGridModel::cellText(int row, int id) const
{
    const TrackedSite* site = siteAt(row);
    if (!site)
        return {};
    // This id is the key column belonging to id 0; the other key columns are not affected by a
    // read mark.
    if (id == GRID_SORT_KEY_OFFSET && readHere(site->id))
        return unreadStateKey(*site);
    return gridCellText(*site, id, schedules());
}

QVariant SiteGridModel::data(const QModelIndex& index, int role) const
{
    TrackedSite* site = siteAt(index.row());
    if (!site || index.column() < 0 || index.column() >= static_cast<int>(m_columns.size()))
        return {};
    const GridColumn& column = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cellText(index.row(), column.id));
    case Qt::DecorationRole: {
        // This can be asked at any time and any number of times, so it uses the computed image;
        // the one-shot image of column id 0 is taken by GridDelegate when it paints.
        const int image = gridComputedImage(*site, column.id);
        return image >= 0 ? QVariant(gridImage(image)) : QVariant();
    }
    case Qt::ToolTipRole: {
        const std::string hint = gridHint(*site, column.id, schedules());
        return hint.empty() ? QVariant() : QVariant(QString::fromStdString(hint));
    }
    case Qt::TextAlignmentRole:
        return column.centred ? QVariant(int(Qt::AlignCenter)) : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    default: return {};
    }
}

QVariant SiteGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size()))
        return {};
    const GridColumn& column = m_columns[section];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(column.caption);
    case Qt::ToolTipRole: return column.hint.empty() ? QVariant() : QVariant(QString::fromStdString(column.hint));
    // Header images 0, 1 and 2 become grid images 7, 4 and 8, which are a green dot, an orange
    // square and a grey square. A negative number means no icon, and 2 is the highest the array
    // takes.
    case Qt::DecorationRole: return column.headerImage >= 0 ? QVariant(gridImage(std::array{7, 4, 8}[column.headerImage])) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags SiteGridModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the space outside the rows. Rows themselves can be dragged but
    // do not accept a drop.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList SiteGridModel::mimeTypes() const { return {SITE_IDS_MIME_TYPE}; }

QMimeData* SiteGridModel::mimeData(const QModelIndexList& indexes) const
{
    // A drag of whole rows brings every cell of each: the rows already taken are kept in a set,
    // so a drag of thousands of rows does not search the list of ids once per cell.
    QStringList ids;
    std::unordered_set<int> rows;
    for (const QModelIndex& index : indexes) {
        TrackedSite* site = siteAt(index.row());
        if (site && rows.insert(index.row()).second)
            ids << QString::fromStdString(site->id);
    }
    // The caller takes over the object, as Qt expects of mimeData().
    auto* data = new QMimeData;
    // The ids travel as UTF-8 text, one to a line, so an id must not contain a line break.
    data->setData(SITE_IDS_MIME_TYPE, ids.join('\n').toUtf8());
    return data;
}

Qt::DropActions SiteGridModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

// ---- SiteSortProxy ----

bool SiteSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The cast relies on the source model being a SiteGridModel, which is what the NewGridView
    // constructor sets.
    auto* model = static_cast<const SiteGridModel*>(sourceModel());
    const int id = model->columns()[left.column()].id;
    // Only ids 0 to 9 have a key column. For others no row is less than another, so they count as
    // equal and the stable sort leaves them in the model's order.
    if (id < 0 || id > 9)
        return false;
    // Sorting by the column with id 4, for example, compares the texts of the column with id 4 +
    // GRID_SORT_KEY_OFFSET, not the texts shown.
    const int keyId = id + GRID_SORT_KEY_OFFSET;
    if (model->columnOfId(keyId) < 0)
        return false;
    // Goes through cellText() rather than to the site, so that read marks count in the order too.
    return compareSortKeys(model->cellText(left.row(), keyId), model->cellText(right.row(), keyId)) < 0;
}

// ---- NewGridView ----

NewGridView::NewGridView(QWidget* parent)
    : QTreeView(parent), m_model(new SiteGridModel(this)), m_proxy(new SiteSortProxy(this))
{
    setObjectName("NewGridView");
    m_proxy->setSourceModel(m_model);
    // The list stays sorted: a row that joins goes to its place, and so does one whose sorted
    // text changes (a check renames it) or a whole refill.
    m_proxy->setDynamicSortFilter(true);
    // Comes before the connections below. Slots run in the order they were connected, so
    // keepPlace() runs after the view has handled the same change itself.
    setModel(m_proxy);
    // Rows that join, leave or move above the row the user is on do not push it out of place.
    connect(m_proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, &NewGridView::holdPlace);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &NewGridView::keepPlace);
    connect(m_proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, &NewGridView::holdPlace);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &NewGridView::keepPlace);
    connect(m_proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, &NewGridView::holdPlace);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &NewGridView::keepPlace);
    setItemDelegate(new GridDelegate(m_model, m_proxy, this));
    setRootIsDecorated(false);
    // Lets the view take one row's height for all instead of measuring each, which holds only
    // while no row is drawn taller than the others.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAcceptDrops(true);
    setDefaultDropAction(Qt::CopyAction);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, &NewGridView::headerClicked);
    connect(this, &QAbstractItemView::clicked, this, &NewGridView::cellClicked);
}

void NewGridView::applyColumns(const Preferences& pref)
{
    // The new columns reset the model, which forgets the selection: it is taken by site.
    const std::vector<TrackedSite*> selected = selectedSites();
    TrackedSite* current = focusedSite();
    m_model->setColumns(gridColumns(pref));
    const auto& columns = m_model->columns();
    // A column that is not visible is hidden in the view but stays in the model, because
    // lessThan() finds its keys there.
    for (size_t k = 0; k < columns.size(); ++k) {
        header()->resizeSection(static_cast<int>(k), columns[k].width);
        setColumnHidden(static_cast<int>(k), !columns[k].visible);
    }
    int sortColumn = pref.sort_column;
    // A saved sort column outside the known ones falls back to the first.
    if (sortColumn < 0 || sortColumn >= GRID_COLUMN_COUNT)
        sortColumn = 0;
    const Qt::SortOrder order = pref.sort_ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    header()->setSortIndicator(sortColumn, order);
    header()->setSortIndicatorShown(sortGlyphsShown(columns[sortColumn].id));
    // The indicator set above only draws the arrow; this call puts the rows in order.
    m_proxy->sort(sortColumn, order);
    // NoUpdate moves the current row without touching the selection, which is put back separately
    // below.
    if (const QModelIndex index = viewIndexOf(current); index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selectQuietly(selected);
}

QModelIndex NewGridView::viewIndexOf(const TrackedSite* site) const
{
    // A null site and one that has left the list both give an invalid index, so callers need only
    // test the result.
    const int row = site ? m_model->rowOf(site->id) : -1;
    return row < 0 ? QModelIndex() : m_proxy->mapFromSource(m_model->index(row, 0));
}

// Adds the sites to the selection without announcing it. Sites no longer in the list are skipped,
// and what is already selected stays so.
void NewGridView::selectQuietly(const std::vector<TrackedSite*>& sites)
{
    if (sites.empty())
        return;
    std::vector<int> viewRows;
    for (const TrackedSite* site : sites)
        if (const QModelIndex index = viewIndexOf(site); index.isValid())
            viewRows.push_back(index.row());
    std::sort(viewRows.begin(), viewRows.end());
    QItemSelection selection;
    // Each range reaches to the last column, because selectedRows() counts only rows that are
    // selected in full.
    const int last = m_proxy->columnCount() - 1;
    // Joins neighbouring rows into one range: view rows 2, 3, 4 and 7 become 2 to 4 and 7 alone. A
    // long selection then costs few ranges instead of one per row.
    for (size_t i = 0; i < viewRows.size();) {
        size_t j = i;
        while (j + 1 < viewRows.size() && viewRows[j + 1] == viewRows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(m_proxy->index(viewRows[i], 0), m_proxy->index(viewRows[j], last)));
        i = j + 1;
    }
    // Silences the selection model for every listener, the view included, so that restoring a
    // selection does not pass for a new choice by the user.
    const QSignalBlocker quiet(selectionModel());
    selectionModel()->select(selection, QItemSelectionModel::Select);
}

void NewGridView::holdPlace()
{
    // The row the user is on: the current one while it is in sight, else the top row shown of a
    // list scrolled down. A list shown from its top stays at its top: rows that join above are
    // seen.
    QModelIndex anchor = currentIndex();
    if (!anchor.isValid() || !visualRect(anchor).intersects(viewport()->rect()))
        anchor = verticalScrollBar()->value() > 0 ? indexAt(QPoint(1, 1)) : QModelIndex();
    // A persistent index follows its row through the coming change; a plain one would go on naming
    // the old row number.
    m_placeAnchor = QPersistentModelIndex(anchor.isValid() ? anchor.siblingAtColumn(0) : QModelIndex());
    m_placeTop = m_placeAnchor.isValid() ? visualRect(m_placeAnchor).top() : 0;
}

void NewGridView::keepPlace()
{
    // There is nothing to hold when no anchor was found, or when the anchor row itself was
    // removed.
    if (!m_placeAnchor.isValid())
        return;
    const QModelIndex anchor = m_placeAnchor;
    // The anchor is used up, so another call without holdPlace() before it moves nothing.
    m_placeAnchor = QPersistentModelIndex();
    // How far the row has shifted on the screen. If its top was at 40 and is now at 60, the list
    // must scroll on by 20 to bring it back.
    const int moved = visualRect(anchor).top() - m_placeTop;
    if (moved == 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
        bar->setValue(bar->value() + moved);
    } else {
        // Here the scroll bar counts rows, not pixels: a shift of 60 with rows 20 high is 3 steps.
        // The lower limit of 1 avoids a division by zero when the rectangle is empty.
        bar->setValue(bar->value() + moved / std::max(1, visualRect(anchor).height()));
    }
}

int NewGridView::sortColumnId() const
{
    const int section = header()->sortIndicatorSection();
    const auto& columns = m_model->columns();
    // The section may be out of range for the present columns, and then the answer is -1. The
    // result is a column id, not a position.
    return (section >= 0 && section < static_cast<int>(columns.size())) ? columns[section].id : -1;
}

TrackedSite* NewGridView::siteOf(const QModelIndex& viewIndex) const
{
    // The row of a view index is a sorted row, so it must be mapped before the model is asked.
    return viewIndex.isValid() ? m_model->siteAt(m_proxy->mapToSource(viewIndex).row()) : nullptr;
}

std::vector<TrackedSite*> NewGridView::selectedSites() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    // The selection model lists rows in no promised order; sorting by view row returns the sites
    // from top to bottom as the user sees them.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<TrackedSite*> sites;
    for (const QModelIndex& row : rows) {
        if (TrackedSite* site = siteOf(row))
            sites.push_back(site);
    }
    return sites;
}

// Removes sites while the user keeps place, current row and the rest of the selection. All of it
// is noted as sites and pixels first, then the model is reset, and then it is put back.
int NewGridView::removeSites(const std::unordered_set<std::string>& ids)
{
    // An index without a site counts as gone too, so the searches below can use what this lets
    // through without a null test.
    auto gone = [&ids](const TrackedSite* site) { return !site || ids.count(site->id) != 0; };
    // Where the user is, in sites: the reset forgets every index.
    const QModelIndex current = currentIndex();
    TrackedSite* currentSite = siteOf(current);
    const int rows = m_proxy->rowCount();
    if (current.isValid() && gone(currentSite)) {
        currentSite = nullptr;
        // The nearest row left above takes over, and only if there is none the nearest below. With
        // rows A, B, C, D, current row C, and B and C removed, A becomes current; with A removed
        // as well, it is D.
        for (int row = current.row() - 1; row >= 0 && !currentSite; --row)
            if (TrackedSite* site = siteOf(m_proxy->index(row, 0)); !gone(site))
                currentSite = site;
        for (int row = current.row() + 1; row < rows && !currentSite; ++row)
            if (TrackedSite* site = siteOf(m_proxy->index(row, 0)); !gone(site))
                currentSite = site;
    }
    // Must be read before the removal, while the sites to be removed still exist in the list and
    // the indexes are valid.
    std::vector<TrackedSite*> selectedLeft = selectedSites();
    std::erase_if(selectedLeft, gone);
    // The row that keeps its place on the screen: the current one while it is in sight, else
    // the first row left from the top row shown of a list scrolled down.
    TrackedSite* anchorSite = nullptr;
    int anchorTop = 0;
    if (current.isValid() && visualRect(current).intersects(viewport()->rect())) {
        // If the current row itself goes, its successor is placed at the height where the old one
        // stood, so the current row stays put on the screen.
        anchorSite = currentSite;
        anchorTop = visualRect(current).top();
    } else if (verticalScrollBar()->value() > 0) {
        const QModelIndex top = indexAt(QPoint(1, 1));
        // With no row at the top the loop starts at the end and finds nothing. Otherwise the first
        // row that stays is held at its own present height, which may be some rows further down.
        for (int row = top.isValid() ? top.row() : rows; row < rows && !anchorSite; ++row)
            if (TrackedSite* site = siteOf(m_proxy->index(row, 0)); !gone(site)) {
                anchorSite = site;
                anchorTop = visualRect(m_proxy->index(row, 0)).top();
            }
    }
    // The reset can lose the scroll position, so the value is noted before it.
    const int scrolled = verticalScrollBar()->value();

    const int removed = m_model->removeSites(ids);
    if (removed == 0)
        return 0;

    // After a reset the view lays out its rows only later. Without doing it now, the scroll bar
    // would still have an outdated range and could not take the old value.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(scrolled);
    // Making a row current can scroll the view to it, which is why the anchor is put back only
    // after this.
    if (const QModelIndex index = viewIndexOf(currentSite); index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selectQuietly(selectedLeft);
    if (const QModelIndex anchor = viewIndexOf(anchorSite); anchor.isValid()) {
        // The reset sends none of the signals that call holdPlace(), so the anchor is filled in by
        // hand for keepPlace().
        m_placeAnchor = QPersistentModelIndex(anchor);
        m_placeTop = anchorTop;
        keepPlace();
    }
    return removed;
}

TrackedSite* NewGridView::focusedSite() const { return siteOf(currentIndex()); }

DropData NewGridView::dropDataOf(const QMimeData* data) { return dropDataOfMime(data); }

bool NewGridView::isExternalLinkDrop(const QDropEvent* event) const
{
    // A drag started inside the program (our own rows included) is no link from outside.
    return event->source() == nullptr && !event->mimeData()->hasFormat(SITE_IDS_MIME_TYPE) &&
           mimeOffersLink(event->mimeData());
}

void NewGridView::dragEnterEvent(QDragEnterEvent* event)
{
    // A link from outside is welcome anywhere on the grid. A drag of the grid's own rows is left
    // to the base class here, and dragMoveEvent() refuses it; drags from other parts of the
    // program are refused at once.
    if (isExternalLinkDrop(event))
        event->acceptProposedAction();
    else if (event->source() == this)
        QTreeView::dragEnterEvent(event);
    else
        event->ignore();
}

void NewGridView::dragMoveEvent(QDragMoveEvent* event)
{
    if (isExternalLinkDrop(event))
        event->acceptProposedAction();
    else
        event->ignore(); // rows go onto the group tree, never back onto the grid
}

void NewGridView::dropEvent(QDropEvent* event)
{
    if (!isExternalLinkDrop(event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit linkDropped(dropDataOf(event->mimeData()));
}

void NewGridView::keyPressEvent(QKeyEvent* event)
{
    // Keyboards with a Paste key of their own send Key_Paste, which is tested beside the
    // platform's shortcut.
    if (event->matches(QKeySequence::Paste) || event->key() == Qt::Key_Paste) {
        emit pasteRequested();
        event->accept();
        return;
    }
    // Only Ctrl and Shift count. The keypad's Enter key carries a modifier of its own, which must
    // not get in the way.
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    const int key = event->key();
    // Delete, Return and Enter are commands with any modifiers, which go along in the signal so
    // that the receiver can tell them apart. The letters need their exact combination:
    // Ctrl+Shift+A is a command, while Ctrl+A goes on to the selection below.
    const bool command = key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter ||
                         (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_A) ||
                         (mods == Qt::ControlModifier && (key == Qt::Key_R || key == Qt::Key_U));
    if (command) {
        emit keyCommand(key, mods);
        event->accept();
        return;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_A) {
        selectAll(); // the selection change switches the commands for several rows
        event->accept();
        return;
    }
    // Everything else, such as the arrow keys, keeps the tree view's usual behaviour.
    QTreeView::keyPressEvent(event);
}

void NewGridView::startDrag(Qt::DropActions supportedActions)
{
    // With no row selected there would be no site ids to carry, so no drag begins.
    if (selectionModel()->selectedRows().isEmpty())
        return;
    QTreeView::startDrag(supportedActions);
}
