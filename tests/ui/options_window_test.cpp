// What the Options window's controls do to the main window, its grid and the searcher, the moment they change.

#include "ui/options_window.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "index/index_store.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/status_bar.h"
#include "scoped_environment.h"
#include "tree_items.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::TempTree;

class OptionsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.start();
        // A few result rows, so that row heights and cells can be seen.
        m_session.search(m_tree.root(), QStringLiteral("*"));
        ASSERT_EQ(window().Model()->rowCount(), 3);
    }

    TForm1& window() { return m_session.window(); }
    TForm6& options() { return m_session.options(); }
    ResultsGrid& grid() { return *window().StringGrid1; }

    testing::WindowSession m_session;
    // Declared after the session and so destroyed before it. Both members are built before SetUp
    // runs, which is why the root is already there to be typed into the base folder box.
    TempTree m_tree { FileItem("a.txt"), FileItem("b.txt"), FileItem("c.txt") };
};

// What one click of the size button must leave behind. A size of 0 is not a point size but stands
// for the default font, whose caption is "d". The row height holds for the header as well as for
// the rows.
struct SizeStep {
    int size;
    const char* caption;
    int rowHeight;
};

// Seven clicks lead from "d" through 8 to 12, back to "d" and on to 8 again; the last step shows
// that the cycle closes. The default, 8 and 9 points share the height 25, and from 10 points on
// each further point adds two pixels: 27, 29, 31.
TEST_F(OptionsWindowTest, TheSizeButtonStepsTheGridFontThroughItsCycleWithTheRowHeights)
{
    ASSERT_EQ(options().SpeedButton1->text(), QStringLiteral("d"));
    // Read before the first click, since the step with size 0 is compared with this value and the
    // clicks change the font.
    const int defaultPoints = grid().font().pointSize();
    const std::vector<SizeStep> cycle { { 8, "8", 25 }, { 9, "9", 25 }, { 10, "10", 27 }, { 11, "11", 29 },
        { 12, "12", 31 }, { 0, "d", 25 }, { 8, "8", 25 } };
    for (const SizeStep& step : cycle) {
        SCOPED_TRACE(step.caption);
        options().SpeedButton1->click();
        EXPECT_EQ(options().SpeedButton1->text(), QString::fromLatin1(step.caption));
        EXPECT_EQ(grid().fontSize(), step.size);
        EXPECT_EQ(grid().font().pointSize(), step.size == 0 ? defaultPoints : step.size);
        EXPECT_EQ(grid().horizontalHeader()->height(), step.rowHeight);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(grid().rowHeight(row), step.rowHeight) << "row " << row;
    }

    // A size outside the cycle counts as 12 and so ends at the default size.
    for (int outside : { 5, 13, 40 }) {
        // The size is set on the grid directly, as the button's own clicks only give sizes of the
        // cycle. 5 lies below its smallest size, 13 just above its largest and 40 far above; the
        // step after 12 is 0.
        grid().setFontSize(outside);
        options().SpeedButton1->click();
        EXPECT_EQ(grid().fontSize(), 0) << outside;
        EXPECT_EQ(options().SpeedButton1->text(), QStringLiteral("d"));
    }
}

TEST_F(OptionsWindowTest, TheSizeButtonLooksLikeAButtonAndTheKeyboardReachesIt)
{
    // Flat, its caption "d" or "12" reads as the value of "Grid font size:", not as something to press.
    EXPECT_FALSE(options().SpeedButton1->autoRaise());
    // Tab goes on from the column switches to the size button, before "set".
    QWidget* next = options().CB_ShowColumn_LastAccess->nextInFocusChain();
    while (next != options().CB_ShowColumn_LastAccess && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, options().SpeedButton1);
    QTest::keyClick(options().SpeedButton1, Qt::Key_Space);
    EXPECT_EQ(options().SpeedButton1->text(), QStringLiteral("8"));
}

