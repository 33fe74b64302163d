// The Filter window: its controls and their rows, the filters it announces and how a search takes them.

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

#include "engine/result_row.h"
#include "grid/results_model.h"
#include "ui/date_time_picker.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::FileItem;
using testing::FolderItem;
using testing::TempTree;

// The value of a time of day, as the pickers give it.
TDateTime timeOfDay(int hour, int minute, int second, int millisecond)
{
    return EncodeDateTime(1899, 12, 30, hour, minute, second, millisecond);
}

TDateTime dayOf(const QDate& date)
{
    return EncodeDateTime(date.year(), date.month(), date.day(), 0, 0, 0, 0);
}

const TDateTime kEndOfDay = timeOfDay(23, 59, 59, 999);

class FilterWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.start();
        filter().m_openUrl = [this](const QUrl& address) { m_opened << address; };
    }

    TForm1& window() { return m_session.window(); }
    TForm5& filter() { return m_session.filter(); }

    /// The main window's "Filter" button.
    void showFilter() { window().Button10->click(); }

    QWidget* control(const char* name)
    {
        auto* found = filter().findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TZVDateTimePicker* picker(int number)
    {
        return filter().findChild<TZVDateTimePicker*>(QStringLiteral("ZVDateTimePicker%1").arg(number));
    }

    QStringList shownNames() { return testing::SortedResultNames(window()); }

    testing::WindowSession m_session;
    QList<QUrl> m_opened;
};

// The controls each row's check box enables.
struct RowControls {
    const char* box;
    std::vector<const char*> controls;
};

const std::vector<RowControls> kRows {
    { "CheckBox1", { "ComboBox1", "ComboBox5", "FloatSpinEdit1", "FloatSpinEdit2", "Label5" } },
    { "CheckBox2",
        { "ComboBox2", "ZVDateTimePicker1", "ZVDateTimePicker2", "ZVDateTimePicker3", "ZVDateTimePicker4", "Label6" } },
    { "CheckBox3",
        { "ComboBox3", "ZVDateTimePicker5", "ZVDateTimePicker6", "ZVDateTimePicker7", "ZVDateTimePicker8", "Label7" } },
    { "CheckBox4",
        { "ComboBox4", "ZVDateTimePicker9", "ZVDateTimePicker10", "ZVDateTimePicker11", "ZVDateTimePicker12",
            "Label8" } },
    { "CheckBox9", { "ComboBox6", "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox8" } },
};

// ---------------------------------------------------------------------------------------------------------------
// The window as designed

