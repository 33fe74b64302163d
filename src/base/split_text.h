#pragma once

#include <string_view>

namespace kelvane {

/// Calls `part(std::string_view)` for each run of `text` between `separator`s, empty ones included, in order: "a;;b"
/// gives "a", "" and "b", and "" gives "". `part` returns false to stop there; returns false when it did.
template <typename Part> bool ForEachPart(std::string_view text, char separator, Part&& part)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (!part(text.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

/// Calls `part(std::string_view)` for each non-empty run of `text` between `separator`s, in order: "a;;b;" gives
/// "a" and "b".
template <typename Part> void ForEachNonEmptyPart(std::string_view text, char separator, Part&& part)
{
    ForEachPart(text, separator, [&part](std::string_view run) {
        if (!run.empty())
            part(run);
        return true;
    });
}

} // namespace kelvane