TEST_F(OptionsWindowTest, EnterInACustomButtonBoxLeavesTheColumnWidthsAsTheyAre)
{
    grid().setKeptColumnWidth(0, 60);
    grid().setKeptColumnWidth(12, 90);
    options().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options()));
    for (QLineEdit* box : { options().Edit1, options().Edit2, options().Edit4 }) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(grid().keptColumnWidth(0), 60);
        EXPECT_EQ(grid().keptColumnWidth(12), 90);
    }
    options().hide();
}

// The creation column is hidden before the button is pressed, so that the test covers columns
// which are hidden while they get their widths. Kept widths are read for those, because Qt gives a
// hidden column the width 0.
TEST_F(OptionsWindowTest, SetGivesEveryColumnItsPresetWidthAndHiddenColumnsStayHidden)
{
    options().CB_ShowColumn_Creation->setChecked(false);
    ASSERT_TRUE(grid().isColumnHidden(colCreated));
    ASSERT_TRUE(grid().isColumnHidden(colPreview));
    options().Button1->click();

    // Indexed by column number. Column 3 has the preset width 0, and the last entry, 500, is the
    // preview column's.
    const int preset[] = { 34, 170, 35, 0, 233, 233, 38, 76, 50, 125, 125, 125, 500 };
    for (int column = 0; column < 13; ++column) {
        // The target-exists column takes what its title needs at the grid's font, at least its preset width.
        if (column == colTargetExists)
            EXPECT_GE(grid().keptColumnWidth(column), preset[column]);
        else
            EXPECT_EQ(grid().keptColumnWidth(column), preset[column]) << "column " << column;
    }
    // Columns 5, 6, 10 and 12 have just been given a width above 0 and must stay hidden all the
    // same: storing a width does not show a column.
    for (int column : { 3, 5, 6, 10, 12 })
        EXPECT_TRUE(grid().isColumnHidden(column)) << "column " << column;
    EXPECT_EQ(grid().columnWidth(colModified), 125);

    // Shown again, the columns have their preset widths.
    options().CB_ShowColumn_Creation->setChecked(true);
    // Searching in file contents is what brings the preview column into view; while it is hidden,
    // columnWidth would give 0 instead of 500.
    window().CB_FileCont_Search->setChecked(true);
    EXPECT_EQ(grid().columnWidth(colCreated), 125);
    EXPECT_EQ(grid().columnWidth(colPreview), 500);
}

// One row of the table for the date columns. The checkbox is picked by a function from the window
// passed in, so the row itself holds no pointer to a control.
struct ColumnSwitch {
    const char* what;
    int column;
    std::function<QCheckBox*(TForm6&)> box;
};

// The width goes through a full round: 140 is set while the column shows and survives the hiding,
// 150 is set while it is hidden, and 150 is what the column has when it shows again.
TEST_F(OptionsWindowTest, TheDateColumnsHideAndShowAtOnceKeepingTheirWidthsAndCells)
{
    const std::vector<ColumnSwitch> cases {
        { "creation date", 10, [](TForm6& o) { return o.CB_ShowColumn_Creation; } },
        { "last access date", 11, [](TForm6& o) { return o.CB_ShowColumn_LastAccess; } },
    };
    for (const ColumnSwitch& c : cases) {
        SCOPED_TRACE(c.what);
        // The cell text is taken before the column is hidden and must not be empty, or the
        // comparison at the end could pass with two empty texts.
        const QString cell = window().Model()->index(0, c.column).data().toString();
        ASSERT_FALSE(cell.isEmpty());
        // 140 differs from the preset width of 125, so a fall back to the preset would be noticed.
        grid().setKeptColumnWidth(c.column, 140);
        c.box(options())->setChecked(false);
        EXPECT_TRUE(grid().isColumnHidden(c.column));
        EXPECT_EQ(grid().keptColumnWidth(c.column), 140);
        // A width given while hidden is the one it shows with.
        grid().setKeptColumnWidth(c.column, 150);
        c.box(options())->setChecked(true);
        EXPECT_FALSE(grid().isColumnHidden(c.column));
        EXPECT_EQ(grid().columnWidth(c.column), 150);
        EXPECT_EQ(window().Model()->index(0, c.column).data().toString(), cell);
    }
}

