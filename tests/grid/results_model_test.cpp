#include "grid/results_model.h"

#include <cstdlib>
#include <optional>
#include <ctime>
#include <string>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include "engine/date_time.h"
#include "engine/find_element.h"
#include "engine/result_row.h"
#include "gui_app.h"

namespace kelvane {
namespace {

// Input for append(). The tests fill it by position, so the order of the fields matters.
struct RecordFields {
    std::string folder;
    std::string name;
    bool isDir = false;
    std::int64_t size = 0;
    std::uint32_t attr = 0;
    std::int64_t modifiedUnix = 0;
};

// Each test gets a fresh list and model, already connected, plus a model tester that watches every
// signal the model sends.
class ResultsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::EnsureApplication();
        // Dates are shown in local time; pin the zone so that the expected texts hold everywhere.
        const char* zone = std::getenv("TZ");
        // The text is copied because the pointer from getenv() may no longer be valid after
        // setenv(). An empty optional records that TZ was not set at all, which TearDown()
        // restores by unsetting it.
        m_savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        m_model.setResults(&m_results);
    }
    void TearDown() override
    {
        if (m_savedZone)
            ::setenv("TZ", m_savedZone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Adds a record to the list only. The model is not told, so a test has to call syncRowCount()
    // before the record counts as a row.
    void append(const RecordFields& fields)
    {
        TKvFindElement record;
        // Numbers start at 1 and follow the current length of the list, so they are one above the
        // row index as long as nothing was removed or reordered.
        record.Nr = static_cast<std::int32_t>(m_results.Count() + 1);
        record.SetEntry(fields.folder, fields.name, fields.isDir);
        record.IsDir = fields.isDir;
        // For a directory the given size is ignored and the marker scFolder is stored, which the
        // size cell shows as "<Dir>".
        record.Size = fields.isDir ? scFolder : fields.size;
        record.SetAttr(fields.attr);
        record.ModifiedTime = UnixTimeToFileTime(fields.modifiedUnix, 0);
        record.CreatedTime = record.ModifiedTime;
        record.AccessedTime = record.ModifiedTime;
        m_results.Append(std::move(record));
    }
    void appendFiles(int count)
    {
        for (int i = 0; i < count; ++i)
            append({ "/data/", "file" + std::to_string(i) + ".txt", false, i, 0, 0 });
    }

    // A cell without data gives an invalid QVariant, whose toString() is an empty string, so a
    // comparison with QString() covers both no data and empty text.
    QString cell(int row, int column) const { return m_model.data(m_model.index(row, column)).toString(); }
    QString title(int column) const { return m_model.headerData(column, Qt::Horizontal).toString(); }

    std::optional<std::string> m_savedZone;
    // Declared before the model, which keeps a pointer to it, so the list is destroyed after the
    // model.
    TResultList m_results;
    ResultsModel m_model;
    // Needs m_model to be constructed already, hence its place after it. In Fatal mode a broken
    // model rule, such as a row count that disagrees with the insert signals, aborts the test
    // program instead of failing a single check.
    QAbstractItemModelTester m_tester { &m_model, QAbstractItemModelTester::FailureReportingMode::Fatal };
};

TEST_F(ResultsModelTest, RowsAppearOnlyWhenSyncedAndInOneBatchPerSync)
{
    QSignalSpy inserted(&m_model, &QAbstractItemModel::rowsInserted);
    appendFiles(3);
    EXPECT_EQ(m_model.rowCount(), 0);

    m_model.syncRowCount();
    EXPECT_EQ(m_model.rowCount(), 3);
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last, with last inclusive: three new
    // rows are reported as 0 to 2.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);

    appendFiles(4);
    EXPECT_EQ(m_model.rowCount(), 3);
    m_model.syncRowCount();
    // The second call finds nothing new and must stay silent, so the spy still counts two signals
    // in total. The second batch covers rows 3 to 6.
    m_model.syncRowCount();
    EXPECT_EQ(m_model.rowCount(), 7);
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 3);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 6);
}

