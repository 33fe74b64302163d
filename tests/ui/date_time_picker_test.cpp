// The date and time picker of the Filter window, on its own.

#include "ui/date_time_picker.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include "engine/result_filters.h"
#include "gui_app.h"

namespace kelvane {
namespace {

// Widgets can't be created without an application object, so each test of this fixture makes sure
// of one first. The format test at the end needs no widget and does without the fixture.
class DateTimePickerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::EnsureApplication(); }
};

// Follows one picker into and out of the null state and counts its announcements: entering null
// counts once, a repeated setNull() adds nothing, and leaving it counts again. The date held
// survives underneath, which is why Up can bring back 2022-03-04.
TEST_F(DateTimePickerTest, TheNullStateReadsAsTheNullDateAndTypingOrPickingLeavesIt)
{
    TZVDateTimePicker date(TDateTimeKind::dtkDate);
    date.NullInputAllowed = true;
    date.setDatePart(QDate(2022, 3, 4));
    int changes = 0;
    QObject::connect(&date, &TZVDateTimePicker::changed, &date, [&] { ++changes; });

    date.setNull();
    EXPECT_EQ(changes, 1);
    date.setNull();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(date.text(), QStringLiteral("NULL"));
    EXPECT_EQ(date.datePart(), kNullDate);
    EXPECT_EQ(date.timePart(), kNullDate);

    // Up brings back the date held; a digit goes into the first field of it.
    QTest::keyClick(&date, Qt::Key_Up);
    EXPECT_FALSE(date.isNull());
    EXPECT_EQ(date.date(), QDate(2022, 3, 4));
    EXPECT_EQ(changes, 2);
    // N enters the null state from the keyboard, which needs NullInputAllowed. Backspace must not
    // leave it.
    QTest::keyClick(&date, Qt::Key_N);
    QTest::keyClick(&date, Qt::Key_Backspace);
    EXPECT_EQ(date.text(), QStringLiteral("NULL"));
    QTest::keyClick(&date, Qt::Key_1);
    EXPECT_FALSE(date.isNull());
    EXPECT_NE(date.text(), QStringLiteral("NULL"));

    // A day picked in the calendar, even the one held.
    QTest::keyClick(&date, Qt::Key_N);
    const int beforePick = changes;
    // The signal is emitted by hand with the date already held. The date itself doesn't change, so
    // the picker has to leave null and announce this on account of the pick alone.
    Q_EMIT date.calendarWidget()->clicked(date.date());
    EXPECT_FALSE(date.isNull());
    EXPECT_EQ(date.text(), date.date().toString(date.displayFormat()));
    EXPECT_EQ(changes, beforePick + 1);
}

// A new date normally joins the time held, so 10:30 stays. From null there is no time to keep, and
// the result is midnight.
TEST_F(DateTimePickerTest, SettingTheDateKeepsTheTimeOfDayUnlessThePickerWasNull)
{
    TZVDateTimePicker date(TDateTimeKind::dtkDate);
    date.setDateTime(QDateTime(QDate(2020, 5, 6), QTime(10, 30)));
    date.setDatePart(QDate(2021, 1, 2));
    EXPECT_EQ(date.dateTime(), QDateTime(QDate(2021, 1, 2), QTime(10, 30)));
    EXPECT_EQ(date.datePart(), EncodeDateTime(2021, 1, 2, 0, 0, 0, 0));

    date.setNull();
    int changes = 0;
    QObject::connect(&date, &TZVDateTimePicker::changed, &date, [&] { ++changes; });
    date.setDatePart(QDate(2021, 1, 2));
    EXPECT_FALSE(date.isNull());
    EXPECT_EQ(date.dateTime(), QDateTime(QDate(2021, 1, 2), QTime(0, 0)));
    EXPECT_EQ(changes, 1);

    TZVDateTimePicker clock(TDateTimeKind::dtkTime);
    clock.setTimePart(QTime(18, 0, 0, 500));
    // Times are fractions of a day: 18 of 24 hours is 0.75, and 500 ms is 500 / 86400000. The half
    // second counts in the value though the text shows whole seconds.
    EXPECT_EQ(clock.timePart(), 0.75 + 500.0 / 86400000.0);
    EXPECT_EQ(clock.text(), QStringLiteral("18:00:00"));
    QTest::keyClick(&clock, Qt::Key_N);
    EXPECT_FALSE(clock.isNull()) << "null input is off by default";
}