// The checkbox is changed without the Options window being shown and without a new search, and the
// grid must follow at once in both directions.
TEST_F(OptionsWindowTest, TheAlternateColourFollowsItsSwitchAtOnce)
{
    // The start-up applied the stored choice (off) over the grid's designed colour.
    EXPECT_FALSE(grid().useAlternateColor());
    options().CB_Grid_UseAColor->setChecked(true);
    EXPECT_TRUE(grid().useAlternateColor());
    EXPECT_EQ(grid().palette().color(QPalette::AlternateBase), QColor(245, 251, 247));
    options().CB_Grid_UseAColor->setChecked(false);
    EXPECT_FALSE(grid().useAlternateColor());
}

TEST_F(OptionsWindowTest, TheArialSwitchGivesBothWindowsTheFaceAndNinePointsAndKeepsTheRowHeight)
{
    for (int click = 0; click < 5; ++click)
        options().SpeedButton1->click();
    ASSERT_EQ(grid().fontSize(), 12);
    ASSERT_EQ(grid().defaultRowHeight(), 31);
    const QFont windowFont = window().font();
    const QFont filterFont = window().findChild<TForm5*>()->font();

    std::vector<QWidget*> touched { window().Label1, window().ComboBox1, window().Button1, window().BitBtn1,
        window().SpeedButton19, window().CB_Files, window().StatusBar1, &grid(), options().CB_AllowFNMode,
        options().SpeedButton1, options().Button1 };
    std::vector<QFont> startFonts;
    for (QWidget* control : touched)
        startFonts.push_back(control->font());
    for (bool arial : { true, false }) {
        SCOPED_TRACE(arial ? "Arial" : "default face");
        options().CB_FontArial->setChecked(arial);
        // Switched off, the choice gives back the look of the start: the grid's size and the controls' fonts.
        EXPECT_EQ(grid().fontSize(), arial ? 9 : 12);
        EXPECT_EQ(grid().fontIsArial(), arial);
        EXPECT_EQ(grid().defaultRowHeight(), 31);
        EXPECT_EQ(grid().rowHeight(0), 31);
        EXPECT_EQ(options().SpeedButton1->text(), arial ? QStringLiteral("9") : QStringLiteral("12"));
        for (std::size_t i = 0; i < touched.size(); ++i) {
            QWidget* control = touched[i];
            SCOPED_TRACE(control->objectName().toStdString());
            if (control == &grid())
                continue;
            if (arial) {
                EXPECT_EQ(control->font().pointSize(), 9);
                EXPECT_EQ(control->font().family(), QStringLiteral("Arial"));
            } else {
                EXPECT_EQ(control->font(), startFonts[i]);
            }
        }
        // The windows themselves, and the Filter window, keep their fonts.
        EXPECT_EQ(window().font(), windowFont);
        EXPECT_EQ(window().findChild<TForm5*>()->font(), filterFont);
        // Captions that grew with the font still fit their controls.
        for (QWidget* control : std::initializer_list<QWidget*> { window().Label1, window().CB_Files,
                 options().CB_Load_ComboBoxes })
            EXPECT_GE(control->width(), control->sizeHint().width()) << control->objectName().toStdString();
    }
    // The next click of the size button goes on from the size the grid has again.
    options().SpeedButton1->click();
    EXPECT_EQ(grid().fontSize(), 0);
    options().CB_FontArial->setChecked(true);
    options().SpeedButton1->click();
    EXPECT_EQ(grid().fontSize(), 10);
}

// One row of the table for the search switches: the checkbox to change, and the place in the main
// window's request where its state must turn up.
struct SearchSwitch {
    const char* what;
    std::function<QCheckBox*(TForm6&)> box;
    std::function<bool(TForm1&)> effect;
};

