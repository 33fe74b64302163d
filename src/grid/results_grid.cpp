#include "grid/results_grid.h"

#include <array>

#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include "engine/find_element.h"
#include "grid/results_model.h"

namespace kelvane {

namespace {

constexpr int kDesignRowHeight = 25;
const QColor kAlternateRowColor(245, 251, 247);
const QColor kHiddenMarkColor(255, 0, 0);
// The background of a query's hits in the preview.
const QColor kHitBackground(255, 226, 80);

// The font-size button's cycle runs through these sizes and back to the default size 0.
constexpr int kSmallestCycleSize = 8;
constexpr int kLargestCycleSize = 12;

constexpr std::array<int, kColumnCount> kPresetWidths { 34, 170, 35, 0, 233, 233, 38, 76, 50, 125, 125, 125, 500 };

bool validColumn(int column)
{
    return column >= 0 && column < kColumnCount;
}

// The grid separates columns, not rows: each cell draws its right border only.
class ColumnLinesDelegate : public QStyledItemDelegate {
public:
    explicit ColumnLinesDelegate(ResultsGrid* grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Every cell is drawn on one line, its line breaks and TABs as blanks: drawn as it is, only its first line
        // would show, and often not the text found in a preview, nor the rest of a name or folder that holds a
        // line break (Linux names may).
        option->text = OneLinePreview(option->text);
        // A preview holds the text before its hit, so in a long line the hit would lie past the cell's end. Where
        // the hit lies comes with the record: found again here, with other case rules, it may not be found at all
        // ("straße" in "STRASSE"), or be found elsewhere.
        if (index.column() == colPreview && m_grid->resultsModel() != nullptr) {
            option->text = PreviewAroundHit(option->text, m_grid->resultsModel()->previewHit(index.row()),
                option->fontMetrics, option->rect.width() - 2 * m_grid->cellTextMargin());
        }
    }

public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!paintPreviewHits(painter, option, index))
            QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        if (index.column() == colName)
            m_grid->paintNameDecoration(*painter, option.rect, index.row());
        painter->restore();
    }

private:
    // A query's preview: the cell drawn as usual without its text, then the text with every hit on a background of
    // its own. False for any other cell, which is drawn as usual.
    bool paintPreviewHits(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        if (index.column() != colPreview || m_grid->resultsModel() == nullptr)
            return false;
        const std::vector<Utf16Range> hits = m_grid->resultsModel()->previewHits(index.row());
        if (hits.empty())
            return false;
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString line = OneLinePreview(index.data(Qt::DisplayRole).toString());
        const QString shown = cell.text;
        cell.text.clear();
        QStyle* style = cell.widget != nullptr ? cell.widget->style() : m_grid->style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        const QRect room
            = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget).adjusted(margin, 0, -margin, 0);
        const QString elided = cell.fontMetrics.elidedText(shown, Qt::ElideRight, room.width());
        // Elision keeps the start of the text: the hits keep their places in what is left of it.
        const qsizetype kept = elided == shown ? shown.size() : std::max<qsizetype>(0, elided.size() - 1);
        QList<QTextLayout::FormatRange> formats;
        for (const Utf16Range& range : RangesInShownPreview(line, shown, hits)) {
            const qsizetype length = std::min(range.start + range.length, kept) - range.start;
            if (length <= 0)
                continue;
            QTextLayout::FormatRange format;
            format.start = static_cast<int>(range.start);
            format.length = static_cast<int>(length);
            format.format.setBackground(kHitBackground);
            format.format.setForeground(QColor(Qt::black));
            formats.append(format);
        }
        QTextLayout layout(elided, cell.font);
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        textLine.setLineWidth(room.width() + 1000);
        layout.endLayout();
        painter->save();
        painter->setClipRect(room);
        const bool selected = (cell.state & QStyle::State_Selected) != 0;
        painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const qreal top = room.top() + (room.height() - textLine.height()) / 2;
        layout.draw(painter, QPointF(room.left(), top));
        painter->restore();
        return true;
    }

    ResultsGrid* m_grid;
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
    // Selected rows can be dragged out to a file manager, a terminal or a mail, as files.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // Tab and Shift+Tab go on to the window's other controls; the arrow keys move between cells.
    setTabKeyNavigation(false);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);

    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    setDefaultRowHeight(kDesignRowHeight);

    // A click on a title sorts by that column; it does not select the column.
    horizontalHeader()->setSectionsClickable(true);
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { StringGrid1HeaderClick(column); });
    // Two quick clicks on a title are two sorts, not one double click (see eventFilter).
    horizontalHeader()->viewport()->installEventFilter(this);

    // The widths of hidden columns are not to be had from the header, so the grid keeps every width itself.
    // A section shrinking to 0 is a column being hidden, not a new width.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int newSize) {
        if (validColumn(column) && newSize > 0)
            m_widths[static_cast<std::size_t>(column)] = newSize;
    });

    setUseAlternateColor(true);
}

