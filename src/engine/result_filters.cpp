/*
 * Decides whether a found record passes the size, time and attribute filters, and builds those
 * filters from option texts. TResultFilters::Passes hands each switched-on filter to a small
 * predicate and stops at the first failure; size and times share inRange for their bounds. The
 * three Parse functions work apart from that: they split or scan the text, check each piece
 * strictly, and return either a complete filter with On set or nothing plus an error text. No
 * state is kept between calls, so a parsed filter takes effect only once it is stored in a
 * TResultFilters.
 */
#include "engine/result_filters.h"

#include <charconv>
#include <vector>

#include "engine/ascii_text.h"
#include "engine/find_element.h"

namespace kelvane {

namespace {

constexpr double kBytesPerMb = 1048576.0;
constexpr double kBytesPerGb = 1073741824.0;
// The largest value the Filter window's number edits take.
constexpr double kLargestSizeValue = 1e23;

// Bounds are inclusive. The one-sided modes look only at `first`, and a Between whose first bound
// exceeds its second accepts nothing.
bool inRange(TRangeMode mode, double value, double first, double second)
{
    switch (mode) {
    case TRangeMode::Between:
        return first <= value && value <= second;
    case TRangeMode::AtLeast:
        return value >= first;
    case TRangeMode::AtMost:
        return value <= first;
    case TRangeMode::None:
        break;
    }
    return true;
}

// The quotient keeps its fraction: 1572864 bytes are 1.5 Mb, which passes ">= 1 Mb" but fails "<=
// 1 Mb".
double sizeInUnit(std::int64_t size, TSizeUnit unit)
{
    const auto bytes = static_cast<double>(size);
    switch (unit) {
    case TSizeUnit::Mb:
        return bytes / kBytesPerMb;
    case TSizeUnit::Gb:
        return bytes / kBytesPerGb;
    case TSizeUnit::Byte:
        break;
    }
    return bytes;
}

// A value that is not known fails every bound; a mode list without a selection still leaves it alone.
bool passesTime(const TTimeFilter& filter, TDateTime value, bool known)
{
    if (!filter.On || filter.Mode == TRangeMode::None)
        return true;
    return known && inRange(filter.Mode, value, filter.First, filter.Second);
}

bool passesAttributes(const TAttributeFilter& filter, std::uint32_t attr, bool known)
{
    if (!filter.On || filter.Mode == TAttributeMode::None)
        return true;
    if (!known)
        return false;
    // Other attribute bits are masked off first; otherwise they would count as unwanted below.
    const std::uint32_t bits = attr & kFilterAttributeBits;
    const bool wanted = (bits & filter.Checked) != 0;
    const bool unwanted = (bits & ~filter.Checked) != 0;
    // With only hidden (2) checked, an entry that is hidden and read-only (3) has both a wanted
    // and an unwanted bit: MatchAny accepts it and MatchOnly refuses it.
    switch (filter.Mode) {
    case TAttributeMode::MatchAny:
        // An entry with none of the four bits has nothing unwanted either, and passes.
        return wanted || !unwanted;
    case TAttributeMode::MatchOnly:
        return !unwanted;
    case TAttributeMode::None:
        break;
    }
    return true;
}

// Splits at runs of blanks and tabs, so no word is empty. The words are views into `text`, which
// must outlive them.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t')
            ++pos;
        if (pos > start)
            result.push_back(text.substr(start, pos - start));
    }
    return result;
}

std::optional<TRangeMode> rangeMode(std::string_view word)
{
    if (SameAsciiText(word, "between"))
        return TRangeMode::Between;
    if (word == ">=")
        return TRangeMode::AtLeast;
    if (word == "<=")
        return TRangeMode::AtMost;
    return std::nullopt;
}

std::optional<double> wholeNumber(std::string_view word)
{
    if (word.empty())
        return std::nullopt;
    // Signs, decimal points and exponents are refused here, so the sum below can only grow from 0.
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    double value = 0;
    for (const char c : word)
        value = value * 10 + (c - '0');
    // Adding up in a double cannot wrap round: a very long digit string becomes huge or infinite
    // and is refused here.
    if (value > kLargestSizeValue)
        return std::nullopt;
    return value;
}

