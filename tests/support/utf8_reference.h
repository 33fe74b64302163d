#pragma once

// Plain UTF-8 references for checking the text search: ICU does every step the simple way, one call per run of
// valid UTF-8. Each maximal invalid subpart counts as one character and is copied as it is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

namespace kelvane::testing {

/// Upper-cases each run of valid UTF-8 with one ICU call; invalid bytes are copied.
inline std::string ReferenceUpper(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    std::string out;
    const auto flushRun = [&](std::size_t from, std::size_t to) {
        if (to <= from)
            return;
        std::string buffer((to - from) * 3 + 8, '\0');
        UErrorCode runStatus = U_ZERO_ERROR;
        const std::int32_t written = ucasemap_utf8ToUpper(map, buffer.data(), static_cast<std::int32_t>(buffer.size()),
            text.data() + from, static_cast<std::int32_t>(to - from), &runStatus);
        out.append(buffer.data(), static_cast<std::size_t>(written));
    };
    std::size_t runStart = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
        if (c < 0) {
            flushRun(runStart, static_cast<std::size_t>(at));
            out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
            runStart = static_cast<std::size_t>(i);
        }
    }
    flushRun(runStart, text.size());
    ucasemap_close(map);
    return out;
}

/// The characters of a text.
inline std::size_t ReferenceCharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size()); ++count) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
    }
    return count;
}

/// The byte offset after the first `characters` characters of a text (its size when it has fewer).
inline std::size_t ReferenceOffset(std::string_view text, std::size_t characters)
{
    std::int32_t i = 0;
    for (std::size_t k = 0; k < characters && i < static_cast<std::int32_t>(text.size()); ++k) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
    }
    return static_cast<std::size_t>(i);
}

} // namespace kelvane::testing
