#pragma once

#include <string_view>

namespace kelvane {

/// Calls `part(std::string_view)` for each non-empty run of `text` between `separator`s, in order: "a;;b;" gives
/// "a" and "b".
template <typename Part> void ForEachNonEmptyPart(std::string_view text, char separator, Part&& part)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            part(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace kelvane
