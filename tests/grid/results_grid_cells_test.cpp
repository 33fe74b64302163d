// The results grid's cells are never cut: numbers, sizes, dates and titles widen their columns, names show their
// icon and mark, previews are drawn around their hit, and line breaks stay on one line.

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

#include "drawn_cell.h"
#include "engine/date_time.h"
#include "engine/find_element.h"
#include "engine/result_row.h"
#include "grid/results_model.h"
#include "results_grid_fixture.h"

namespace kelvane {
namespace {

using namespace results_grid_test;

// ---------------------------------------------------------------------------------------------------------------
// Numbers and previews are never cut

TEST_F(ResultsGridTest, NumberAndSizeColumnsWidenSoThatNoNumberIsCut)
{
    m_grid.resize(800, 300);
    const int nrWidth = m_grid.columnWidth(colNr);
    const int sizeWidth = m_grid.columnWidth(colSize);
    const int nameWidth = m_grid.columnWidth(colName);
    // Small numbers fit the designed widths: nothing changes.
    EXPECT_EQ(nrWidth, 31);
    EXPECT_EQ(sizeWidth, 76);

    TKvFindElement big;
    big.Nr = 1000000;
    big.SetEntry("/data/", "huge.iso", false);
    big.Size = 1073741824;
    m_results.Append(std::move(big));
    m_model.syncRowCount();

    const QFontMetrics metrics(m_grid.font());
    const QString nrText = m_model.data(m_model.index(3, colNr)).toString();
    const QString sizeText = m_model.data(m_model.index(3, colSize)).toString();
    ASSERT_EQ(sizeText, QStringLiteral("1 073 741 824"));
    // The painted text fits whole: no ellipsis in the visual text of the cell.
    EXPECT_GT(m_grid.columnWidth(colNr), metrics.horizontalAdvance(nrText));
    EXPECT_GT(m_grid.columnWidth(colSize), metrics.horizontalAdvance(sizeText));
    EXPECT_EQ(m_grid.columnWidth(colName), nameWidth) << "other columns keep their widths";
    QStyleOptionViewItem option;
    option.initFrom(&m_grid);
    option.rect = m_grid.visualRect(m_model.index(3, colSize));
    EXPECT_EQ(option.fontMetrics.elidedText(sizeText, Qt::ElideRight, option.rect.width() - 8), sizeText);

    // A user who made the column wider keeps that width.
    m_grid.setColumnWidth(colSize, 300);
    m_grid.fitNumberColumns();
    EXPECT_EQ(m_grid.columnWidth(colSize), 300);
}

TEST_F(ResultsGridTest, DateColumnsWidenSoThatNoDateIsCutAtAnyFont)
{
    m_grid.resize(800, 300);
    TKvFindElement record;
    record.Nr = 4;
    record.SetEntry("/data/", "dated.txt", false);
    // 2026.12.16 00:13:03 UTC; the local time of any zone has as many digits.
    record.ModifiedTime = UnixTimeToFileTime(1797379983, 0);
    record.CreatedTime = record.ModifiedTime;
    record.AccessedTime = record.ModifiedTime;
    m_results.Append(std::move(record));
    m_model.syncRowCount();

    const int dateColumns[] = { colModified, colCreated, colAccessed };
    // What the cell leaves for its text: the item view's margin on either side.
    const int margin = m_grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &m_grid) + 1;
    auto expectWholeDates = [&] {
        const QFontMetrics metrics(m_grid.font());
        for (const int column : dateColumns) {
            const QString date = m_model.data(m_model.index(3, column)).toString();
            ASSERT_EQ(date.size(), 19) << date.toStdString();
            EXPECT_EQ(metrics.elidedText(date, Qt::ElideRight, m_grid.columnWidth(column) - 2 * margin).toStdString(),
                date.toStdString())
                << "column " << column << ", width " << m_grid.columnWidth(column);
            EXPECT_GE(m_grid.columnWidth(column), DesignedColumnWidth(column)) << "column " << column;
        }
    };

    const struct {
        int size;
        bool arial;
    } fonts[] = { { 0, false }, { 9, false }, { 10, false }, { 12, false }, { 9, true }, { 12, true } };
    for (const auto& font : fonts) {
        SCOPED_TRACE(::testing::Message() << "size " << font.size << (font.arial ? ", Arial" : ""));
        m_grid.setFontArial(font.arial);
        m_grid.setFontSize(font.size);
        expectWholeDates();
    }

