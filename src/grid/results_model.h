#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "engine/result_row.h"
#include "grid/preview_text.h"

namespace kelvane {

class LiveResults;
class TKvFindElement;
class TResultList;

/// The results grid's model: a view of a result list in a column set, one row per record, thirteen columns.
/// Nothing is stored per row; every cell text is computed from its record when asked for.
///
/// The row count only grows when `syncRowCount` is called, so that the view learns about new records at the
/// moments the search lets events run, in one batch each time. A list that is cleared must be announced with
/// `reset` first; a list that is reordered, with `beginReorder` and `endReorder` around the reordering.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultsModel(QObject* parent = nullptr);

    /// The list the model shows; may be null (no rows). Resets the model. The model only reads it; the grid's
    /// title clicks reorder it between beginReorder and endReorder.
    void setResults(TResultList* results);
    TResultList* results() const { return m_results; }

    /// The column set the cells and titles follow: the normal or the 'View target' set. Replaces all thirteen
    /// titles with those of the set.
    void setColumnSet(ColumnSet set);
    ColumnSet columnSet() const { return m_columnSet; }

    /// Announces every record appended since the last call as new rows (one insert batch). When the list has
    /// become shorter than the rows already announced, the model is reset instead.
    void syncRowCount();

    /// No rows, no "No elements found" row; titles stay. Call before the result list is released or replaced.
    void reset();

    /// Removes result row `row` and its record from the list; the rows below move up and keep their numbers.
    void removeResultRow(int row);

    /// The gone marks the rows show (null: none). A row whose entry is gone is struck through and greyed, and its
    /// tooltip tells since when.
    void setLiveResults(const LiveResults* live) { m_live = live; }
    /// The records `records` show something else now (their status, name or gone mark): their rows change, in one
    /// change from the first of them to the last, and the number columns take their numbers in. Records that no row
    /// shows are passed over.
    void recordsChanged(const std::vector<const TKvFindElement*>& records);
    /// Removes every row whose entry is gone, as the gone marks say; returns the records of those rows.
    std::vector<const TKvFindElement*> removeGoneRows();
    /// Removes the rows of `records` (those no row shows are passed over); the rows below move up and keep their
    /// numbers. Returns how many rows left.
    std::size_t removeRecordRows(const std::vector<const TKvFindElement*>& records);
    /// The gone text of row `row`'s tooltip, or empty while its entry is there.
    QString goneText(int row) const;
    /// For a member of an archive: "Inside the archive PATH: Open and Show in folder act on the archive"; else "".
    QString archiveText(int row) const;
    /// Row `row`'s entry was renamed to `fileName` in its folder: its record takes the new name (split into name
    /// and extension as the walk splits it, hidden when it starts with a dot) and the row shows it.
    void renameResultRow(int row, const std::string& fileName);

    /// Shows or removes the single "No elements found" row that stands in for an empty result list.
    void setNoElementsFound(bool on);
    bool noElementsFound() const { return m_noElementsFound; }

    void setColumnTitle(int column, const QString& title);
    QString columnTitle(int column) const;

    /// Where the hit of row `row`'s preview lies in the preview cell's text, as its record says; empty for a row
    /// without one.
    Utf16Range previewHit(int row) const;
    /// A query's hits in row `row`'s preview cell text, each term's first; empty for a single text's row.
    std::vector<Utf16Range> previewHits(int row) const;

    /// The longest text of the number column or the size column among the rows announced, in the column set in
    /// use; empty for other columns. The grid widens those columns so that no number is ever cut.
    QString widestNumberText(int column) const;

    /// Call before the records of the shown rows change their order (layoutAboutToBeChanged).
    void beginReorder();
    /// Call once they have: the rows follow their records, and so do the current cell and the selection
    /// (layoutChanged).
    void endReorder();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// The full paths of the records of the rows that `indexes` touch, each row once, in row order.
    std::vector<std::string> pathsOfRows(const QModelIndexList& indexes) const;
    /// A drag of result cells carries their rows' files, as file managers drag files (NewFileListMimeData).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    std::size_t recordCount() const;
    // Removes the rows whose records `leaves` picks; returns those records.
    std::vector<const TKvFindElement*> removeRowsWhere(const std::function<bool(const TKvFindElement*)>& leaves);
    // When the entry of row `row` was found gone, or null.
    const std::int64_t* goneSince(int row) const;
    // Takes the numbers of rows `first` to `last` into the widest texts.
    void measureNumbers(std::size_t first, std::size_t last);
    QString cellText(int row, int column) const;

    TResultList* m_results = nullptr;
    const LiveResults* m_live = nullptr;
    ColumnSet m_columnSet = ColumnSet::Normal;
    int m_rows = 0; // rows announced to the views
    // While a reorder runs: the kept indexes and the record each one showed.
    QModelIndexList m_reorderIndexes;
    std::vector<const TKvFindElement*> m_reorderRecords;
    bool m_noElementsFound = false;
    std::array<QString, kColumnCount> m_titles;
    mutable std::string m_cellBuffer;
    std::string m_widestNr;
    std::string m_widestSize;
};

} // namespace kelvane
