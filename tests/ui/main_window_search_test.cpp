// One search from the main window: the grid it fills, the texts it trims, the target columns, the sort by a title
// click, the exclusions, the histories of the three request boxes, and Clear all.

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

#include "engine/find_element.h"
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
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace main_window_test;

// ---------------------------------------------------------------------------------------------------------------
// One search

TEST_F(MainWindowTest, SearchFillsTheGridAndReportsTheCount)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.TXT"), FileItem("notes.md"), FileItem("sub/c.txt"),
        FileItem("sub/d.dat") };
    search(tree.root(), QStringLiteral("*.txt"));

    EXPECT_EQ(
        sortedNames(), (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.TXT"), QStringLiteral("c.txt") }));
    EXPECT_EQ(panel(0), QStringLiteral("   3 - found"));
    EXPECT_TRUE(panel(1).startsWith(QStringLiteral("Time: ")));
    EXPECT_TRUE(panel(1).endsWith(QStringLiteral(" (m.s.ms)")));
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Kelvane 1.1"));
    EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25B3"));
    EXPECT_TRUE(window().BitBtn1->isEnabled());
    EXPECT_FALSE(window().BitBtn2->isEnabled());
    // Rows show the records in list order, numbered from 1.
    for (int row = 0; row < rows(); ++row)
        EXPECT_EQ(cell(row, colNr), QString::number(row + 1));
}

TEST_F(MainWindowTest, TheBaseAndMaskTextsAreTrimmedForTheWalk)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.doc") };
    search("  " + tree.root() + " \t", QStringLiteral("  *.doc  "));
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("b.doc") });
}

TEST_F(MainWindowTest, AMissingBaseFolderShowsNoElementsFound)
{
    TempTree tree;
    search(tree.path("does-not-exist"), QStringLiteral("*"));
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, colNr), QStringLiteral("--"));
    EXPECT_EQ(cell(0, colName), QStringLiteral("No elements found"));
    EXPECT_EQ(panel(0), QStringLiteral("   0 - found"));

    // The next search with results replaces the stand-in row.
    tree.add(FileItem("x.txt"));
    search(tree.root(), QStringLiteral("*"));
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("x.txt") });
}

TEST_F(MainWindowTest, WithNeitherFilesNorFoldersCheckedFilesAreSearched)
{
    TempTree tree { FileItem("a.txt"), FolderItem("folder.txt") };
    window().CB_Files->setChecked(false);
    window().CB_Folders->setChecked(false);
    search(tree.root(), QStringLiteral("*.txt"));
    EXPECT_TRUE(window().CB_Files->isChecked());
    EXPECT_FALSE(window().CB_Folders->isChecked());
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("a.txt") });
}

TEST_F(MainWindowTest, AFileAsBaseWithoutMasksSearchesForThatFile)
{
    TempTree tree { FileItem("sub/wanted.txt"), FileItem("sub/other.txt") };
    search(tree.path("sub/wanted.txt"), QString());
    EXPECT_EQ(window().ComboBox1->currentText(), qs(tree.path("sub/")));
    EXPECT_EQ(window().ComboBox2->currentText(), QStringLiteral("wanted.txt"));
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("wanted.txt") });
}

TEST_F(MainWindowTest, TheBaseIsNotSplitWhenMasksAreGivenOrItIsAFolder)
{
    TempTree tree { FileItem("sub/wanted.txt"), FileItem("sub/deeper/x.txt") };
    search(tree.path("sub/wanted.txt"), QStringLiteral("*"));
    EXPECT_EQ(window().ComboBox1->currentText(), qs(tree.path("sub/wanted.txt")));
    EXPECT_EQ(window().ComboBox2->currentText(), QStringLiteral("*"));

    search(tree.path("sub/deeper"), QString());
    EXPECT_EQ(window().ComboBox1->currentText(), qs(tree.path("sub/deeper")));
    EXPECT_EQ(window().ComboBox2->currentText(), QString());
}