TEST_F(ResultsModelTest, CellsShowTheRecordTexts)
{
    // The name is split at its last dot: "report.final" goes to column 1 and ".odt" to column 2.
    // Name cells begin with six spaces.
    append({ "/home/user/docs/", "report.final.odt", false, 1234567, faReadOnly, 1367824089 });
    // A directory name is not split, so ".2012" stays part of the name and the extension cell is
    // empty.
    append({ "/home/user/", "photos.2012", true, 0, faDirectory, 1367824089 });
    // With its only dot in front, the whole name counts as extension and the name cell keeps just
    // the six spaces.
    append({ "/home/user/", ".profile", false, 0, faHidden, 1367824089 });
    append({ "/home/user/", "bad\xff" "name.txt", false, 1073741824, 0, 1367824089 });
    m_model.syncRowCount();
    ASSERT_EQ(m_model.rowCount(), 4);

    struct Case {
        int row;
        int column;
        QString text;
    };
    const std::vector<Case> cases {
        { 0, 0, QStringLiteral("1") },
        { 0, 1, QStringLiteral("      report.final") },
        { 0, 2, QStringLiteral(".odt") },
        { 0, 3, QString() },
        { 0, 4, QStringLiteral("/home/user/docs/") },
        { 0, 7, QStringLiteral("1 234 567") },
        { 0, 8, QStringLiteral("R") },
        { 0, 9, QStringLiteral("2013.05.06 07:08:09") },
        { 0, 12, QString() },
        { 1, 0, QStringLiteral("2") },
        { 1, 1, QStringLiteral("      photos.2012") },
        { 1, 2, QString() },
        { 1, 7, QStringLiteral("<Dir>") },
        { 1, 8, QStringLiteral("D") },
        { 2, 1, QStringLiteral("      ") },
        { 2, 2, QStringLiteral(".profile") },
        { 2, 7, QStringLiteral("0") },
        { 2, 8, QStringLiteral("H") },
        // A name that is not valid UTF-8 shows a replacement character for the stray byte.
        { 3, 1, QStringLiteral("      bad\uFFFDname") },
        { 3, 7, QStringLiteral("1 073 741 824") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell(c.row, c.column), c.text) << "row " << c.row << ", column " << c.column;
}

TEST_F(ResultsModelTest, SizeCellsFollowTheColumnSet)
{
    const std::vector<std::pair<std::int64_t, QString>> targetTexts {
        { scTargetMissing, QString() },
        { scTargetEmpty, QString() },
        { scInternetShortcut, QString() },
        { scNotShortcut, QStringLiteral("--") },
        { 2048, QStringLiteral("2 048") },
    };
    for (const auto& entry : targetTexts)
        append({ "/links/", "entry.lnk", false, entry.first, 0, 0 });
    m_model.syncRowCount();
    // Created after the sync, so that it counts only what the change of column set sends.
    QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
    m_model.setColumnSet(ColumnSet::Target);
    EXPECT_EQ(changed.count(), 1) << "every shown cell may read differently";
    for (std::size_t row = 0; row < targetTexts.size(); ++row)
        EXPECT_EQ(cell(static_cast<int>(row), colSize), targetTexts[row].second) << "size " << targetTexts[row].first;
    m_model.setColumnSet(ColumnSet::Normal);
    // Row 3 holds scNotShortcut. The normal set gives that marker no special text and prints the
    // raw number, while the target set shows it as "--".
    EXPECT_EQ(cell(3, colSize), QStringLiteral("-4"));
}

TEST_F(ResultsModelTest, SizeAndAttributeColumnsAreRightAlignedTitlesIncluded)
{
    appendFiles(1);
    m_model.syncRowCount();
    for (int column = 0; column < 13; ++column) {
        const bool right = column == 7 || column == 8;
        const auto cellAlignment = m_model.data(m_model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
        const auto titleAlignment = m_model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Tests the single flag, so a vertical alignment combined with it does not matter.
        EXPECT_EQ(cellAlignment.testFlag(Qt::AlignRight), right) << "column " << column;
        EXPECT_EQ(titleAlignment.testFlag(Qt::AlignRight), right) << "column " << column;
    }
}

TEST_F(ResultsModelTest, TitlesFollowTheColumnSetAndSingleTitleChanges)
{
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));
    EXPECT_EQ(title(colSize), QStringLiteral("Size, b"));
    EXPECT_EQ(title(colPreview), QStringLiteral("Text in file, preview"));

    QSignalSpy changed(&m_model, &QAbstractItemModel::headerDataChanged);
    m_model.setColumnSet(ColumnSet::Target);
    EXPECT_EQ(title(colSize), QStringLiteral("Target size, b"));
    EXPECT_EQ(title(colAccessed), QStringLiteral("Sh. Last access"));
    EXPECT_EQ(title(colFolder), QStringLiteral("Folder"));

    m_model.setColumnTitle(0, m_model.columnTitle(0) + QChar(0x25B3));
    EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25B3"));
    // One signal for the change of set and one for the single title.
    EXPECT_EQ(changed.count(), 2);

    // Choosing a set loads its titles afresh, which drops the mark added to the first title.
    m_model.setColumnSet(ColumnSet::Normal);
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));
    EXPECT_EQ(title(colAttr), QStringLiteral("Attrib."));
}

