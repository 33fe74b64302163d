#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/date_time.h"

namespace kelvane {

class TKvFindElement;

/// The value a date or time picker holds when it shows "NULL": later than every real date.
inline constexpr TDateTime kNullDate = 1.7e308;

/// How a size or time is compared with the filter's values. `None` stands for a mode list without a selection:
/// the filter then leaves every candidate alone.
enum class TRangeMode { Between, AtLeast, AtMost, None };

/// The unit of both size values.
enum class TSizeUnit { Byte, Mb, Gb };

/// How the attribute boxes combine. `None`: no selection, every candidate passes.
enum class TAttributeMode { MatchAny, MatchOnly, None };

/// The size filter: the record's size (a folder's is -3) in the unit, against whole numbers of that unit.
struct TSizeFilter {
    bool On = false;
    TRangeMode Mode = TRangeMode::AtLeast;
    double First = 1;
    double Second = 100;
    TSizeUnit Unit = TSizeUnit::Mb;
};

/// A time filter: a local date-time value of the record against two bounds. A bound is a date part plus a time
/// part; a NULL part is kNullDate, so such a bound (even NULL + NULL, which is infinite) lies after every date.
struct TTimeFilter {
    bool On = false;
    TRangeMode Mode = TRangeMode::Between;
    TDateTime First = 0;
    TDateTime Second = 0;
};

/// The attribute filter over the bits hidden 2, read-only 1, system 4 and archive 32; `Checked` holds the bits of
/// the checked boxes. Every other bit takes no part.
struct TAttributeFilter {
    bool On = false;
    TAttributeMode Mode = TAttributeMode::MatchAny;
    std::uint32_t Checked = 2u | 1u | 4u | 32u;
};

/// The five result filters of the Filter window, as plain values: the window fills them from its controls, the
/// command line from its options.
struct TResultFilters {
    TSizeFilter Size;
    TTimeFilter Created;
    TTimeFilter Modified;
    TTimeFilter Accessed;
    TAttributeFilter Attributes;

    /// At least one of the five filters is switched on.
    bool Active() const;
    /// Tests a filled record against every switched-on filter, in the order size, created, modified, accessed,
    /// attributes; false as soon as one fails. A value the record does not know (its status could not be read)
    /// fails every bound; a folder's size code is known all the same.
    bool Passes(const TKvFindElement& record) const;
};

/// The attribute bits the attribute filter looks at.
inline constexpr std::uint32_t kFilterAttributeBits = 2u | 1u | 4u | 32u;

// The command line's filter options. Each returns the filter switched on, or an error text naming what is wrong.

/// "between A B UNIT", ">= A UNIT" or "<= A UNIT"; A and B whole numbers from 0, UNIT "byte", "Mb" or "Gb".
std::optional<TSizeFilter> ParseSizeFilter(std::string_view text, std::string& error);
/// "between BOUND BOUND", ">= BOUND" or "<= BOUND"; a BOUND is "YYYY-MM-DD" or "NULL", optionally followed by
/// "HH:MM:SS", "HH:MM:SS.mmm" or "NULL" (no time: 00:00:00), in local time.
std::optional<TTimeFilter> ParseTimeFilter(std::string_view text, std::string& error);
/// "any:LETTERS" or "only:LETTERS"; LETTERS among H, R, S, A, possibly none.
std::optional<TAttributeFilter> ParseAttributeFilter(std::string_view text, std::string& error);

} // namespace kelvane
