#include "ui/main_window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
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
#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "grid/results_grid.h"
#include "grid/results_model.h"
#include "gui_app.h"
#include "lnk_writer.h"
#include "main_window_steps.h"
#include "places/special_folders.h"
#include "request_cases.h"
#include "scoped_environment.h"
#include "target_cases.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/application.h"
#include "ui/status_bar.h"
#include "window_session.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;
using testing::WithTimes;

using testing::qs;

/// The application's windows over a private home folder and an empty working folder (see WindowSession),
/// started afresh for every test.
class MainWindowTest : public testing::MainWindowSteps {
protected:
    void SetUp() override { m_session.start(); }

    QString title(int column) { return m_session.window().Model()->headerData(column, Qt::Horizontal).toString(); }
    QString panel(int index) { return m_session.window().StatusBar1->panelText(index); }

    /// The whole names (name and extension) of the grid's rows, in grid order.
    QStringList shownNames() { return testing::ResultNames(window()); }
    QStringList sortedNames() { return testing::SortedResultNames(window()); }

    /// Runs `action` once, when the search has done `step` for the `turn`-th time (the walk lets events run
    /// after every 100 listed entries, and once before and once after the walk).
    void duringSearch(TSearchStep step, std::function<void()> action, int turn = 1)
    {
        auto pending = std::make_shared<std::function<void()>>(std::move(action));
        auto turns = std::make_shared<int>(0);
        QObject::connect(&window(), &TForm1::searchStepDone, &window(), [pending, turns, turn, step](TSearchStep done) {
            if (done == step && *pending && ++*turns == turn) {
                auto once = std::move(*pending);
                *pending = nullptr;
                once();
            }
        });
    }
    /// Runs `action` once, when the walk lets events run for the `turn`-th time.
    void duringWalk(std::function<void()> action, int turn = 1)
    {
        // The first event point comes before the walk.
        duringSearch(TSearchStep::EventsLetThrough, std::move(action), turn + 1);
    }

    /// A folder with `count` files named f0.txt, f1.txt, ...
    static std::unique_ptr<TempTree> manyFiles(int count, const std::string& under = std::string())
    {
        auto tree = std::make_unique<TempTree>();
        for (int i = 0; i < count; ++i)
            tree->add(FileItem(under + "f" + std::to_string(i) + ".txt"));
        return tree;
    }

    TempTree& m_home = m_session.home();
    TempTree& m_work = m_session.work();
    QStringList& m_messages = m_session.messages;
};

// ---------------------------------------------------------------------------------------------------------------
// The window as it opens

