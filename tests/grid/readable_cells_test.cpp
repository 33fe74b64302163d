// The grid's cells read whole: tooltips on what is cut, an extension column as wide as its widest extension, and the
// keys and clicks that a table is expected to take.

#include "grid/results_grid.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "engine/find_element.h"
#include "engine/result_row.h"
#include "grid/results_model.h"
#include "gui_app.h"

namespace kelvane {
namespace {

class ReadableCellsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    void show(const std::vector<std::string>& names, const std::string& folder = "/data/")
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            TKvFindElement record;
            record.Nr = static_cast<int>(i) + 1;
            record.Size = static_cast<std::int64_t>(i) * 10;
            record.SetEntry(folder, names[i], false);
            m_results.Append(std::move(record));
        }
        m_model.setResults(&m_results);
        m_model.syncRowCount();
        m_grid.setResultsModel(&m_model);
        m_grid.resize(900, 300);
    }
    int rowOf(const std::string& name) const
    {
        for (std::size_t i = 0; i < m_results.Count(); ++i) {
            if (m_results[i].FileName() == name)
                return static_cast<int>(i);
        }
        return -1;
    }
    QModelIndex cell(const std::string& name, int column) const { return m_model.index(rowOf(name), column); }
    // Whether the text of `index` fits its cell at the grid's font, with the cell's margins.
    bool fits(const QModelIndex& index) const
    {
        const int needed
            = QFontMetrics(m_grid.font()).horizontalAdvance(index.data().toString()) + 2 * m_grid.cellTextMargin();
        return needed <= m_grid.columnWidth(index.column());
    }

    TResultList m_results;
    ResultsModel m_model;
    ResultsGrid m_grid;
};

TEST_F(ReadableCellsTest, TheExtColumnWidensToItsWidestExtensionAtEveryFontSize)
{
    show({ ".profile", "dot.bashrc", "dot.bash_logout", "dot.bash_profile", ".desktop", "a.c" });
    // A name that is all extension keeps the split of every name: nothing before the dot.
    EXPECT_EQ(cell(".profile", colName).data().toString().trimmed(), QString());
    EXPECT_EQ(cell(".profile", colExt).data().toString(), QStringLiteral(".profile"));
    for (const int size : { 0, 8, 9, 10, 11, 12 }) {
        SCOPED_TRACE(size);
        m_grid.setFontSize(size);
        for (const char* name : { ".profile", "dot.bashrc", "dot.bash_logout", "dot.bash_profile", ".desktop" }) {
            EXPECT_TRUE(fits(cell(name, colExt))) << name;
            EXPECT_FALSE(m_grid.cellTextCut(cell(name, colExt))) << name;
        }
    }
}

TEST_F(ReadableCellsTest, AnExtensionThatComesLaterWidensTheColumnToo)
{
    show({ "a.c" });
    const int before = m_grid.columnWidth(colExt);
    TKvFindElement record;
    record.SetEntry("/data/", "notes.a_long_extension", false);
    m_results.Append(std::move(record));
    m_model.syncRowCount();
    EXPECT_GT(m_grid.columnWidth(colExt), before);
    EXPECT_TRUE(fits(m_model.index(1, colExt)));
}

// A running search appends rows at every turn: rows that land below the last one shown change only the scroll bar's
// range, and the rows shown are not painted again; rows that land in view are painted, as is any row scrolled to.
TEST_F(ReadableCellsTest, RowsAppendedBelowTheShownOnesOnlyGrowTheScrollRange)
{
    show({ "a.c", "b.c" });
    m_grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_grid));
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    m_grid.viewport()->installEventFilter(&counter);
    // The layout waits for a turn of the event loop, and the painting for the next.
    const auto settle = [] {
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    };
    settle();
    const auto append = [&](int count) {
        for (int i = 0; i < count; ++i) {
            TKvFindElement record;
            record.Nr = static_cast<int>(m_results.Count()) + 1;
            // The record points into the name until the list stores its text.
            const std::string name = "n" + std::to_string(record.Nr) + ".txt";
            record.SetEntry("/data/", name, false);
            m_results.Append(std::move(record));
        }
        counter.paints = 0;
        m_model.syncRowCount();
        settle();
    };

    append(1);
    EXPECT_GT(counter.paints, 0) << "a row that lands in view";
    append(100);
    EXPECT_GT(counter.paints, 0) << "rows that fill the view";
    const int range = m_grid.verticalScrollBar()->maximum();
    append(50);
    EXPECT_EQ(counter.paints, 0) << "rows below the view";
    EXPECT_GT(m_grid.verticalScrollBar()->maximum(), range);

    counter.paints = 0;
    m_grid.scrollToBottom();
    settle();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(m_grid.rowAt(m_grid.viewport()->height() - 1), m_model.rowCount() - 1);
    // Rows taken out lay the whole grid out again, even right after rows were appended below the view.
    m_grid.scrollToTop();
    settle();
    append(10);
    ASSERT_EQ(counter.paints, 0);
    m_model.removeResultRow(0);
    settle();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(m_grid.model()->index(0, colName).data().toString().trimmed(), QStringLiteral("b"));
}

