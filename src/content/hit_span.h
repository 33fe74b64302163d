#pragma once

#include <cstddef>
#include <string_view>

namespace kelvane {

class CodePageTable;

/// Bytes [Begin, End) of a text.
struct ByteSpan {
    std::size_t Begin = 0;
    std::size_t End = 0;

    bool operator==(const ByteSpan&) const = default;
};

/// The characters of the UTF-8 text `text` that hold its bytes [begin, end) (each maximal invalid subpart counting
/// as one character, as NextUtf8Char steps): the span widened to whole characters, cut to the text. Looks at a few
/// bytes around each end only.
ByteSpan WholeUtf8Chars(std::string_view text, std::size_t begin, std::size_t end);

/// The characters of `text` whose upper-cased forms (as Utf8UpperCase writes them) hold the bytes [begin, end) of
/// its upper-cased copy: a span of the copy taken back to the text itself, so a hit on the second "S" of the "SS"
/// that "ß" became covers that "ß". Reads `text` from its start up to the span's end.
ByteSpan SpanBeforeUpperCasing(std::string_view text, std::size_t begin, std::size_t end);

/// Where the bytes [begin, end) of the code-page text `bytes` lie in `converted`, the UTF-8 that `table` makes of
/// all of `bytes`: whole characters of `converted`, including a double-byte character that the span cuts in two.
ByteSpan SpanAfterConversion(
    const CodePageTable& table, std::string_view bytes, std::size_t begin, std::size_t end, std::string_view converted);

} // namespace kelvane
