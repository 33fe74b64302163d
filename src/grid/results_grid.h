#pragma once

#include <array>
#include <functional>

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QTableView>

#include "engine/result_row.h"
#include "engine/result_sort.h"
#include "grid/preview_text.h"

namespace kelvane {

class ResultsModel;
class TKvFindElement;

/// The results grid: a table of result cells under one title row. Cells are selected one by one (a range
/// with Shift or the mouse), never edited; long texts end in an ellipsis; rows are 25 pixels high at the start;
/// columns start at their designed widths, column 3 never shows.
///
/// Besides the table the grid keeps what its look is made of: a font size in points (0 standing for the size its
/// window would give it), the font face choice, the default row height and every column's width, hidden columns
/// included.
class ResultsGrid : public QTableView {
    Q_OBJECT

public:
    explicit ResultsGrid(QWidget* parent = nullptr);

    /// Shows `model` with the designed column widths and the hidden column 3.
    void setResultsModel(ResultsModel* model);
    ResultsModel* resultsModel() const { return m_model; }

    /// Turns the alternate colour of every second result row on (RGB 245, 251, 247) or off (no alternate colour).
    void setUseAlternateColor(bool on);
    bool useAlternateColor() const { return alternatingRowColors(); }

    /// The font size in points; 0 is the default size, the one the grid's window gives it.
    int fontSize() const { return m_fontSize; }
    /// Sets the font size (0: back to the default size). Sizes below 0 are refused. The row height stays.
    void setFontSize(int points);
    /// Whether the grid shows its text in Arial (true) or in the default face.
    bool fontIsArial() const { return m_arial; }
    void setFontArial(bool arial);

    /// The height every row takes, the title row included.
    int defaultRowHeight() const { return m_defaultRowHeight; }
    void setDefaultRowHeight(int pixels);

    /// One click of the font-size button: the next size of the cycle 0, 8, 9, 10, 11, 12, 0 (a size outside it
    /// counts as 12 first), and the row height that goes with it. Returns the new size.
    int stepFontSize();

    /// The width of `column` in pixels whether or not it is shown now; 0 for a column outside the grid.
    int keptColumnWidth(int column) const;
    /// Gives `column` a width, also while it is hidden (it shows with that width later). Negative widths and
    /// columns outside the grid are ignored.
    void setKeptColumnWidth(int column, int width);

    /// Every column takes its preset width (the "set" button of the options), columns 0 to 12 in order; hidden
    /// columns get theirs too and stay hidden. Number and date columns, and columns narrower than their titles, take
    /// more where their texts or titles need it.
    void setPresetColumnWidths();

    /// Shows or hides a column; a hidden column keeps its width.
    void setColumnShown(int column, bool shown) { setColumnHidden(column, !shown); }

    /// While a walk runs the list grows under the grid, and a title click does nothing.
    void setWalkRunning(bool running) { m_walkRunning = running; }
    /// The last sort's column and direction; a search sets the direction back to ascending as it ends.
    TSortState& sortState() { return m_sortState; }

    /// A click on the title of `column`: with at least two results, no walk running and a column other than 3, the
    /// list is sorted by that column in the next direction, the rows follow, cell (0, 1) becomes current and only
    /// that column's title carries the arrow ("▽" descending, "△" ascending). Otherwise nothing happens.
    void StringGrid1HeaderClick(int column);

    /// Rows `firstRow` to `lastRow` (result rows, from 0; -1 for the title row) and columns `firstColumn` to
    /// `lastColumn` as clipboard text: a line per row ending in CR LF, each shown column's text followed by a TAB
    /// except the rightmost column of the range, hidden columns adding nothing. Texts come from the records, so
    /// every row is complete whether it was painted or not.
    QString clipboardText(int firstRow, int lastRow, int firstColumn, int lastColumn) const;
    /// The copy button: the title row and every row, all columns, on the clipboard.
    void SpeedButton12Click();
    /// Ctrl+C: the selected range of cells (never the title row) on the clipboard.
    void copySelection();
    /// The fit button: the column takes the width of its widest text among its title and the rows in view, plus
    /// 10 pixels (at least 20).
    void AutoSizeGridColumn(int column);

