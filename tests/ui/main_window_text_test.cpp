// Text in files from the main window: the text switch and box, the text as the walk compares it, previews, the
// request as the preparation takes it, and query mode.

#include "ui/main_window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolButton>

#include "drawn_cell.h"
#include "engine/kv_file_searcher.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "main_window_fixture.h"
#include "main_window_steps.h"
#include "request_cases.h"
#include "scoped_environment.h"
#include "target_cases.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/application.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace main_window_test;

// ---------------------------------------------------------------------------------------------------------------
// Text in files

TEST_F(MainWindowTest, TheTextSwitchShowsTheTextBoxItsButtonsAndThePreviewColumn)
{
    for (bool on : { true, false, true }) {
        window().CB_FileCont_Search->setChecked(on);
        EXPECT_EQ(window().ComboBox3->isHidden(), !on);
        EXPECT_EQ(window().SpeedButton23->isHidden(), !on);
        EXPECT_EQ(window().CB_FileCont_CaseSens->isHidden(), !on);
        EXPECT_EQ(window().StringGrid1->isColumnHidden(colPreview), !on);
    }
}

struct TextCase {
    const char* what;
    QString text;
    bool textSearch;
    bool refused;
};

TEST_F(MainWindowTest, TheTextToFindMayFillOneReadBlockAndNoMore)
{
    TempTree tree { FileItem("a.txt") };
    // "é" takes two bytes in UTF-8: the limit counts bytes, not characters.
    const QString twoByte = QString(262144, QChar(0x00E9));
    const std::vector<TextCase> cases {
        { "an ordinary text", QStringLiteral("needle"), true, false },
        { "a blank text", QStringLiteral("   "), false, false },
        { "exactly 524288 bytes", twoByte, true, false },
        { "one byte more", twoByte + QLatin1Char('a'), false, true },
        { "524289 single-byte characters", QString(524289, QLatin1Char('a')), false, true },
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_messages.clear();
        window().CB_FileCont_Search->setChecked(true);
        window().ComboBox3->setEditText(c.text);
        search(tree.root(), QStringLiteral("*"));

        EXPECT_EQ(window().PreparedSearch().TextSearch, c.textSearch);
        EXPECT_EQ(window().CB_FileCont_Search->isChecked(), c.textSearch);
        EXPECT_EQ(window().ComboBox3->isHidden(), !c.textSearch);
        EXPECT_EQ(window().StringGrid1->isColumnHidden(colPreview), !c.textSearch);
        EXPECT_EQ(
            m_messages, c.refused ? QStringList { QStringLiteral("Exception. Buffer too small.") } : QStringList());
        // The search itself goes on either way.
        EXPECT_EQ(panel(0).startsWith(QStringLiteral("   ")), true);
    }
}

TEST_F(MainWindowTest, TheTextToFindIsUpperCasedUnlessCaseMatters)
{
    TempTree tree { FileItem("a.txt") };
    window().CB_FileCont_Search->setChecked(true);
    window().ComboBox3->setEditText(QStringLiteral("stra\u00DFe "));
    search(tree.root(), QStringLiteral("*"));
    EXPECT_EQ(window().PreparedSearch().TextToFind, "STRASSE ");
    EXPECT_FALSE(window().PreparedSearch().CaseSensitive);

    window().CB_FileCont_CaseSens->setChecked(true);
    search(tree.root(), QStringLiteral("*"));
    EXPECT_EQ(window().PreparedSearch().TextToFind, "stra\u00DFe ");
    EXPECT_TRUE(window().PreparedSearch().CaseSensitive);
}

// ---------------------------------------------------------------------------------------------------------------
// Text in files, driven through the window

TEST_F(MainWindowTest, TextInFilesKeepsTheFilesThatHoldTheTextWithTheirPreview)
{
    TempTree tree { ContentItem("hit.txt", "first line\nthe Straße is long\n"),
        ContentItem("miss.txt", "nothing here\n"), FolderItem("straße folder"),
        ContentItem("straße folder/deep.txt", "no street\n") };
    window().CB_FileCont_Search->setChecked(true);
    EXPECT_FALSE(window().StringGrid1->isColumnHidden(colPreview));
    EXPECT_FALSE(window().ComboBox3->isHidden());
    window().ComboBox3->setEditText(QStringLiteral("strasse"));

    QStringList progress;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step == TSearchStep::ProgressText)
            progress << panel(0);
    });
    search(tree.root(), QStringLiteral("*"));

    // Case is ignored with the full upper-casing, so "strasse" finds "Straße"; the folder is never a result.
    ASSERT_EQ(shownNames(), QStringList { QStringLiteral("hit.txt") });
    EXPECT_EQ(cell(0, colPreview), QStringLiteral("first line\nthe Straße is long\n"));
    EXPECT_EQ(panel(0), QStringLiteral("   1 - found"));
    // Every file read shows its path with the count found so far.
    // The hit is counted only after its file was read; the subfolder is read after the base folder's files.
    EXPECT_TRUE(progress.contains(QStringLiteral(" (0) ") + qs(tree.path("hit.txt"))))
        << progress.join(u'|').toStdString();
    EXPECT_TRUE(progress.contains(QStringLiteral(" (1) ") + qs(tree.path("straße folder/deep.txt"))));

    // Case-sensitive: the text as typed must stand in the file.
    window().CB_FileCont_CaseSens->setChecked(true);
    search(tree.root(), QStringLiteral("*"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, colName), QStringLiteral("No elements found"));
    window().ComboBox3->setEditText(QStringLiteral("Straße"));
    search(tree.root(), QStringLiteral("*"));
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("hit.txt") });
}