TEST_F(OptionsWindowTest, TheSearchSwitchesReachTheMainWindowAndTheSearcher)
{
    const std::vector<SearchSwitch> cases {
        { "'Filter name' mode", [](TForm6& o) { return o.CB_AllowFNMode; },
            [](TForm1& w) { return w.AllowFilterNameMode(); } },
        { "read as UTF-8", [](TForm6& o) { return o.CB_TryToReadAsUTF8; },
            [](TForm1& w) { return w.TryToReadAsUtf8(); } },
        { "listing index", [](TForm6& o) { return o.CB_UseListingIndex; },
            [](TForm1& w) { return w.UseListingIndex() && w.Searcher()->Index != nullptr; } },
        { "exclude shortcuts to existing folders", [](TForm6& o) { return o.CB_ViewTarget_ExcludeExistDirs; },
            [](TForm1& w) { return w.LiveOptions().ExcludeExistingDirTargets; } },
    };
    for (const SearchSwitch& c : cases) {
        SCOPED_TRACE(c.what);
        const bool design = c.box(options())->isChecked();
        EXPECT_EQ(c.effect(window()), design);
        c.box(options())->setChecked(!design);
        EXPECT_EQ(c.effect(window()), !design);
        c.box(options())->setChecked(design);
        EXPECT_EQ(c.effect(window()), design);
    }

    // Each search takes the UTF-8 choice as it starts.
    options().CB_TryToReadAsUTF8->setChecked(true);
    window().BitBtn1->click();
    EXPECT_TRUE(window().TryToReadAsUtf8());
}

// The UTF-8 switch flipped while a search runs changes nothing for that search: the walk and every thread reading
// ahead of it search as the switch stood when it started, and the next search takes the new state. On a cp1252
// system a file in that code page holding "straße" is searched byte by byte as it is, where the letter has no upper
// case, unless it is converted to UTF-8 first, where it upper-cases to "STRASSE" as the text to find does.
TEST_F(OptionsWindowTest, TheUtf8SwitchFlippedDuringASearchActsFromTheNextOne)
{
    testing::ScopedEnvironment environment;
    environment.set("KELVANE_CODEPAGE", "1252");
    TempTree tree;
    for (int i = 0; i < 60; ++i)
        tree.add(testing::ContentItem("a" + std::to_string(100 + i) + ".txt", "filler \xE9t\xE9 text"));
    tree.add(testing::ContentItem("z-street.txt", "in der stra\xDF" "e \xE9"));
    options().CB_TryToReadAsUTF8->setChecked(false);
    window().CB_FileCont_Search->setChecked(true);
    window().CB_FileCont_CaseSens->setChecked(false);
    window().ComboBox1->setEditText(QString::fromStdString(tree.root()));
    window().ComboBox2->setEditText(QStringLiteral("*"));
    window().ComboBox3->setEditText(QStringLiteral("stra\u00DFe"));

    int flips = 0;
    const QMetaObject::Connection flipper
        = QObject::connect(&window(), &TForm1::searchStepDone, &options(), [&](TSearchStep step) {
              if (step == TSearchStep::EventsLetThrough) {
                  options().CB_TryToReadAsUTF8->setChecked(!options().CB_TryToReadAsUTF8->isChecked());
                  ++flips;
              }
          });
    window().BitBtn1->click();
    QObject::disconnect(flipper);
    ASSERT_GE(flips, 2);
    EXPECT_EQ(window().Searcher()->ResultCount(), 0u) << "searched as the switch stood at the start: off";
    EXPECT_FALSE(window().PreparedSearch().TryUtf8);

    options().CB_TryToReadAsUTF8->setChecked(true);
    window().BitBtn1->click();
    ASSERT_EQ(window().Searcher()->ResultCount(), 1u);
    EXPECT_EQ(window().Searcher()->Results()[0].FileName(), "z-street.txt");
}