TEST_F(MainWindowTest, OpensWithItsCaptionSizeAndColours)
{
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Kelvane 1.1"));
    EXPECT_EQ(window().size(), QSize(798, 554));
    EXPECT_EQ(window().palette().color(QPalette::Window), QColor(250, 250, 240));
    EXPECT_EQ(window().Label1->palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(window().Label8->palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(window().Lab_FilExc->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

struct ControlCase {
    const char* name;
    QRect geometry;
    const char* text; // nullptr: not looked at
    const char* hint; // nullptr: not looked at
    bool hidden;
};

TEST_F(MainWindowTest, EveryControlStandsWhereTheDesignPutsIt)
{
    // A plain base folder: the controls that depend on it take their places for an ordinary folder (the mask box
    // as wide as the base folder box, no 'View target' switch). SpeedButton23 and CB_FileCont_CaseSens start
    // hidden because "text in file" starts unchecked.
    window().SetBaseFolder(m_work.root());
    const std::vector<ControlCase> cases {
        { "Label1", { 8, 12, 62, 16 }, "Base folder:", "", false },
        { "ComboBox1", { 84, 8, 476, 23 }, nullptr, "", false },
        { "Button1", { 560, 7, 24, 24 }, "...", "", false },
        { "Label3", { 584, 11, 10, 16 }, "   ", "Directory does not exist", true },
        { "CB_Subfolders", { 597, 9, 75, 19 }, "subfolders", "Check subfolders", false },
        { "CB_Files", { 681, 9, 41, 19 }, "files", "Search for files", false },
        { "CB_Folders", { 736, 9, 56, 19 }, "folders", "Search for folders", false },
        { "CB_Target", { 8, 41, 51, 19 }, "target", "'View target' mode", true },
        { "SpeedButton19", { 84, 40, 48, 22 }, "Recent", "", false },
        { "SpeedButton1", { 131, 40, 54, 22 }, "Desktop", "", false },
        { "SpeedButton2", { 183, 40, 39, 22 }, "Docs", "Documents", false },
        { "SpeedButton21", { 219, 40, 50, 22 }, "Startm", "Startmenu", false },
        { "SpeedButton18", { 266, 40, 44, 22 }, "IE Fav", "IE Favorites", false },
        { "SpeedButton3", { 310, 40, 59, 22 }, "IE Cache", "", false },
        { "SpeedButton25", { 367, 40, 63, 22 }, "Office rec", "MS Office recent", true },
        { "Label10", { 448, 43, 36, 16 }, "Drives:", "", true },
        { "Label8", { 8, 76, 39, 16 }, "Search:", "", false },
        { "ComboBox2", { 84, 70, 476, 23 }, nullptr, "", false },
        { "Edit1", { 84, 70, 74, 23 }, "*.lnk;*.url;*.desktop;", "", true },
        { "SpeedButton17", { 560, 70, 23, 25 }, "X", "Clear", false },
        { "Button10", { 597, 70, 52, 25 }, "Filter", "", false },
        { "BitBtn1", { 668, 70, 75, 25 }, "Search", "", false },
        { "BitBtn2", { 744, 70, 47, 25 }, "Stop", "Stop search", false },
        { "SpeedButton14", { 84, 102, 30, 22 }, "doc", "", false },
        { "SpeedButton11", { 112, 102, 24, 22 }, "xls", "", false },
        { "SpeedButton4", { 134, 102, 42, 22 }, "Image", "", false },
        { "SpeedButton5", { 175, 102, 40, 22 }, "Video", "", false },
        { "SpeedButton6", { 214, 102, 40, 22 }, "Audio", "", false },
        { "SpeedButton9", { 252, 102, 36, 22 }, "Arch", "Archives", false },
        { "SpeedButton7", { 285, 102, 33, 22 }, "Text", "", false },
        { "SpeedButton26", { 316, 102, 28, 22 }, "Sht", "Shortcuts", false },
        { "SpeedButton13", { 344, 102, 18, 22 }, "**", "", false },
        { "SB_MyBut1", { 360, 102, 52, 22 }, "MyBut1", "", false },
        { "SB_MyBut2", { 410, 102, 52, 22 }, "MyBut2", "", true },
        { "Lab_FilExc", { 472, 105, 27, 16 }, "Filter", "", true },
        { "Label11", { 514, 105, 44, 16 }, "Exclude:", "", true },
        { "CB_Windows", { 570, 104, 89, 19 }, nullptr, "", true },
        { "CB_PrFiles", { 662, 104, 74, 19 }, nullptr, "", true },
        { "CB_FileCont_Search", { 8, 130, 71, 19 }, "text in file", "", false },
        // Narrower than designed, for the mode of the text and whole words beside it. Starts at 84 or right of its
        // caption where the caption needs the room (checked below); ends at 268.
        { "ComboBox3", { 84, 128, 184, 23 }, nullptr, "", true },
        { "SpeedButton23", { 270, 127, 23, 25 }, "X", "Clear", true },
        { "CB_TextMode", { 297, 128, 64, 23 }, nullptr, nullptr, true },
        { "CB_FileCont_CaseSens", { 366, 130, 80, 19 }, "Case sens.", "", true },
        { "CB_WholeWords", { 451, 130, 94, 19 }, "Whole words", "", true },
        { "SpeedButton15", { 570, 127, 22, 25 }, "", "Autosize visible rows of current column", false },
        { "SpeedButton12", { 592, 127, 22, 25 }, "", "Copy grid contents to clipboard", false },
        { "SpeedButton16", { 615, 127, 22, 25 }, "", "Open file with Notepad", false },
        { "SpeedButton20", { 637, 127, 24, 25 }, "Sel", "Select in Explorer (db.click col.4)", false },
        { "SpeedButton27", { 662, 127, 24, 25 }, "", "About...", false },
        { "SpeedButton22", { 686, 127, 52, 25 }, "Options", "", false },
        { "SpeedButton24", { 741, 127, 50, 25 }, "Close", "", false },
        // The grid follows the window: 16 pixels narrower than the window, 182 lower.
        { "StringGrid1", { 8, 158, 782, 372 }, nullptr, "", false },
        { "StatusBar1", { 0, 531, 798, 23 }, nullptr, "", false },
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* control = window().findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget(), &window());
        if (qobject_cast<QLineEdit*>(control)) {
            // The fixed-mask box widens to its text (checked below).
            EXPECT_EQ(control->pos(), c.geometry.topLeft());
            EXPECT_EQ(control->height(), c.geometry.height());
            EXPECT_GE(control->width(), c.geometry.width());
        } else if (control == window().ComboBox3) {
            EXPECT_EQ(control->y(), c.geometry.y());
            EXPECT_EQ(control->x() + control->width(), c.geometry.right() + 1);
            EXPECT_GE(control->x(), std::max(c.geometry.x(), window().CB_FileCont_Search->geometry().right() + 1));
        } else if (qobject_cast<QLabel*>(control)) {
            // Captions that need more room than designed widen their control; nothing else moves.
            EXPECT_EQ(control->pos(), c.geometry.topLeft());
            EXPECT_EQ(control->height(), c.geometry.height());
            EXPECT_GE(control->width(), c.geometry.width());
            EXPECT_GE(control->width(), control->sizeHint().width());
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            // The box, the spacing and the whole caption fit.
            EXPECT_EQ(control->pos(), c.geometry.topLeft());
            EXPECT_EQ(control->height(), c.geometry.height());
            EXPECT_GE(control->width(), c.geometry.width());
            EXPECT_GE(control->width(),
                box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
                    + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box)
                    + box->fontMetrics().horizontalAdvance(box->text().remove(QLatin1Char('&'))));
        } else if (qobject_cast<QPushButton*>(control) && !qobject_cast<QPushButton*>(control)->icon().isNull()) {
            // A glyph and its caption may need more than the designed width.
            EXPECT_EQ(control->pos(), c.geometry.topLeft());
            EXPECT_EQ(control->height(), c.geometry.height());
            EXPECT_GE(control->width(), c.geometry.width());
        } else {
            EXPECT_EQ(control->geometry(), c.geometry);
        }
        if (c.text) {
            // The texts are the designed ones; a "&" only marks the letter of an Alt shortcut, shown underlined.
            QString shown = control->property("text").toString();
            shown.remove(QLatin1Char('&'));
            EXPECT_EQ(shown, QString::fromUtf8(c.text));
        }
        if (c.hint) {
            EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.hint));
        }
        EXPECT_EQ(control->isHidden(), c.hidden);
    }
    // The fixed masks are shown whole, and "Name:" keeps its designed distance of 6 pixels from them.
    const QLineEdit* fixedMasks = window().Edit1;
    EXPECT_GE(fixedMasks->width(),
        QFontMetrics(fixedMasks->font()).horizontalAdvance(fixedMasks->text()) + 2 * fixedMasks->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    EXPECT_EQ(window().Label9->geometry().topLeft(), QPoint(fixedMasks->x() + fixedMasks->width() + 6, 74));
    EXPECT_EQ(window().Label9->text(), QStringLiteral("Name:"));
    EXPECT_TRUE(window().Label9->isHidden());
    EXPECT_EQ(window().CB_TextMode->currentText(), QStringLiteral("Text"));
}

TEST_F(MainWindowTest, ControlsStartInTheirDesignedStates)
{
    for (auto* box : { window().CB_Subfolders, window().CB_Files, window().CB_Folders })
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    for (auto* box : { window().CB_Target, window().CB_FileCont_Search, window().CB_FileCont_CaseSens })
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(window().BitBtn1->isEnabled());
    EXPECT_FALSE(window().BitBtn2->isEnabled());
    EXPECT_FALSE(window().Edit1->isEnabled());
    EXPECT_TRUE(window().Edit1->isReadOnly());
    EXPECT_FALSE(window().BitBtn1->icon().isNull());
    EXPECT_FALSE(window().BitBtn2->icon().isNull());
    for (auto* combo : { window().ComboBox1, window().ComboBox2, window().ComboBox3 }) {
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->maxVisibleItems(), 10);
    }
    // The flat buttons are framed, so that they read as buttons before the mouse is over them, and Tab reaches them.
    for (QToolButton* button : window().findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_FALSE(button->autoRaise()) << button->objectName().toStdString();
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->objectName().toStdString();
    }
    for (auto* button : { window().SpeedButton15, window().SpeedButton12, window().SpeedButton16,
             window().SpeedButton27 })
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();

    // Normal column set: folder shown, target columns and the preview hidden, column 3 never shown.
    const std::vector<bool> hidden { false, false, false, true, false, true, true, false, false, false, false,
        false, true };
    for (int column = 0; column < 13; ++column)
        EXPECT_EQ(window().StringGrid1->isColumnHidden(column), hidden[static_cast<std::size_t>(column)])
            << "column " << column;
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));

    // A date fits its designed column: 122 pixels less the cell's margins.
    EXPECT_LE(QFontMetrics(window().StringGrid1->font()).horizontalAdvance(QStringLiteral("2000.00.00 00:00:00")),
        122 - 6);
}