TEST_F(MainWindowTest, APreviewFromALongLineShowsItsHitInTheCell)
{
    // The preview holds 50 characters before the hit: in the preview column the hit would lie past its end.
    TempTree tree { ContentItem("long.txt", std::string(400, 'x') + "NEEDLEMID and what follows it\n"),
        ContentItem("street.txt", std::string(400, 'y') + "STRASSE and what follows it\n") };
    window().CB_FileCont_Search->setChecked(true);
    window().StringGrid1->resize(900, 300);

    const struct {
        const char* typed;
        bool caseSensitive;
        const char* file;
        const char* hit; // as the file spells it
    } cases[] = {
        { "needlemid", false, "long.txt", "NEEDLEMID" },
        { "NEEDLEMID", true, "long.txt", "NEEDLEMID" },
        { "EDLEM", true, "long.txt", "EDLEM" },
        // The search upper-cases "straße" to "STRASSE"; Qt's case rules would not find "straße" in the preview.
        { "straße", false, "street.txt", "STRASSE" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        window().ComboBox3->setEditText(QString::fromUtf8(c.typed));
        window().CB_FileCont_CaseSens->setChecked(c.caseSensitive);
        search(tree.root(), QStringLiteral("*"));
        ASSERT_EQ(shownNames(), QStringList { QString::fromUtf8(c.file) });
        const QString preview = cell(0, colPreview);
        // The stored preview is as the text search made it: 50 characters, the hit, the rest of the line; and the
        // hit's place in it comes with the record.
        const Utf16Range hit = window().Model()->previewHit(0);
        EXPECT_EQ(hit.start, 50) << preview.toStdString();
        EXPECT_EQ(preview.mid(hit.start, hit.length), QString::fromUtf8(c.hit)) << preview.toStdString();
        EXPECT_TRUE(preview.endsWith(QStringLiteral(" and what follows it\n"))) << preview.toStdString();
        const QString drawn = testing::DrawnCellText(*window().StringGrid1, window().Model()->index(0, colPreview));
        EXPECT_TRUE(drawn.startsWith(QChar(0x2026))) << drawn.toStdString();
        EXPECT_TRUE(drawn.contains(QString::fromUtf8(c.hit))) << drawn.toStdString();
    }

    // With the text search off, the records have no preview and no hit.
    window().CB_FileCont_Search->setChecked(false);
    search(tree.root(), QStringLiteral("*"));
    ASSERT_GT(window().Model()->rowCount(), 0);
    EXPECT_EQ(window().Model()->previewHit(0), Utf16Range {});
    EXPECT_TRUE(cell(0, colPreview).isEmpty());
}

TEST_F(MainWindowTest, TextInFilesSwitchedOffShowsNoPreviewColumnAndListsFolders)
{
    TempTree tree { ContentItem("a.txt", "alpha\n"), FolderItem("dir") };
    window().CB_FileCont_Search->setChecked(false);
    window().ComboBox3->setEditText(QStringLiteral("zzz"));
    search(tree.root(), QStringLiteral("*"));
    EXPECT_TRUE(window().StringGrid1->isColumnHidden(colPreview));
    EXPECT_EQ(sortedNames(), (QStringList { QStringLiteral("a.txt"), QStringLiteral("dir") }));
    EXPECT_EQ(cell(0, colPreview), QString());
}

// ---------------------------------------------------------------------------------------------------------------
// The request, as the preparation and the command line take it

TEST_F(MainWindowTest, TheSharedRequestCasesGiveTheSameSearches)
{
    TempTree tree;
    testing::AddRequestCaseTree(tree);
    for (const testing::RequestCase& c : testing::RequestCases()) {
        SCOPED_TRACE(c.what);
        // A combo box holds Unicode text: a text that is not UTF-8 cannot be typed into it.
        if (QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size())).toUtf8().toStdString() != c.text)
            continue;
        m_messages.clear();
        window().CB_Files->setChecked(c.files);
        window().CB_Folders->setChecked(c.folders);
        window().CB_FileCont_Search->setChecked(c.textSearch);
        window().CB_FileCont_CaseSens->setChecked(c.caseSensitive);
        window().ComboBox3->setEditText(QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size())));
        search(testing::ExpandRoot(c.base, tree), qs(c.masks));

        testing::ExpectPreparedAs(window().PreparedSearch(), c, tree);
        // The controls show what the search made of them.
        EXPECT_EQ(window().CB_Files->isChecked(), c.preparedFiles);
        EXPECT_EQ(window().CB_FileCont_Search->isChecked(), c.textSearch && c.preparedTextSearch);
        if (c.baseSplit) {
            EXPECT_EQ(window().ComboBox1->currentText(), qs(testing::ExpandRoot(c.preparedBase, tree)));
            EXPECT_EQ(window().ComboBox2->currentText(), qs(c.preparedMasks));
        }
        EXPECT_EQ(m_messages.contains(QStringLiteral("Exception. Buffer too small.")), c.textTooLong);

        QStringList expected;
        for (const std::string& path : c.found)
            expected << qs(path);
        if (expected.isEmpty())
            EXPECT_EQ(window().Searcher()->ResultCount(), 0u);
        else
            EXPECT_EQ(sortedNames(), expected);
    }
}