TEST_F(MainWindowTest, TargetColumnsShowOnlyWhenTheTargetSwitchIsCheckedAndVisible)
{
    TempTree tree { FileItem("a.txt") };
    struct Case {
        bool visible;
        bool checked;
        bool target;
    };
    for (const Case& c : { Case { true, true, true }, Case { false, true, false }, Case { true, false, false } }) {
        SCOPED_TRACE(::testing::Message() << "visible " << c.visible << ", checked " << c.checked);
        // Set after the base folder, which re-derives the switch's visibility.
        window().ComboBox1->setEditText(qs(tree.root()));
        window().ComboBox2->setEditText(QStringLiteral("*"));
        window().CB_Target->setVisible(c.visible);
        window().CB_Target->setChecked(c.checked);
        window().BitBtn1->click();
        EXPECT_EQ(window().PreparedSearch().TargetMode, c.target);
        EXPECT_EQ(title(colSize), c.target ? QStringLiteral("Target size, b") : QStringLiteral("Size, b"));
        EXPECT_EQ(title(colModified), c.target ? QStringLiteral("Sh. Modified") : QStringLiteral("Modified Date"));
        EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25B3"));
        EXPECT_EQ(window().StringGrid1->isColumnHidden(colFolder), c.target);
        EXPECT_EQ(window().StringGrid1->isColumnHidden(colTarget), !c.target);
        EXPECT_EQ(window().StringGrid1->isColumnHidden(colTargetExists), !c.target);
    }
}

TEST_F(MainWindowTest, InTargetModeTheGridDescribesShortcutsByTheirTargets)
{
    const testing::TargetCases cases;
    // The switch is offered in the folders that hold shortcuts: here the desktop.
    m_session.setDesktopFolder(cases.links().root());
    window().CB_Target->setChecked(true);
    for (const bool excluding : { false, true }) {
        SCOPED_TRACE(excluding ? "leaving out folder targets" : "all shortcuts");
        // The Options window's exclusion acts at once, and shows the blue "Filter" label.
        m_session.options().CB_ViewTarget_ExcludeExistDirs->setChecked(excluding);
        search(cases.links().root(), QStringLiteral("*"));
        ASSERT_FALSE(window().CB_Target->isHidden());
        EXPECT_EQ(window().Lab_FilExc->isHidden(), !excluding);
        std::map<std::string, testing::TargetCases::Row> shown;
        for (int row = 0; row < rows(); ++row) {
            shown[(cell(row, colName).mid(6) + cell(row, colExt)).toStdString()] = { cell(row, colTarget).toStdString(),
                cell(row, colTargetExists).toStdString(), cell(row, colSize).toStdString() };
        }
        EXPECT_EQ(shown, cases.expected(excluding));
    }
}

TEST_F(MainWindowTest, AClickOnATitleSortsByThatColumnAndMovesTheArrowThere)
{
    TempTree tree { FileItem("b.txt", 100), FileItem("a.txt", 5), FileItem("c.txt", 2048), FolderItem("dir") };
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(rows(), 4);
    QHeaderView* header = window().StringGrid1->horizontalHeader();
    auto clickTitle = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    };
    auto numbers = [&] {
        QStringList shown;
        for (int row = 0; row < rows(); ++row)
            shown << cell(row, colNr);
        return shown;
    };
    const QStringList searchOrder = numbers();

    clickTitle(colSize);
    EXPECT_EQ(shownNames(),
        (QStringList {
            QStringLiteral("c.txt"), QStringLiteral("b.txt"), QStringLiteral("a.txt"), QStringLiteral("dir") }));
    EXPECT_EQ(title(colSize), QStringLiteral("Size, b\u25BD"));
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));
    EXPECT_EQ(window().StringGrid1->currentIndex(), window().Model()->index(0, colNr));
    clickTitle(colSize);
    EXPECT_EQ(shownNames(),
        (QStringList {
            QStringLiteral("dir"), QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt") }));
    EXPECT_EQ(title(colSize), QStringLiteral("Size, b\u25B3"));

    // "Nr" reverses the search order without renumbering, then restores it.
    clickTitle(colNr);
    QStringList reversed = searchOrder;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(numbers(), reversed);
    EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25BD"));
    EXPECT_EQ(title(colSize), QStringLiteral("Size, b"));
    clickTitle(colNr);
    EXPECT_EQ(numbers(), searchOrder);

    // After a new search the first click on the same title sorts descending again.
    search(tree.root(), QStringLiteral("*"));
    clickTitle(colNr);
    EXPECT_EQ(numbers(), reversed);

    // One result: nothing to sort, and the arrow stays where the search put it.
    search(tree.root(), QStringLiteral("a.txt"));
    clickTitle(colSize);
    EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25B3"));
    EXPECT_EQ(title(colSize), QStringLiteral("Size, b"));
}

TEST_F(MainWindowTest, NamesSortWithOnlyTheLettersAToZFolded)
{
    TempTree tree { FileItem("\xC3\xA9t\xC3\xA9.x"), FileItem("Zoo.x"), FileItem("apple.x"), FileItem("Banana.x"),
        FileItem("\xC3\x89t\xC3\xA9.x") };
    search(tree.root(), QStringLiteral("*"));
    window().StringGrid1->StringGrid1HeaderClick(colName);
    window().StringGrid1->StringGrid1HeaderClick(colName);
    EXPECT_EQ(title(colName), QStringLiteral("Name\u25B3"));
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("apple.x"), QStringLiteral("Banana.x"), QStringLiteral("Zoo.x"),
            QStringLiteral("\u00C9t\u00E9.x"), QStringLiteral("\u00E9t\u00E9.x") }));
    EXPECT_EQ(window().StringGrid1->currentIndex(), window().Model()->index(0, colNr));
}

