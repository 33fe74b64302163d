#pragma once

#include <string_view>

#include "base/sort_text.h"

namespace kelvane {

class TKvFindElement;
class TResultList;

/// Sort directions: ascending puts "△" after the sorted column's title, descending "▽".
inline constexpr int kSortAscending = 1;
inline constexpr int kSortDescending = -1;
inline constexpr std::string_view kAscendingArrow = "\xE2\x96\xB3";
inline constexpr std::string_view kDescendingArrow = "\xE2\x96\xBD";

/// Whether a click on the title of `column` may sort: every column 0 to 12 but the never-shown column 3.
bool SortableColumn(int column);

// Texts compare with CompareSortTexts (base/sort_text.h), the rule the walk lists each folder's names by too.

/// Compares two records by the field of `column` (number, texts, size with its negative codes, local times).
/// `column` must be sortable.
int CompareAscending(const TKvFindElement& a, const TKvFindElement& b, int column);

/// Reorders `results` in place by `column` (sortable), ascending for kSortAscending, descending otherwise. Only
/// the order changes: no record is copied or renumbered. Records with equal keys come out in no defined order.
void SortResults(TResultList& results, int column, int direction);

/// The sort state the grid keeps between title clicks: the last column and direction.
struct TSortState {
    int FLastSortCol = 0;
    int FLastSortDir = 0;

    /// The direction for a click on `column`, recorded as the last click: descending for a new column, and
    /// alternating from there on the same one.
    int NextSortDirection(int column);
};

} // namespace kelvane