TEST_F(MainWindowTest, StatusBarHasThreePanelsWithTheDomainNameInBlueLast)
{
    StatusPanelBar* bar = window().StatusBar1;
    ASSERT_EQ(bar->panelCount(), 3);
    EXPECT_EQ(bar->panelWidth(0), 551);
    EXPECT_EQ(bar->panelWidth(1), 146);
    EXPECT_EQ(bar->panelWidth(2), 82);
    EXPECT_EQ(bar->panelText(2), QStringLiteral("Home page"));

    // The blue text is painted: some pixel of the third panel is pure blue, none of the first two.
    const QImage image = bar->grab().toImage();
    auto hasBlue = [&](int from, int to) {
        for (int x = from; x < to; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) == QColor(0, 0, 255))
                    return true;
        return false;
    };
    EXPECT_TRUE(hasBlue(697, 779));
    EXPECT_FALSE(hasBlue(0, 697));
    // The last panel takes the rest of the bar, wide enough for the whole domain name.
    EXPECT_EQ(bar->panelRect(0), QRect(0, 0, 551, 23));
    EXPECT_EQ(bar->panelRect(1), QRect(551, 0, 146, 23));
    EXPECT_EQ(bar->panelRect(2), QRect(697, 0, 101, 23));
    EXPECT_LE(QFontMetrics(bar->font()).horizontalAdvance(bar->panelText(2)), bar->panelRect(2).width() - 4);
}