struct PlacedControl {
    const char* name;
    QRect geometry;
    const char* text; // nullptr: no caption
};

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
        EXPECT_EQ(widget->parentWidget(), onWindow ? static_cast<QWidget*>(&filter()) : filter().TabSheet1);
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        EXPECT_EQ(widget->height(), c.geometry.height());
        if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QLabel*>(widget)) {
            EXPECT_GE(widget->width(), c.geometry.width());
        } else {
            EXPECT_EQ(widget->width(), c.geometry.width());
        }
        if (c.text) {
            EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(FilterWindowTest, TheDatesTimesAndNullFitTheirPickersWithoutOverlap)
{
    showFilter();
    for (QCheckBox* box : { filter().CheckBox2, filter().CheckBox3, filter().CheckBox4 })
        box->setChecked(true);
    // The widest day and month numbers; then the null text.
    for (int number = 1; number <= 12; ++number)
        picker(number)->setDatePart(QDate(2028, 12, 28));
    for (bool null : { false, true }) {
        for (int number = 1; number <= 12; ++number) {
            SCOPED_TRACE(std::to_string(number) + (null ? " NULL" : ""));
            TZVDateTimePicker* p = picker(number);
            if (null)
                p->setNull();
            auto* edit = p->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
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
    for (const auto& line : lines) {
        for (std::size_t i = 1; i < line.size(); ++i)
            EXPECT_LT(control(line[i - 1])->geometry().right(), control(line[i])->x()) << line[i];
        EXPECT_LT(control(line.back())->geometry().right(), filter().TabSheet1->width()) << line.back();
    }
    EXPECT_LT(control("ComboBox6")->geometry().bottom(), filter().TabSheet1->height());
}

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

    const std::pair<QDoubleSpinBox*, double> numbers[] = { { filter().FloatSpinEdit1, 1.0 },
        { filter().FloatSpinEdit2, 100.0 } };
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

    for (QCheckBox* box : { filter().CheckBox1, filter().CheckBox2, filter().CheckBox3, filter().CheckBox4,
             filter().CheckBox9 })
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    for (QCheckBox* box : { filter().CheckBox5, filter().CheckBox6, filter().CheckBox7, filter().CheckBox8 })
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
}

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
        EXPECT_EQ(date->NullInputAllowed, number != 1);
    }
    for (int number : { 2, 4, 6, 8, 10, 12 }) {
        SCOPED_TRACE(number);
        TZVDateTimePicker* clock = picker(number);
        EXPECT_EQ(clock->Kind(), TDateTimeKind::dtkTime);
        EXPECT_TRUE(clock->NullInputAllowed);
        const bool second = number % 4 == 0;
        // The end of the day keeps its milliseconds, though only seconds show.
        EXPECT_EQ(clock->timePart(), second ? kEndOfDay : 0.0);
        EXPECT_EQ(clock->text(), second ? QStringLiteral("23:59:59") : QStringLiteral("00:00:00"));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Rows and range shapes

struct ShownState {
    const char* name;
    bool enabled;
    bool shown;
};

TEST_F(FilterWindowTest, TheFirstShowDisablesEveryRowAndShapesTheRangesByTheirPreselectedComparisons)
{
    // Before it, everything is enabled and visible as designed.
    for (const RowControls& row : kRows)
        for (const char* name : row.controls) {
            EXPECT_TRUE(control(name)->isEnabled()) << name;
            EXPECT_FALSE(control(name)->isHidden()) << name;
        }

    showFilter();
    EXPECT_TRUE(filter().isVisible());
    const std::vector<ShownState> cases {
        { "CheckBox1", true, true },
        { "ComboBox1", false, true },
        { "FloatSpinEdit1", false, true },
        { "Label5", false, false },
        { "FloatSpinEdit2", false, false },
        { "ComboBox5", false, true },
        { "CheckBox2", true, true },
        { "ComboBox2", false, true },
        { "ZVDateTimePicker1", false, true },
        { "ZVDateTimePicker2", false, true },
        { "Label6", false, true },
        { "ZVDateTimePicker3", false, true },
        { "ZVDateTimePicker4", false, true },
        { "CheckBox3", true, true },
        { "ComboBox3", false, true },
        { "ZVDateTimePicker5", false, true },
        { "ZVDateTimePicker6", false, true },
        { "Label7", false, true },
        { "ZVDateTimePicker7", false, true },
        { "ZVDateTimePicker8", false, true },
        { "CheckBox4", true, true },
        { "ComboBox4", false, true },
        { "ZVDateTimePicker9", false, true },
        { "ZVDateTimePicker10", false, true },
        { "Label8", false, true },
        { "ZVDateTimePicker11", false, true },
        { "ZVDateTimePicker12", false, true },
        { "CheckBox9", true, true },
        { "CheckBox5", false, true },
        { "CheckBox6", false, true },
        { "CheckBox7", false, true },
        { "CheckBox8", false, true },
        { "ComboBox6", false, true },
        { "Button2", true, true },
        { "BitBtn15", true, true },
    };
    for (const ShownState& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control(c.name)->isEnabled(), c.enabled);
        EXPECT_EQ(!control(c.name)->isHidden(), c.shown);
    }
    EXPECT_EQ(filter().ComboBox1->currentText(), QStringLiteral(">="));
    for (QComboBox* combo : { filter().ComboBox2, filter().ComboBox3, filter().ComboBox4 })
        EXPECT_EQ(combo->currentText(), QStringLiteral("Between"));
    for (QCheckBox* box : { filter().CheckBox5, filter().CheckBox6, filter().CheckBox7, filter().CheckBox8 })
        EXPECT_TRUE(box->isChecked());
}

TEST_F(FilterWindowTest, CheckingARowsBoxEnablesExactlyItsControlsWhetherShownOrNot)
{
    showFilter();
    for (const RowControls& row : kRows) {
        SCOPED_TRACE(row.box);
        auto* box = qobject_cast<QCheckBox*>(control(row.box));
        box->click();
        for (const RowControls& other : kRows)
            for (const char* name : other.controls)
                EXPECT_EQ(control(name)->isEnabled(), &other == &row) << name;
        box->click();
        for (const char* name : row.controls)
            EXPECT_FALSE(control(name)->isEnabled()) << name;
    }
    // The size row's second value is hidden (">="), yet enabled with its row.
    filter().CheckBox1->setChecked(true);
    EXPECT_TRUE(filter().FloatSpinEdit2->isHidden());
    EXPECT_TRUE(filter().FloatSpinEdit2->isEnabled());
    EXPECT_TRUE(filter().Label5->isEnabled());
}

struct RangeShape {
    const char* combo;
    std::vector<const char*> first;
    std::vector<const char*> second;
};

TEST_F(FilterWindowTest, EachComparisonShowsTheSecondValueOnlyForBetweenAndKeepsIt)
{
    showFilter();
    const std::vector<RangeShape> cases {
        { "ComboBox1", { "FloatSpinEdit1" }, { "FloatSpinEdit2", "Label5" } },
        { "ComboBox2", { "ZVDateTimePicker1", "ZVDateTimePicker2" },
            { "ZVDateTimePicker3", "ZVDateTimePicker4", "Label6" } },
        { "ComboBox3", { "ZVDateTimePicker5", "ZVDateTimePicker6" },
            { "ZVDateTimePicker7", "ZVDateTimePicker8", "Label7" } },
        { "ComboBox4", { "ZVDateTimePicker9", "ZVDateTimePicker10" },
            { "ZVDateTimePicker11", "ZVDateTimePicker12", "Label8" } },
    };
    for (const RangeShape& c : cases) {
        auto* combo = qobject_cast<QComboBox*>(control(c.combo));
        // Index -1: a list without a selection shows one value too.
        for (int index : { 2, 0, 1, 0, -1 }) {
            SCOPED_TRACE(std::string(c.combo) + " index " + std::to_string(index));
            // The first value is made visible whatever it was.
            for (const char* name : c.first)
                control(name)->hide();
            combo->setCurrentIndex(index);
            for (const char* name : c.first)
                EXPECT_FALSE(control(name)->isHidden()) << name;
            for (const char* name : c.second)
                EXPECT_EQ(control(name)->isHidden(), index != 0) << name;
            // Visibility does not touch the row's enabled state.
            for (const char* name : c.second)
                EXPECT_FALSE(control(name)->isEnabled()) << name;
        }
    }

    // A hidden second value keeps what it held.
    filter().ComboBox1->setCurrentIndex(0);
    filter().FloatSpinEdit2->setValue(55);
    filter().ComboBox1->setCurrentIndex(2);
    filter().ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(filter().FloatSpinEdit2->value(), 55);
}

TEST_F(FilterWindowTest, HidingAndShowingAgainKeepsTheValuesAndTheStatesFollowThem)
{
    showFilter();
    filter().CheckBox1->setChecked(true);
    filter().ComboBox1->setCurrentIndex(0);
    filter().FloatSpinEdit2->setValue(7);
    filter().ComboBox5->setCurrentIndex(2);
    filter().ComboBox3->setCurrentIndex(1);
    filter().CheckBox2->setChecked(true);
    QTest::keyClick(picker(3), Qt::Key_N);
    ASSERT_TRUE(picker(3)->isNull());
    filter().Button2->click();
    EXPECT_TRUE(filter().isHidden());

    // Controls put out of line while the window is hidden come back in line at the next show.
    filter().ComboBox4->setEnabled(true);
    filter().Label5->hide();
    filter().ZVDateTimePicker7->show();
    showFilter();
    EXPECT_TRUE(filter().isVisible());
    EXPECT_TRUE(filter().CheckBox1->isChecked());
    EXPECT_EQ(filter().ComboBox1->currentIndex(), 0);
    EXPECT_EQ(filter().FloatSpinEdit2->value(), 7);
    EXPECT_EQ(filter().ComboBox5->currentText(), QStringLiteral("Gb"));
    EXPECT_TRUE(picker(3)->isNull());
    EXPECT_FALSE(filter().ComboBox4->isEnabled());
    EXPECT_FALSE(filter().Label5->isHidden());
    EXPECT_TRUE(filter().Label5->isEnabled());
    EXPECT_TRUE(filter().ZVDateTimePicker7->isHidden());

    // The close box hides it the same way, and the window stays.
    filter().close();
    EXPECT_TRUE(filter().isHidden());
    EXPECT_TRUE(filter().CheckBox1->isChecked());
}

TEST_F(FilterWindowTest, TheFilterButtonShowsTheWindowCentredOnTheMainWindow)
{
    window().move(40, 30);
    showFilter();
    ASSERT_TRUE(filter().isVisible());
    const QPoint offset = filter().frameGeometry().center() - window().frameGeometry().center();
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
    EXPECT_EQ(filter().PageControl1->currentIndex(), 0);
}

TEST_F(FilterWindowTest, TheGlyphButtonOpensTheDescriptionPageKeptWithTheSources)
{
    filter().BitBtn15->click();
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
// The null state in the window

TEST_F(FilterWindowTest, KeyNDoesNothingInTheFirstDatePickerAndShowsNullInTheOthers)
{
    showFilter();
    // Keys reach enabled pickers only.
    for (QCheckBox* box : { filter().CheckBox2, filter().CheckBox3, filter().CheckBox4 })
        box->setChecked(true);
    const QString before = picker(1)->text();
    QTest::keyClick(picker(1), Qt::Key_N);
    EXPECT_FALSE(picker(1)->isNull());
    EXPECT_EQ(picker(1)->text(), before);
    EXPECT_NE(picker(1)->datePart(), kNullDate);

    for (int number = 2; number <= 12; ++number) {
        SCOPED_TRACE(number);
        QTest::keyClick(picker(number), Qt::Key_N);
        EXPECT_TRUE(picker(number)->isNull());
        EXPECT_EQ(picker(number)->text(), QStringLiteral("NULL"));
    }
    EXPECT_EQ(picker(3)->datePart(), kNullDate);
    EXPECT_EQ(picker(4)->timePart(), kNullDate);
}

// ---------------------------------------------------------------------------------------------------------------
// The filters the window gives

void expectSameFilters(const TResultFilters& actual, const TResultFilters& expected)
{
    EXPECT_EQ(actual.Size.On, expected.Size.On);
    EXPECT_EQ(actual.Size.Mode, expected.Size.Mode);
    EXPECT_EQ(actual.Size.First, expected.Size.First);
    EXPECT_EQ(actual.Size.Second, expected.Size.Second);
    EXPECT_EQ(actual.Size.Unit, expected.Size.Unit);
    const std::pair<const TTimeFilter*, const TTimeFilter*> times[] = { { &actual.Created, &expected.Created },
        { &actual.Modified, &expected.Modified }, { &actual.Accessed, &expected.Accessed } };
    for (const auto& [got, want] : times) {
        EXPECT_EQ(got->On, want->On);
        EXPECT_EQ(got->Mode, want->Mode);
        EXPECT_EQ(got->First, want->First);
        EXPECT_EQ(got->Second, want->Second);
    }
    EXPECT_EQ(actual.Attributes.On, expected.Attributes.On);
    EXPECT_EQ(actual.Attributes.Mode, expected.Attributes.Mode);
    EXPECT_EQ(actual.Attributes.Checked, expected.Attributes.Checked);
}

struct FiltersCase {
    const char* what;
    std::function<void(TForm5&)> set;
    std::function<void(TResultFilters&)> expect;
};

TEST_F(FilterWindowTest, TheFiltersAreReadFromTheControls)
{
    auto date = [this](int number) { return picker(number)->datePart(); };
    const TDateTime day = date(1);
    const TDateTime jan2 = EncodeDateTime(2020, 1, 2, 0, 0, 0, 0);
    const std::vector<FiltersCase> cases {
        { "design", [](TForm5&) {},
            [&](TResultFilters& f) {
                f.Size = { false, TRangeMode::AtLeast, 1, 100, TSizeUnit::Mb };
                for (TTimeFilter* t : { &f.Created, &f.Modified, &f.Accessed })
                    *t = { false, TRangeMode::Between, day, day + kEndOfDay };
                f.Attributes = { false, TAttributeMode::MatchAny, 2u | 1u | 4u | 32u };
            } },
        { "size between 0 and 0 byte",
            [](TForm5& w) {
                w.CheckBox1->setChecked(true);
                w.ComboBox1->setCurrentIndex(0);
                w.FloatSpinEdit1->setValue(0);
                w.FloatSpinEdit2->setValue(0);
                w.ComboBox5->setCurrentIndex(0);
            },
            [](TResultFilters& f) { f.Size = { true, TRangeMode::Between, 0, 0, TSizeUnit::Byte }; } },
        { "size at most 3 Gb, no comparison chosen for created",
            [](TForm5& w) {
                w.ComboBox1->setCurrentIndex(2);
                w.FloatSpinEdit1->setValue(3);
                w.ComboBox5->setCurrentIndex(2);
                w.ComboBox2->setCurrentIndex(-1);
            },
            [](TResultFilters& f) {
                f.Size.Mode = TRangeMode::AtMost;
                f.Size.First = 3;
                f.Size.Unit = TSizeUnit::Gb;
                f.Created.Mode = TRangeMode::None;
            } },
        { "created from 2020-01-02 12:00:30.250",
            [](TForm5& w) {
                w.CheckBox2->setChecked(true);
                w.ComboBox2->setCurrentIndex(1);
                w.ZVDateTimePicker1->setDatePart(QDate(2020, 1, 2));
                w.ZVDateTimePicker2->setTimePart(QTime(12, 0, 30, 250));
            },
            [&](TResultFilters& f) {
                f.Created = { true, TRangeMode::AtLeast, jan2 + timeOfDay(12, 0, 30, 250), day + kEndOfDay };
            } },
        { "modified up to a NULL date at the end of the day",
            [this](TForm5& w) {
                w.CheckBox3->setChecked(true);
                QTest::keyClick(picker(7), Qt::Key_N);
            },
            [&](TResultFilters& f) {
                f.Modified.On = true;
                f.Modified.Second = kNullDate + kEndOfDay;
            } },
        { "accessed with a first bound of NULL and NULL",
            [this](TForm5& w) {
                w.CheckBox4->setChecked(true);
                w.ComboBox4->setCurrentIndex(1);
                QTest::keyClick(picker(9), Qt::Key_N);
                QTest::keyClick(picker(10), Qt::Key_N);
            },
            [&](TResultFilters& f) {
                f.Accessed = { true, TRangeMode::AtLeast, kNullDate + kNullDate, day + kEndOfDay };
            } },
        { "attributes match only, hidden unchecked",
            [](TForm5& w) {
                w.CheckBox9->setChecked(true);
                w.ComboBox6->setCurrentIndex(1);
                w.CheckBox5->setChecked(false);
            },
            [](TResultFilters& f) { f.Attributes = { true, TAttributeMode::MatchOnly, 1u | 4u | 32u }; } },
        { "attributes: archive alone, no mode chosen",
            [](TForm5& w) {
                w.CheckBox9->setChecked(true);
                w.ComboBox6->setCurrentIndex(-1);
                w.CheckBox5->setChecked(false);
                w.CheckBox6->setChecked(false);
                w.CheckBox7->setChecked(false);
            },
            [](TResultFilters& f) { f.Attributes = { true, TAttributeMode::None, 32u }; } },
        { "attributes: hidden, read-only and system",
            [](TForm5& w) {
                w.CheckBox9->setChecked(true);
                w.CheckBox8->setChecked(false);
            },
            [](TResultFilters& f) { f.Attributes = { true, TAttributeMode::MatchAny, 2u | 1u | 4u }; } },
    };
    // Each case starts from the design values, with its changes on top.
    TResultFilters design;
    cases.front().expect(design);
    for (const FiltersCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_session.restart();
        filter().m_openUrl = nullptr;
        if (date(1) != day)
            GTEST_SKIP() << "the day changed during the test";
        c.set(filter());
        TResultFilters expected = design;
        c.expect(expected);
        expectSameFilters(filter().Filters(), expected);
    }
    EXPECT_TRUE(std::isinf(kNullDate + kNullDate));
}

struct Change {
    const char* what;
    std::function<void(TForm5&)> make;
};

TEST_F(FilterWindowTest, EveryChangeAnnouncesTheFiltersAndTheMainWindowsRequestTakesThem)
{
    // The first filters reach the main window at start-up.
    expectSameFilters(window().LiveOptions().Filters, filter().Filters());

    int announced = 0;
    TResultFilters last;
    QObject::connect(&filter(), &TForm5::filtersChanged, &filter(), [&](const TResultFilters& filters) {
        ++announced;
        last = filters;
    });
    const std::vector<Change> changes {
        { "size box", [](TForm5& w) { w.CheckBox1->click(); } },
        { "size comparison", [](TForm5& w) { w.ComboBox1->setCurrentIndex(0); } },
        { "first size", [](TForm5& w) { w.FloatSpinEdit1->setValue(12); } },
        { "second size", [](TForm5& w) { w.FloatSpinEdit2->stepBy(1); } },
        { "unit", [](TForm5& w) { w.ComboBox5->setCurrentIndex(0); } },
        { "created box", [](TForm5& w) { w.CheckBox2->click(); } },
        { "created comparison", [](TForm5& w) { w.ComboBox2->setCurrentIndex(2); } },
        { "created date", [](TForm5& w) { w.ZVDateTimePicker1->setDatePart(QDate(2011, 3, 4)); } },
        { "created time", [](TForm5& w) { w.ZVDateTimePicker2->setTimePart(QTime(1, 2, 3)); } },
        { "modified box", [](TForm5& w) { w.CheckBox3->click(); } },
        { "modified NULL", [](TForm5& w) { QTest::keyClick(w.ZVDateTimePicker7, Qt::Key_N); } },
        { "accessed box", [](TForm5& w) { w.CheckBox4->click(); } },
        { "accessed comparison", [](TForm5& w) { w.ComboBox4->setCurrentIndex(1); } },
        { "accessed time", [](TForm5& w) { w.ZVDateTimePicker12->setTimePart(QTime(22, 0)); } },
        { "attributes box", [](TForm5& w) { w.CheckBox9->click(); } },
        { "hidden box", [](TForm5& w) { w.CheckBox5->click(); } },
        { "archive box", [](TForm5& w) { w.CheckBox8->click(); } },
        { "attribute mode", [](TForm5& w) { w.ComboBox6->setCurrentIndex(1); } },
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const int before = announced;
        c.make(filter());
        EXPECT_EQ(announced, before + 1);
        expectSameFilters(last, filter().Filters());
        expectSameFilters(window().LiveOptions().Filters, filter().Filters());
    }
    EXPECT_TRUE(window().LiveOptions().Filters.Active());
}

// ---------------------------------------------------------------------------------------------------------------
// Searches with the filters

TEST_F(FilterWindowTest, ASearchWithAtLeastOneMbListsOnlyTheFilesOfThatSizeAndShowsTheFilterMark)
{
    TempTree tree { FileItem("below.bin", 1048575), FileItem("exact.bin", 1048576), FolderItem("folder") };
    showFilter();
    filter().CheckBox1->setChecked(true);
    ASSERT_EQ(filter().ComboBox1->currentText(), QStringLiteral(">="));
    ASSERT_EQ(filter().FloatSpinEdit1->value(), 1);
    ASSERT_EQ(filter().ComboBox5->currentText(), QStringLiteral("Mb"));

    window().ComboBox1->setEditText(QString::fromStdString(tree.root()));
    window().ComboBox2->setEditText(QStringLiteral("*"));
    window().BitBtn1->click();
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("exact.bin") });
    EXPECT_FALSE(window().Lab_FilExc->isHidden());

    // Switched off, the filter takes no part and the mark goes.
    filter().CheckBox1->setChecked(false);
    window().BitBtn1->click();
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("below.bin"), QStringLiteral("exact.bin"), QStringLiteral("folder") }));
    EXPECT_TRUE(window().Lab_FilExc->isHidden());
}