TEST_F(ReadableCellsTest, CutCellsShowTheirWholeTextAsATooltipAndWholeCellsNone)
{
    const std::string longName = "a name far too long to be shown whole in the designed name column of the grid.txt";
    const std::string longFolder
        = "/a/folder/path/that/is/much/too/long/for/the/folder/column/of/the/grid/as/designed/";
    show({ longName, "short.txt", ".profile" }, longFolder);
    m_grid.setColumnHidden(colFolder, false);

    EXPECT_EQ(m_grid.cellToolTip(cell(longName, colName)), QString::fromStdString(longName));
    EXPECT_EQ(m_grid.cellToolTip(cell(longName, colFolder)), QString::fromStdString(longFolder));
    EXPECT_EQ(m_grid.cellToolTip(cell("short.txt", colName)), QString());
    EXPECT_EQ(m_grid.cellToolTip(cell("short.txt", colExt)), QString());
    EXPECT_EQ(m_grid.cellToolTip(cell("short.txt", colSize)), QString());
    // All extension: the name cell is empty, and its tooltip tells the whole name.
    EXPECT_EQ(m_grid.cellToolTip(cell(".profile", colName)), QStringLiteral(".profile"));

    // The tooltip as the mouse brings it.
    m_grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_grid));
    const QRect rect = m_grid.visualRect(cell(longName, colName));
    QHelpEvent help(QEvent::ToolTip, rect.center(), m_grid.viewport()->mapToGlobal(rect.center()));
    QCoreApplication::sendEvent(m_grid.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(longName));
    QToolTip::hideText();
}

TEST_F(ReadableCellsTest, TwoQuickClicksOnATitleAreTwoSorts)
{
    show({ "b.txt", "a.txt", "c.txt" });
    m_grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_grid));
    QHeaderView* header = m_grid.horizontalHeader();
    const QPoint title(
        header->sectionViewportPosition(colName) + header->sectionSize(colName) / 2, header->height() / 2);
    const QPoint inWindow = header->viewport()->mapTo(&m_grid, title);
    // Press, release, press, release, as fast as a double click: the window system reports a double click.
    QTest::mouseDClick(m_grid.windowHandle(), Qt::LeftButton, {}, inWindow);
    QCoreApplication::processEvents();
    // The first click sorts descending, the second ascending.
    EXPECT_EQ(m_results[0].FileName(), "a.txt");
    EXPECT_TRUE(m_model.columnTitle(colName).endsWith(QString::fromUtf8("\xE2\x96\xB3")));
}

TEST_F(ReadableCellsTest, TabLeavesTheGridAndTheKeysAskForTheRowCommands)
{
    show({ "a.txt", "b.txt" });
    EXPECT_FALSE(m_grid.tabKeyNavigation());
    SelectGridCell(&m_grid, 2, colSize);
    QSignalSpy entered(&m_grid, &ResultsGrid::rowEnterPressed);
    QSignalSpy menu(&m_grid, &QWidget::customContextMenuRequested);
    m_grid.setContextMenuPolicy(Qt::CustomContextMenu);

    QTest::keyClick(&m_grid, Qt::Key_Return);
    QTest::keyClick(&m_grid, Qt::Key_Enter, Qt::ShiftModifier);
    ASSERT_EQ(entered.size(), 2);
    EXPECT_EQ(entered[0][0].toModelIndex(), m_model.index(1, colSize));
    EXPECT_FALSE(entered[0][1].toBool());
    EXPECT_TRUE(entered[1][1].toBool());

    // The menu key and Shift+F10 ask for the menu at the current cell, whatever its column.
    QTest::keyClick(&m_grid, Qt::Key_Menu);
    QTest::keyClick(&m_grid, Qt::Key_F10, Qt::ShiftModifier);
    QContextMenuEvent byKeyboard(QContextMenuEvent::Keyboard, QPoint(1, 1), m_grid.mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(&m_grid, &byKeyboard);
    ASSERT_EQ(menu.size(), 3);
    for (const QList<QVariant>& request : menu)
        EXPECT_EQ(m_grid.indexAt(request[0].toPoint()), m_model.index(1, colSize));
}

TEST_F(ReadableCellsTest, ANewListStartsAtTheFirstColumn)
{
    show({ "a.txt" });
    m_grid.resize(300, 200);
    m_grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_grid));
    m_grid.horizontalScrollBar()->setValue(m_grid.horizontalScrollBar()->maximum());
    ASSERT_GT(m_grid.horizontalScrollBar()->value(), 0);
    m_model.reset();
    EXPECT_EQ(m_grid.horizontalScrollBar()->value(), 0);
}

} // namespace
} // namespace kelvane