    /// Where the icons of the "Name" column come from; without a provider no icon is drawn.
    void setIconProvider(std::function<QIcon(const TKvFindElement&)> provider) { m_iconProvider = std::move(provider); }
    /// Draws the icon of row `row`'s entry at the left of its "Name" cell, and a red exclamation mark over it for a
    /// hidden or system entry.
    void paintNameDecoration(QPainter& painter, const QRect& cell, int row) const;

    /// Widens the number and size columns where their widest text would be cut, and the three date columns where a
    /// date would be cut at the grid's font; never narrows a column.
    void fitNumberColumns();
    /// Widens every column whose title would be cut at the header's font; never narrows one.
    void fitTitleColumns();
    /// The room a cell leaves between its text and each of its sides.
    int cellTextMargin() const;

    /// The text a tooltip over `index` shows: a cell whose text is cut shows it whole; a "Name" or "Ext." cell shows
    /// the whole entry name when either of the two is cut or the name part is empty (".profile"). A row whose entry
    /// is gone says since when, and a member of an archive which archive the commands act on, on every cell. Empty
    /// when the cell shows everything.
    QString cellToolTip(const QModelIndex& index) const;
    /// Whether the text of `index` is wider than its cell.
    bool cellTextCut(const QModelIndex& index) const;

Q_SIGNALS:
    /// Enter on the current cell of a result row (`withShift`: Shift+Enter).
    void rowEnterPressed(const QModelIndex& current, bool withShift);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void doItemsLayout() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFont();
    // The whole text of a cell that is cut, as cellToolTip shows it; empty when nothing is cut.
    QString wholeCellText(const QModelIndex& index) const;
    void widenColumn(int column, int needed);
    // Takes the extensions of rows `first` to `last` into the widest one measured at the grid's font.
    void measureExtensions(int first, int last);
    // The row menu for the current cell, as a right click on it would open it.
    void requestMenuAtCurrentCell();
    // Whether a header point lies on the border between two titles, where a double click fits the column.
    bool onSectionBorder(const QPoint& position) const;

    int m_widestExtPixels = 0;
    // The width of each extension met, at m_extPixelsFont: the rows of a search share few extensions, and laying
    // out each row's text again took longer than the walk that found them.
    QHash<QString, int> m_extPixels;
    QFont m_extPixelsFont;
    // Set while the only change since the last layout is rows appended below the last one shown.
    bool m_rowsAddedOutOfView = false;
    bool m_layoutPending = false;

    ResultsModel* m_model = nullptr;
    int m_fontSize = 0;
    bool m_arial = false;
    int m_defaultRowHeight = 0;
    std::array<int, kColumnCount> m_widths {};
    bool m_walkRunning = false;
    TSortState m_sortState;
    std::function<QIcon(const TKvFindElement&)> m_iconProvider;
};

/// The size the font-size button gives after `points`: 0 -> 8 -> 9 -> 10 -> 11 -> 12 -> 0; any other size other
/// than 0 is taken as 12 first, so it ends at 0.
int NextGridFontSize(int points);

/// The default row height that goes with a grid font size: 25 pixels for 0, 8 and 9, then 27, 29, 31 for 10, 11,
/// 12 (25 for any other size).
int GridRowHeightForFontSize(int points);

/// The caption of the font-size button for a size: "d" for the default size 0, else the size in decimal.
QString GridFontSizeCaption(int points);

/// The width the "set" button gives `column`: 34, 170, 35, 0, 233, 233, 38, 76, 50, 125, 125, 125, 500.
int PresetColumnWidth(int column);

/// Makes the cell at `column` of result row `row` (the first result row being 1, under the title row 0) the
/// grid's current cell and its only selected cell. A cell that does not exist is ignored.
void SelectGridCell(QTableView* grid, int row, int column);

} // namespace kelvane