TEST_F(MainWindowTest, QueryModeFindsTheFilesThatMatchAndKnowsEveryTermsHit)
{
    TempTree tree { ContentItem("a.txt", "pay the invoice for 2026\n"), ContentItem("b.txt", "invoice 2026 draft\n"),
        ContentItem("c.txt", "invoice only\n") };
    window().CB_FileCont_Search->setChecked(true);
    EXPECT_FALSE(window().CB_TextMode->isHidden());
    EXPECT_FALSE(window().CB_WholeWords->isHidden());
    window().CB_TextMode->setCurrentIndex(1);
    EXPECT_EQ(window().CB_TextMode->currentText(), QStringLiteral("Query"));
    window().ComboBox3->setEditText(QStringLiteral("2026 INVOICE -draft"));
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(shownNames(), QStringList { QStringLiteral("a.txt") });
    EXPECT_EQ(cell(0, colPreview), QStringLiteral("pay the invoice for 2026\n"));
    const std::vector<Utf16Range> hits { { 20, 4 }, { 8, 7 } };
    EXPECT_EQ(window().StringGrid1->resultsModel()->previewHits(0), hits);

    // Whole words: "invoic" is no word of any file.
    window().ComboBox3->setEditText(QStringLiteral("invoic"));
    window().CB_WholeWords->setChecked(true);
    search(tree.root(), QStringLiteral("*"));
    EXPECT_EQ(cell(0, colName), QStringLiteral("No elements found"));
    window().CB_WholeWords->setChecked(false);
    search(tree.root(), QStringLiteral("*"));
    EXPECT_EQ(rows(), 3);

    // The switch hides the mode and whole words with the text box.
    window().CB_FileCont_Search->setChecked(false);
    EXPECT_TRUE(window().CB_TextMode->isHidden());
    EXPECT_TRUE(window().CB_WholeWords->isHidden());
}

TEST_F(MainWindowTest, AMalformedQueryIsShownAndNothingIsSearched)
{
    TempTree tree { ContentItem("a.txt", "a b\n") };
    window().CB_FileCont_Search->setChecked(true);
    window().CB_TextMode->setCurrentIndex(1);
    for (const auto& [typed, reason] : { std::pair { "a (b", "missing ')' for the '(' at position 3" },
             std::pair { "-a",
                 "the query needs a word or a phrase that must occur: NOT and '-' alone would match "
                 "every file without it" } }) {
        SCOPED_TRACE(typed);
        m_messages.clear();
        window().ComboBox3->setEditText(QString::fromUtf8(typed));
        search(tree.root(), QStringLiteral("*"));
        const QString message = QStringLiteral("The query cannot be used: ") + QString::fromUtf8(reason);
        EXPECT_EQ(m_messages, QStringList { message });
        EXPECT_EQ(panel(0), message);
        EXPECT_TRUE(shownNames().isEmpty());
        // The request stays as typed, ready to be mended, and the window takes the next search.
        EXPECT_TRUE(window().CB_FileCont_Search->isChecked());
        EXPECT_EQ(window().ComboBox3->currentText(), QString::fromUtf8(typed));
        EXPECT_TRUE(window().BitBtn1->isEnabled());
        EXPECT_TRUE(window().CB_TextMode->isEnabled());
    }
    window().ComboBox3->setEditText(QStringLiteral("a b"));
    m_messages.clear();
    search(tree.root(), QStringLiteral("*"));
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("a.txt") });
}

} // namespace
} // namespace kelvane
