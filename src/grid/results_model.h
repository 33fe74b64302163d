#pragma once

#include <array>
#include <cstddef>
#include <string>

#include <QAbstractTableModel>
#include <QString>

#include "engine/result_row.h"

namespace kelvane {

class TKvFileSearcher;

/// The results grid's model: a view of the searcher's result list, one row per record, thirteen columns.
/// Nothing is stored per row; every cell text is computed from its record when asked for.
///
/// The row count only grows when `syncRowCount` is called, so that the view learns about new records at the
/// moments the search lets events run, in one batch each time. The model reads the records through the
/// searcher pointer on every call, so the searcher may replace its result list as long as `reset` comes first.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultsModel(QObject* parent = nullptr);

    /// The searcher whose `Results` the model shows; may be null (no rows). Resets the model.
    void setSearcher(const TKvFileSearcher* searcher);
    const TKvFileSearcher* searcher() const { return m_searcher; }

    /// Announces every record appended since the last call as new rows (one insert batch). When the list has
    /// become shorter than the rows already announced, the model is reset instead.
    void syncRowCount();

    /// No rows, no "No elements found" row; titles stay. Call before the result list is released or replaced.
    void reset();

    /// Shows or removes the single "No elements found" row that stands in for an empty result list.
    void setNoElementsFound(bool on);
    bool noElementsFound() const { return m_noElementsFound; }

    /// Replaces all thirteen titles with those of `set`.
    void setColumnTitles(ColumnSet set);
    void setColumnTitle(int column, const QString& title);
    QString columnTitle(int column) const;

    /// Every shown cell may have changed (after the records were reordered).
    void refreshAllRows();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::size_t recordCount() const;
    QString cellText(int row, int column) const;

    const TKvFileSearcher* m_searcher = nullptr;
    int m_rows = 0; // rows announced to the views
    bool m_noElementsFound = false;
    std::array<QString, kColumnCount> m_titles;
    mutable std::string m_cellBuffer;
};

} // namespace kelvane
