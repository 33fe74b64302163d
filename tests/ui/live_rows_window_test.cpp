#include "ui/main_window.h"

#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/live_rows.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "main_window_steps.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/filter_window.h"
#include "ui/status_bar.h"
#include "wait_within.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::TempTree;

// Changes show within a second; the deadline leaves room for a loaded machine.
constexpr int kDeadlineMs = 5000;

class LiveRowsWindowTest : public testing::MainWindowSteps {
protected:
    void SetUp() override
    {
        m_session.start();
        window().m_execMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            m_menuTexts.clear();
            QAction* picked = nullptr;
            for (QAction* action : menu.actions()) {
                if (action->isSeparator())
                    continue;
                m_menuTexts << action->text();
                if (action->text() == m_pick && action->isEnabled())
                    picked = action;
            }
            return picked;
        };
    }

    int rowOf(const std::string& path)
    {
        const TResultList& results = window().Searcher()->Results();
        for (int row = 0; row < rows() && static_cast<std::size_t>(row) < results.Count(); ++row) {
            if (results[static_cast<std::size_t>(row)].FullPath() == path)
                return row;
        }
        return -1;
    }
    bool struck(int row)
    {
        const QVariant font = cellData(row, colName, Qt::FontRole);
        return row >= 0 && font.isValid() && font.value<QFont>().strikeOut();
    }
    QString status() { return window().StatusBar1->panelText(0); }

    QString m_pick;
    QStringList m_menuTexts;
};

TEST_F(LiveRowsWindowTest, RowsFollowDeletionsRenamesAndGrowthWhileShown)
{
    TempTree tree { FileItem("deleted.txt", 1), FileItem("renamed.txt", 2), FileItem("grown.txt", 10),
        FileItem("other.txt", 3), FileItem("\xff\xfe-odd.txt", 4) };
    search(tree.root(), QStringLiteral("*.txt"));
    ASSERT_EQ(rows(), 5);
    const int deleted = rowOf(tree.path("deleted.txt"));
    const int renamed = rowOf(tree.path("renamed.txt"));
    const int grown = rowOf(tree.path("grown.txt"));
    const int odd = rowOf(tree.path("\xff\xfe-odd.txt"));

    // Another program changes the folder while the results are shown.
    ASSERT_EQ(::unlink(tree.path("deleted.txt").c_str()), 0);
    ASSERT_EQ(::rename(tree.path("renamed.txt").c_str(), tree.path("moved.log").c_str()), 0);
    std::ofstream(tree.path("grown.txt"), std::ios::app) << std::string(1000, 'x');
    ASSERT_EQ(::rename(tree.path("\xff\xfe-odd.txt").c_str(), tree.path("\xfe\xff-odd.txt").c_str()), 0);

    KELVANE_ASSERT_WITHIN(struck(deleted), kDeadlineMs);
    KELVANE_ASSERT_EQ_WITHIN(cell(renamed, colName), QStringLiteral("      moved"), kDeadlineMs);
    EXPECT_EQ(cell(renamed, colExt), QStringLiteral(".log"));
    KELVANE_ASSERT_EQ_WITHIN(cell(grown, colSize), QStringLiteral("1 010"), kDeadlineMs);
    KELVANE_ASSERT_EQ_WITHIN(rowOf(tree.path("\xfe\xff-odd.txt")), odd, kDeadlineMs);
    EXPECT_TRUE(cellData(deleted, colFolder, Qt::ToolTipRole).toString().startsWith(QStringLiteral("Gone since ")));
    // The grid's tooltip says it on every cell of the row, after the whole text of a cell that is cut.
    for (const int column : { static_cast<int>(colNr), static_cast<int>(colName), static_cast<int>(colSize) }) {
        EXPECT_TRUE(window().StringGrid1->cellToolTip(window().Model()->index(deleted, column)).contains(
            QStringLiteral("Gone since ")))
            << column;
    }
    EXPECT_FALSE(window().StringGrid1->cellToolTip(window().Model()->index(grown, colSize)).contains(
        QStringLiteral("Gone since ")));
    for (const int row : { renamed, grown, odd })
        EXPECT_FALSE(struck(row)) << row;
    EXPECT_EQ(rows(), 5) << "a gone row stays until it is removed";
}

