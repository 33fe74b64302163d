// The filters the Filter window gives: read from its controls, announced at every change, and taken by the main
// window's searches.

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
#include "grid/results_model.h"
#include "ui/date_time_picker.h"
#include "window_session.h"

namespace kelvane {
namespace {

using namespace filter_window_test;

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
            [](TResultFilters& f) {
                f.Size = { true, TRangeMode::Between, 0, 0, TSizeUnit::Byte };
            } },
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
            [](TResultFilters& f) {
                f.Attributes = { true, TAttributeMode::MatchOnly, 1u | 4u | 32u };
            } },
        { "attributes: archive alone, no mode chosen",
            [](TForm5& w) {
                w.CheckBox9->setChecked(true);
                w.ComboBox6->setCurrentIndex(-1);
                w.CheckBox5->setChecked(false);
                w.CheckBox6->setChecked(false);
                w.CheckBox7->setChecked(false);
            },
            [](TResultFilters& f) {
                f.Attributes = { true, TAttributeMode::None, 32u };
            } },
        { "attributes: hidden, read-only and system",
            [](TForm5& w) {
                w.CheckBox9->setChecked(true);
                w.CheckBox8->setChecked(false);
            },
            [](TResultFilters& f) {
                f.Attributes = { true, TAttributeMode::MatchAny, 2u | 1u | 4u };
            } },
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