TEST_F(MainWindowTest, TheTimePanelShowsTheWholeTimeAndTheWebPanelStaysWhereItsClicksGo)
{
    StatusPanelBar* bar = window().StatusBar1;
    // At the default size and at the 9 points of the font choice, short and long searches.
    for (const bool chosenFont : { false, true }) {
        if (chosenFont)
            window().ApplyFontChoice(false);
        for (const QString& text : { QStringLiteral("Time: 0:2:307 (m.s.ms)"), QStringLiteral("Time: 59:59:999 (m.s.ms)") }) {
            SCOPED_TRACE(text.toStdString() + (chosenFont ? " in 9 points" : ""));
            bar->setPanelText(1, text);
            // The room inside the panel's sunken frame and the text's two margins holds the text without an
            // ellipsis.
            EXPECT_EQ(QFontMetrics(bar->font()).elidedText(text, Qt::ElideRight, bar->panelRect(1).width() - 8), text);
            EXPECT_EQ(bar->panelRect(0).left() + bar->panelRect(0).width(), bar->panelRect(1).left());
            EXPECT_EQ(bar->panelRect(1).left() + bar->panelRect(1).width(), 697);
            EXPECT_EQ(bar->panelRect(2), QRect(697, 0, 101, 23));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// One search

TEST_F(MainWindowTest, SearchFillsTheGridAndReportsTheCount)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.TXT"), FileItem("notes.md"), FileItem("sub/c.txt"), FileItem("sub/d.dat") };
    search(tree.root(), QStringLiteral("*.txt"));

    EXPECT_EQ(sortedNames(), (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.TXT"), QStringLiteral("c.txt") }));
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
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("c.txt"), QStringLiteral("b.txt"), QStringLiteral("a.txt"),
                                QStringLiteral("dir") }));
    EXPECT_EQ(title(colSize), QStringLiteral("Size, b\u25BD"));
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));
    EXPECT_EQ(window().StringGrid1->currentIndex(), window().Model()->index(0, colNr));
    clickTitle(colSize);
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("dir"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                QStringLiteral("c.txt") }));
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
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("apple.x"), QStringLiteral("Banana.x"), QStringLiteral("Zoo.x"),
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
        { "known base moves to the top", 1, { QStringLiteral("/x"), base }, base, { base, QStringLiteral("/x") }, base },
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
        { "texts are found with their case", 3, { QStringLiteral("foo"), QStringLiteral("Foo") },
            QStringLiteral("Foo"), { QStringLiteral("Foo"), QStringLiteral("foo") }, QStringLiteral("Foo") },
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