TEST_F(ResultsModelTest, ThePreviewsHitIsGivenInUnitsOfItsCellText)
{
    appendFiles(2);
    // The record has it in bytes of its UTF-8 preview; the cell's text has one unit for "ß" and two for "😀".
    m_results[0].SetPreview("Straße 😀 hit", 13, 3);
    // A range past the preview is cut to it as it is set.
    m_results[1].SetPreview("short", 3, 10);
    m_model.syncRowCount();
    const Utf16Range hit = m_model.previewHit(0);
    EXPECT_EQ(cell(0, colPreview).mid(hit.start, hit.length), QStringLiteral("hit"));
    EXPECT_EQ(m_model.previewHit(0), (Utf16Range { 10, 3 }));
    EXPECT_EQ(m_model.previewHit(1), (Utf16Range { 3, 2 }));
    // No row, no hit.
    EXPECT_EQ(m_model.previewHit(2), Utf16Range {});
    EXPECT_EQ(m_model.previewHit(-1), Utf16Range {});
    m_model.reset();
    m_model.setNoElementsFound(true);
    EXPECT_EQ(m_model.previewHit(0), Utf16Range {});
}

TEST_F(ResultsModelTest, NoElementsFoundRowStandsInForAnEmptyList)
{
    m_model.setNoElementsFound(true);
    ASSERT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(cell(0, colNr), QStringLiteral("--"));
    EXPECT_EQ(cell(0, colName), QStringLiteral("No elements found"));
    for (int column = 2; column < 13; ++column)
        EXPECT_EQ(cell(0, column), QString()) << "column " << column;

    m_model.reset();
    EXPECT_EQ(m_model.rowCount(), 0);
    EXPECT_FALSE(m_model.noElementsFound());

    // A list that holds records never gets the stand-in row.
    appendFiles(2);
    m_model.syncRowCount();
    m_model.setNoElementsFound(true);
    EXPECT_EQ(m_model.rowCount(), 2);
    EXPECT_EQ(cell(0, colName), QStringLiteral("      file0"));
}

TEST_F(ResultsModelTest, SurvivesTheResultListBeingCleared)
{
    appendFiles(5);
    m_model.syncRowCount();
    ASSERT_EQ(m_model.rowCount(), 5);

    // The usual way: reset first, then the records go.
    m_model.reset();
    m_results.Clear();
    EXPECT_EQ(m_model.rowCount(), 0);
    appendFiles(2);
    m_model.syncRowCount();
    EXPECT_EQ(m_model.rowCount(), 2);

    // Cleared behind the model's back: rows beyond the list read empty, and the next sync catches up.
    m_results.Clear();
    appendFiles(1);
    // The model still counts two rows here while the list holds one record, so row 1 is a valid
    // index with no record behind it.
    EXPECT_EQ(cell(1, colName), QString());
    m_model.syncRowCount();
    EXPECT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(cell(0, colName), QStringLiteral("      file0"));
}