void ResultsGrid::setResultsModel(ResultsModel* model)
{
    m_model = model;
    setModel(model);
    // A number that does not fit would read as another number ("1 073 741..."), a date as another date: its
    // column makes room.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        const int lastShown = rowAt(viewport()->height() - 1);
        m_rowsAddedOutOfView = lastShown >= 0 && first > lastShown && (m_rowsAddedOutOfView || !m_layoutPending);
        m_layoutPending = true;
        measureExtensions(first, last);
        fitNumberColumns();
    });
    // Any other change of the rows needs the whole layout.
    const auto wholeLayout = [this] {
        m_rowsAddedOutOfView = false;
        m_layoutPending = true;
    };
    connect(model, &QAbstractItemModel::modelReset, this, wholeLayout);
    connect(model, &QAbstractItemModel::layoutChanged, this, wholeLayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, wholeLayout);
    connect(model, &QAbstractItemModel::rowsMoved, this, wholeLayout);
    connect(model, &QAbstractItemModel::columnsInserted, this, wholeLayout);
    connect(model, &QAbstractItemModel::columnsRemoved, this, wholeLayout);
    connect(model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            measureExtensions(topLeft.row(), bottomRight.row());
            fitNumberColumns();
        });
    // A new list measures its own extensions, and is shown from its first column.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        horizontalScrollBar()->setValue(0);
        m_widestExtPixels = 0;
        measureExtensions(0, m_model->rowCount() - 1);
    });
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { fitTitleColumns(); });
    setColumnHidden(colPreviewHidden, true);
    for (int column = 0; column < kColumnCount; ++column)
        setKeptColumnWidth(column, DesignedColumnWidth(column));
}

void ResultsGrid::setUseAlternateColor(bool on)
{
    QPalette colors = palette();
    colors.setColor(QPalette::AlternateBase, kAlternateRowColor);
    setPalette(colors);
    setAlternatingRowColors(on);
}

void ResultsGrid::setFontSize(int points)
{
    if (points < 0)
        return;
    m_fontSize = points;
    applyFont();
}

void ResultsGrid::setFontArial(bool arial)
{
    m_arial = arial;
    applyFont();
}

void ResultsGrid::applyFont()
{
    // What is not chosen here (the face, or the size for size 0) comes from the window, as for any control.
    QFont chosen;
    if (m_arial)
        chosen.setFamily(QStringLiteral("Arial"));
    if (m_fontSize > 0)
        chosen.setPointSize(m_fontSize);
    setFont(chosen);
    // A larger font may no longer fit the numbers, dates and extensions, nor the narrow column's title.
    m_widestExtPixels = 0;
    if (m_model != nullptr)
        measureExtensions(0, m_model->rowCount() - 1);
    fitNumberColumns();
    fitTitleColumns();
}

void ResultsGrid::setDefaultRowHeight(int pixels)
{
    if (pixels <= 0)
        return;
    m_defaultRowHeight = pixels;
    // Rows at the old default height take the new one; the grid never gives a row a height of its own.
    verticalHeader()->setDefaultSectionSize(pixels);
    horizontalHeader()->setFixedHeight(pixels);
}

int ResultsGrid::stepFontSize()
{
    setFontSize(NextGridFontSize(m_fontSize));
    setDefaultRowHeight(GridRowHeightForFontSize(m_fontSize));
    return m_fontSize;
}

int ResultsGrid::keptColumnWidth(int column) const
{
    return validColumn(column) ? m_widths[static_cast<std::size_t>(column)] : 0;
}

void ResultsGrid::setKeptColumnWidth(int column, int width)
{
    if (!validColumn(column) || width < 0)
        return;
    m_widths[static_cast<std::size_t>(column)] = width;
    // The header keeps the width of a hidden section for the moment it shows again.
    setColumnWidth(column, width);
}

void ResultsGrid::setPresetColumnWidths()
{
    for (int column = 0; column < kColumnCount; ++column)
        setKeptColumnWidth(column, PresetColumnWidth(column));
    // A preset width may be too narrow for the numbers, dates and titles at the font in use.
    fitNumberColumns();
    fitTitleColumns();
}

int NextGridFontSize(int points)
{
    if (points != 0 && (points < kSmallestCycleSize || points > kLargestCycleSize))
        points = kLargestCycleSize;
    if (points == 0)
        return kSmallestCycleSize;
    if (points == kLargestCycleSize)
        return 0;
    return points + 1;
}