// ---------------------------------------------------------------------------------------------------------------
// While a search runs

TEST_F(MainWindowTest, DuringASearchOnlyStopAndTheGridToolsAreUsable)
{
    auto tree = manyFiles(150);
    window().SB_MyBut2->show();
    window().SB_MyBut1->hide();

    std::map<std::string, std::pair<bool, bool>> seen; // name -> shown, enabled
    QString captionDuring, statePanelDuring, progressDuring;
    duringWalk([&] {
        for (QWidget* control : window().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            seen[control->objectName().toStdString()] = { !control->isHidden(), control->isEnabled() };
        captionDuring = window().windowTitle();
        statePanelDuring = panel(1);
        progressDuring = panel(0);
    });
    search(" " + tree->root(), QStringLiteral("*"));
    ASSERT_FALSE(seen.empty());

    EXPECT_EQ(captionDuring, QStringLiteral("Searching..."));
    EXPECT_EQ(statePanelDuring, QStringLiteral("Searching..."));
    EXPECT_EQ(progressDuring, QStringLiteral(" (0) ") + qs(tree->root()));
    EXPECT_EQ(seen["BitBtn1"], std::make_pair(true, false));
    EXPECT_EQ(seen["BitBtn2"], std::make_pair(true, true));
    for (const char* name : { "ComboBox1", "ComboBox2", "CB_Subfolders", "CB_Files", "CB_Folders",
             "CB_FileCont_Search", "Button1", "Button10" })
        EXPECT_EQ(seen[name], std::make_pair(true, false)) << name;
    for (const char* name : { "SpeedButton12", "SpeedButton15", "SpeedButton16", "SpeedButton20" })
        EXPECT_EQ(seen[name], std::make_pair(true, true)) << name;
    EXPECT_EQ(seen["SpeedButton27"], std::make_pair(true, false));
    for (const char* name : { "SpeedButton19", "SpeedButton1", "SpeedButton3", "SpeedButton17", "SpeedButton14",
             "SpeedButton13", "SB_MyBut1", "SB_MyBut2", "SpeedButton22", "SpeedButton24", "SpeedButton23" })
        EXPECT_FALSE(seen[name].first) << name;
    // Edits, labels and the grid are left as they are.
    EXPECT_EQ(seen["Label1"], std::make_pair(true, true));
    EXPECT_EQ(seen["StringGrid1"], std::make_pair(true, true));
    EXPECT_EQ(seen["Edit1"], std::make_pair(false, false));

    // Afterwards every speed button is back as it was when the search started.
    EXPECT_TRUE(window().BitBtn1->isEnabled());
    EXPECT_FALSE(window().BitBtn2->isEnabled());
    EXPECT_FALSE(window().SB_MyBut2->isHidden());
    EXPECT_TRUE(window().SB_MyBut1->isHidden());
    EXPECT_TRUE(window().SpeedButton25->isHidden());
    EXPECT_TRUE(window().SpeedButton23->isHidden());
    for (auto* button : { window().SpeedButton19, window().SpeedButton17, window().SpeedButton22,
             window().SpeedButton27 }) {
        EXPECT_FALSE(button->isHidden()) << button->objectName().toStdString();
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    for (auto* combo : { window().ComboBox1, window().ComboBox2, window().ComboBox3 })
        EXPECT_TRUE(combo->isEnabled());
}

TEST_F(MainWindowTest, TheGridGrowsAtTheFirstResultsAndWhenTheWalkLetsEventsRun)
{
    auto tree = manyFiles(150);
    int rowsBeforeEvents = -1;
    std::size_t resultsBeforeEvents = 0;
    duringWalk([&] {
        rowsBeforeEvents = rows();
        resultsBeforeEvents = window().Searcher()->ResultCount();
    });
    search(tree->root(), QStringLiteral("*"));
    // The first 39 results show at once; the rest wait for the next chance to repaint.
    EXPECT_EQ(rowsBeforeEvents, 39);
    EXPECT_GT(resultsBeforeEvents, 39u);
    EXPECT_EQ(rows(), 150);
}

TEST_F(MainWindowTest, TheProgressPanelShowsTheCountAndTheCurrentPath)
{
    auto tree = manyFiles(600);
    QString progress;
    duringWalk([&] { progress = panel(0); }, 5);
    search(tree->root(), QStringLiteral("*"));
    // After 500 listed entries, all of them results.
    EXPECT_TRUE(progress.startsWith(QStringLiteral(" (500) ") + qs(tree->root()) + QLatin1Char('/'))) << progress.toStdString();
    EXPECT_TRUE(progress.endsWith(QStringLiteral(".txt")));
}

TEST_F(MainWindowTest, StopEndsTheWalkAndKeepsWhatWasFound)
{
    auto tree = manyFiles(400);
    duringWalk([&] { window().BitBtn2->click(); });
    search(tree->root(), QStringLiteral("*"));

    const std::size_t found = window().Searcher()->ResultCount();
    EXPECT_LT(found, 400u);
    EXPECT_GE(found, 100u);
    EXPECT_EQ(rows(), static_cast<int>(found));
    EXPECT_EQ(panel(0), QStringLiteral("   %1 - found - STOPED").arg(found));
    EXPECT_TRUE(window().Searcher()->Stopped());

    // The next search starts afresh.
    search(tree->root(), QStringLiteral("f1*.txt"));
    EXPECT_FALSE(window().Searcher()->Stopped());
    EXPECT_EQ(panel(0), QStringLiteral("   111 - found"));
}

// Besides every 100 entries, the window lets events run whenever its interval has passed; with an interval of 0
// that is after every entry, so a Stop pressed at the walk's fifth point ends it after five entries.
TEST_F(MainWindowTest, TimedEventPointsLetStopInBetweenTheFixedOnes)
{
    auto tree = manyFiles(60);
    window().m_eventIntervalMs = 0;
    // The first point comes while the folder is listed, then one after each entry.
    duringWalk([&] { window().BitBtn2->click(); }, 6);
    search(tree->root(), QStringLiteral("*"));

    EXPECT_TRUE(window().Searcher()->Stopped());
    EXPECT_EQ(window().Searcher()->ResultCount(), 5u);
    EXPECT_EQ(panel(0), QStringLiteral("   5 - found - STOPED"));
}

TEST_F(MainWindowTest, ClosingDuringASearchStopsTheWalkAndClosesAfterIt)
{
    auto tree = manyFiles(400);
    const std::string settings = m_work.path("Kelvane.ini");
    bool closedAtOnce = true;
    bool savedDuringWalk = true;
    duringWalk([&] {
        closedAtOnce = window().close();
        savedDuringWalk = std::filesystem::exists(settings);
    });
    search(tree->root(), QStringLiteral("*"));

    EXPECT_FALSE(closedAtOnce);
    EXPECT_FALSE(savedDuringWalk);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(window().Searcher(), nullptr);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(panel(0).endsWith(QStringLiteral(" - STOPED")));
    // The close went on once the walk had returned: the settings are written, the search's history with them.
    std::ifstream in(settings, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("\r\nComboBox1_Text=" + tree->root() + "\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[Form.ComboBox1_Items]\r\nCount=1\r\nItem0=" + tree->root() + "\r\n"),
        std::string::npos)
        << written;
}

TEST_F(MainWindowTest, ClosingReleasesTheSearcherAndASearchMakesANewOne)
{
    TempTree tree { FileItem("a.txt") };
    search(tree.root(), QStringLiteral("*"));
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(window().close());
    EXPECT_EQ(window().Searcher(), nullptr);
    EXPECT_EQ(rows(), 0);

    search(tree.root(), QStringLiteral("*"));
    ASSERT_NE(window().Searcher(), nullptr);
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("a.txt") });
}