// A control as designed: its name, its place and size inside the window, its text and whether it
// is hidden. A null text means that the table does not check it.
struct OptionsControl {
    const char* name;
    QRect geometry;
    const char* text;
    bool hidden;
};

TEST_F(OptionsWindowTest, EveryControlStandsWhereTheDesignPutsItWithNothingCut)
{
    EXPECT_EQ(options().windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(options().size(), QSize(539, 294));
    EXPECT_NE(options().minimumSize(), options().maximumSize()) << "the window can be resized";
    EXPECT_TRUE(options().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(options().palette().color(QPalette::Window), QColor(250, 250, 240));
    const std::vector<OptionsControl> cases {
        { "CB_AllowFNMode", { 6, 8, 226, 19 }, "Allow 'Filter name' mode for recent dir.", false },
        { "CB_Load_ComboBoxes", { 6, 32, 293, 19 }, "Load last search ComboBox text: Base folder, Search", false },
        { "CB_FontArial", { 389, 32, 88, 19 }, "Font = 'Arial'", false },
        { "CB_TryToReadAsUTF8", { 6, 56, 297, 19 }, "Search for text in a file: try to convert all data to utf-8",
            false },
        { "CB_UseListingIndex", { 389, 56, 140, 19 }, "Keep a listing index", false },
        { "Edit_UntrustedMounts", { 389, 80, 144, 22 }, "", false },
        { "Label9", { 6, 84, 65, 16 }, "Results grid:", false },
        { "Label5", { 30, 107, 77, 16 }, "Show column:", false },
        { "CB_ShowColumn_Creation", { 128, 105, 91, 19 }, "Creation date", false },
        { "CB_ShowColumn_LastAccess", { 250, 105, 104, 19 }, "Last access date", false },
        { "Label12", { 30, 130, 73, 16 }, "Grid font size:", false },
        { "SpeedButton1", { 126, 128, 23, 23 }, nullptr, false },
        { "Label14", { 183, 130, 119, 16 }, "Default column width:", false },
        { "Button1", { 326, 128, 35, 23 }, "set", false },
        { "CB_Grid_UseAColor", { 389, 128, 118, 19 }, "Use alternate color", false },
        { "Label11", { 6, 156, 120, 16 }, "Customizable buttons:", false },
        { "Label13", { 46, 176, 0, 16 }, "Visible", false },
        { "Label2", { 103, 176, 0, 16 }, "Caption", false },
        { "Label3", { 193, 176, 0, 16 }, "Search", false },
        { "Label1", { 30, 200, 11, 16 }, "1)", false },
        { "CheckBox10", { 46, 199, 44, 19 }, "True", false },
        { "Edit1", { 101, 196, 80, 23 }, "MyBut1", false },
        { "Edit2", { 193, 196, 340, 23 }, "", false },
        { "Label4", { 30, 228, 11, 16 }, "2)", false },
        { "CheckBox11", { 46, 227, 44, 19 }, "True", false },
        { "Edit3", { 101, 224, 80, 23 }, "MyBut2", false },
        { "Edit4", { 193, 224, 340, 23 }, "", false },
        { "CB_ViewTarget_ExcludeExistDirs", { 498, 6, 449, 19 },
            "'View target' mode: exclude shortcuts where target = directory and T.exists = true.", true },
        { "BitBtn15", { 4, 264, 26, 25 }, "", false },
        { "Button2", { 460, 264, 75, 25 }, "Close", false },
    };
    for (const OptionsControl& c : cases) {
        SCOPED_TRACE(c.name);
        auto* control = options().findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->pos(), c.geometry.topLeft());
        EXPECT_EQ(control->height(), c.geometry.height());
        if (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control)) {
            // A caption wider than designed widens its control; none is cut.
            EXPECT_GE(control->width(), c.geometry.width());
            EXPECT_GE(control->width(), control->sizeHint().width());
        } else {
            EXPECT_EQ(control->width(), c.geometry.width());
        }
        if (c.text) {
            EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(control->isHidden(), c.hidden);
    }
    // The untrusted mounts' label ends just before its edit, on its row, clear of the heading at the row's start,
    // in either font.
    EXPECT_FALSE(options().Label_UntrustedMounts->isHidden());
    EXPECT_EQ(options().Label_UntrustedMounts->text(), QStringLiteral("Untrusted mounts:"));
    for (const bool arial : { true, false }) {
        options().CB_FontArial->setChecked(arial);
        const QRect label = options().Label_UntrustedMounts->geometry();
        EXPECT_GE(label.width(), options().Label_UntrustedMounts->sizeHint().width()) << arial;
        EXPECT_LT(label.right(), options().Edit_UntrustedMounts->x()) << arial;
        EXPECT_GT(label.left(), options().Label9->geometry().right()) << arial;
    }
    EXPECT_EQ(options().Label_UntrustedMounts->buddy(), options().Edit_UntrustedMounts);
    EXPECT_FALSE(options().Edit_UntrustedMounts->toolTip().isEmpty());
    for (QLabel* heading : { options().Label9, options().Label11 })
        EXPECT_TRUE(heading->font().underline()) << heading->objectName().toStdString();
    EXPECT_EQ(options().BitBtn15->toolTip(), QStringLiteral("Program short description"));
    EXPECT_FALSE(options().BitBtn15->icon().isNull());
    EXPECT_EQ(options().SpeedButton1->text(), QStringLiteral("d"));
}

// The untrusted mounts typed reach the searcher at once; the next search lists every folder on them and keeps none
// of them in the index, and with the list cleared the one after keeps the tree again.
TEST_F(OptionsWindowTest, TheUntrustedMountsReachTheSearcherAndKeepTheirTreesOutOfTheIndex)
{
    TempTree tree { testing::FolderItem("sub/"), FileItem("sub/d.txt") };
    const std::string root = tree.root() + "/";
    const TIndexStore store(DefaultIndexFolder());
    ASSERT_FALSE(store.Folder().empty());
    const auto treeKept = [&] {
        const std::vector<TIndexedTree> trees = store.Trees();
        return std::any_of(trees.begin(), trees.end(), [&](const TIndexedTree& kept) { return kept.Root == root; });
    };
    ASSERT_TRUE(options().CB_UseListingIndex->isChecked());

    options().Edit_UntrustedMounts->setText(QString::fromStdString(" " + tree.path("sub") + " ;/no/such/folder;"));
    EXPECT_EQ(window().UntrustedMounts(), " " + tree.path("sub") + " ;/no/such/folder;");
    EXPECT_EQ(window().Searcher()->UntrustedMounts, (std::vector<std::string> { tree.path("sub"), "/no/such/folder" }));
    window().ComboBox1->setEditText(QString::fromStdString(tree.root()));
    window().BitBtn1->click();
    EXPECT_EQ(window().Model()->rowCount(), 2);
    EXPECT_FALSE(treeKept());

    options().Edit_UntrustedMounts->clear();
    EXPECT_TRUE(window().Searcher()->UntrustedMounts.empty());
    window().BitBtn1->click();
    EXPECT_EQ(window().Model()->rowCount(), 2);
    EXPECT_TRUE(treeKept());
}

TEST_F(OptionsWindowTest, CloseHidesTheWindowWithoutSaving)
{
    // Shown first, so that the hidden state below is the work of the Close button.
    options().show();
    options().CB_Grid_UseAColor->setChecked(true);
    options().Button2->click();
    EXPECT_TRUE(options().isHidden());
    // The name must be absent from the settings altogether: closing writes neither the new state
    // nor the old one.
    EXPECT_EQ(m_session.settingsBytes().find("CB_Grid_UseAColor"), std::string::npos);
}

} // namespace
} // namespace kelvane
