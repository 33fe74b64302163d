#include "engine/date_time.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "time_zone_guard.h"

namespace kelvane {
namespace {

using testing::LibcLocalText;
using testing::TimeZoneGuard;

struct EncodedDate {
    int year, month, day, hour, minute, second, millisecond;
    double value;
};

void PrintTo(const EncodedDate& d, std::ostream* os)
{
    *os << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":" << d.minute << ":" << d.second << "."
        << d.millisecond;
}

class DateTimeEncoding : public ::testing::TestWithParam<EncodedDate> { };

TEST_P(DateTimeEncoding, EncodesAndDecodesBack)
{
    const EncodedDate& d = GetParam();
    const TDateTime value = EncodeDateTime(d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond);
    EXPECT_NEAR(value, d.value, 1e-9);
    const DateTimeFields f = DecodeDateTime(value);
    EXPECT_EQ(f.year, d.year);
    EXPECT_EQ(f.month, d.month);
    EXPECT_EQ(f.day, d.day);
    EXPECT_EQ(f.hour, d.hour);
    EXPECT_EQ(f.minute, d.minute);
    EXPECT_EQ(f.second, d.second);
    EXPECT_EQ(f.millisecond, d.millisecond);
}

INSTANTIATE_TEST_SUITE_P(Dates, DateTimeEncoding,
    ::testing::Values(EncodedDate { 1899, 12, 30, 0, 0, 0, 0, 0.0 }, EncodedDate { 1899, 12, 30, 6, 0, 0, 0, 0.25 },
        EncodedDate { 1899, 12, 31, 0, 0, 0, 0, 1.0 }, EncodedDate { 1900, 1, 1, 0, 0, 0, 0, 2.0 },
        EncodedDate { 1900, 3, 1, 0, 0, 0, 0, 61.0 }, // 1900 was no leap year
        EncodedDate { 1970, 1, 1, 0, 0, 0, 0, 25569.0 }, EncodedDate { 2000, 1, 1, 12, 0, 0, 0, 36526.5 },
        EncodedDate { 2000, 2, 29, 18, 0, 0, 0, 36585.75 },
        EncodedDate { 2013, 5, 7, 9, 3, 4, 500, 41401.0 + (9 * 3600 + 3 * 60 + 4.5) / 86400.0 },
        EncodedDate { 2099, 12, 31, 23, 59, 59, 999, 73050.0 + 86399.999 / 86400.0 },
        // Before 1899-12-30 the whole part counts days back and the fraction is still the time of day.
        EncodedDate { 1899, 12, 29, 6, 0, 0, 0, -1.25 }, EncodedDate { 1899, 12, 29, 18, 0, 0, 0, -1.75 },
        EncodedDate { 1899, 12, 28, 0, 0, 0, 0, -2.0 }, EncodedDate { 1800, 1, 1, 0, 0, 0, 0, -36522.0 },
        EncodedDate { 1800, 1, 1, 12, 30, 0, 0, -36522.0 - 0.5 - 30.0 / 1440.0 },
        EncodedDate { 1601, 1, 1, 0, 0, 0, 0, -109205.0 }));

TEST(DecodeDateTime, RoundsUpToTheNextDay)
{
    struct Case {
        double value;
        int year, month, day;
    };
    const Case cases[] = {
        { 36526.9999999999, 2000, 1, 2 },
        // Day -1 is 1899-12-29: its last instant rounds to the following day, 1899-12-30.
        { -1.9999999999, 1899, 12, 30 },
        { -2.9999999999, 1899, 12, 29 },
        // Day 0 written with a minus sign is still 1899-12-30.
        { -0.9999999999, 1899, 12, 31 },
    };
    for (const Case& c : cases) {
        const DateTimeFields f = DecodeDateTime(c.value);
        EXPECT_EQ(f.year, c.year) << c.value;
        EXPECT_EQ(f.month, c.month) << c.value;
        EXPECT_EQ(f.day, c.day) << c.value;
        EXPECT_EQ(f.hour, 0) << c.value;
        EXPECT_EQ(f.millisecond, 0) << c.value;
    }
}

TEST(FormatGridDateTime, FourDigitYearAndTwoDigitFields)
{
    EXPECT_EQ(FormatGridDateTime(EncodeDateTime(2013, 5, 7, 9, 3, 4, 0)), "2013.05.07 09:03:04");
    // Milliseconds are not shown and do not round the seconds up.
    EXPECT_EQ(FormatGridDateTime(EncodeDateTime(2013, 12, 31, 23, 59, 59, 999)), "2013.12.31 23:59:59");
    EXPECT_EQ(FormatGridDateTime(EncodeDateTime(999, 1, 2, 0, 0, 0, 0)), "0999.01.02 00:00:00");
    EXPECT_EQ(FormatGridDateTime(EncodeDateTime(1899, 12, 29, 18, 0, 0, 0)), "1899.12.29 18:00:00");
    EXPECT_EQ(FormatGridDateTime(0.0), "1899.12.30 00:00:00");
    std::string appended = "x";
    AppendGridDateTime(appended, EncodeDateTime(2024, 2, 29, 7, 8, 9, 0));
    EXPECT_EQ(appended, "x2024.02.29 07:08:09");
}

struct LocalCase {
    const char* zone;
    std::int64_t unixSeconds;
    const char* shown;
};

void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.zone << " @" << c.unixSeconds; }

class FileTimeToLocal : public ::testing::TestWithParam<LocalCase> { };

// Each instant uses the offset in force at that instant, not the one in force today.
TEST_P(FileTimeToLocal, UsesTheOffsetOfThatInstant)
{
    const LocalCase& c = GetParam();
    TimeZoneGuard zone(c.zone);
    const TDateTime local = FileTimeToLocalDateTime(UnixTimeToFileTime(c.unixSeconds, 0));
    EXPECT_EQ(FormatGridDateTime(local), c.shown);
    EXPECT_EQ(FormatGridDateTime(local), LibcLocalText(c.unixSeconds));
}

INSTANTIATE_TEST_SUITE_P(Zones, FileTimeToLocal,
    ::testing::Values(LocalCase { "Europe/Berlin", 1610712000, "2021.01.15 13:00:00" }, // winter: +1 h
        LocalCase { "Europe/Berlin", 1626350400, "2021.07.15 14:00:00" },              // summer: +2 h
        LocalCase { "Europe/Berlin", 1616893199, "2021.03.28 01:59:59" },              // last second of winter time
        LocalCase { "Europe/Berlin", 1616893200, "2021.03.28 03:00:00" },              // first of summer time
        LocalCase { "Europe/Berlin", 1635641999, "2021.10.31 02:59:59" },
        LocalCase { "Europe/Berlin", 1635642000, "2021.10.31 02:00:00" },
        LocalCase { "Europe/Berlin", -302443200, "1960.06.01 13:00:00" }, // before 1970, no summer time then
        LocalCase { "Asia/Kolkata", 1709249400, "2024.03.01 05:00:00" },  // half-hour offset
        LocalCase { "UTC", 0, "1970.01.01 00:00:00" },
        LocalCase { "UTC", -5351572800, "1800.06.01 12:00:00" }));

// The offsets are remembered by quarter hour: every second around a change of offset (both ways, and a zone whose
// offset is a half hour) still shows what libc shows, whatever was converted before, and a new zone counts at once.
TEST(FileTimeToLocalDateTime, RemembersOffsetsWithoutCrossingAChange)
{
    struct Case {
        const char* zone;
        std::int64_t change;
    };
    for (const Case& c : { Case { "Europe/Berlin", 1616893200 }, Case { "Europe/Berlin", 1635642000 },
             Case { "Australia/Lord_Howe", 1617463800 }, Case { "Asia/Kolkata", 1709249400 } }) {
        TimeZoneGuard zone(c.zone);
        // Forward and back over two hours around the change, so that each quarter hour is met from both sides.
        for (const int direction : { 1, -1 }) {
            for (std::int64_t step = -7200; step <= 7200; step += 7) {
                const std::int64_t at = c.change + direction * step;
                ASSERT_EQ(FormatGridDateTime(FileTimeToLocalDateTime(UnixTimeToFileTime(at, 0))), LibcLocalText(at))
                    << c.zone << " @" << at;
            }
        }
    }
    const std::int64_t instant = 1626350400;
    {
        TimeZoneGuard zone("Europe/Berlin");
        EXPECT_EQ(FormatGridDateTime(FileTimeToLocalDateTime(UnixTimeToFileTime(instant, 0))), "2021.07.15 14:00:00");
    }
    TimeZoneGuard zone("Asia/Kolkata");
    EXPECT_EQ(FormatGridDateTime(FileTimeToLocalDateTime(UnixTimeToFileTime(instant, 0))), "2021.07.15 17:30:00");
}

// The rows' direct text of a file time is the text of its date-time value, wherever the value lies: around changes
// of offset, before 1899 and before 1601 (negative days, negative file times), in the last millisecond of a day,
// at 9999 and past it (the longer year), and at the ends of the file time's range.
TEST(AppendGridFileTime, ShowsWhatTheDateTimeValueShows)
{
    const auto viaDateTime = [](TFileTime t) {
        std::string text;
        AppendGridDateTime(text, FileTimeToLocalDateTime(t));
        return text;
    };
    const auto direct = [](TFileTime t) {
        std::string text = "x";
        AppendGridFileTime(text, t);
        return text.substr(1);
    };
    constexpr TFileTime kDay = 864000000000LL;
    const TFileTime fixed[] = { 0, -1, 1, kUnixEpochAsFileTime, kUnixEpochAsFileTime - 1,
        UnixTimeToFileTime(1616893199, 999999900), UnixTimeToFileTime(1616893200, 0),
        UnixTimeToFileTime(1635641999, 500000000), UnixTimeToFileTime(1635642000, 0),
        UnixTimeToFileTime(-2209161600, 0) - 1, // the last tick before 1899-12-30 in UTC
        UnixTimeToFileTime(-5351572800, 123456700), UnixTimeToFileTime(253402300799, 999999900), // 9999-12-31
        UnixTimeToFileTime(253402300800, 0), -400 * 365 * kDay, 3000000 * kDay,
        std::numeric_limits<TFileTime>::min() / 2, std::numeric_limits<TFileTime>::max() / 2 };
    for (const char* name : { "UTC", "Europe/Berlin", "Asia/Kolkata", "America/St_Johns" }) {
        TimeZoneGuard zone(name);
        for (const TFileTime t : fixed)
            ASSERT_EQ(direct(t), viaDateTime(t)) << name << " @" << t;
        // Many instants from 1500 to 2500, none of them on a round second.
        std::uint64_t state = 12345;
        for (int i = 0; i < 20000; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto t = static_cast<TFileTime>(state >> 11) % (1000 * 366 * kDay) - 100 * 366 * kDay;
            ASSERT_EQ(direct(t), viaDateTime(t)) << name << " @" << t;
        }
    }
}

TEST(FileTimeToLocalDateTime, KeepsMillisecondsAndNeverRoundsUpASecond)
{
    TimeZoneGuard zone("UTC");
    // 12:00:00.9999999: the tick count below the millisecond is dropped.
    const TDateTime value = FileTimeToLocalDateTime(UnixTimeToFileTime(1610712000, 999999900));
    const DateTimeFields f = DecodeDateTime(value);
    EXPECT_EQ(f.hour, 12);
    EXPECT_EQ(f.second, 0);
    EXPECT_EQ(f.millisecond, 999);
    EXPECT_EQ(FormatGridDateTime(value), "2021.01.15 12:00:00");

    // File time 0 is 1601-01-01 00:00 UTC.
    EXPECT_EQ(FormatGridDateTime(FileTimeToLocalDateTime(0)), "1601.01.01 00:00:00");
    // The same instant in the date-time count.
    EXPECT_NEAR(FileTimeToLocalDateTime(UnixTimeToFileTime(0, 0)), 25569.0, 1e-9);
}

} // namespace
} // namespace kelvane
