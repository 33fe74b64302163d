// The Filter window's rows: what each row's check box enables, the shape of a range for each comparison, and the
// null state of the pickers.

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

} // namespace
} // namespace kelvane
