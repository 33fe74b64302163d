// The results grid's look and commands: column widths, colours, the font size cycle, hidden and preset widths, the
// current cell, and the copy and fit buttons.

#include "grid/results_grid.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>

#include "engine/date_time.h"
#include "engine/find_element.h"
#include "engine/result_row.h"
#include "grid/results_model.h"
#include "results_grid_fixture.h"

namespace kelvane {
namespace {

using namespace results_grid_test;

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
    // At 8 points every date fits its preset width (a larger font widens the date columns, see below).
    m_grid.setFontSize(8);
    m_grid.setColumnShown(12, false);
    m_grid.setPresetColumnWidths();
    const int preset[] = { 34, 170, 35, 0, 233, 233, 38, 76, 50, 125, 125, 125, 500 };
    for (int column = 0; column < 13; ++column) {
        EXPECT_EQ(PresetColumnWidth(column), preset[column]) << "column " << column;
        // The target-exists column is wider where its title needs it (see below).
        if (column == colTargetExists)
            EXPECT_GE(m_grid.keptColumnWidth(column), preset[column]);
        else
            EXPECT_EQ(m_grid.keptColumnWidth(column), preset[column]) << "column " << column;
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

// ---------------------------------------------------------------------------------------------------------------
// Copy and fit

/// The fields of each line of a clipboard text, which must end every line with CR LF.
std::vector<QStringList> clipboardLines(const QString& text)
{
    std::vector<QStringList> lines;
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    QStringList rows = text.split(QStringLiteral("\r\n"));
    rows.removeLast();
    for (const QString& row : rows) {
        EXPECT_FALSE(row.contains(QLatin1Char('\n'))) << row.toStdString();
        lines.push_back(row.split(QLatin1Char('\t')));
    }
    return lines;
}

TEST_F(ResultsGridTest, TheCopyButtonPutsTheTitlesAndEveryRowOnTheClipboard)
{
    struct Case {
        const char* what;
        ColumnSet set;
        bool preview;
        QStringList expectedTitle; // the fields of the title row
    };
    const Case cases[] = {
        { "normal set, preview shown: 10 fields", ColumnSet::Normal, true,
            { QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("Ext."), QStringLiteral("Folder"),
                QStringLiteral("Size, b"), QStringLiteral("Attrib."), QStringLiteral("Modified Date"),
                QStringLiteral("Creation Date"), QStringLiteral("Last access Date"),
                QStringLiteral("Text in file, preview") } },
        { "target set, preview shown: 11 fields", ColumnSet::Target, true,
            { QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("Ext."), QStringLiteral("Shortcut Target"),
                QStringLiteral("T.exists"), QStringLiteral("Target size, b"), QStringLiteral("Sh. Attr."),
                QStringLiteral("Sh. Modified"), QStringLiteral("Sh. Creation"), QStringLiteral("Sh. Last access"),
                QStringLiteral("Text in file, preview") } },
        // The preview column hidden: the last copied column adds nothing, the one before it its TAB.
        { "normal set, preview hidden: a TAB before CR LF", ColumnSet::Normal, false,
            { QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("Ext."), QStringLiteral("Folder"),
                QStringLiteral("Size, b"), QStringLiteral("Attrib."), QStringLiteral("Modified Date"),
                QStringLiteral("Creation Date"), QStringLiteral("Last access Date"), QString() } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_model.setColumnSet(c.set);
        m_model.setColumnTitle(colNr, m_model.columnTitle(colNr));
        const bool target = c.set == ColumnSet::Target;
        m_grid.setColumnHidden(colFolder, target);
        m_grid.setColumnHidden(colTarget, !target);
        m_grid.setColumnHidden(colTargetExists, !target);
        m_grid.setColumnHidden(colPreview, !c.preview);
        m_grid.SpeedButton12Click();
        const std::vector<QStringList> lines = clipboardLines(QGuiApplication::clipboard()->text());
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], c.expectedTitle);
        for (std::size_t row = 1; row < lines.size(); ++row) {
            ASSERT_EQ(lines[row].size(), c.expectedTitle.size());
            EXPECT_EQ(lines[row][0], QString::number(row));
            // The names keep the six blanks the grid shows before the icon.
            EXPECT_EQ(lines[row][1], QStringLiteral("      file%1").arg(row - 1));
        }
    }
}

TEST_F(ResultsGridTest, CtrlCCopiesTheSelectedCellsWithoutTheTitles)
{
    m_grid.setColumnHidden(colPreview, true);
    m_grid.selectionModel()->select(
        QItemSelection(m_model.index(1, colNr), m_model.index(2, colExt)), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&m_grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("2\t      file1\t.txt\r\n3\t      file2\t.txt\r\n"));
}

TEST_F(ResultsGridTest, TheFitButtonMeasuresTheTitleAndTheRowsInView)
{
    m_grid.resize(600, 200);
    m_grid.setColumnWidth(colName, 400);
    m_grid.AutoSizeGridColumn(colName);
    const QFontMetrics cells(m_grid.font());
    const int widest = cells.horizontalAdvance(QStringLiteral("      file0"));
    EXPECT_EQ(m_grid.columnWidth(colName),
        std::max(widest, QFontMetrics(m_grid.horizontalHeader()->font()).horizontalAdvance(QStringLiteral("Name")))
            + 10);

    // With no rows only the title counts, and never less than 10 pixels.
    m_model.reset();
    m_grid.AutoSizeGridColumn(colNr);
    EXPECT_EQ(m_grid.columnWidth(colNr),
        std::max(10, QFontMetrics(m_grid.horizontalHeader()->font()).horizontalAdvance(QStringLiteral("Nr"))) + 10);
}

} // namespace
} // namespace kelvane
