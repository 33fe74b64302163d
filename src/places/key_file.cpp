#include "places/key_file.h"

#include "base/trim_text.h"

namespace kelvane {

std::string_view TrimKeyFileText(std::string_view text) { return TrimEnd(TrimStart(text), " \t\r"); }

void ForEachKeyFileEntry(std::string_view text,
    const std::function<void(std::string_view group, std::string_view key, std::string_view value)>& visit)
{
    // A byte-order mark would hide the first group.
    text = WithoutUtf8ByteOrderMark(text);
    std::string_view group;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = TrimKeyFileText(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line.size() >= 2 && line.back() == ']';
            group = inGroup ? line.substr(1, line.size() - 2) : std::string_view();
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        visit(group, TrimKeyFileText(line.substr(0, equals)), TrimKeyFileText(line.substr(equals + 1)));
    }
}

} // namespace kelvane
