// The Filter window as designed: where each control stands with its caption, the values its lists, numbers, check
// boxes and pickers start with, and how it is shown, linked and started again.

#include "ui/filter_window.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "filter_window_fixture.h"
#include "ui/date_time_picker.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace filter_window_test;

// ---------------------------------------------------------------------------------------------------------------
// The window as designed

struct PlacedControl {
    // The geometry is relative to the control's parent, either the page or the window.
    const char* name;
    QRect geometry;
    const char* text; // nullptr: no caption
};

// Runs before the window is first shown, so it sees the controls as designed, before the show has
// disabled rows or hidden second values.
TEST_F(FilterWindowTest, EveryControlStandsWhereTheDesignPutsItWithItsCaption)
{
    EXPECT_EQ(filter().windowTitle(), QStringLiteral("Filter"));
    EXPECT_EQ(filter().size(), QSize(539, 266));
    EXPECT_EQ(filter().minimumSize(), filter().maximumSize());
    EXPECT_TRUE(filter().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(filter().palette().color(QPalette::Window), QColor(250, 250, 240));
    ASSERT_EQ(filter().PageControl1->count(), 1);
    EXPECT_EQ(filter().PageControl1->widget(0), filter().TabSheet1);
    EXPECT_EQ(filter().PageControl1->tabText(0), QStringLiteral("Filter"));
    EXPECT_EQ(filter().BitBtn15->toolTip(), QStringLiteral("Program short description"));
    EXPECT_FALSE(filter().BitBtn15->icon().isNull());

    // Check boxes and labels may be wider than designed, so that their captions fit. The dates are wider than
    // designed for their drop-down arrows, the time pickers (without step buttons) narrower, and the "and" labels
    // stand 3 pixels further right.
    const std::vector<PlacedControl> cases {
        { "PageControl1", { 4, 6, 533, 228 }, nullptr },
        { "CheckBox1", { 12, 20, 63, 19 }, "File size:" },
        { "ComboBox1", { 100, 16, 74, 23 }, nullptr },
        { "FloatSpinEdit1", { 184, 16, 80, 23 }, nullptr },
        { "Label5", { 339, 23, 21, 16 }, "and" },
        { "FloatSpinEdit2", { 364, 16, 79, 23 }, nullptr },
        { "ComboBox5", { 444, 16, 65, 23 }, nullptr },
        { "CheckBox2", { 12, 56, 64, 19 }, "Created:" },
        { "ComboBox2", { 100, 52, 74, 23 }, nullptr },
        { "ZVDateTimePicker1", { 184, 52, 91, 23 }, nullptr },
        { "ZVDateTimePicker2", { 276, 52, 59, 23 }, nullptr },
        { "Label6", { 339, 59, 21, 16 }, "and" },
        { "ZVDateTimePicker3", { 364, 52, 91, 23 }, nullptr },
        { "ZVDateTimePicker4", { 456, 52, 59, 23 }, nullptr },
        { "CheckBox3", { 12, 84, 71, 19 }, "Modified:" },
        { "ComboBox3", { 100, 80, 74, 23 }, nullptr },
        { "ZVDateTimePicker5", { 184, 80, 91, 23 }, nullptr },
        { "ZVDateTimePicker6", { 276, 80, 59, 23 }, nullptr },
        { "Label7", { 339, 87, 21, 16 }, "and" },
        { "ZVDateTimePicker7", { 364, 80, 91, 23 }, nullptr },
        { "ZVDateTimePicker8", { 456, 80, 59, 23 }, nullptr },
        { "CheckBox4", { 12, 112, 72, 19 }, "Accessed:" },
        { "ComboBox4", { 100, 107, 74, 23 }, nullptr },
        { "ZVDateTimePicker9", { 184, 108, 91, 23 }, nullptr },
        { "ZVDateTimePicker10", { 276, 108, 59, 23 }, nullptr },
        { "Label8", { 339, 115, 21, 16 }, "and" },
        { "ZVDateTimePicker11", { 364, 108, 91, 23 }, nullptr },
        { "ZVDateTimePicker12", { 456, 108, 59, 23 }, nullptr },
        { "CheckBox9", { 12, 148, 72, 19 }, "Attributes" },
        { "CheckBox5", { 100, 170, 59, 19 }, "Hidden" },
        { "CheckBox6", { 172, 170, 71, 19 }, "ReadOnly" },
        { "CheckBox7", { 256, 170, 55, 19 }, "SysFile" },
        { "CheckBox8", { 324, 170, 79, 19 }, "Archive (A)" },
        { "ComboBox6", { 423, 168, 86, 23 }, nullptr },
        { "Button2", { 460, 236, 75, 25 }, "Close" },
        { "BitBtn15", { 4, 236, 26, 25 }, nullptr },
    };
    for (const PlacedControl& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = control(c.name);
        ASSERT_NE(widget, nullptr);
        // The filter controls sit on the page, the two buttons and the page on the window.
        const bool onWindow = c.geometry.top() >= 234 || std::string(c.name) == "PageControl1";
        // The tab control ends at 6 + 228 = 234, so whatever starts at 234 or lower stands on the
        // window itself. The lowest page controls start at 170, so the two groups can't be
        // confused.
        EXPECT_EQ(widget->parentWidget(), onWindow ? static_cast<QWidget*>(&filter()) : filter().TabSheet1);
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        EXPECT_EQ(widget->height(), c.geometry.height());
        // Captions depend on the font, so for check boxes and labels the designed width is a lower
        // limit. Position and height must match exactly.
        if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QLabel*>(widget)) {
            EXPECT_GE(widget->width(), c.geometry.width());
        } else {
            EXPECT_EQ(widget->width(), c.geometry.width());
        }
        // The caption is read through the "text" property, which check boxes, labels and buttons
        // share, so no cast to the particular class is needed.
        if (c.text) {
            EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(FilterWindowTest, TheDatesTimesAndNullFitTheirPickersWithoutOverlap)
{
    // The window has to be shown so that the inner edits have their final places before they are
    // measured.
    showFilter();
    for (QCheckBox* box : { filter().CheckBox2, filter().CheckBox3, filter().CheckBox4 })
        box->setChecked(true);
    // The widest day and month numbers; then the null text.
    for (int number = 1; number <= 12; ++number)
        picker(number)->setDatePart(QDate(2028, 12, 28));
    // The dated state must be measured first: setNull() in the second round replaces the text and
    // nothing here sets it back.
    for (bool null : { false, true }) {
        for (int number = 1; number <= 12; ++number) {
            SCOPED_TRACE(std::to_string(number) + (null ? " NULL" : ""));
            TZVDateTimePicker* p = picker(number);
            if (null)
                p->setNull();
            auto* edit = p->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // The space for text is what the frame and the text margins leave of the inner edit.
            // Two more pixels are held back below, so that a text that only just fits counts as
            // too wide.
            const QRect room = edit->contentsRect().marginsRemoved(edit->textMargins());
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(p->text()), room.width() - 2) << p->text().toStdString();
            EXPECT_GE(edit->geometry().left(), 0);
            EXPECT_LE(edit->geometry().right(), p->width());
        }
    }
    // Along each line the controls follow one another without touching, inside the page.
    const std::vector<std::vector<const char*>> lines {
        { "CheckBox1", "ComboBox1", "FloatSpinEdit1", "Label5", "FloatSpinEdit2", "ComboBox5" },
        { "CheckBox2", "ComboBox2", "ZVDateTimePicker1", "ZVDateTimePicker2", "Label6", "ZVDateTimePicker3",
            "ZVDateTimePicker4" },
        { "CheckBox3", "ComboBox3", "ZVDateTimePicker5", "ZVDateTimePicker6", "Label7", "ZVDateTimePicker7",
            "ZVDateTimePicker8" },
        { "CheckBox4", "ComboBox4", "ZVDateTimePicker9", "ZVDateTimePicker10", "Label8", "ZVDateTimePicker11",
            "ZVDateTimePicker12" },
        { "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox8", "ComboBox6" },
    };
    // right() is the last pixel a control covers, so it must be less than the next control's x.
    // ZVDateTimePicker1, for example, covers 184 to 184 + 91 - 1 = 274 and its neighbour starts at
    // 276.
    for (const auto& line : lines) {
        for (std::size_t i = 1; i < line.size(); ++i)
            EXPECT_LT(control(line[i - 1])->geometry().right(), control(line[i])->x()) << line[i];
        EXPECT_LT(control(line.back())->geometry().right(), filter().TabSheet1->width()) << line.back();
    }
    // ComboBox6 reaches lowest on the page, to 168 + 23 - 1 = 190 against 188 for the check boxes
    // beside it, so checking it alone covers the height.
    EXPECT_LT(control("ComboBox6")->geometry().bottom(), filter().TabSheet1->height());
}

// The entries a list must hold, in order, and the index selected before anyone touches it.
struct ComboDesign {
    const char* name;
    QStringList items;
    int selected;
};

TEST_F(FilterWindowTest, ListsNumbersAndCheckBoxesHoldTheirDesignValues)
{
    const QStringList modes { QStringLiteral("Between"), QStringLiteral(">="), QStringLiteral("<=") };
    const std::vector<ComboDesign> combos {
        { "ComboBox1", modes, 1 },
        { "ComboBox2", modes, 0 },
        { "ComboBox3", modes, 0 },
        { "ComboBox4", modes, 0 },
        { "ComboBox5", { QStringLiteral("byte"), QStringLiteral("Mb"), QStringLiteral("Gb") }, 1 },
        { "ComboBox6", { QStringLiteral("Match any"), QStringLiteral("Match only") }, 0 },
    };
    for (const ComboDesign& c : combos) {
        SCOPED_TRACE(c.name);
        auto* combo = qobject_cast<QComboBox*>(control(c.name));
        ASSERT_NE(combo, nullptr);
        EXPECT_FALSE(combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(combo->currentIndex(), c.selected);
    }

    const std::pair<QDoubleSpinBox*, double> numbers[]
        = { { filter().FloatSpinEdit1, 1.0 }, { filter().FloatSpinEdit2, 100.0 } };
    for (const auto& [edit, value] : numbers) {
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_EQ(edit->value(), value);
        EXPECT_EQ(edit->decimals(), 0);
        // Whole numbers from 0 to 1e23, one step at a time.
        edit->setValue(-5);
        EXPECT_EQ(edit->value(), 0);
        edit->setValue(2e23);
        EXPECT_EQ(edit->value(), 1e23);
        edit->setValue(7.6);
        EXPECT_EQ(edit->value(), 8);
        edit->stepBy(1);
        EXPECT_EQ(edit->value(), 9);
        EXPECT_EQ(edit->text(), QStringLiteral("9"));
    }

    for (QCheckBox* box :
        { filter().CheckBox1, filter().CheckBox2, filter().CheckBox3, filter().CheckBox4, filter().CheckBox9 })
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    for (QCheckBox* box : { filter().CheckBox5, filter().CheckBox6, filter().CheckBox7, filter().CheckBox8 })
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
}

// The restart makes the pickers take today's date between two readings of the clock, so either
// reading is right if midnight passes in the meantime.
TEST_F(FilterWindowTest, TheDatePickersHoldTodayAndTheTimePickersTheirDesignTimes)
{
    const QDate before = QDate::currentDate();
    m_session.restart();
    const QDate after = QDate::currentDate();
    for (int number : { 1, 3, 5, 7, 9, 11 }) {
        SCOPED_TRACE(number);
        TZVDateTimePicker* date = picker(number);
        EXPECT_EQ(date->Kind(), TDateTimeKind::dtkDate);
        EXPECT_FALSE(date->isNull());
        EXPECT_TRUE(date->date() == before || date->date() == after);
        EXPECT_EQ(date->datePart(), dayOf(date->date()));
        EXPECT_EQ(date->text(), date->date().toString(date->displayFormat()));
        EXPECT_TRUE(date->calendarPopup());
        // Only the very first date picker refuses the null state. The test of the N key below
        // shows the effect.
        EXPECT_EQ(date->NullInputAllowed, number != 1);
    }
    for (int number : { 2, 4, 6, 8, 10, 12 }) {
        SCOPED_TRACE(number);
        TZVDateTimePicker* clock = picker(number);
        EXPECT_EQ(clock->Kind(), TDateTimeKind::dtkTime);
        EXPECT_TRUE(clock->NullInputAllowed);
        // 4, 8 and 12 are the second times of the three rows and stand at the end of the day. 2, 6
        // and 10 are the first times and stand at midnight.
        const bool second = number % 4 == 0;
        // The end of the day keeps its milliseconds, though only seconds show.
        EXPECT_EQ(clock->timePart(), second ? kEndOfDay : 0.0);
        EXPECT_EQ(clock->text(), second ? QStringLiteral("23:59:59") : QStringLiteral("00:00:00"));
    }
}

// ---------------------------------------------------------------------------------------------------------------
TEST_F(FilterWindowTest, TheFilterButtonShowsTheWindowCentredOnTheMainWindow)
{
    // Moving the main window first rules out that the two centres agree only because of a default
    // position.
    window().move(40, 30);
    showFilter();
    ASSERT_TRUE(filter().isVisible());
    const QPoint offset = filter().frameGeometry().center() - window().frameGeometry().center();
    // One pixel of difference is allowed, since the centre of a frame with an even width or height
    // has to be rounded.
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
    EXPECT_EQ(filter().PageControl1->currentIndex(), 0);
}

TEST_F(FilterWindowTest, TheGlyphButtonOpensTheDescriptionPageKeptWithTheSources)
{
    filter().BitBtn15->click();
    // One click must give one address. The assertion also guards the front() below, which needs a
    // list that isn't empty.
    ASSERT_EQ(m_opened.size(), 1);
    const QUrl& page = m_opened.front();
    EXPECT_TRUE(page.isLocalFile());
    EXPECT_TRUE(page.path().endsWith(QStringLiteral("/docs/description.html")));
    EXPECT_TRUE(QFileInfo(page.toLocalFile()).isFile());
}

TEST_F(FilterWindowTest, ARestartStartsFromTheDesignAgain)
{
    filter().CheckBox2->setChecked(true);
    filter().ComboBox2->setCurrentIndex(2);
    picker(1)->setDatePart(QDate(2001, 2, 3));
    QTest::keyClick(picker(3), Qt::Key_N);
    ASSERT_TRUE(picker(3)->isNull());
    const QDate before = QDate::currentDate();
    m_session.restart();
    const QDate after = QDate::currentDate();
    EXPECT_FALSE(filter().CheckBox2->isChecked());
    EXPECT_EQ(filter().ComboBox2->currentIndex(), 0);
    EXPECT_TRUE(picker(1)->date() == before || picker(1)->date() == after);
    EXPECT_FALSE(picker(3)->isNull());
    EXPECT_FALSE(window().LiveOptions().Filters.Active());
}

// ---------------------------------------------------------------------------------------------------------------

} // namespace
} // namespace kelvane