TEST_F(MainWindowTest, TitleClicksDuringAWalkDoNothing)
{
    auto tree = manyFiles(300);
    QStringList titlesDuringWalk;
    duringWalk([&] {
        window().StringGrid1->StringGrid1HeaderClick(colName);
        titlesDuringWalk << title(colName) << title(colNr);
    });
    search(tree->root(), QStringLiteral("*"));
    EXPECT_EQ(titlesDuringWalk, (QStringList { QStringLiteral("Name"), QStringLiteral("Nr\u25B3") }));
    // Afterwards the same click sorts.
    window().StringGrid1->StringGrid1HeaderClick(colName);
    EXPECT_EQ(title(colName), QStringLiteral("Name\u25BD"));
}

struct ExclusionCase {
    const char* what;
    bool visible;
    bool checked;
    const char* suffix;
    bool excluded;
};

TEST_F(MainWindowTest, AShownAndCheckedExclusionBoxKeepsTheWalkOutOfItsFolder)
{
    TempTree tree { FileItem("top.txt"), FileItem("skip/inner.txt"), FileItem("keep/other.txt") };
    const std::vector<ExclusionCase> cases {
        { "shown and checked", true, true, "", true },
        { "caption with its slash", true, true, "/", true },
        { "hidden", false, true, "", false },
        { "unchecked", true, false, "", false },
    };
    for (QCheckBox* box : { window().CB_Windows, window().CB_PrFiles }) {
        for (const ExclusionCase& c : cases) {
            SCOPED_TRACE(box->objectName().toStdString() + ": " + c.what);
            // No history entry to select: selecting one re-derives the boxes for the base (none here).
            window().ComboBox1->clear();
            window().ComboBox1->setEditText(qs(tree.root()));
            window().ComboBox2->setEditText(QStringLiteral("*.txt"));
            box->setText(qs(tree.path("skip") + c.suffix));
            box->setVisible(c.visible);
            box->setChecked(c.checked);
            window().BitBtn1->click();
            QStringList expected { QStringLiteral("other.txt"), QStringLiteral("top.txt") };
            if (!c.excluded)
                expected.insert(0, QStringLiteral("inner.txt"));
            EXPECT_EQ(sortedNames(), expected);
        }
        box->hide();
    }
}

TEST_F(MainWindowTest, EnterInARequestBoxStartsASearch)
{
    TempTree tree { ContentItem("a.txt", "a needle"), ContentItem("b.txt", "needle") };
    window().CB_FileCont_Search->setChecked(true);
    window().ComboBox3->setEditText(QStringLiteral("needle"));
    for (QComboBox* combo : { window().ComboBox1, window().ComboBox2, window().ComboBox3 }) {
        SCOPED_TRACE(combo->objectName().toStdString());
        window().ClearAll();
        window().StatusBar1->setPanelText(0, QString());
        window().ComboBox1->setEditText(qs(tree.root()));
        window().ComboBox2->setEditText(QStringLiteral("*.txt"));
        QTest::keyClick(combo, Qt::Key_Return);
        EXPECT_EQ(panel(0), QStringLiteral("   2 - found"));
        EXPECT_EQ(rows(), 2);
        // Only the search records the text: Enter itself adds nothing to the history.
        EXPECT_EQ(combo->count(), 1);
    }
    // Other keys type as usual and search nothing.
    window().ClearAll();
    QTest::keyClick(window().ComboBox2, Qt::Key_A);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(window().ComboBox2->currentText(), QStringLiteral("*.txta"));
}

// ---------------------------------------------------------------------------------------------------------------
// History of the three request boxes