// ---------------------------------------------------------------------------------------------------------------
// Failures

TEST_F(MainWindowTest, AnInvalidMaskIsReportedAndTheWindowStaysUsable)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.txt") };
    search(tree.root(), QStringLiteral("[abc"));
    EXPECT_EQ(m_messages, QStringList { QStringLiteral("Error: EMaskError. The char set in mask \"[ABC\" is not valid!") });
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().BitBtn1->isEnabled());
    EXPECT_FALSE(window().BitBtn2->isEnabled());
    EXPECT_TRUE(window().ComboBox2->isEnabled());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Kelvane 1.1"));
    EXPECT_EQ(panel(0), QStringLiteral("   0 - found"));
    EXPECT_TRUE(panel(1).startsWith(QStringLiteral("Time: ")));

    search(tree.root(), QStringLiteral("*.txt"));
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_EQ(panel(0), QStringLiteral("   2 - found"));
}

TEST_F(MainWindowTest, AFailureInsideTheWalkKeepsTheResultsFoundBeforeIt)
{
    TempTree tree { FileItem("a.txt"), FileItem("b.txt"), FileItem("c.txt"), FileItem("d.txt") };
    duringSearch(TSearchStep::EarlyResult, [] { throw std::runtime_error("  disk went away "); }, 2);
    search(tree.root(), QStringLiteral("*.txt"));
    EXPECT_EQ(m_messages, QStringList { QStringLiteral("Error: std::runtime_error. disk went away") });
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(panel(0), QStringLiteral("   2 - found"));
    EXPECT_TRUE(window().BitBtn1->isEnabled());
}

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
        EXPECT_EQ(m_messages,
            c.refused ? QStringList { QStringLiteral("Exception. Buffer too small.") } : QStringList());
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
// Special folders

