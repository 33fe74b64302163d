#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

/// Appends the UTF-8 form of the code point `c` (at most U+10FFFF, no surrogate) to `out`.
/// Inline: the decoders of UTF-16 call it for every character.
inline void AppendUtf8Char(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

/// The length of the character that starts at `text[i]` (at least 1), with its code point in `codePoint`, or -1
/// there when it is an invalid subpart.
std::size_t NextUtf8Char(std::string_view text, std::size_t i, std::int32_t& codePoint);

} // namespace kelvane
