// What the Options window's controls do to the main window, its grid and the searcher, the moment they change.

#include "ui/options_window.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "ui/about_window.h"
#include "ui/filter_window.h"
#include "ui/status_bar.h"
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
        window().ComboBox1->setEditText(QString::fromStdString(m_tree.root()));
        window().ComboBox2->setEditText(QStringLiteral("*"));
        window().BitBtn1->click();
        ASSERT_EQ(window().Model()->rowCount(), 3);
    }

    TForm1& window() { return m_session.window(); }
    TForm6& options() { return m_session.options(); }
    ResultsGrid& grid() { return *window().StringGrid1; }

    testing::WindowSession m_session;
    TempTree m_tree { FileItem("a.txt"), FileItem("b.txt"), FileItem("c.txt") };
};

struct SizeStep {
    int size;
    const char* caption;
    int rowHeight;
};

TEST_F(OptionsWindowTest, TheSizeButtonStepsTheGridFontThroughItsCycleWithTheRowHeights)
{
    ASSERT_EQ(options().SpeedButton1->text(), QStringLiteral("d"));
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
        grid().setFontSize(outside);
        options().SpeedButton1->click();
        EXPECT_EQ(grid().fontSize(), 0) << outside;
        EXPECT_EQ(options().SpeedButton1->text(), QStringLiteral("d"));
    }
}

TEST_F(OptionsWindowTest, SetGivesEveryColumnItsPresetWidthAndHiddenColumnsStayHidden)
{
    options().CB_ShowColumn_Creation->setChecked(false);
    ASSERT_TRUE(grid().isColumnHidden(colCreated));
    ASSERT_TRUE(grid().isColumnHidden(colPreview));
    options().Button1->click();

    const int preset[] = { 34, 170, 35, 0, 233, 233, 38, 76, 50, 125, 125, 125, 500 };
    for (int column = 0; column < 13; ++column)
        EXPECT_EQ(grid().keptColumnWidth(column), preset[column]) << "column " << column;
    for (int column : { 3, 5, 6, 10, 12 })
        EXPECT_TRUE(grid().isColumnHidden(column)) << "column " << column;
    EXPECT_EQ(grid().columnWidth(colModified), 125);

    // Shown again, the columns have their preset widths.
    options().CB_ShowColumn_Creation->setChecked(true);
    window().CB_FileCont_Search->setChecked(true);
    EXPECT_EQ(grid().columnWidth(colCreated), 125);
    EXPECT_EQ(grid().columnWidth(colPreview), 500);
}

struct ColumnSwitch {
    const char* what;
    int column;
    std::function<QCheckBox*(TForm6&)> box;
};

TEST_F(OptionsWindowTest, TheDateColumnsHideAndShowAtOnceKeepingTheirWidthsAndCells)
{
    const std::vector<ColumnSwitch> cases {
        { "creation date", 10, [](TForm6& o) { return o.CB_ShowColumn_Creation; } },
        { "last access date", 11, [](TForm6& o) { return o.CB_ShowColumn_LastAccess; } },
    };
    for (const ColumnSwitch& c : cases) {
        SCOPED_TRACE(c.what);
        const QString cell = window().Model()->index(0, c.column).data().toString();
        ASSERT_FALSE(cell.isEmpty());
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
    for (bool arial : { true, false }) {
        SCOPED_TRACE(arial ? "Arial" : "default face");
        options().CB_FontArial->setChecked(arial);
        EXPECT_EQ(grid().fontSize(), 9);
        EXPECT_EQ(grid().fontIsArial(), arial);
        EXPECT_EQ(grid().defaultRowHeight(), 31);
        EXPECT_EQ(grid().rowHeight(0), 31);
        EXPECT_EQ(options().SpeedButton1->text(), QStringLiteral("9"));
        for (QWidget* control : touched) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_EQ(control->font().pointSize(), 9);
            EXPECT_EQ(control->font().family() == QStringLiteral("Arial"), arial);
        }
        // The windows themselves, and the Filter window, keep their fonts.
        EXPECT_EQ(window().font(), windowFont);
        EXPECT_EQ(window().findChild<TForm5*>()->font(), filterFont);
        // Captions that grew with the font still fit their controls.
        for (QWidget* control : std::initializer_list<QWidget*> { window().Label1, window().CB_Files,
                 options().CB_Load_ComboBoxes })
            EXPECT_GE(control->width(), control->sizeHint().width()) << control->objectName().toStdString();
    }
    // The next click of the size button goes on from 9.
    options().SpeedButton1->click();
    EXPECT_EQ(grid().fontSize(), 10);
}

struct SearchSwitch {
    const char* what;
    std::function<QCheckBox*(TForm6&)> box;
    std::function<bool(TForm1&)> effect;
};

TEST_F(OptionsWindowTest, TheSearchSwitchesReachTheMainWindowAndTheSearcher)
{
    const std::vector<SearchSwitch> cases {
        { "'Filter name' mode", [](TForm6& o) { return o.CB_AllowFNMode; },
            [](TForm1& w) { return w.SearchRequest().AllowFilterNameMode; } },
        { "read as UTF-8", [](TForm6& o) { return o.CB_TryToReadAsUTF8; },
            [](TForm1& w) { return w.SearchRequest().TryUtf8; } },
        { "exclude shortcuts to existing folders", [](TForm6& o) { return o.CB_ViewTarget_ExcludeExistDirs; },
            [](TForm1& w) { return w.SearchRequest().ExcludeExistingDirTargets; } },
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
    EXPECT_TRUE(window().SearchRequest().TryUtf8);
}

} // namespace
} // namespace kelvane
