#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

/// A date-time value: days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

/// A system file time: 100-nanosecond ticks since 1601-01-01 00:00 UTC.
using TFileTime = std::int64_t;

/// Ticks between 1601-01-01 and the Unix epoch.
inline constexpr TFileTime kUnixEpochAsFileTime = 116444736000000000LL;

/// Converts seconds and nanoseconds since the Unix epoch to a file time.
constexpr TFileTime UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanoseconds)
{
    return seconds * 10000000LL + nanoseconds / 100 + kUnixEpochAsFileTime;
}

/// Tells the time conversions that the program has changed its time zone (TZ set, then tzset): the offsets they
/// remember are forgotten. Otherwise the zone is the one the program started with, as for localtime_r.
void LocalTimeZoneChanged();

/// Converts a file time (UTC) to a local date-time value with millisecond precision, using the offset from
/// UTC that was in force at that instant (so a winter file shows its winter time all year).
TDateTime FileTimeToLocalDateTime(TFileTime fileTime);

/// Builds a date-time value from calendar fields; no range checks beyond what the arithmetic needs.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

/// Calendar fields of a date-time value, the time rounded to the millisecond.
struct DateTimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
DateTimeFields DecodeDateTime(TDateTime value);

/// Formats a date-time value as "yyyy.mm.dd hh:mm:ss" (the result-grid date format).
std::string FormatGridDateTime(TDateTime value);

/// Appends the same text as FormatGridDateTime to `out` without building a temporary string.
void AppendGridDateTime(std::string& out, TDateTime value);

/// Appends the grid text of a file time (UTC) in local time: the same text as
/// AppendGridDateTime(out, FileTimeToLocalDateTime(fileTime)), worked out in whole numbers, without the date-time
/// value in between (a list of results asks for three per row).
void AppendGridFileTime(std::string& out, TFileTime fileTime);

} // namespace kelvane
