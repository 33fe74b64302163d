#include "grid/results_grid.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>

#include "engine/find_element.h"
#include "engine/result_row.h"
#include "grid/results_model.h"
#include "gui_app.h"

namespace kelvane {
namespace {

class ResultsGridTest : public ::testing::Test {
protected:
    // The grid is a member, so the application must exist before the fixture is made.
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            // The record points at its texts until the list copies them.
            const std::string name = "file" + std::to_string(i) + ".txt";
            TKvFindElement record;
            record.Nr = i + 1;
            record.SetEntry("/data/", name, false);
            m_results.Append(std::move(record));
        }
        m_model.setResults(&m_results);
        m_model.syncRowCount();
        m_grid.setResultsModel(&m_model);
    }

    TResultList m_results;
    ResultsModel m_model;
    ResultsGrid m_grid;
};

TEST_F(ResultsGridTest, ColumnsStartAtTheirDesignedWidthsAndColumnThreeNeverShows)
{
    const int widths[] = { 31, 170, 35, -1, 233, 233, 38, 76, 50, 122, 122, 122, 250 };
    for (int column = 0; column < 13; ++column) {
        if (widths[column] < 0)
            EXPECT_TRUE(m_grid.isColumnHidden(column));
        else
            EXPECT_EQ(m_grid.columnWidth(column), widths[column]) << "column " << column;
    }
}