// Exactly `digits` decimal digits.
std::optional<int> fixedNumber(std::string_view word, std::size_t digits)
{
    if (word.size() != digits)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars accepts a leading minus, so "-5" would pass as a two-digit number without the
    // sign test. The end test refuses a partly read word such as "1a".
    if (error != std::errc() || end != word.data() + word.size() || word.front() == '-' || word.front() == '+')
        return std::nullopt;
    return value;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD" from 1752-10-01 to 9999-12-31, the range of the Filter window's date pickers.
std::optional<TDateTime> datePart(std::string_view word)
{
    // Must come before the length test, which "NULL" would fail.
    if (word == "NULL")
        return kNullDate;
    if (word.size() != 10 || word[4] != '-' || word[7] != '-')
        return std::nullopt;
    const auto year = fixedNumber(word.substr(0, 4), 4);
    const auto month = fixedNumber(word.substr(5, 2), 2);
    const auto day = fixedNumber(word.substr(8, 2), 2);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1)
        return std::nullopt;
    static constexpr int kDaysInMonth[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month was checked above, so the index lies within the table. February has 29 days in
    // 2000 but 28 in 1900.
    const int days = kDaysInMonth[*month - 1] + (*month == 2 && isLeapYear(*year) ? 1 : 0);
    if (*day > days || *year < 1752 || (*year == 1752 && *month < 10))
        return std::nullopt;
    return EncodeDateTime(*year, *month, *day, 0, 0, 0, 0);
}

bool looksLikeTime(std::string_view word)
{
    // Tests only the length and the two colons. "25:00:00" therefore counts as a time and is then
    // reported by timePart as a bad one, not as a surplus word. The length test comes first
    // because it guards the indexing.
    return word.size() >= 8 && word[2] == ':' && word[5] == ':';
}

// "HH:MM:SS" or "HH:MM:SS.mmm", 24-hour.
std::optional<TDateTime> timePart(std::string_view word)
{
    if (word == "NULL")
        return kNullDate;
    if (!looksLikeTime(word) || (word.size() != 8 && (word.size() != 12 || word[8] != '.')))
        return std::nullopt;
    const auto hour = fixedNumber(word.substr(0, 2), 2);
    const auto minute = fixedNumber(word.substr(3, 2), 2);
    const auto second = fixedNumber(word.substr(6, 2), 2);
    const auto millisecond = word.size() == 12 ? fixedNumber(word.substr(9, 3), 3) : std::optional<int>(0);
    if (!hour || !minute || !second || !millisecond || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // 1899-12-30 is day zero of the TDateTime scale, so the result is only the fraction of a day
    // and can be added to a date.
    return EncodeDateTime(1899, 12, 30, *hour, *minute, *second, *millisecond);
}

} // namespace

// Looks at the switches alone: a filter that is on with mode None still counts as active, although
// it rejects nothing.
bool TResultFilters::Active() const
{
    return Size.On || Created.On || Modified.On || Accessed.On || Attributes.On;
}

bool TResultFilters::Passes(const TKvFindElement& record) const
{
    // An entry whose status could not be read has no size, times or attributes to compare, though a folder's
    // size code is known from its kind.
    const bool known = !record.StatusUnknown;
    if (Size.On && Size.Mode != TRangeMode::None) {
        // A negative size is a code and not a measurement, so it is compared even when the status
        // is unknown. A folder's -3 passes "<= 1 Mb" and fails ">= 0 byte".
        if ((!known && record.Size >= 0) || !inRange(Size.Mode, sizeInUnit(record.Size, Size.Unit), Size.First, Size.Second))
            return false;
    }
    // The times are converted only for the filters that are on: each conversion asks for the local time zone.
    if (Created.On && !passesTime(Created, known ? record.Created() : 0, known))
        return false;
    if (Modified.On && !passesTime(Modified, known ? record.Modified() : 0, known))
        return false;
    if (Accessed.On && !passesTime(Accessed, known ? record.Accessed() : 0, known))
        return false;
    return passesAttributes(Attributes, record.Attr(), known);
}

std::optional<TSizeFilter> ParseSizeFilter(std::string_view text, std::string& error)
{
    const std::vector<std::string_view> parts = words(text);
    const auto mode = parts.empty() ? std::nullopt : rangeMode(parts.front());
    if (!mode) {
        error = "the comparison must be 'between', '>=' or '<='";
        return std::nullopt;
    }
    const std::size_t values = *mode == TRangeMode::Between ? 2 : 1;
    // The words are the comparison, the values and the unit: "between 1 5 Mb" has four, ">= 1 Mb"
    // three. The exact count makes the indexing below valid.
    if (parts.size() != values + 2) {
        error = *mode == TRangeMode::Between ? "expected 'between A B UNIT'" : "expected a value and a unit";
        return std::nullopt;
    }
    TSizeFilter filter;
    filter.On = true;
    filter.Mode = *mode;
    const auto first = wholeNumber(parts[1]);
    // For a one-sided comparison the 0 only lets the check below pass; it is not stored.
    const auto second = values == 2 ? wholeNumber(parts[2]) : std::optional<double>(0);
    if (!first || !second) {
        error = "a size is a whole number from 0 to 1e23";
        return std::nullopt;
    }
    filter.First = *first;
    // A one-sided filter keeps the default Second, which inRange does not read in those modes.
    filter.Second = values == 2 ? *second : filter.Second;
    const std::string_view unit = parts.back();
    if (SameAsciiText(unit, "byte")) {
        filter.Unit = TSizeUnit::Byte;
    } else if (SameAsciiText(unit, "Mb")) {
        filter.Unit = TSizeUnit::Mb;
    } else if (SameAsciiText(unit, "Gb")) {
        filter.Unit = TSizeUnit::Gb;
    } else {
        error = "the unit must be 'byte', 'Mb' or 'Gb'";
        return std::nullopt;
    }
    return filter;
}

std::optional<TTimeFilter> ParseTimeFilter(std::string_view text, std::string& error)
{
    const std::vector<std::string_view> parts = words(text);
    const auto mode = parts.empty() ? std::nullopt : rangeMode(parts.front());
    if (!mode) {
        error = "the comparison must be 'between', '>=' or '<='";
        return std::nullopt;
    }
    // `next` walks through the words while each bound takes one or two of them, so the word count
    // cannot be checked up front as it is for sizes.
    const std::size_t bounds = *mode == TRangeMode::Between ? 2 : 1;
    std::vector<TDateTime> values;
    std::size_t next = 1;
    for (std::size_t bound = 0; bound < bounds; ++bound) {
        if (next >= parts.size()) {
            error = *mode == TRangeMode::Between ? "expected two dates" : "expected a date";
            return std::nullopt;
        }
        const auto date = datePart(parts[next]);
        if (!date) {
            error = "'" + std::string(parts[next]) + "' is no date YYYY-MM-DD from 1752-10-01 to 9999-12-31 nor NULL";
            return std::nullopt;
        }
        ++next;
        // A time follows when the word reads as one; a NULL reads as the time only when the bounds still to come
        // leave it over.
        const std::size_t boundsLeft = bounds - bound - 1;
        TDateTime time = 0;
        // In "between NULL NULL" the second NULL has no word after it while one bound is still to
        // come, so 0 >= 1 fails and it becomes the second date. In "between NULL NULL NULL" one
        // word is left over, so the middle NULL is the first bound's time.
        if (next < parts.size()
            && (looksLikeTime(parts[next]) || (parts[next] == "NULL" && parts.size() - next - 1 >= boundsLeft))) {
            const auto parsed = timePart(parts[next]);
            if (!parsed) {
                error = "'" + std::string(parts[next]) + "' is no time HH:MM:SS or HH:MM:SS.mmm nor NULL";
                return std::nullopt;
            }
            time = *parsed;
            ++next;
        }
        // Without a time the bound is midnight at the start of the day, so "<= 2020-01-31" leaves
        // out nearly all of that day. A NULL in either part makes the sum larger than any real
        // date.
        values.push_back(*date + time);
    }
    // Both bounds are complete, so a word still unread belongs to neither.
    if (next != parts.size()) {
        error = "'" + std::string(parts[next]) + "' is one word too many";
        return std::nullopt;
    }
    TTimeFilter filter;
    filter.On = true;
    filter.Mode = *mode;
    filter.First = values[0];
    filter.Second = bounds == 2 ? values[1] : 0;
    return filter;
}

std::optional<TAttributeFilter> ParseAttributeFilter(std::string_view text, std::string& error)
{
    const std::size_t colon = text.find(':');
    const std::string_view mode = text.substr(0, colon);
    TAttributeFilter filter;
    filter.On = true;
    // The colon is tested first because without one `mode` is the whole text, and a bare "any"
    // must be refused.
    if (colon != std::string_view::npos && SameAsciiText(mode, "any")) {
        filter.Mode = TAttributeMode::MatchAny;
    } else if (colon != std::string_view::npos && SameAsciiText(mode, "only")) {
        filter.Mode = TAttributeMode::MatchOnly;
    } else {
        error = "expected 'any:LETTERS' or 'only:LETTERS'";
        return std::nullopt;
    }
    // The default has all four bits set, so it is cleared before the letters add theirs.
    filter.Checked = 0;
    // Repeated letters change nothing, since bits are only added. With no letters, "any:" and
    // "only:" act alike: just entries with none of the four bits pass.
    for (const char letter : text.substr(colon + 1)) {
        switch (letter) {
        case 'H':
        case 'h':
            filter.Checked |= 2u;
            break;
        case 'R':
        case 'r':
            filter.Checked |= 1u;
            break;
        case 'S':
        case 's':
            filter.Checked |= 4u;
            break;
        case 'A':
        case 'a':
            filter.Checked |= 32u;
            break;
        default:
            error = std::string("'") + letter + "' is none of the letters H, R, S, A";
            return std::nullopt;
        }
    }
    return filter;
}

} // namespace kelvane