int GridRowHeightForFontSize(int points)
{
    switch (points) {
    case 10:
        return 27;
    case 11:
        return 29;
    case 12:
        return 31;
    default:
        return kDesignRowHeight;
    }
}

QString GridFontSizeCaption(int points)
{
    return points == 0 ? QStringLiteral("d") : QString::number(points);
}

int PresetColumnWidth(int column)
{
    return validColumn(column) ? kPresetWidths[static_cast<std::size_t>(column)] : 0;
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

void ResultsGrid::StringGrid1HeaderClick(int column)
{
    TResultList* results = m_model ? m_model->results() : nullptr;
    if (results == nullptr || results->Count() < 2 || m_walkRunning || !SortableColumn(column))
        return;
    const int direction = m_sortState.NextSortDirection(column);
    // Sorting 100 rows and more can take a moment.
    const bool showBusy = results->Count() >= 100;
    if (showBusy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_model->beginReorder();
    SortResults(*results, column, direction);
    m_model->endReorder();
    SelectGridCell(this, 1, colNr);
    if (showBusy)
        QGuiApplication::restoreOverrideCursor();

    // The titles of the set in use, and the arrow on the sorted column only.
    m_model->setColumnSet(m_model->columnSet());
    const std::string_view arrow = direction == kSortAscending ? kAscendingArrow : kDescendingArrow;
    m_model->setColumnTitle(column,
        m_model->columnTitle(column) + QString::fromUtf8(arrow.data(), static_cast<qsizetype>(arrow.size())));
}

QString ResultsGrid::clipboardText(int firstRow, int lastRow, int firstColumn, int lastColumn) const
{
    QString text;
    if (m_model == nullptr)
        return text;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (isColumnHidden(column))
                continue;
            text += row < 0 ? m_model->headerData(column, Qt::Horizontal).toString()
                            : m_model->data(m_model->index(row, column)).toString();
            if (column != lastColumn)
                text += QLatin1Char('\t');
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

void ResultsGrid::SpeedButton12Click()
{
    if (m_model == nullptr)
        return;
    QGuiApplication::clipboard()->setText(clipboardText(-1, m_model->rowCount() - 1, 0, kColumnCount - 1));
}

void ResultsGrid::copySelection()
{
    const QItemSelectionModel* selection = selectionModel();
    if (selection == nullptr || !selection->hasSelection())
        return;
    // The selection is one rectangle of cells; its corners give the range.
    const QItemSelectionRange range = selection->selection().first();
    QGuiApplication::clipboard()->setText(clipboardText(range.top(), range.bottom(), range.left(), range.right()));
}

void ResultsGrid::AutoSizeGridColumn(int column)
{
    if (m_model == nullptr || !validColumn(column))
        return;
    const QFontMetrics titleMetrics(horizontalHeader()->font());
    const QFontMetrics cellMetrics(font());
    int width = 10;
    width = std::max(width, titleMetrics.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString()));
    const int top = rowAt(0);
    const int bottom = rowAt(viewport()->height() - 1);
    if (top >= 0) {
        const int last = bottom >= 0 ? bottom : m_model->rowCount() - 1;
        for (int row = top; row <= last; ++row)
            width = std::max(width, cellMetrics.horizontalAdvance(m_model->data(m_model->index(row, column)).toString()));
    }
    setKeptColumnWidth(column, width + 10);
}

void ResultsGrid::paintNameDecoration(QPainter& painter, const QRect& cell, int row) const
{
    const TResultList* results = m_model ? m_model->results() : nullptr;
    if (results == nullptr || m_model->noElementsFound() || row < 0 || static_cast<std::size_t>(row) >= results->Count())
        return;
    const TKvFindElement& record = (*results)[static_cast<std::size_t>(row)];
    // The icon stands over the six blanks that begin every name.
    const QRect iconRect(cell.left() + 2, cell.top() + 2, 16, 16);
    if (m_iconProvider) {
        const QIcon icon = m_iconProvider(record);
        if (!icon.isNull())
            icon.paint(&painter, iconRect);
    }
    if ((record.Attr() & (faHidden | faSysFile)) != 0) {
        // A red exclamation mark over the icon's right half: a bar and a dot, two pixels wide.
        const int x = iconRect.left();
        const int y = iconRect.top();
        painter.fillRect(QRect(x + 8, y + 3, 2, 7), kHiddenMarkColor);
        painter.fillRect(QRect(x + 8, y + 12, 2, 2), kHiddenMarkColor);
    }
}

} // namespace kelvane