TEST_F(ResultsGridTest, LooksLikeAReadOnlyCellGrid)
{
    EXPECT_EQ(m_grid.rowHeight(0), 25);
    EXPECT_EQ(m_grid.rowHeight(2), 25);
    EXPECT_EQ(m_grid.horizontalHeader()->height(), 25);
    EXPECT_TRUE(m_grid.verticalHeader()->isHidden());
    EXPECT_EQ(m_grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(m_grid.selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_EQ(m_grid.textElideMode(), Qt::ElideRight);
    EXPECT_TRUE(m_grid.alternatingRowColors());
    EXPECT_EQ(m_grid.palette().color(QPalette::AlternateBase), QColor(245, 251, 247));

    m_grid.setUseAlternateColor(false);
    EXPECT_FALSE(m_grid.alternatingRowColors());
}

TEST_F(ResultsGridTest, TheAlternateColourPaintsEverySecondResultRowAndNeverTheTitles)
{
    m_grid.resize(400, 200);
    m_grid.setColumnHidden(colFolder, true);
    auto rowColor = [&](const QImage& image, int row) { return image.pixelColor(60, row * 25 + 12); };
    const QColor alternate(245, 251, 247);

    m_grid.setUseAlternateColor(true);
    QImage rows = m_grid.viewport()->grab().toImage();
    EXPECT_NE(rowColor(rows, 0), alternate);
    EXPECT_EQ(rowColor(rows, 1), alternate);
    EXPECT_NE(rowColor(rows, 2), alternate);
    EXPECT_NE(m_grid.horizontalHeader()->grab().toImage().pixelColor(60, 3), alternate);

    m_grid.setUseAlternateColor(false);
    rows = m_grid.viewport()->grab().toImage();
    EXPECT_EQ(rowColor(rows, 1), rowColor(rows, 0));
    EXPECT_NE(rowColor(rows, 1), alternate);
}

struct FontStep {
    int from;
    int to;
};

TEST_F(ResultsGridTest, TheFontSizeCycleAndItsRowHeights)
{
    // 0 -> 8 -> 9 -> 10 -> 11 -> 12 -> 0; any other size is taken as 12 first.
    for (const FontStep step : { FontStep { 0, 8 }, FontStep { 8, 9 }, FontStep { 9, 10 }, FontStep { 10, 11 },
             FontStep { 11, 12 }, FontStep { 12, 0 }, FontStep { 7, 0 }, FontStep { 1, 0 }, FontStep { 13, 0 },
             FontStep { -4, 0 }, FontStep { 72, 0 } })
        EXPECT_EQ(NextGridFontSize(step.from), step.to) << step.from;

    const std::vector<std::pair<int, int>> heights { { 0, 25 }, { 8, 25 }, { 9, 25 }, { 10, 27 }, { 11, 29 },
        { 12, 31 }, { 7, 25 }, { 20, 25 } };
    for (const auto& [size, height] : heights)
        EXPECT_EQ(GridRowHeightForFontSize(size), height) << size;

    EXPECT_EQ(GridFontSizeCaption(0), QStringLiteral("d"));
    EXPECT_EQ(GridFontSizeCaption(12), QStringLiteral("12"));
}

TEST_F(ResultsGridTest, StepFontSizeSetsTheSizeAndEveryRowsHeight)
{
    EXPECT_EQ(m_grid.stepFontSize(), 8);
    EXPECT_EQ(m_grid.stepFontSize(), 9);
    EXPECT_EQ(m_grid.stepFontSize(), 10);
    EXPECT_EQ(m_grid.font().pointSize(), 10);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(m_grid.rowHeight(row), 27);
    EXPECT_EQ(m_grid.horizontalHeader()->height(), 27);
    // Rows added later take the same height.
    TKvFindElement record;
    record.Nr = 4;
    record.SetEntry("/data/", "late.txt", false);
    m_results.Append(std::move(record));
    m_model.syncRowCount();
    EXPECT_EQ(m_grid.rowHeight(3), 27);
}

TEST_F(ResultsGridTest, SizeZeroIsTheSizeTheGridsParentGivesIt)
{
    QWidget window;
    QFont small = window.font();
    small.setPointSize(7);
    window.setFont(small);
    ResultsGrid grid(&window);
    grid.setFontSize(11);
    EXPECT_EQ(grid.font().pointSize(), 11);
    grid.setFontArial(true);
    EXPECT_EQ(grid.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(grid.font().pointSize(), 11);
    grid.setFontSize(0);
    EXPECT_EQ(grid.fontSize(), 0);
    EXPECT_EQ(grid.font().pointSize(), 7);
    grid.setFontArial(false);
    EXPECT_EQ(grid.font().family(), window.font().family());
    // No size below zero exists; the grid keeps the one it has.
    grid.setFontSize(-2);
    EXPECT_EQ(grid.fontSize(), 0);
    EXPECT_EQ(grid.font().pointSize(), 7);
}

TEST_F(ResultsGridTest, HiddenColumnsKeepTheirWidthsAndTakeNewOnes)
{
    m_grid.setColumnShown(10, false);
    EXPECT_EQ(m_grid.keptColumnWidth(10), 122);
    m_grid.setKeptColumnWidth(10, 150);
    EXPECT_TRUE(m_grid.isColumnHidden(colCreated));
    m_grid.setColumnShown(10, true);
    EXPECT_EQ(m_grid.columnWidth(colCreated), 150);

    // A width the user drags is kept too.
    m_grid.horizontalHeader()->resizeSection(9, 133);
    m_grid.setColumnShown(9, false);
    EXPECT_EQ(m_grid.keptColumnWidth(9), 133);

    // Column 3 never shows and has no width of its own.
    EXPECT_EQ(m_grid.keptColumnWidth(3), 0);
    m_grid.setKeptColumnWidth(2, -1);
    m_grid.setKeptColumnWidth(13, 50);
    EXPECT_EQ(m_grid.keptColumnWidth(2), 35);
    EXPECT_EQ(m_grid.keptColumnWidth(13), 0);
}

TEST_F(ResultsGridTest, ThePresetWidthsGoToEveryColumnShownOrNot)
{
    m_grid.setColumnShown(12, false);
    m_grid.setPresetColumnWidths();
    const int preset[] = { 34, 170, 35, 0, 233, 233, 38, 76, 50, 125, 125, 125, 500 };
    for (int column = 0; column < 13; ++column) {
        EXPECT_EQ(m_grid.keptColumnWidth(column), preset[column]) << "column " << column;
        EXPECT_EQ(PresetColumnWidth(column), preset[column]) << "column " << column;
    }
    EXPECT_TRUE(m_grid.isColumnHidden(colPreview));
    EXPECT_TRUE(m_grid.isColumnHidden(colPreviewHidden));
    m_grid.setColumnShown(12, true);
    EXPECT_EQ(m_grid.columnWidth(colPreview), 500);
}

TEST_F(ResultsGridTest, SelectGridCellMakesOneCellCurrentAndSelected)
{
    m_grid.selectionModel()->select(m_model.index(0, colNr), QItemSelectionModel::Select);
    m_grid.selectionModel()->select(m_model.index(1, colExt), QItemSelectionModel::Select);

    SelectGridCell(&m_grid, 2, 4);
    EXPECT_EQ(m_grid.currentIndex(), m_model.index(1, colFolder));
    const QModelIndexList selected = m_grid.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), m_model.index(1, colFolder));

    // Cells that do not exist change nothing.
    for (const auto& [row, column] : { std::pair { 0, 0 }, std::pair { 4, 0 }, std::pair { 1, 13 } }) {
        SelectGridCell(&m_grid, row, column);
        EXPECT_EQ(m_grid.currentIndex(), m_model.index(1, colFolder)) << row << "," << column;
    }
}

} // namespace
} // namespace kelvane
