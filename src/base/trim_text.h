#pragma once

#include <string_view>

namespace kelvane {

/// The characters that separate words in the system's own text files (key files, user-dirs.dirs, INI shortcuts).
inline constexpr std::string_view kBlanksAndTabs = " \t";

/// `text` without the characters of `chars` at its start.
constexpr std::string_view TrimStart(std::string_view text, std::string_view chars = kBlanksAndTabs)
{
    const std::size_t first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

/// `text` without the characters of `chars` at its end.
constexpr std::string_view TrimEnd(std::string_view text, std::string_view chars = kBlanksAndTabs)
{
    const std::size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

/// `text` without the characters of `chars` at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view chars = kBlanksAndTabs)
{
    return TrimEnd(TrimStart(text, chars), chars);
}

/// `text` without the bytes up to 0x20 (the blank and every control character) at either end: how the settings
/// file and the texts of a search request are trimmed. Bytes of UTF-8 sequences are all above 0x7F and stay.
constexpr std::string_view TrimBlanksAndControls(std::string_view text)
{
    auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && trimmed(text[begin]))
        ++begin;
    while (end > begin && trimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

/// `text` without the UTF-8 byte-order mark that editors on Windows put before a text; only a whole mark goes.
constexpr std::string_view WithoutUtf8ByteOrderMark(std::string_view text)
{
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return text.starts_with(kMark) ? text.substr(kMark.size()) : text;
}

} // namespace kelvane
