#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvane {

/// The full upper-case form of one character, in UTF-8.
struct UpperCaseForm {
    std::uint8_t length = 0; ///< bytes
    std::uint8_t chars = 0; ///< code points
    char bytes[14] = {};

    std::string_view view() const { return { bytes, length }; }
};

/// The full Unicode upper-case form of code point `c` without language-specific rules ("ß" gives "SS"), or the
/// character itself when it has none. In that setting the mapping of a character does not depend on its
/// neighbours, so upper-casing a text character by character gives what upper-casing it as a whole gives.
UpperCaseForm FullUpperCaseOf(char32_t c);

/// Room that Utf8UpperCaseInto needs for a text of `size` bytes: no character's upper-case form is more than three
/// times as long as the character.
constexpr std::size_t UpperCaseRoom(std::size_t size) { return size * 3 + 16; }

/// Upper-cases `text` as Utf8UpperCase does into `out`, which has room for UpperCaseRoom(text.size()) bytes.
/// Returns the number of bytes written; clears `valid` when the text holds invalid UTF-8 (copied unchanged).
std::size_t Utf8UpperCaseInto(std::string_view text, char* out, bool& valid);

/// The characters beyond ASCII whose full upper-case form holds ASCII bytes ("ß" gives "SS", "ı" gives "I",
/// "ﬁ" gives "FI"), in code-point order.
const std::vector<char32_t>& CharsUpperCasedIntoAscii();

/// Upper-cases the ASCII letters a..z of `size` bytes at `data` in place; every other byte stays.
void AsciiUpperCaseRun(char* data, std::size_t size);

} // namespace kelvane
