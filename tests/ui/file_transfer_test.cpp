#include "ui/main_window.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

#include "app/result_export.h"
#include "engine/find_element.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "shell_test_support.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FileItem;
using testing::FolderItem;
using testing::qs;
using testing::TempTree;

QByteArray bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Three results whose names a file manager must get byte for byte: a blank, a name that is not UTF-8, and
// characters a URI must escape.
class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.start();
        window().m_execMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions()) {
                if (action->text() == m_pick)
                    return action->isEnabled() ? action : nullptr;
            }
            return nullptr;
        };
        m_session.search(m_tree.root(), QStringLiteral("*"));
    }

    TForm1& window() { return m_session.window(); }

    void selectAllRows()
    {
        ResultsModel* model = window().Model();
        window().StringGrid1->selectionModel()->select(
            QItemSelection(model->index(0, colName), model->index(model->rowCount() - 1, colExt)),
            QItemSelectionModel::ClearAndSelect);
    }

    void pick(const QString& action)
    {
        m_pick = action;
        const QRect cell = window().StringGrid1->visualRect(window().Model()->index(1, colName));
        window().StringGrid1ContextPopup(cell.center());
    }

    // In the walk's order, the order of the names.
    std::vector<std::string> paths() const
    {
        return { m_tree.path("a b.txt"), m_tree.path("caf\xE9.txt"), m_tree.path("x#?%.txt") };
    }

    TempTree m_tree { FileItem("a b.txt", 1), FileItem("caf\xE9.txt", 2), FileItem("x#?%.txt", 3) };
    testing::WindowSession m_session;
    QString m_pick;
};

// The URIs of the three files, as a file manager writes them (the root has no byte that needs escaping).
QByteArray uri(const std::string& root, const char* escapedName) { return "file://" + bytes(root) + "/" + escapedName; }

TEST_F(FileTransferTest, ADragOfThreeRowsCarriesTheFilesByteForByte)
{
    ASSERT_EQ(window().Model()->rowCount(), 3);
    const std::vector<std::string> expectedPaths = paths();
    ASSERT_EQ(window().Model()->pathsOfRows({ window().Model()->index(0, 0) }),
        std::vector<std::string> { expectedPaths[0] });
    EXPECT_TRUE(window().StringGrid1->dragEnabled());
    EXPECT_TRUE(window().Model()->flags(window().Model()->index(2, colName)).testFlag(Qt::ItemIsDragEnabled));

    selectAllRows();
    // What the grid drags: the data its model makes of the selected cells (several cells per row, one file each).
    const QModelIndexList selected = window().StringGrid1->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 6);
    std::unique_ptr<QMimeData> dragged(window().Model()->mimeData(selected));
    ASSERT_NE(dragged, nullptr);

    const std::string root = m_tree.root();
    const QByteArray a = uri(root, "a%20b.txt");
    const QByteArray x = uri(root, "x%23%3F%25.txt");
    const QByteArray cafe = uri(root, "caf%E9.txt");
    EXPECT_EQ(dragged->formats(),
        QStringList({ QStringLiteral("text/uri-list"), QStringLiteral("text/plain"),
            QStringLiteral("x-special/gnome-copied-files") }));
    EXPECT_EQ(dragged->data(QStringLiteral("text/uri-list")), a + "\r\n" + cafe + "\r\n" + x + "\r\n");
    EXPECT_EQ(dragged->data(QStringLiteral("text/plain")),
        bytes(expectedPaths[0] + "\n" + expectedPaths[1] + "\n" + expectedPaths[2]));
    EXPECT_EQ(dragged->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + a + "\n" + cafe + "\n" + x);
    // A reader of URLs gets the UTF-8 ones as local files.
    ASSERT_EQ(dragged->urls().size(), 3);
    EXPECT_EQ(dragged->urls()[0], QUrl::fromLocalFile(qs(expectedPaths[0])));
    EXPECT_EQ(dragged->urls()[2].toLocalFile(), qs(expectedPaths[2]));
    EXPECT_EQ(dragged->urls()[1].toEncoded(), cafe);
}