TEST_F(FilterWindowTest, AChangeWhileTheWalkRunsAppliesToTheCandidatesThatFollow)
{
    // 250 files of 10 bytes; the walk lets events run after every 100 entries.
    TempTree tree;
    for (int i = 0; i < 250; ++i)
        tree.add(FileItem("f" + std::to_string(1000 + i) + ".txt", 10));
    filter().CheckBox1->setChecked(true);
    filter().ComboBox5->setCurrentIndex(0);
    filter().FloatSpinEdit1->setValue(5);

    int eventPoints = 0;
    QObject::connect(&window(), &TForm1::searchStepDone, &filter(), [&](TSearchStep step) {
        // The first event point comes before the walk, the second after 100 listed entries.
        if (step == TSearchStep::EventsLetThrough && ++eventPoints == 2)
            filter().FloatSpinEdit1->setValue(20);
    });
    window().ComboBox1->setEditText(QString::fromStdString(tree.root()));
    window().ComboBox2->setEditText(QStringLiteral("*"));
    window().BitBtn1->click();
    ASSERT_GE(eventPoints, 2);
    // The first 100 candidates passed; every later one failed the raised bound.
    EXPECT_EQ(window().Model()->rowCount(), 100);
    EXPECT_EQ(window().LiveOptions().Filters.Size.First, 20);
}

} // namespace
} // namespace kelvane