    // A smaller font again: the columns may stay as wide; the other columns never moved.
    std::vector<int> wide;
    for (const int column : dateColumns)
        wide.push_back(m_grid.columnWidth(column));
    m_grid.setFontArial(false);
    m_grid.setFontSize(8);
    for (std::size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(m_grid.columnWidth(dateColumns[i]), wide[i]);
    EXPECT_EQ(m_grid.columnWidth(colName), 170);

    // The "set" button at a large font: the preset widths, or wider where a date needs it.
    m_grid.setFontSize(12);
    m_grid.setPresetColumnWidths();
    for (const int column : dateColumns)
        EXPECT_GE(m_grid.columnWidth(column), PresetColumnWidth(column)) << "column " << column;
    expectWholeDates();
}

TEST_F(ResultsGridTest, TheColumnsWidenToShowTheirWholeTitles)
{
    m_grid.resize(800, 300);
    m_model.setColumnSet(ColumnSet::Target);
    m_grid.setColumnShown(colTargetExists, true);
    QHeaderView* header = m_grid.horizontalHeader();
    // The header's own measure of each shown title, and the room its label leaves between the margins.
    auto expectWholeTitles = [&] {
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < kColumnCount; ++column) {
            if (m_grid.isColumnHidden(column))
                continue;
            const QString title = m_model.headerData(column, Qt::Horizontal).toString();
            const int width = m_grid.columnWidth(column);
            EXPECT_GE(width, header->sectionSizeHint(column)) << title.toStdString();
            EXPECT_EQ(header->fontMetrics().elidedText(title, Qt::ElideRight, width - 2 * margin).toStdString(),
                title.toStdString());
        }
    };

    // "T.exists" is wider than its column at every font; "Target size, b" and "Sh. Attr." at the larger ones.
    const struct {
        int size;
        bool arial;
    } fonts[] = { { 8, false }, { 0, false }, { 9, true }, { 12, false }, { 12, true } };
    for (const auto& font : fonts) {
        SCOPED_TRACE(::testing::Message() << "size " << font.size << (font.arial ? ", Arial" : ""));
        m_grid.setFontArial(font.arial);
        m_grid.setFontSize(font.size);
        expectWholeTitles();
    }

    // The title with a sort arrow, and the column set switched while the column is hidden.
    m_model.setColumnTitle(colTargetExists, m_model.columnTitle(colTargetExists) + QChar(0x25BD));
    expectWholeTitles();
    m_grid.setColumnShown(colTargetExists, false);
    m_grid.setKeptColumnWidth(colTargetExists, 38);
    m_model.setColumnSet(ColumnSet::Normal);
    m_model.setColumnSet(ColumnSet::Target);
    m_grid.setColumnShown(colTargetExists, true);
    expectWholeTitles();
    m_grid.setPresetColumnWidths();
    expectWholeTitles();

    // At the window's own font the titles that fit keep their columns' preset widths.
    m_grid.setFontArial(false);
    m_grid.setFontSize(8);
    m_model.setColumnSet(ColumnSet::Normal);
    m_grid.setPresetColumnWidths();
    expectWholeTitles();
    EXPECT_EQ(m_grid.columnWidth(colAttr), 50) << "a title that fits leaves its column as it is";
    EXPECT_EQ(m_grid.columnWidth(colSize), 76) << "a title that fits leaves its column as it is";
}

TEST_F(ResultsGridTest, NamesShowTheirIconAndHiddenOrSystemEntriesARedMark)
{
    // Rows 0, 1, 2 exist; give them the attributes: none, hidden, read-only; and a fourth, system entry.
    m_results[1].SetAttr(faHidden);
    m_results[2].SetAttr(faReadOnly);
    TKvFindElement device;
    device.Nr = 4;
    device.SetEntry("/dev/", "null", false);
    device.SetAttr(faSysFile);
    m_results.Append(std::move(device));
    m_model.syncRowCount();

    QPixmap green(16, 16);
    green.fill(QColor(0, 200, 0));
    std::vector<std::string> asked;
    m_grid.setIconProvider([&](const TKvFindElement& record) {
        asked.push_back(record.FullPath());
        return QIcon(green);
    });
    m_grid.resize(400, 200);
    const QImage image = m_grid.viewport()->grab().toImage();
    const int left = m_grid.columnViewportPosition(colName);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const int top = m_grid.rowViewportPosition(row);
        // The icon square at (left + 2, top + 2), 16 x 16; the mark's bar at x + 8..9, y + 3..9 of it.
        EXPECT_EQ(image.pixelColor(left + 2 + 2, top + 2 + 2), QColor(0, 200, 0));
        const bool marked = row == 1 || row == 3;
        EXPECT_EQ(image.pixelColor(left + 2 + 8, top + 2 + 5), marked ? QColor(255, 0, 0) : QColor(0, 200, 0));
        EXPECT_EQ(image.pixelColor(left + 2 + 9, top + 2 + 13), marked ? QColor(255, 0, 0) : QColor(0, 200, 0));
    }
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/dev/null"), asked.end());

