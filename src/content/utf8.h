#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvane {

// Characters of a UTF-8 text that may hold invalid bytes. A valid sequence is one character; so is each maximal
// invalid subpart (a lead byte with the continuation bytes that still fit it, or a stray byte), which is how
// converters count the replacement characters they would put there.

/// True when `text` is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// True when `tail` (1 to 3 bytes) is the beginning of a valid UTF-8 sequence that was cut off before its end.
bool IsTruncatedUtf8Sequence(std::string_view tail);

/// The number of characters of `text`.
std::size_t CountUtf8Chars(std::string_view text);

/// The byte offset reached from byte `from` (a character boundary) after `count` characters; `text.size()` when
/// the text ends sooner.
std::size_t AdvanceUtf8Chars(std::string_view text, std::size_t from, std::size_t count);

/// The offset of the first byte of 0x80 or more in `text`, or `text.size()` when it is all ASCII.
std::size_t FindFirstNonAscii(std::string_view text);

/// The length of the character that starts at `text[i]` (at least 1), with its code point in `codePoint`, or -1
/// there when it is an invalid subpart.
std::size_t NextUtf8Char(std::string_view text, std::size_t i, std::int32_t& codePoint);

} // namespace kelvane
