#include "grid/preview_text.h"

#include <algorithm>

namespace kelvane {

namespace {

qsizetype utf16Length(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).size();
}

} // namespace

Utf16Range Utf16RangeOfUtf8(std::string_view utf8, std::size_t start, std::size_t length)
{
    start = std::min(start, utf8.size());
    const std::size_t end = start + std::min(length, utf8.size() - start);
    // Measured as the cell's text is made, by the same conversion: a prefix of whole characters converts to the
    // units that begin the whole text's conversion.
    const qsizetype whole = utf16Length(utf8);
    const qsizetype first = std::min(utf16Length(utf8.substr(0, start)), whole);
    const qsizetype last = std::clamp(utf16Length(utf8.substr(0, end)), first, whole);
    return { first, last - first };
}

QString OneLinePreview(QString text)
{
    // The item delegate turns line breaks into line separators before the cell is drawn; both break the line.
    for (QChar& c : text) {
        // A page break (a PDF's text has one after each page) and a vertical tab end a line too.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QLatin1Char('\f')
            || c == QLatin1Char('\v') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

QString PreviewAroundHit(const QString& line, Utf16Range hit, const QFontMetrics& metrics, int width)
{
    const qsizetype at = std::clamp<qsizetype>(hit.start, 0, line.size());
    const qsizetype end = std::clamp<qsizetype>(hit.start + hit.length, at, line.size());
    if (width <= 0 || end == at)
        return line;
    const QString ellipsis(QChar(0x2026));
    const QString after = end < line.size() ? ellipsis : QString();
    if (metrics.horizontalAdvance(line) <= width || metrics.horizontalAdvance(line.left(end) + after) <= width)
        return line;
    // The hit does not fit after the text before it: an ellipsis, as much of the text before the hit as keeps the
    // hit in the middle of the cell, the hit and what follows (the cell elides the end as usual). Where little
    // follows the hit, the text before it takes the room that would stay empty.
    const int hitWidth = metrics.horizontalAdvance(line.mid(at, end - at));
    const int rest = metrics.horizontalAdvance(line.mid(end));
    const int half = std::max(0, width - hitWidth) / 2;
    const int roomBefore = std::max(0, width - hitWidth - std::min(rest, half));
    qsizetype start = at;
    while (start > 0) {
        qsizetype next = start - 1;
        if (next > 0 && line.at(next).isLowSurrogate())
            --next;
        if (metrics.horizontalAdvance(ellipsis + line.mid(next, at - next)) > roomBefore)
            break;
        start = next;
    }
    return start == 0 ? line : ellipsis + line.mid(start);
}

std::vector<Utf16Range> RangesInShownPreview(
    const QString& line, const QString& shown, const std::vector<Utf16Range>& hits)
{
    // The shown text is the line, or an ellipsis followed by the line from some unit on.
    const bool whole = shown == line;
    const qsizetype skipped = whole ? 0 : line.size() - (shown.size() - 1);
    const qsizetype shift = whole ? 0 : 1 - skipped;
    std::vector<Utf16Range> ranges;
    for (const Utf16Range& hit : hits) {
        const qsizetype first = std::max(hit.start, skipped);
        const qsizetype last = std::min(hit.start + hit.length, line.size());
        if (last > first)
            ranges.push_back({ first + shift, last - first });
    }
    return ranges;
}

} // namespace kelvane
