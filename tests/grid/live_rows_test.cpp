#include "grid/live_rows.h"

#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/search_observer.h"
#include "grid/results_model.h"
#include "gui_app.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "wait_within.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::TempTree;

// A deadline for changes that come within a second; a loaded machine may take longer, a correct one never fails.
constexpr int kDeadlineMs = 5000;

void append(const std::string& path, std::size_t bytes)
{
    std::ofstream(path, std::ios::app | std::ios::binary) << std::string(bytes, 'x');
}

class LiveRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::EnsureApplication();
        m_model.setResults(&m_searcher.Results());
    }
    void showSearch(const TempTree& tree, const std::string& masks = "*.txt")
    {
        m_live.stop();
        m_model.reset();
        m_searcher.ClearResults();
        TPreparedSearch search;
        search.BaseFolder = tree.root();
        search.MaskText = masks;
        search.Subfolders = true;
        m_searcher.RunWalk(search);
        m_model.syncRowCount();
        m_live.start(false);
    }
    int rowOf(const std::string& path) const
    {
        for (int row = 0; row < m_model.rowCount(); ++row) {
            if (m_searcher.Results()[static_cast<std::size_t>(row)].FullPath() == path)
                return row;
        }
        return -1;
    }
    QVariant data(int row, int column, int role) const { return m_model.data(m_model.index(row, column), role); }
    bool struck(int row) const
    {
        const QVariant font = data(row, colName, Qt::FontRole);
        return font.isValid() && font.value<QFont>().strikeOut();
    }

    TKvFileSearcher m_searcher;
    ResultsModel m_model;
    QAbstractItemModelTester m_tester { &m_model, QAbstractItemModelTester::FailureReportingMode::Fatal };
    LiveRows m_live { &m_model };
};

TEST_F(LiveRowsTest, AGoneRowIsStruckThroughWithItsTimeAndTheOthersStayPlain)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2) };
    showSearch(tree);
    const int a = rowOf(tree.path("a.txt"));
    const int b = rowOf(tree.path("b.txt"));
    ASSERT_EQ(::unlink(tree.path("a.txt").c_str()), 0);

    KELVANE_ASSERT_WITHIN(struck(a), kDeadlineMs);
    EXPECT_TRUE(data(a, colSize, Qt::ToolTipRole).toString().startsWith(QStringLiteral("Gone since ")));
    EXPECT_TRUE(data(a, colSize, Qt::ForegroundRole).isValid());
    EXPECT_EQ(data(a, colName, Qt::DisplayRole).toString(), QStringLiteral("      a")) << "the row stays readable";
    EXPECT_FALSE(struck(b));
    EXPECT_FALSE(data(b, colName, Qt::ToolTipRole).isValid());
    EXPECT_EQ(m_live.goneCount(), 1u);
}

// Hands the walk's turns to the rows, as the window's turns do.
struct TurnsToRows : TSearchObserver {
    TurnsToRows(ResultsModel& model, LiveRows& live)
        : m_model(model)
        , m_live(live)
    {
    }
    void LetEventsRun() override
    {
        ++turns;
        m_model.syncRowCount();
        m_live.takeNewRows();
    }
    ResultsModel& m_model;
    LiveRows& m_live;
    int turns = 0;
};

TEST_F(LiveRowsTest, RowsFollowedWhileTheWalkRunsReachTheirChangesOnceItIsOver)
{
    // The walk's turns take the rows and watch their folders a share at a time; whatever is left when it ends (the
    // folders listed last above all) is followed afterwards, and their changes reach their rows.
    TempTree tree;
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 20; ++file)
            tree.add(FileItem("d" + std::to_string(10 + folder) + "/f" + std::to_string(file) + ".txt", 1));
    }
    TPreparedSearch search;
    search.BaseFolder = tree.root();
    search.MaskText = "*.txt";
    search.Subfolders = true;
    TurnsToRows turns(m_model, m_live);
    m_searcher.SetObserver(&turns);
    m_live.startWalk(false, nullptr, { tree.root() });
    m_searcher.RunWalk(search);
    m_searcher.SetObserver(nullptr);
    m_model.syncRowCount();
    m_live.endWalk();
    ASSERT_GT(turns.turns, 1);
    ASSERT_EQ(m_model.rowCount(), 800);

    KELVANE_ASSERT_WITHIN(!m_live.busy(), kDeadlineMs);
    EXPECT_EQ(m_live.watchCount(), 41u) << "every folder and the base";
    append(tree.path("d49/f19.txt"), 4);
    ASSERT_EQ(::unlink(tree.path("d49/f0.txt").c_str()), 0);
    append(tree.path("d10/f0.txt"), 2);
    KELVANE_ASSERT_EQ_WITHIN(
        data(rowOf(tree.path("d49/f19.txt")), colSize, Qt::DisplayRole).toString(), QStringLiteral("5"), kDeadlineMs);
    KELVANE_ASSERT_WITHIN(struck(rowOf(tree.path("d49/f0.txt"))), kDeadlineMs);
    KELVANE_ASSERT_EQ_WITHIN(
        data(rowOf(tree.path("d10/f0.txt")), colSize, Qt::DisplayRole).toString(), QStringLiteral("3"), kDeadlineMs);
    EXPECT_EQ(m_live.goneCount(), 1u);
}