struct TypedYear {
    const char* typed;
    int year;
};

// "41" to "99" fall in 1941 to 1999 and "00" to "40" in 2000 to 2040. A single "7" is read as 07
// and gives 2007, while four digits are taken as typed.
TEST_F(DateTimePickerTest, TwoDigitYearsComeFromTheHundredYearsStartingIn1941)
{
    const std::vector<TypedYear> cases {
        { "41", 1941 }, { "99", 1999 }, { "00", 2000 }, { "40", 2040 }, { "7", 2007 }, { "1812", 1812 },
    };
    // The system's order, and orders with the year last and first, the month as a number or a name.
    TZVDateTimePicker systemOrder(TDateTimeKind::dtkDate);
    for (const QString& format : { systemOrder.displayFormat(), QStringLiteral("dd.MM.yyyy"),
             QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd MMM yyyy") }) {
        for (const TypedYear& c : cases) {
            SCOPED_TRACE(format.toStdString() + " " + c.typed);
            TZVDateTimePicker date(TDateTimeKind::dtkDate);
            date.setDisplayFormat(format);
            date.setDatePart(QDate(2015, 6, 15));
            // Selecting the year section sends the digits there wherever the format puts the year.
            // Return then ends the input.
            date.setSelectedSection(QDateTimeEdit::YearSection);
            QTest::keyClicks(&date, QString::fromLatin1(c.typed));
            QTest::keyClick(&date, Qt::Key_Return);
            EXPECT_EQ(date.date(), QDate(c.year, 6, 15));
            EXPECT_EQ(date.text(), QDate(c.year, 6, 15).toString(format));
        }
    }
}

// A date set by code is moved to the nearest bound: 1700-01-01 becomes 1752-10-01, day -53780, one
// less than the value for October 2. A typed year out of range is refused instead, and the old
// date stays.
TEST_F(DateTimePickerTest, DatesStayBetweenOctober1752AndTheEndOf9999)
{
    TZVDateTimePicker date(TDateTimeKind::dtkDate);
    date.setDatePart(QDate(1700, 1, 1));
    EXPECT_EQ(date.datePart(), -53780);
    date.setDatePart(QDate(1752, 10, 2));
    EXPECT_EQ(date.datePart(), -53779);
    date.setDatePart(QDate(9999, 12, 31));
    EXPECT_EQ(date.datePart(), 2958465);
    // A year typed outside the range is not taken.
    date.setDatePart(QDate(1800, 10, 1));
    date.setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(&date, QStringLiteral("1751"));
    QTest::keyClick(&date, Qt::Key_Return);
    EXPECT_EQ(date.date(), QDate(1800, 10, 1));
}

struct FormatCase {
    const char* system;
    const char* picker;
};

// Only the order and the separators of the system format survive. Month names become two digits,
// so "d MMM yyyy" gives "dd MM yyyy", and text after the last field is dropped. "yy/M" has no day
// and falls back to "dd/MM/yyyy".
TEST(PickerDateFormatTest, KeepsTheSystemOrderWithLeadingZerosAndFourDigitYears)
{
    const std::vector<FormatCase> cases {
        { "M/d/yy", "MM/dd/yyyy" },
        { "dd.MM.yy", "dd.MM.yyyy" },
        { "d/M/yyyy", "dd/MM/yyyy" },
        { "yyyy-MM-dd", "yyyy-MM-dd" },
        { "y. MM. dd.", "yyyy. MM. dd" },
        { "d.M.yy '\u0433.'", "dd.MM.yyyy" },
        { "d MMM yyyy", "dd MM yyyy" },
        { "dd-MMMM-yy", "dd-MM-yyyy" },
        { "yy/M", "dd/MM/yyyy" },
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(PickerDateFormat(QString::fromUtf8(c.system)), QString::fromUtf8(c.picker)) << c.system;
}

TEST(PickerDateFormatTest, TheCLocaleTypesYearMonthDayAndTheHintNamesTheDay)
{
    EXPECT_EQ(PickerDateFormatFor(QLocale::c()), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(PickerDateFormatFor(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(DateOrderHint(QStringLiteral("yyyy-MM-dd")), QStringLiteral("Date as YYYY-MM-DD (year, month, day)"));
    EXPECT_EQ(DateOrderHint(QStringLiteral("MM/dd/yyyy")), QStringLiteral("Date as MM/DD/YYYY (month, day, year)"));
    EXPECT_EQ(DateOrderHint(QStringLiteral("dd.MM.yyyy")), QStringLiteral("Date as DD.MM.YYYY (day, month, year)"));
}

TEST_F(DateTimePickerTest, AClickedFieldTakesTheDigitsTypedWithoutSelectingItFirst)
{
    TZVDateTimePicker date(TDateTimeKind::dtkDate);
    date.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date.setDatePart(QDate(2022, 3, 4));
    date.resize(120, 23);
    date.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&date));
    EXPECT_FALSE(date.toolTip().isEmpty());
    // A click in the middle of the day field, then the new day typed straight away.
    QLineEdit* edit = date.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    const QString text = edit->text();
    const int dayStart = static_cast<int>(text.lastIndexOf(QLatin1Char('-'))) + 1;
    int x = 0;
    while (x < edit->width() && edit->cursorPositionAt(QPoint(x, edit->height() / 2)) != dayStart + 1)
        ++x;
    ASSERT_LT(x, edit->width());
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
    EXPECT_EQ(date.currentSection(), QDateTimeEdit::DaySection);
    QTest::keyClicks(&date, QStringLiteral("27"));
    QTest::keyClick(&date, Qt::Key_Return);
    EXPECT_EQ(date.date(), QDate(2022, 3, 27));
}

struct TypedDate {
    const char* format;
    const char* typed;
    QDate date;
};

// A date typed as it is written, separators included, from a selected first field or over the whole text.
TEST_F(DateTimePickerTest, ADateTypedWithItsSeparatorsFillsEachFieldOnce)
{
    const std::vector<TypedDate> cases {
        { "yyyy-MM-dd", "2026-12-25", QDate(2026, 12, 25) },
        { "yyyy-MM-dd", "2026-1-5", QDate(2026, 1, 5) },
        { "dd.MM.yyyy", "25.12.2026", QDate(2026, 12, 25) },
        { "MM/dd/yyyy", "07/04/1999", QDate(1999, 7, 4) },
    };
    for (const TypedDate& c : cases) {
        for (const bool wholeText : { false, true }) {
            SCOPED_TRACE(std::string(c.format) + " " + c.typed + (wholeText ? " over the whole text" : ""));
            TZVDateTimePicker date(TDateTimeKind::dtkDate);
            date.setDisplayFormat(QString::fromLatin1(c.format));
            date.setDatePart(QDate(2015, 6, 15));
            if (wholeText)
                date.findChild<QLineEdit*>()->selectAll();
            else
                date.setSelectedSection(date.sectionAt(0));
            QTest::keyClicks(&date, QString::fromLatin1(c.typed));
            QTest::keyClick(&date, Qt::Key_Return);
            EXPECT_EQ(date.date().toString(Qt::ISODate).toStdString(), c.date.toString(Qt::ISODate).toStdString());
        }
    }
}

TEST_F(DateTimePickerTest, ATimeTypedWithItsColonsFillsEachFieldOnce)
{
    TZVDateTimePicker clock(TDateTimeKind::dtkTime);
    clock.setSelectedSection(QDateTimeEdit::HourSection);
    // As a keyboard types it: Shift goes down on its own before each ":".
    const std::vector<const char*> fields { "13", "45", "30" };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            QTest::keyPress(&clock, Qt::Key_Shift);
            QTest::keyClick(&clock, ':', Qt::ShiftModifier);
            QTest::keyRelease(&clock, Qt::Key_Shift);
        }
        QTest::keyClicks(&clock, QString::fromLatin1(fields[i]));
    }
    QTest::keyClick(&clock, Qt::Key_Return);
    EXPECT_EQ(clock.time().toString(Qt::ISODate).toStdString(), "13:45:30");
}

} // namespace
} // namespace kelvane