TEST_F(ResultsModelTest, WithoutAListThereAreNoRows)
{
    appendFiles(3);
    m_model.syncRowCount();
    // Detaching drops the rows immediately, although the list itself still holds its three
    // records.
    m_model.setResults(nullptr);
    EXPECT_EQ(m_model.rowCount(), 0);
    m_model.syncRowCount();
    EXPECT_EQ(m_model.rowCount(), 0);
    m_model.setNoElementsFound(true);
    EXPECT_EQ(cell(0, colName), QStringLiteral("No elements found"));
}

TEST_F(ResultsModelTest, AReorderMovesTheRowsWithTheirRecordsAndKeepsTheCurrentCellOnItsRecord)
{
    appendFiles(5);
    m_model.syncRowCount();
    QItemSelectionModel selection(&m_model);
    // The selection model tracks its cells through persistent indexes, so they follow a record
    // only if the model remaps them during the reorder.
    selection.setCurrentIndex(m_model.index(1, colName), QItemSelectionModel::ClearAndSelect);
    QSignalSpy aboutToChange(&m_model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&m_model, &QAbstractItemModel::layoutChanged);
    QSignalSpy cellsChanged(&m_model, &QAbstractItemModel::dataChanged);

    m_model.beginReorder();
    std::vector<TKvFindElement*>& items = m_results.Items();
    // Only the pointers are swapped; the records stay where they are in memory. With five rows,
    // row r moves to 4 - r.
    std::reverse(items.begin(), items.end());
    m_model.endReorder();

    EXPECT_EQ(aboutToChange.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(cellsChanged.count(), 0) << "a reorder is a layout change, not a change of cells";
    const QStringList expected { QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
        QStringLiteral("1") };
    QStringList numbers;
    for (int row = 0; row < m_model.rowCount(); ++row)
        numbers << cell(row, colNr);
    EXPECT_EQ(numbers, expected);
    // The record that was in row 1 (number 2) is in row 3 now, and the current cell went with it.
    EXPECT_EQ(selection.currentIndex(), m_model.index(3, colName));
    EXPECT_TRUE(selection.isSelected(m_model.index(3, colName)));
    EXPECT_FALSE(selection.isSelected(m_model.index(1, colName)));
}

TEST_F(ResultsModelTest, ARemovedRowTakesItsRecordAlongAndTheOthersKeepTheirNumbers)
{
    appendFiles(4);
    m_model.syncRowCount();
    QSignalSpy removed(&m_model, &QAbstractItemModel::rowsRemoved);
    m_model.removeResultRow(1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(m_model.rowCount(), 3);
    // The record leaves the list as well, so row count and list length stay equal without a sync.
    EXPECT_EQ(m_results.Count(), 3u);
    QStringList numbers;
    for (int row = 0; row < m_model.rowCount(); ++row)
        numbers << cell(row, colNr);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(numbers, (QStringList { QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4") }));
    EXPECT_EQ(cell(1, colName), QStringLiteral("      file2"));

    // Rows that do not exist are left alone; new records still come in after the removal.
    m_model.removeResultRow(3);
    // Three rows are left, 0 to 2, so 3 and -1 lie just outside either end.
    m_model.removeResultRow(-1);
    EXPECT_EQ(m_model.rowCount(), 3);
    appendFiles(1);
    m_model.syncRowCount();
    EXPECT_EQ(m_model.rowCount(), 4);
}

TEST_F(ResultsModelTest, CellsCannotBeEdited)
{
    appendFiles(1);
    m_model.syncRowCount();
    const Qt::ItemFlags flags = m_model.flags(m_model.index(0, colName));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(flags.testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(m_model.setData(m_model.index(0, colName), QStringLiteral("x")));
}

} // namespace
} // namespace kelvane
