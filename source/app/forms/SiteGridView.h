#pragma once
// NewGridView: the site grid. A table model over the listed sites (22 columns laid out from the
// preferences, the hidden id and sort-key columns), a proxy that sorts by the hidden keys without
// regard to case, and the view that paints the one-shot state images and status texts, starts
// drags of its rows (the private site-id type) and takes links dropped or pasted from outside the
// program. The rows point at records of the configuration's site list; the caller holds
// gridViewLock and sitesLock while it changes the list. User-interface thread only.

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include "app/control/LinkDrop.h"
#include "app/control/SiteGridTexts.h"

class TrackedSite;
struct Schedule;
struct Preferences;
class QMimeData;

class SiteGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SiteGridModel(QObject* parent = nullptr);

    void setColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn>& columns() const { return m_columns; }
    int columnOfId(int id) const;
    void setScheduleList(const Schedule* const* scheduleList) { m_schedules = scheduleList; }

    // Replaces every row (a refill).
    void setSites(std::vector<TrackedSite*> sites);
    void appendSite(TrackedSite* site);
    // Appends rows for several sites in one insertion.
    void appendSites(const std::vector<TrackedSite*>& sites);
    // Removes the row of a site; false when it has none.
    bool removeSite(const std::string& id);
    // Removes the rows of the sites with these ids in one step (a reset of the model, so that the
    // sorting proxy maps its rows once, not once per row): the time grows with the number of rows,
    // not with its square. Returns the number of rows removed; the model stays as it was when none.
    int removeSites(const std::unordered_set<std::string>& ids);
    // The row of a site id, or -1.
    int rowOf(const std::string& id) const;
    TrackedSite* siteAt(int row) const;
    // The text of the column `id` of a row as data() shows it, without the trip through QString
    // that a sort of thousands of rows would pay for at every comparison.
    std::string cellText(int row, int id) const;
    const std::vector<TrackedSite*>& listedSites() const { return m_sites; }
    void repaintSite(const std::string& id);
    // Repaints the rows of several sites (ids without a row are passed over). Rows up to
    // kRepaintGap apart are repainted as one range: the view and the sorting proxy hear of a
    // few ranges rather than of every row, and the rows between cost less than a signal each.
    void repaintSites(const std::vector<std::string>& ids);
    static constexpr int kRepaintGap = 8;
    void repaintAll();
    // Rows the user read while "Unread sites" is shown: they keep their rows and, in a sort by
    // state, their places (the key they had as unread) until the next setSites.
    void markReadHere(const std::string& id);
    bool readHere(const std::string& id) const { return m_readHere.count(id) != 0; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    void rebuildRows();
    const Schedule* schedules() const { return m_schedules ? *m_schedules : nullptr; }

    std::vector<GridColumn> m_columns;
    std::vector<TrackedSite*> m_sites;         // listedSites
    std::map<std::string, int> m_siteNodes;    // site id -> row
    std::set<std::string> m_readHere;          // ids of rows read since setSites
    const Schedule* const* m_schedules = nullptr;
};

// Sorts by the hidden sort-key column of the sort column's id, without regard to case.
class SiteSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// The images of the grid by their number (4 follow-up, 5 error, 7 unread, 8 page, 9 followed
// link, 0 being checked); a null icon for others.
QIcon gridImage(int number);

class NewGridView : public QTreeView {
    Q_OBJECT
public:
    explicit NewGridView(QWidget* parent = nullptr);

    SiteGridModel* siteModel() const { return m_model; }
    SiteSortProxy* sortProxy() const { return m_proxy; }
    // Lays the header out from the columns of the model and the preferences' sort settings. The
    // rows stay, and so do the selected ones and the current one (silently, as they were).
    void applyColumns(const Preferences& pref);
    // The sites of the selected rows, in view order.
    std::vector<TrackedSite*> selectedSites() const;
    // Removes the rows of the sites with these ids in one step (SiteGridModel::removeSites) and
    // keeps the user's place as removing them one by one did: the current row, when it goes,
    // becomes the nearest row left above it (below it when none is left above), the selection
    // keeps the rows left, and the row the user is on stays where it stood on the screen. The
    // selection changes silently: the caller updates what depends on it. Returns the number of
    // rows removed.
    int removeSites(const std::unordered_set<std::string>& ids);
    TrackedSite* focusedSite() const;
    // The source row of a view index.
    TrackedSite* siteOf(const QModelIndex& viewIndex) const;
    int sortColumnId() const;

    // Reads a drop's or paste's data into the display-free form (see dropDataOfMime).
    static DropData dropDataOf(const QMimeData* data);

signals:
    void linkDropped(const DropData& data);
    void keyCommand(int key, Qt::KeyboardModifiers modifiers);
    // The paste key (Ctrl+V, Shift+Insert, the Paste key) was pressed.
    void pasteRequested();
    void cellClicked(const QModelIndex& index);
    void headerClicked(int section);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool isExternalLinkDrop(const QDropEvent* event) const;
    // Around a change of the rows: remember where the row the user is on stands in the view, then
    // scroll so that it stands there again.
    void holdPlace();
    void keepPlace();
    // After a reset of the model, which forgets every index: the view index of `site`'s row
    // (invalid when it is not listed), and the rows of `sites` selected again without a signal.
    QModelIndex viewIndexOf(const TrackedSite* site) const;
    void selectQuietly(const std::vector<TrackedSite*>& sites);

    SiteGridModel* m_model;
    SiteSortProxy* m_proxy;
    QPersistentModelIndex m_placeAnchor;
    int m_placeTop = 0;
};
