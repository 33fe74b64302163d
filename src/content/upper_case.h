#pragma once

#include <string>
#include <string_view>

#include "content/utf8.h"

namespace kelvane {

/// Upper-cases a UTF-8 text with the full Unicode mapping ("ß" becomes "SS"), ASCII letters by a byte table.
/// Bytes that are not part of a valid UTF-8 sequence are copied unchanged.
/// Writes the result to `out` (replacing its contents) and returns false when the text held invalid UTF-8
/// (the result is still usable then), true otherwise.
bool Utf8UpperCase(std::string_view text, std::string& out);

/// Convenience form: the upper-cased text, or `text` unchanged when it is not valid UTF-8.
std::string Utf8UpperCaseOrSame(std::string_view text);

/// Upper-cases the ASCII letters a..z of `text` in place; every other byte stays.
void AsciiUpperCaseInPlace(std::string& text);

} // namespace kelvane