TEST_F(LiveRowsTest, ABurstOfChangesIsShownInOneChange)
{
    TempTree tree { FileItem("log.txt", 0), FileItem("other.txt", 1) };
    showSearch(tree);
    QSignalSpy changes(&m_model, &QAbstractItemModel::dataChanged);
    // Written before the event loop runs again: all of them wait on the watch together.
    for (int i = 0; i < 300; ++i)
        std::ofstream(tree.path("log.txt"), std::ios::app) << "line\n";
    const int row = rowOf(tree.path("log.txt"));
    KELVANE_ASSERT_EQ_WITHIN(data(row, colSize, Qt::DisplayRole).toString(), QStringLiteral("1 500"), kDeadlineMs);
    // Give a second batch every chance to come, were there one.
    QTest::qWait(2 * LiveRows::kBatchMs);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LiveRowsTest, RemovingGoneRowsTakesThemOutOfTheListOnly)
{
    TempTree tree;
    for (int i = 0; i < 10; ++i)
        tree.add(FileItem("f" + std::to_string(i) + ".txt", 1));
    showSearch(tree);
    ASSERT_EQ(m_model.rowCount(), 10);
    for (const int i : { 0, 1, 4, 9 })
        ASSERT_EQ(::unlink(tree.path("f" + std::to_string(i) + ".txt").c_str()), 0);
    KELVANE_ASSERT_EQ_WITHIN(m_live.goneCount(), std::size_t { 4 }, kDeadlineMs);

    EXPECT_EQ(m_live.removeGoneRows(), 4u);
    EXPECT_EQ(m_model.rowCount(), 6);
    EXPECT_EQ(m_searcher.ResultCount(), 6u);
    EXPECT_EQ(m_live.goneCount(), 0u);
    std::vector<std::string> numbers;
    for (int row = 0; row < m_model.rowCount(); ++row)
        numbers.push_back(data(row, colNr, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(numbers, (std::vector<std::string> { "3", "4", "6", "7", "8", "9" })) << "the rows keep their numbers";
    EXPECT_EQ(m_live.removeGoneRows(), 0u);

    // The rows left are still followed.
    std::ofstream(tree.path("f5.txt"), std::ios::app) << "abc";
    KELVANE_ASSERT_EQ_WITHIN(
        data(rowOf(tree.path("f5.txt")), colSize, Qt::DisplayRole).toString(), QStringLiteral("4"), kDeadlineMs);
}

TEST_F(LiveRowsTest, ManyScatteredGoneRowsAreRemovedAtOnce)
{
    TempTree tree;
    for (int i = 0; i < 400; ++i)
        tree.add(FileItem("f" + std::to_string(1000 + i) + ".txt", 1));
    showSearch(tree);
    for (int i = 0; i < 400; i += 2)
        ASSERT_EQ(::unlink(tree.path("f" + std::to_string(1000 + i) + ".txt").c_str()), 0);
    KELVANE_ASSERT_EQ_WITHIN(m_live.goneCount(), std::size_t { 200 }, kDeadlineMs);
    EXPECT_EQ(m_live.removeGoneRows(), 200u);
    ASSERT_EQ(m_model.rowCount(), 200);
    for (int row = 0; row < m_model.rowCount(); ++row)
        EXPECT_EQ(rowOf(tree.path("f" + std::to_string(1001 + 2 * row) + ".txt")), row);
}

TEST_F(LiveRowsTest, StopLetsGoOfTheWatchAndTheMarks)
{
    TempTree tree { FileItem("a/x.txt", 1), FileItem("b/y.txt", 1) };
    showSearch(tree);
    EXPECT_TRUE(m_live.following());
    EXPECT_EQ(m_live.watchCount(), 2u);
    ASSERT_EQ(::unlink(tree.path("a/x.txt").c_str()), 0);
    KELVANE_ASSERT_EQ_WITHIN(m_live.goneCount(), std::size_t { 1 }, kDeadlineMs);

    m_live.stop();
    EXPECT_FALSE(m_live.following());
    EXPECT_EQ(m_live.watchCount(), 0u);
    EXPECT_FALSE(struck(0));
    ASSERT_EQ(::unlink(tree.path("b/y.txt").c_str()), 0);
    QTest::qWait(2 * LiveRows::kBatchMs);
    EXPECT_FALSE(struck(1));
}

} // namespace
} // namespace kelvane
