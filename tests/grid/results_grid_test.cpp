#include "grid/results_grid.h"

#include <string>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>

#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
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
            m_searcher.Results->Append(std::move(record));
        }
        m_model.setSearcher(&m_searcher);
        m_model.syncRowCount();
        m_grid.setResultsModel(&m_model);
    }

    TKvFileSearcher m_searcher;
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

TEST_F(ResultsGridTest, SelectGridCellMakesOneCellCurrentAndSelected)
{
    m_grid.selectionModel()->select(m_model.index(0, 0), QItemSelectionModel::Select);
    m_grid.selectionModel()->select(m_model.index(1, 2), QItemSelectionModel::Select);

    SelectGridCell(&m_grid, 2, 4);
    EXPECT_EQ(m_grid.currentIndex(), m_model.index(1, 4));
    const QModelIndexList selected = m_grid.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), m_model.index(1, 4));

    // Cells that do not exist change nothing.
    for (const auto& [row, column] : { std::pair { 0, 0 }, std::pair { 4, 0 }, std::pair { 1, 13 } }) {
        SelectGridCell(&m_grid, row, column);
        EXPECT_EQ(m_grid.currentIndex(), m_model.index(1, 4)) << row << "," << column;
    }
}

} // namespace
} // namespace kelvane
