#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

class TKvFindElement;

/// The results grid has this many columns, 0 to 12.
inline constexpr int kColumnCount = 13;

/// Column indexes of the results grid.
enum ResultColumn : int {
    colNr = 0,
    colName = 1,
    colExt = 2,
    colPreviewHidden = 3,
    colFolder = 4,
    colTarget = 5,
    colTargetExists = 6,
    colSize = 7,
    colAttr = 8,
    colModified = 9,
    colCreated = 10,
    colAccessed = 11,
    colPreview = 12,
};

/// Which titles the grid shows: the normal set, or the 'View target' set.
enum class ColumnSet { Normal, Target };

/// The title of column `column` (0..12) in `set`; empty for a column outside that range.
std::string_view ColumnTitle(int column, ColumnSet set);

/// The designed width of a column in pixels (0 for the never-shown column 3).
int DesignedColumnWidth(int column);

/// True for the columns whose title and cells are right-aligned (size and attributes).
bool ColumnRightAligned(int column);

/// "1 234 567": the integer with thousands groups separated by a space.
std::string GroupedNumber(std::int64_t value);

/// The size cell: "<Dir>" for a folder, else the grouped number; in the target set the codes -5, -2 and -1
/// give an empty cell and -4 gives "--".
std::string SizeText(std::int64_t size, ColumnSet set);

/// The attribute letters D, H, R, S, A of the bits that are set, in that order.
std::string AttrLetters(std::uint32_t attr);

/// Appends the text of one cell of a result row to `out`. Column 0 is the record's number, column 1 six blanks
/// followed by the name; column 3 has no text.
void AppendResultCell(std::string& out, const TKvFindElement& record, int column, ColumnSet set);

/// The text of one cell of a result row.
std::string ResultCellText(const TKvFindElement& record, int column, ColumnSet set);

/// All thirteen cell texts of a result row, as the grid shows them (column 3 stays empty).
std::array<std::string, kColumnCount> FillResultRow(const TKvFindElement& record, ColumnSet set);

} // namespace kelvane
