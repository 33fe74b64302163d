#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The character steps the files of the query scan share.
namespace kelvane::query_scan_text {

/// The character that begins at byte `at` of `text`, U+FFFD for bytes that are not UTF-8; `length` gets its bytes.
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length);
/// The start of the character that ends at `at` (a character boundary), looking back over continuation bytes.
std::size_t previousCharStart(std::string_view text, std::size_t at);
/// Counts into `words` the words that start in the characters of `text` that begin in [from, to) (`from` a character
/// boundary); `inWord` says whether the character before `from` is a word character, and then whether the last one
/// counted is. Returns where it stopped: the first character boundary at or after `to`.
std::size_t countWords(std::string_view text, std::size_t from, std::size_t to, bool& inWord, std::uint64_t& words);

} // namespace kelvane::query_scan_text
