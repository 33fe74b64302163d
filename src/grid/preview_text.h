#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <QFontMetrics>
#include <QString>

namespace kelvane {

/// UTF-16 units [start, start + length) of a QString.
struct Utf16Range {
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const Utf16Range&) const = default;
};

/// Where bytes [start, start + length) of the UTF-8 text `utf8` lie in the QString that QString::fromUtf8 makes
/// of it (a cell's text): in UTF-16 units, cut to that string. The bytes are meant to be whole characters; invalid
/// bytes count as the replacement characters the conversion puts there.
Utf16Range Utf16RangeOfUtf8(std::string_view utf8, std::size_t start, std::size_t length);

/// A cell's text as the grid draws it: on one line, line breaks, page breaks and TABs as blanks (the text itself is
/// unchanged).
/// Every unit stays where it was, so a range of the text is the same range of the line.
QString OneLinePreview(QString text);

/// What a cell `width` pixels wide (the room for its text) draws of the one-line preview `line` so that its hit
/// (`hit`, the record's, never searched for again) is seen: the line itself when the hit is seen from the line's
/// start (or there is no hit), else an ellipsis, as much of the text before the hit as puts the hit in the middle of
/// the cell (more where the line ends soon after the hit) and the rest of the line, whose end the cell elides.
QString PreviewAroundHit(const QString& line, Utf16Range hit, const QFontMetrics& metrics, int width);

/// Where the ranges `hits` of the one-line preview `line` lie in `shown`, what PreviewAroundHit made of it (the line
/// itself, or an ellipsis and the line's end): cut to what `shown` holds of the line, empty ones left out.
std::vector<Utf16Range> RangesInShownPreview(
    const QString& line, const QString& shown, const std::vector<Utf16Range>& hits);

} // namespace kelvane
