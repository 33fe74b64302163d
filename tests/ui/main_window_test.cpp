// The main window as it opens: caption, size and colours, where each control stands, their first states and the
// status bar.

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
#include "main_window_fixture.h"
#include "main_window_steps.h"
#include "request_cases.h"
#include "scoped_environment.h"
#include "temp_tree.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace main_window_test;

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
        QFontMetrics(fixedMasks->font()).horizontalAdvance(fixedMasks->text())
            + 2 * fixedMasks->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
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
    for (auto* button :
        { window().SpeedButton15, window().SpeedButton12, window().SpeedButton16, window().SpeedButton27 })
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();

    // Normal column set: folder shown, target columns and the preview hidden, column 3 never shown.
    const std::vector<bool> hidden { false, false, false, true, false, true, true, false, false, false, false, false,
        true };
    for (int column = 0; column < 13; ++column)
        EXPECT_EQ(window().StringGrid1->isColumnHidden(column), hidden[static_cast<std::size_t>(column)])
            << "column " << column;
    EXPECT_EQ(title(colNr), QStringLiteral("Nr"));

    // A date fits its designed column: 122 pixels less the cell's margins.
    EXPECT_LE(
        QFontMetrics(window().StringGrid1->font()).horizontalAdvance(QStringLiteral("2000.00.00 00:00:00")), 122 - 6);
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
    // Looks for at least one pixel of exactly the text colour in the columns from `from` up to,
    // but not including, `to`. Smoothed edges of letters have mixed colours and do not count.
    auto hasBlue = [&](int from, int to) {
        for (int x = from; x < to; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) == QColor(0, 0, 255))
                    return true;
        return false;
    };
    // The borders come from the panel widths: the third panel starts at 551 + 146 = 697, and its
    // designed 82 pixels end at 779.
    EXPECT_TRUE(hasBlue(697, 779));
    EXPECT_FALSE(hasBlue(0, 697));
    // The last panel takes the rest of the bar, wide enough for the whole domain name.
    EXPECT_EQ(bar->panelRect(0), QRect(0, 0, 551, 23));
    // panelWidth() gives the designed width and panelRect() the room really used. They differ for
    // the last panel, which is designed 82 wide but gets 798 - 697 = 101.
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
        for (const QString& text :
            { QStringLiteral("Time: 0:2:307 (m.s.ms)"), QStringLiteral("Time: 59:59:999 (m.s.ms)") }) {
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

} // namespace
} // namespace kelvane