    // The stand-in row of an empty list gets no icon.
    m_model.reset();
    m_model.setNoElementsFound(true);
    asked.clear();
    m_grid.viewport()->grab();
    EXPECT_TRUE(asked.empty());
}

TEST_F(ResultsGridTest, ThePreviewCellDrawsTheWholeExcerptOnOneLine)
{
    TKvFindElement record;
    record.Nr = 4;
    record.SetEntry("/data/", "notes.txt", false);
    record.SetPreview("first line\nsecond line\nthe needle");
    m_results.Append(std::move(record));
    m_model.syncRowCount();
    m_grid.setColumnHidden(colPreview, false);
    // The delegate prepares the cell as it draws it.
    EXPECT_EQ(testing::DrawnCellText(m_grid, m_model.index(3, colPreview)),
        QStringLiteral("first line second line the needle"));
    // The text itself, and so the clipboard, keeps its line breaks.
    EXPECT_EQ(
        m_model.data(m_model.index(3, colPreview)).toString(), QStringLiteral("first line\nsecond line\nthe needle"));
}

TEST_F(ResultsGridTest, ALongPreviewIsDrawnFromNearItsHitAndKeptWhole)
{
    // A preview holds up to 50 characters before the hit: in a cell of the designed width the hit lies past the end.
    const QString preview = QString(50, u'x') + QStringLiteral("NEEDLEMID and the rest of the line\tthat goes on");
    TKvFindElement record;
    record.Nr = 4;
    record.SetEntry("/data/", "long.txt", false);
    record.SetPreview(preview.toStdString());
    m_results.Append(std::move(record));
    m_model.syncRowCount();
    m_grid.resize(900, 300);
    m_grid.setColumnShown(colPreview, true);
    const QModelIndex cell = m_model.index(3, colPreview);
    const QString oneLine = OneLinePreview(preview);

    // A record without a hit (no text search) is drawn from the preview's start.
    EXPECT_EQ(testing::DrawnCellText(m_grid, cell), oneLine);

    // With the hit its record carries: drawn from a little before it, the hit in view.
    m_results[3].SetPreview(preview.toStdString(), 50, 9);
    const QString drawn = testing::DrawnCellText(m_grid, cell);
    EXPECT_TRUE(drawn.startsWith(QChar(0x2026))) << drawn.toStdString();
    EXPECT_TRUE(oneLine.endsWith(drawn.mid(1))) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("xNEEDLEMID"))) << drawn.toStdString();
    const QFontMetrics metrics(m_grid.font());
    const int margin = m_grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &m_grid) + 1;
    const int room = m_grid.columnWidth(colPreview) - 2 * margin;
    const QString seen = metrics.elidedText(drawn, Qt::ElideRight, room);
    EXPECT_TRUE(seen.contains(QStringLiteral("NEEDLEMID"))) << seen.toStdString();
    EXPECT_FALSE(metrics.elidedText(oneLine, Qt::ElideRight, room).contains(QStringLiteral("NEEDLEMID")))
        << "the cell is too narrow for the hit after the text before it";

    // A cell wide enough for the text before the hit draws the preview from its start.
    m_grid.setColumnWidth(colPreview, metrics.horizontalAdvance(oneLine.left(59) + QChar(0x2026)) + 2 * margin);
    EXPECT_EQ(testing::DrawnCellText(m_grid, cell), oneLine);

    // The cell's text, the selection's copy and the copy of every row keep the whole preview.
    EXPECT_EQ(m_model.data(cell).toString(), preview);
    EXPECT_EQ(m_grid.clipboardText(3, 3, colPreview, colPreview), preview + QStringLiteral("\r\n"));
    m_grid.SpeedButton12Click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(preview));
}