TEST_F(LiveRowsWindowTest, GoneRowsLeaveByTheRowMenuOrTheKey)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2), FileItem("c.txt", 3), FileItem("d.txt", 4) };
    search(tree.root(), QStringLiteral("*.txt"));
    ASSERT_EQ(rows(), 4);

    // Nothing gone: the entry is in the menu, off.
    m_pick = QStringLiteral("Remove gone rows");
    const QRect aCell = window().StringGrid1->visualRect(window().Model()->index(rowOf(tree.path("a.txt")), colName));
    window().StringGrid1ContextPopup(aCell.center());
    EXPECT_TRUE(m_menuTexts.contains(m_pick));
    EXPECT_EQ(rows(), 4);

    ASSERT_EQ(::unlink(tree.path("b.txt").c_str()), 0);
    ASSERT_EQ(::unlink(tree.path("c.txt").c_str()), 0);
    KELVANE_ASSERT_WITHIN(struck(rowOf(tree.path("b.txt"))) && struck(rowOf(tree.path("c.txt"))), kDeadlineMs);
    // On a gone row the menu offers what can still be done: remove the gone rows.
    const QRect bCell = window().StringGrid1->visualRect(window().Model()->index(rowOf(tree.path("b.txt")), colName));
    window().StringGrid1ContextPopup(bCell.center());
    EXPECT_EQ(m_menuTexts, QStringList { m_pick });
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(rowOf(tree.path("b.txt")), -1);
    EXPECT_EQ(rowOf(tree.path("c.txt")), -1);
    EXPECT_EQ(status(), QStringLiteral("   2 - found"));

    // The key does the same wherever the grid has the focus.
    ASSERT_EQ(::unlink(tree.path("d.txt").c_str()), 0);
    KELVANE_ASSERT_WITHIN(struck(rowOf(tree.path("d.txt"))), kDeadlineMs);
    window().activateWindow();
    window().StringGrid1->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(window().StringGrid1, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rowOf(tree.path("a.txt")), 0);
    EXPECT_EQ(status(), QStringLiteral("   1 - found"));
}

TEST_F(LiveRowsWindowTest, TheNextSearchLetsGoOfTheWatch)
{
    TempTree first { FileItem("one/a.txt"), FileItem("two/b.txt"), FileItem("three/c.txt") };
    TempTree second { FileItem("d.txt") };
    TempTree empty;
    search(first.root(), QStringLiteral("*.txt"));
    ASSERT_EQ(rows(), 3);
    // The three folders, and the base above them, where a folder renamed is seen as a move.
    EXPECT_EQ(window().Live()->watchCount(), 4u);

    // The next search lets go of them as it starts, and watches only the folder of its own results as they come.
    std::vector<std::size_t> watchedWhileSearching;
    const auto connection = QObject::connect(&window(), &TForm1::searchStepDone, &window(),
        [&](TSearchStep) { watchedWhileSearching.push_back(window().Live()->watchCount()); });
    search(second.root(), QStringLiteral("*.txt"));
    QObject::disconnect(connection);
    ASSERT_FALSE(watchedWhileSearching.empty());
    EXPECT_EQ(watchedWhileSearching.front(), 0u);
    EXPECT_LE(*std::max_element(watchedWhileSearching.begin(), watchedWhileSearching.end()), 1u);
    EXPECT_EQ(window().Live()->watchCount(), 1u);

    // The old results' folders change: no row of the new results is touched.
    ASSERT_EQ(::unlink(first.path("one/a.txt").c_str()), 0);
    QTest::qWait(2 * LiveRows::kBatchMs);
    EXPECT_EQ(window().Live()->goneCount(), 0u);

    // No results: nothing to watch.
    search(empty.root(), QStringLiteral("*.txt"));
    EXPECT_EQ(window().Live()->watchCount(), 0u);
    EXPECT_FALSE(window().Live()->following());
}

TEST_F(LiveRowsWindowTest, ChangesMadeWhileTheSearchRunsReachTheRows)
{
    // Enough entries after those of "a" for the walk to let the window's events run in between.
    TempTree tree { FileItem("a/gone.txt", 1), FileItem("a/grow.txt", 2), FileItem("a/same.txt", 3) };
    for (int i = 0; i < 400; ++i)
        tree.add(FileItem("b/f" + std::to_string(100 + i) + ".txt", 1));
    bool changed = false;
    const auto connection = QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep) {
        // Another program changes the first rows while the search goes on.
        if (changed || window().Searcher()->ResultCount() < 3)
            return;
        changed = true;
        ASSERT_EQ(::unlink(tree.path("a/gone.txt").c_str()), 0);
        std::ofstream(tree.path("a/grow.txt"), std::ios::app) << std::string(1000, 'x');
    });
    search(tree.root(), QStringLiteral("*.txt"));
    QObject::disconnect(connection);
    ASSERT_TRUE(changed);
    ASSERT_EQ(rows(), 403);

    KELVANE_ASSERT_WITHIN(struck(rowOf(tree.path("a/gone.txt"))), kDeadlineMs);
    KELVANE_ASSERT_EQ_WITHIN(cell(rowOf(tree.path("a/grow.txt")), colSize), QStringLiteral("1 002"), kDeadlineMs);
    EXPECT_FALSE(struck(rowOf(tree.path("a/same.txt"))));
    EXPECT_EQ(window().Live()->goneCount(), 1u);
}

