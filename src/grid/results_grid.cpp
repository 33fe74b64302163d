#include "grid/results_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>

#include "engine/result_row.h"
#include "grid/results_model.h"

namespace kelvane {

namespace {

constexpr int kRowHeight = 25;
const QColor kAlternateRowColor(245, 251, 247);

// The grid separates columns, not rows: each cell draws its right border only.
class ColumnLinesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

ResultsGrid::ResultsGrid(QWidget* parent)
    : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setShowGrid(false);
    setItemDelegate(new ColumnLinesDelegate(this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);

    horizontalHeader()->setFixedHeight(kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);

    setUseAlternateColor(true);
}

void ResultsGrid::setResultsModel(ResultsModel* model)
{
    m_model = model;
    setModel(model);
    for (int column = 0; column < kColumnCount; ++column) {
        const int width = DesignedColumnWidth(column);
        if (width > 0)
            setColumnWidth(column, width);
    }
    setColumnHidden(colPreviewHidden, true);
}

void ResultsGrid::setUseAlternateColor(bool on)
{
    QPalette colors = palette();
    colors.setColor(QPalette::AlternateBase, kAlternateRowColor);
    setPalette(colors);
    setAlternatingRowColors(on);
}

void SelectGridCell(QTableView* grid, int row, int column)
{
    if (!grid || !grid->model() || !grid->selectionModel())
        return;
    const QModelIndex cell = grid->model()->index(row - 1, column);
    if (!cell.isValid())
        return;
    grid->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
}

} // namespace kelvane
