#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvane {

/// The full upper-case form of one character, in UTF-8.
struct UpperCaseForm {
    std::uint8_t length = 0; ///< bytes
    std::uint8_t chars = 0;  ///< code points
    char bytes[14] = {};

    std::string_view view() const { return { bytes, length }; }
};

/// The full Unicode upper-case form of code point `c` without language-specific rules ("ß" gives "SS"), or the
/// character itself when it has none. In that setting the mapping of a character does not depend on its
/// neighbours, so upper-casing a text character by character gives what upper-casing it as a whole gives.
UpperCaseForm FullUpperCaseOf(char32_t c);

/// The characters beyond ASCII whose full upper-case form holds ASCII bytes ("ß" gives "SS", "ı" gives "I",
/// "ﬁ" gives "FI"), in code-point order.
const std::vector<char32_t>& CharsUpperCasedIntoAscii();

/// Upper-cases the ASCII letters a..z of `size` bytes at `data` in place; every other byte stays.
void AsciiUpperCaseRun(char* data, std::size_t size);

} // namespace kelvane
