// Documents and archive members in the window: the switch reads them, a member is a row in its archive's folder
// marked Z, and the commands on a member's row act on the archive.

#include "ui/main_window.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QUrl>

#include "document_writer.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "scoped_environment.h"
#include "shell_test_support.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::ArchiveFormat;
using testing::qs;
using testing::TempTree;

class DocumentRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helper is found on PATH when it is not beside the program, as here.
        m_environment.set("PATH", testing::PathWithFolderOf(KELVANE_EXTRACT_PROGRAM));
        m_session.start();
        const auto add = [&](const std::string& name, const std::string& content) {
            m_tree.add(testing::ContentItem(name, content));
        };
        add("report.pdf", testing::MakePdf({ "the yearly invoice total" }));
        add("letter.docx", testing::MakeDocx({ "Dear reader, your invoice is attached" }));
        add("old.zip", testing::MakeArchive(ArchiveFormat::Zip, { { "src/notes.txt", "an invoice from 2019" } }));
        add("cut.zip", testing::MakeDocx({ "invoice" }).substr(0, 60));
        add("plain.txt", "no such word");
    }

    TForm1& window() { return m_session.window(); }
    void search(bool documents)
    {
        window().CB_FileCont_Search->setChecked(true);
        window().CB_Documents->setChecked(documents);
        window().ComboBox1->setEditText(qs(m_tree.root()));
        window().ComboBox2->setEditText(QStringLiteral("*"));
        window().ComboBox3->setEditText(QStringLiteral("invoice"));
        window().BitBtn1->click();
    }
    int rows() { return window().Model()->rowCount(); }
    QString cell(int row, int column, int role = Qt::DisplayRole)
    {
        return window().Model()->data(window().Model()->index(row, column), role).toString();
    }

    testing::ScopedEnvironment m_environment;
    testing::WindowSession m_session;
    TempTree m_tree;
};

TEST_F(DocumentRowsTest, TheSwitchListsDocumentsAndMembersWithTheirPreviewsAndTheArchiveMark)
{
    search(false);
    // The PDF keeps its text uncompressed: its own bytes hold the word; nothing else does.
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, colName).mid(6) + cell(0, colExt), QStringLiteral("report.pdf"));

    search(true);
    ASSERT_EQ(rows(), 3);
    const struct {
        const char* name;
        QString folder;
        const char* preview;
        bool member;
    } expected[] = {
        { "letter.docx", qs(m_tree.root() + "/"), "your invoice is attached", false },
        { "notes.txt", qs(m_tree.path("old.zip/src/")), "an invoice from 2019", true },
        { "report.pdf", qs(m_tree.root() + "/"), "the yearly invoice total", false },
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(expected[row].name);
        EXPECT_EQ(cell(row, colName).mid(6) + cell(row, colExt), QString::fromUtf8(expected[row].name));
        EXPECT_EQ(cell(row, colFolder), expected[row].folder);
        EXPECT_TRUE(cell(row, colPreview).contains(QString::fromUtf8(expected[row].preview))) << cell(row, colPreview).toStdString();
        EXPECT_EQ(cell(row, colAttr).endsWith(QLatin1Char('Z')), expected[row].member);
        EXPECT_EQ(cell(row, colName, Qt::ToolTipRole).isEmpty(), !expected[row].member);
    }
    EXPECT_EQ(cell(1, colName, Qt::ToolTipRole),
        QStringLiteral("Inside the archive %1: Open and Show in folder act on the archive").arg(qs(m_tree.path("old.zip"))));
    // The grid's own tooltip over the member's cells says it too.
    EXPECT_TRUE(window().StringGrid1->cellToolTip(window().Model()->index(1, colSize))
                    .endsWith(QStringLiteral("act on the archive")));
    EXPECT_EQ(window().StringGrid1->cellToolTip(window().Model()->index(0, colSize)), QString());
    // The damaged zip is counted in the status text.
    EXPECT_TRUE(window().StatusBar1->panelText(0).endsWith(QStringLiteral(" - 1 could not be read")))
        << window().StatusBar1->panelText(0).toStdString();
}

TEST_F(DocumentRowsTest, OpenAndShowInFolderOnAMemberActOnItsArchive)
{
    testing::RecordingLauncher launcher;
    launcher.fileManagerAnswers = true;
    testing::ScopedLauncher scoped(&launcher);
    search(true);
    ASSERT_EQ(rows(), 3);
    const int member = 1;
    ASSERT_EQ(cell(member, colFolder), qs(m_tree.path("old.zip/src/")));
    window().StringGrid1DblClick(window().Model()->index(member, colName));
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toLocalFile(), qs(m_tree.path("old.zip")));
    window().StringGrid1DblClick(window().Model()->index(member, colFolder));
    ASSERT_EQ(launcher.shown.size(), 1u);
    EXPECT_EQ(QUrl(launcher.shown[0]).toLocalFile(), qs(m_tree.path("old.zip")));
    // A document's row acts on the document itself.
    window().StringGrid1DblClick(window().Model()->index(0, colName));
    ASSERT_EQ(launcher.opened.size(), 2u);
    EXPECT_EQ(launcher.opened[1].toLocalFile(), qs(m_tree.path("letter.docx")));
}

} // namespace
} // namespace kelvane
