#include "engine/date_time.h"

#include <array>
#include <atomic>
#include <cmath>
#include <ctime>

namespace kelvane {

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kUnixEpochDays = 25569;

// Days since 1970-01-01 for a civil date (proleptic Gregorian), after H. Hinnant.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void appendTwoDigits(std::string& out, int value)
{
    out.push_back(static_cast<char>('0' + (value / 10) % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// Counts the changes of the program's time zone (LocalTimeZoneChanged).
std::atomic<unsigned> g_zoneGeneration { 0 };

// The offset of local time from UTC at `seconds` since the epoch, as localtime_r gives it (0 when it cannot).
long offsetAt(std::time_t seconds)
{
    std::tm local {};
    return localtime_r(&seconds, &local) != nullptr ? local.tm_gmtoff : 0;
}

// The same, remembered: localtime_r takes a lock and works through the zone's rules at every call, and a list of
// results asks for three times per row. Whole quarter hours are remembered, each only when the offset at its first
// second and at its last is the same (no zone changes its offset twice within a quarter hour); one the offset
// changes in is asked for second by second. Per thread, so that no lock is needed.
long localOffset(std::time_t seconds)
{
    constexpr std::int64_t kSpanSeconds = 900;
    constexpr std::size_t kSlots = 256;
    struct Span {
        std::int64_t number = -1;
        long offset = 0;
        bool known = false;
    };
    thread_local std::array<Span, kSlots> spans;
    thread_local unsigned generation = 0;
    const unsigned zoneGeneration = g_zoneGeneration.load(std::memory_order_relaxed);
    if (generation != zoneGeneration) {
        spans.fill(Span());
        generation = zoneGeneration;
    }
    const std::int64_t number = floorDiv(seconds, kSpanSeconds);
    Span& span = spans[static_cast<std::size_t>(number) % kSlots];
    if (span.known && span.number == number)
        return span.offset;
    const auto first = static_cast<std::time_t>(number * kSpanSeconds);
    const long offset = offsetAt(first);
    if (offsetAt(static_cast<std::time_t>(first + kSpanSeconds - 1)) != offset)
        return offsetAt(seconds);
    span = { number, offset, true };
    return offset;
}

} // namespace

void LocalTimeZoneChanged()
{
    g_zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

TDateTime FileTimeToLocalDateTime(TFileTime fileTime)
{
    const std::int64_t sinceEpochMs = floorDiv(fileTime - kUnixEpochAsFileTime, 10000);
    const std::int64_t seconds = floorDiv(sinceEpochMs, 1000);
    const std::int64_t milliseconds = sinceEpochMs - seconds * 1000;

    const long offset = localOffset(static_cast<std::time_t>(seconds));
    const std::int64_t localMs = (seconds + offset) * 1000 + milliseconds;
    const std::int64_t days = floorDiv(localMs, 86400000);
    const std::int64_t msOfDay = localMs - days * 86400000;
    const std::int64_t dayNumber = days + kUnixEpochDays;
    const double time = static_cast<double>(msOfDay) / kMillisecondsPerDay;
    return dayNumber >= 0 ? static_cast<double>(dayNumber) + time : static_cast<double>(dayNumber) - time;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDays;
    const double time = ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + millisecond) / kMillisecondsPerDay;
    // Before 1899-12-30 the fraction counts away from zero, as the date-time format defines.
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

DateTimeFields DecodeDateTime(TDateTime value)
{
    DateTimeFields fields;
    if (!std::isfinite(value))
        return fields;
    double whole = std::trunc(value);
    auto msOfDay = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMillisecondsPerDay));
    if (msOfDay >= 86400000) {
        // Rounded up to midnight: the next day, which is one day later whatever the sign of the value.
        msOfDay -= 86400000;
        whole += 1.0;
    }
    civilFromDays(static_cast<std::int64_t>(whole) - kUnixEpochDays, fields.year, fields.month, fields.day);
    fields.hour = static_cast<int>(msOfDay / 3600000);
    fields.minute = static_cast<int>(msOfDay / 60000 % 60);
    fields.second = static_cast<int>(msOfDay / 1000 % 60);
    fields.millisecond = static_cast<int>(msOfDay % 1000);
    return fields;
}

void AppendGridDateTime(std::string& out, TDateTime value)
{
    const DateTimeFields f = DecodeDateTime(value);
    if (f.year >= 0 && f.year <= 9999) {
        out.push_back(static_cast<char>('0' + f.year / 1000));
        out.push_back(static_cast<char>('0' + f.year / 100 % 10));
        appendTwoDigits(out, f.year % 100);
    } else {
        out += std::to_string(f.year);
    }
    out.push_back('.');
    appendTwoDigits(out, f.month);
    out.push_back('.');
    appendTwoDigits(out, f.day);
    out.push_back(' ');
    appendTwoDigits(out, f.hour);
    out.push_back(':');
    appendTwoDigits(out, f.minute);
    out.push_back(':');
    appendTwoDigits(out, f.second);
}

void AppendGridFileTime(std::string& out, TFileTime fileTime)
{
    const std::int64_t seconds = floorDiv(floorDiv(fileTime - kUnixEpochAsFileTime, 10000), 1000);
    const std::int64_t localSeconds = seconds + localOffset(static_cast<std::time_t>(seconds));
    const std::int64_t days = floorDiv(localSeconds, 86400);
    const auto secondOfDay = static_cast<int>(localSeconds - days * 86400);
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    if (year < 0 || year > 9999) {
        AppendGridDateTime(out, FileTimeToLocalDateTime(fileTime));
        return;
    }
    // The text is built in place and appended at once: byte by byte, the appends cost more than the arithmetic.
    char text[19];
    const auto put2 = [&text](int at, int value) {
        text[at] = static_cast<char>('0' + value / 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    put2(0, year / 100);
    put2(2, year % 100);
    text[4] = '.';
    put2(5, month);
    text[7] = '.';
    put2(8, day);
    text[10] = ' ';
    put2(11, secondOfDay / 3600);
    text[13] = ':';
    put2(14, secondOfDay / 60 % 60);
    text[16] = ':';
    put2(17, secondOfDay % 60);
    out.append(text, sizeof text);
}

std::string FormatGridDateTime(TDateTime value)
{
    std::string out;
    out.reserve(19);
    AppendGridDateTime(out, value);
    return out;
}

} // namespace kelvane