TEST_F(MainWindowTest, TheDesktopHasNoSharedPartHereSoOnlyOneWalkRuns)
{
    m_home.add(FileItem("Desktop/mine.txt"));
    // A walk from an empty base would list the current folder; it must not happen.
    m_work.add(FileItem("elsewhere.txt"));
    for (const std::string& base : { m_home.path("Desktop"), m_home.path("Desktop/") }) {
        SCOPED_TRACE(base);
        search(base, QStringLiteral("*.txt"));
        EXPECT_EQ(shownNames(), QStringList { QStringLiteral("mine.txt") });
    }
}

TEST_F(MainWindowTest, TheStartMenuAlsoListsTheSharedStartMenu)
{
    // The shared Start menu, /usr/share/applications on this system, as a tree of the test's own: its entries in
    // name order, a file of another kind, and a subfolder that the walk without subfolders leaves alone.
    TempTree shared { FileItem("b-editor.desktop"), FileItem("a-viewer.DESKTOP"), FileItem("readme.txt"),
        FileItem("kde/c-tool.desktop") };
    window().m_specialFolder = [&](int csidl) {
        return csidl == CSIDL_COMMON_STARTMENU ? shared.root() : GetSpecialFolderPath(csidl);
    };
    m_home.add(FileItem(".local/share/applications/mine.desktop"));
    m_home.add(FileItem(".local/share/applications/other.txt"));
    window().CB_Subfolders->setChecked(false);
    window().CB_Folders->setChecked(false);

    for (const std::string& base : { m_home.path(".local/share/applications"),
             m_home.path(".local/share/applications/") }) {
        SCOPED_TRACE(base);
        search(base, QStringLiteral("*.desktop"));
        ASSERT_EQ(rows(), 3);
        // The user's own entries come first; the shared ones are numbered on after them.
        EXPECT_EQ(cell(0, colName), QStringLiteral("      mine"));
        EXPECT_EQ(cell(1, colName), QStringLiteral("      a-viewer"));
        EXPECT_EQ(cell(2, colName), QStringLiteral("      b-editor"));
        for (int row = 1; row < rows(); ++row) {
            EXPECT_EQ(cell(row, colFolder), qs(shared.root() + "/"));
            EXPECT_EQ(cell(row, colNr), QString::number(row + 1));
        }
    }
}