TEST_F(LiveRowsWindowTest, AFolderRenamedKeepsItsRowsWithTheNewFolder)
{
    TempTree tree { FileItem("docs/a.txt", 1), FileItem("docs/sub/b.txt", 2), FileItem("other/c.txt", 3) };
    search(tree.root(), QStringLiteral("*.txt"));
    ASSERT_EQ(rows(), 3);
    const int a = rowOf(tree.path("docs/a.txt"));
    const int b = rowOf(tree.path("docs/sub/b.txt"));

    ASSERT_EQ(::rename(tree.path("docs").c_str(), tree.path("papers").c_str()), 0);
    KELVANE_ASSERT_EQ_WITHIN(rowOf(tree.path("papers/sub/b.txt")), b, kDeadlineMs);
    EXPECT_EQ(rowOf(tree.path("papers/a.txt")), a);
    EXPECT_TRUE(cell(a, colFolder).contains(QStringLiteral("papers")));
    EXPECT_FALSE(struck(a) || struck(b));

    // And they go on following their entries there.
    std::ofstream(tree.path("papers/sub/b.txt"), std::ios::app) << "abc";
    KELVANE_ASSERT_EQ_WITHIN(cell(b, colSize), QStringLiteral("5"), kDeadlineMs);
}

TEST_F(LiveRowsWindowTest, ARowWhoseEntryNoLongerPassesTheFiltersLeaves)
{
    TempTree tree { FileItem("big.txt", 50), FileItem("shrinks.txt", 50), FileItem("small.txt", 5) };
    TForm5& filter = m_session.filter();
    filter.CheckBox1->setChecked(true);
    filter.ComboBox1->setCurrentIndex(1); // ">="
    filter.FloatSpinEdit1->setValue(10);
    filter.ComboBox5->setCurrentIndex(0); // "byte"
    ASSERT_TRUE(window().LiveOptions().Filters.Size.On);
    search(tree.root(), QStringLiteral("*.txt"));
    ASSERT_EQ(rows(), 2);

    ASSERT_EQ(::truncate(tree.path("shrinks.txt").c_str(), 3), 0);
    std::ofstream(tree.path("big.txt"), std::ios::app) << "more";
    std::ofstream(tree.path("small.txt"), std::ios::app) << std::string(100, 'x');
    KELVANE_ASSERT_EQ_WITHIN(rows(), 1, kDeadlineMs);
    EXPECT_EQ(rowOf(tree.path("big.txt")), 0);
    KELVANE_ASSERT_EQ_WITHIN(cell(0, colSize), QStringLiteral("54"), kDeadlineMs);
    EXPECT_EQ(status(), QStringLiteral("   1 - found"));
    // A file that passes now was no result: it is not added.
    QTest::qWait(2 * LiveRows::kBatchMs);
    EXPECT_EQ(rows(), 1);
}

TEST_F(LiveRowsWindowTest, AtTheWatchLimitTheStatusBarSaysSoAndNothingFails)
{
    // A hundred thousand results in two thousand folders, with room for a thousand watches.
    constexpr int kFolders = 2000;
    constexpr int kFilesPerFolder = 50;
    TempTree tree { TempTree::InMemory {} };
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = "d" + std::to_string(10000 + folder) + "/";
        for (int file = 0; file < kFilesPerFolder; ++file)
            tree.add(FileItem(name + "f" + std::to_string(100 + file) + ".txt", 1));
    }
    window().Live()->setWatchLimit(1000);
    search(tree.root(), QStringLiteral("*.txt"));
    ASSERT_EQ(rows(), kFolders * kFilesPerFolder);

    KELVANE_ASSERT_WITHIN(window().Live()->watchLimitReached(), kDeadlineMs);
    EXPECT_EQ(
        status(), QStringLiteral("   100000 - found - live updates off for the rest (folder watch limit reached)"));
    EXPECT_EQ(window().Live()->watchCount(), 1000u);

    // A folder watched before the limit still follows; one after it keeps its rows as they were.
    const std::string watched = tree.path("d10000/f100.txt");
    const std::string unwatched = tree.path("d11999/f149.txt");
    ASSERT_EQ(::unlink(watched.c_str()), 0);
    ASSERT_EQ(::unlink(unwatched.c_str()), 0);
    KELVANE_ASSERT_WITHIN(struck(rowOf(watched)), kDeadlineMs);
    QTest::qWait(2 * LiveRows::kBatchMs);
    EXPECT_FALSE(struck(rowOf(unwatched)));
    EXPECT_EQ(window().Live()->goneCount(), 1u);

    window().RemoveGoneRows();
    EXPECT_EQ(rows(), kFolders * kFilesPerFolder - 1);
    EXPECT_EQ(
        status(), QStringLiteral("   99999 - found - live updates off for the rest (folder watch limit reached)"));
}

} // namespace
} // namespace kelvane