TEST_F(FileTransferTest, NoElementsFoundRowGivesNothingToDrag)
{
    window().ComboBox2->setEditText(QStringLiteral("nothing-matches-*.none"));
    window().BitBtn1->click();
    ASSERT_TRUE(window().Model()->noElementsFound());
    const QModelIndex row = window().Model()->index(0, colName);
    EXPECT_FALSE(window().Model()->flags(row).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(window().Model()->mimeData({ row }), nullptr);
}

TEST_F(FileTransferTest, CopyPutsTheFilesOnTheClipboardForGnomeAndKde)
{
    selectAllRows();
    pick(QStringLiteral("Copy"));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    const std::string root = m_tree.root();
    const QByteArray a = uri(root, "a%20b.txt");
    const QByteArray x = uri(root, "x%23%3F%25.txt");
    const QByteArray cafe = uri(root, "caf%E9.txt");
    for (const char* type :
        { "text/uri-list", "text/plain", "x-special/gnome-copied-files", "application/x-kde-cutselection" })
        EXPECT_TRUE(copied->hasFormat(QString::fromLatin1(type))) << type;
    EXPECT_EQ(copied->data(QStringLiteral("text/uri-list")), a + "\r\n" + cafe + "\r\n" + x + "\r\n");
    EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + a + "\n" + cafe + "\n" + x);
    EXPECT_EQ(copied->data(QStringLiteral("application/x-kde-cutselection")), "0");
    const std::vector<std::string> expected = paths();
    EXPECT_EQ(copied->data(QStringLiteral("text/plain")), bytes(expected[0] + "\n" + expected[1] + "\n" + expected[2]));
}

TEST_F(FileTransferTest, CopyPathGivesTheSelectedPathsWithLineFeedsAndNothingAdded)
{
    selectAllRows();
    pick(QStringLiteral("Copy path"));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    const std::vector<std::string> expected = paths();
    EXPECT_EQ(copied->data(QStringLiteral("text/plain")), bytes(expected[0] + "\n" + expected[1] + "\n" + expected[2]));
    EXPECT_FALSE(copied->hasUrls());

    // One row alone: its path and no line end.
    window().StringGrid1->selectionModel()->clearSelection();
    pick(QStringLiteral("Copy path"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), bytes(expected[1]));
}

TEST_F(FileTransferTest, ExportWritesTheWindowsResultsWithTheSharedWriter)
{
    const TempTree out;
    const std::string target = out.path("results.csv");
    int asked = 0;
    window().m_chooseExportFile = [&](const QString&) {
        ++asked;
        return std::optional<std::pair<QString, ExportFormat>>({ qs(target), ExportFormat::Excel });
    };
    pick(QStringLiteral("Export..."));
    EXPECT_EQ(asked, 1);
    // The same bytes the command line's exporter writes for these records.
    ResultExporter exporter(ExportFormat::Excel, ColumnSet::Normal);
    std::string expected;
    exporter.appendStart(expected);
    for (const TKvFindElement* record : window().Model()->results()->Items())
        exporter.appendRecord(expected, *record);
    exporter.appendEnd(expected);
    EXPECT_EQ(fileBytes(target), expected);
    EXPECT_NE(expected.find("caf\\xe9,.txt"), std::string::npos) << expected;

    // The grid tool does the same; a file that cannot be made is said, and nothing is left.
    const std::string nowhere = out.path("missing/results.html");
    window().m_chooseExportFile = [&](const QString&) {
        return std::optional<std::pair<QString, ExportFormat>>({ qs(nowhere), ExportFormat::Html });
    };
    window().ExportButton->click();
    ASSERT_EQ(m_session.messages.size(), 1);
    EXPECT_TRUE(m_session.messages.front().startsWith(QStringLiteral("Cannot export to ")))
        << m_session.messages.front().toStdString();
    EXPECT_FALSE(std::filesystem::exists(out.path("missing")));
}

} // namespace
} // namespace kelvane