TEST_F(MainWindowTest, StoppingTheFirstWalkSkipsTheSharedStartMenu)
{
    TempTree shared { FileItem("shared.desktop") };
    window().m_specialFolder = [&](int csidl) {
        return csidl == CSIDL_COMMON_STARTMENU ? shared.root() : GetSpecialFolderPath(csidl);
    };
    for (int i = 0; i < 150; ++i)
        m_home.add(FileItem(".local/share/applications/f" + std::to_string(i) + ".desktop"));
    duringWalk([&] { window().BitBtn2->click(); });
    search(m_home.path(".local/share/applications"), QStringLiteral("*.desktop"));
    for (int row = 0; row < rows(); ++row)
        ASSERT_EQ(cell(row, colFolder), qs(m_home.path(".local/share/applications/"))) << "row " << row;
    EXPECT_TRUE(panel(0).endsWith(QStringLiteral(" - STOPED")));
}

TEST_F(MainWindowTest, TheRecentFolderListsShortcutsNewestFirst)
{
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/old.desktop"), 1000000000, 1000000000));
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/newest.lnk"), 1300000000, 1300000000));
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/middle.url"), 1200000000, 1200000000));
    m_home.add(WithTimes(FileItem(".local/share/RecentDocuments/plain.txt"), 1400000000, 1400000000));
    const std::string recent = m_home.path(".local/share/RecentDocuments");

    search(recent, QString());
    EXPECT_TRUE(window().PreparedSearch().FilterNameMode);
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("newest.lnk"), QStringLiteral("middle.url"),
                                QStringLiteral("old.desktop") }));
    EXPECT_EQ(title(colModified), QStringLiteral("Modified Date\u25BD"));
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));

    // The masks pick among the shortcuts by name.
    search(recent, QStringLiteral("mid*"));
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("middle.url") });

    // With a trailing "/" the folder still takes its shortcuts by name, but keeps the listing order.
    search(recent + "/", QString());
    EXPECT_TRUE(window().PreparedSearch().FilterNameMode);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(title(colNr), QStringLiteral("Nr\u25B3"));
    EXPECT_EQ(title(colModified), QStringLiteral("Modified Date"));

    // Without that mode the masks apply to the files as usual.
    m_session.options().CB_AllowFNMode->setChecked(false);
    search(recent, QStringLiteral("*.txt"));
    EXPECT_FALSE(window().PreparedSearch().FilterNameMode);
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("plain.txt") });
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

namespace kelvane {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Text in files, driven through the window

TEST_F(MainWindowTest, TextInFilesKeepsTheFilesThatHoldTheTextWithTheirPreview)
{
    TempTree tree { ContentItem("hit.txt", "first line\nthe Straße is long\n"), ContentItem("miss.txt", "nothing here\n"),
        FolderItem("straße folder"), ContentItem("straße folder/deep.txt", "no street\n") };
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
    EXPECT_TRUE(progress.contains(QStringLiteral(" (0) ") + qs(tree.path("hit.txt")))) << progress.join(u'|').toStdString();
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
             std::pair { "-a", "the query needs a word or a phrase that must occur: NOT and '-' alone would match "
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