struct HistoryCase {
    const char* what;
    int combo; // 1, 2 or 3
    QStringList before;
    QString typed;
    QStringList after;
    QString textAfter;
};

TEST_F(MainWindowTest, EachSearchRecordsTheRequestTextsInTheirHistories)
{
    TempTree empty;
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("e%1").arg(i);
    QStringList tenAfterNew = ten;
    tenAfterNew.removeAt(8);
    tenAfterNew.prepend(QStringLiteral("new"));
    QStringList tenAfterKnown = ten;
    tenAfterKnown.move(4, 0);

    const QString base = qs(empty.root());
    const std::vector<HistoryCase> cases {
        { "new base on top", 1, { QStringLiteral("/x") }, base, { base, QStringLiteral("/x") }, base },
        { "base paths compare exactly", 1, { base.toUpper() }, base, { base, base.toUpper() }, base },
        { "known base moves to the top", 1, { QStringLiteral("/x"), base }, base, { base, QStringLiteral("/x") },
            base },
        { "known base is found by its trimmed text", 1, { QStringLiteral("/x"), base }, QStringLiteral("  ") + base,
            { base, QStringLiteral("/x") }, base },
        { "masks compare without ASCII case", 2, { QStringLiteral("*.doc"), QStringLiteral("*.TXT") },
            QStringLiteral("*.txt"), { QStringLiteral("*.TXT"), QStringLiteral("*.doc") }, QStringLiteral("*.TXT") },
        { "masks fold only ASCII letters", 2, { QStringLiteral("*.\u00C4") }, QStringLiteral("*.\u00E4"),
            { QStringLiteral("*.\u00E4"), QStringLiteral("*.\u00C4") }, QStringLiteral("*.\u00E4") },
        { "the first equal mask is taken", 2, { QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b") },
            QStringLiteral("A"), { QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b") },
            QStringLiteral("a") },
        { "a new mask goes in untrimmed", 2, { QStringLiteral("*.c") }, QStringLiteral(" *.h "),
            { QStringLiteral(" *.h "), QStringLiteral("*.c") }, QStringLiteral(" *.h ") },
        { "blank masks are not recorded", 2, { QStringLiteral("*.c") }, QStringLiteral("   "),
            { QStringLiteral("*.c") }, QStringLiteral("   ") },
        { "texts compare exactly, blanks included", 3, { QStringLiteral("foo"), QStringLiteral("Foo") },
            QStringLiteral("foo "), { QStringLiteral("foo "), QStringLiteral("foo"), QStringLiteral("Foo") },
            QStringLiteral("foo ") },
        { "texts are found with their case", 3, { QStringLiteral("foo"), QStringLiteral("Foo") }, QStringLiteral("Foo"),
            { QStringLiteral("Foo"), QStringLiteral("foo") }, QStringLiteral("Foo") },
        { "the last equal text is taken", 3, { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x") },
            QStringLiteral("x"), { QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("y") },
            QStringLiteral("x") },
        { "a full history loses its ninth entry", 2, ten, QStringLiteral("new"), tenAfterNew, QStringLiteral("new") },
        { "a known entry in a full history loses none", 2, ten, QStringLiteral("e5"), tenAfterKnown,
            QStringLiteral("e5") },
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        QComboBox* combos[] = { window().ComboBox1, window().ComboBox2, window().ComboBox3 };
        for (QComboBox* combo : combos)
            combo->clear();
        QComboBox* combo = combos[c.combo - 1];
        combo->addItems(c.before);
        window().ComboBox1->setEditText(base);
        window().ComboBox2->setEditText(QStringLiteral("*"));
        combo->setEditText(c.typed);

        window().BitBtn1->click();

        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, c.after);
        EXPECT_EQ(combo->currentText(), c.textAfter);
    }
}

TEST_F(MainWindowTest, TheStoredBaseTextIsTheFolderSearched)
{
    TempTree tree { FileItem("Data/a.txt") };
    window().ComboBox1->addItem(qs(tree.path("Data")));
    search("   " + tree.path("Data"), QStringLiteral("*"));
    EXPECT_EQ(window().ComboBox1->currentText(), qs(tree.path("Data")));
    EXPECT_EQ(window().ComboBox1->count(), 1);
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("a.txt") });
}

TEST_F(MainWindowTest, ClearAllEmptiesTheGridAndKeepsTheTitles)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.txt") };
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(rows(), 2);
    window().ClearAll();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(window().Searcher()->ResultCount(), 0u);
    EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25B3"));
}

} // namespace
} // namespace kelvane
