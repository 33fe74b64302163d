#pragma once

#include <QTableView>

namespace kelvane {

class ResultsModel;

/// The results grid: a table of result cells under one title row. Cells are selected one by one (a range
/// with Shift or the mouse), never edited; long texts end in an ellipsis; rows are 25 pixels high with an
/// alternate colour on every second row; columns start at their designed widths, column 3 never shows.
class ResultsGrid : public QTableView {
    Q_OBJECT

public:
    explicit ResultsGrid(QWidget* parent = nullptr);

    /// Shows `model` with the designed column widths and the hidden column 3.
    void setResultsModel(ResultsModel* model);
    ResultsModel* resultsModel() const { return m_model; }

    /// Turns the alternate colour of every second result row on (RGB 245, 251, 247) or off.
    void setUseAlternateColor(bool on);

private:
    ResultsModel* m_model = nullptr;
};

/// Makes the cell at `column` of result row `row` (the first result row being 1, under the title row 0) the
/// grid's current cell and its only selected cell. A cell that does not exist is ignored.
void SelectGridCell(QTableView* grid, int row, int column);

} // namespace kelvane