TEST_F(ResultsGridTest, APreviewIsDrawnAroundTheHitItsRecordCarriesNotAroundAnotherSpelling)
{
    // Found with the case ignored, "straße" is the "STRASSE" of the file; looked for again with Qt's case rules it
    // would not be found in the preview at all. A case-insensitive "ß" (upper-cased "SS") is found in "Strasse",
    // before the "Straße" that spells it as typed. The record's range, in bytes of the UTF-8 preview (here after
    // two-byte characters), says where the hit is.
    std::string umlauts; // 24 characters, 48 bytes: the hit's bytes and its units are far apart
    for (int i = 0; i < 8; ++i)
        umlauts += "äöü";
    const struct {
        const char* what;
        std::string preview;
        std::uint32_t hitStart;
        std::uint32_t hitLength;
        qsizetype hitAt; // in the cell's text
        QString hit;
    } cases[] = {
        { "straße found as STRASSE", umlauts + std::string(26, 'x') + "STRASSE and the rest of the line", 48 + 26, 7,
            24 + 26, QStringLiteral("STRASSE") },
        { "ß found in Strasse, before Straße", std::string(46, 'y') + "Strasse then Straße and more", 46 + 4, 2, 46 + 4,
            QStringLiteral("ss") },
    };
    m_grid.resize(900, 300);
    m_grid.setColumnShown(colPreview, true);
    const QFontMetrics metrics(m_grid.font());
    const int margin = m_grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &m_grid) + 1;
    const int room = m_grid.columnWidth(colPreview) - 2 * margin;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKvFindElement record;
        record.Nr = static_cast<std::int32_t>(m_results.Count() + 1);
        record.SetEntry("/data/", "street.txt", false);
        record.SetPreview(c.preview, c.hitStart, c.hitLength);
        m_results.Append(std::move(record));
        m_model.syncRowCount();
        const QModelIndex cell = m_model.index(static_cast<int>(m_results.Count() - 1), colPreview);
        const QString line = m_model.data(cell).toString();
        ASSERT_EQ(line.mid(c.hitAt, c.hit.size()), c.hit);
        // Drawn from some characters before the hit, the hit in view; from its start it would not be.
        const QString drawn = testing::DrawnCellText(m_grid, cell);
        ASSERT_TRUE(drawn.startsWith(QChar(0x2026))) << drawn.toStdString();
        ASSERT_TRUE(line.endsWith(drawn.mid(1))) << drawn.toStdString();
        const qsizetype drawnFrom = line.size() - (drawn.size() - 1);
        EXPECT_LT(drawnFrom, c.hitAt);
        const QString throughHit = line.mid(drawnFrom, c.hitAt + c.hit.size() - drawnFrom);
        EXPECT_TRUE(metrics.elidedText(drawn, Qt::ElideRight, room).contains(throughHit)) << drawn.toStdString();
        EXPECT_FALSE(metrics.elidedText(line, Qt::ElideRight, room).contains(line.mid(0, c.hitAt + c.hit.size())));
    }
}

TEST_F(ResultsGridTest, NamesAndFoldersWithLineBreaksAreDrawnWholeOnOneLine)
{
    // Linux names may hold line breaks and TABs; drawn as they are, a cell would show its first line and an
    // ellipsis, and the rest of the name or path would not be seen at all.
    TKvFindElement record;
    record.Nr = 4;
    record.SetEntry("/data/two\nlines/", "new\nname\r.t\nxt", false);
    m_results.Append(std::move(record));
    m_model.syncRowCount();
    const struct {
        int column;
        QString drawn;
        QString text;
    } cases[] = {
        { colName, QStringLiteral("      new name "), QStringLiteral("      new\nname\r") },
        { colExt, QStringLiteral(".t xt"), QStringLiteral(".t\nxt") },
        { colFolder, QStringLiteral("/data/two lines/"), QStringLiteral("/data/two\nlines/") },
    };
    for (const auto& c : cases) {
        const QModelIndex index = m_model.index(3, c.column);
        EXPECT_EQ(testing::DrawnCellText(m_grid, index), c.drawn) << "column " << c.column;
        // The cell's text, and so the clipboard, keeps the name as it is.
        EXPECT_EQ(m_model.data(index).toString(), c.text) << "column " << c.column;
    }
}

} // namespace
} // namespace kelvane
