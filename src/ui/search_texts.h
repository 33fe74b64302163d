#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <QString>

namespace kelvane {

/// A control's text as the UTF-8 bytes the engine takes.
inline std::string ToUtf8(const QString& text)
{
    return text.toStdString();
}

/// UTF-8 bytes as a control's text (bytes that are not UTF-8 show as replacement characters).
inline QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// `text` without leading and trailing blanks and control characters (every character up to U+0020).
QString TrimBlanks(const QString& text);

/// True when `a` and `b` are equal once the ASCII letters are folded; other characters must match exactly.
bool SameTextAscii(const QString& a, const QString& b);

/// The result count shown when a search ends: "   " + count + " - found", then " - STOPED" when stopped.
QString FoundText(std::size_t resultCount, bool stopped);

/// The elapsed time of a search: "Time: " + minutes + ":" + seconds + ":" + milliseconds + " (m.s.ms)".
/// Whole hours are dropped; numbers have no leading zeros.
QString ElapsedTimeText(std::int64_t elapsedMilliseconds);

} // namespace kelvane
