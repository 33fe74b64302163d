#include "content/regex_literals.h"

#include <algorithm>
#include <array>

#include "content/regex_literal_parser.h"
#include "content/regex_literal_sets.h"

namespace kelvane {

using namespace literal_sets;

std::size_t RegexStartItemsLength(std::string_view pattern)
{
    static constexpr std::array<std::string_view, 20> kNames
        = { "LIMIT_DEPTH=", "LIMIT_HEAP=", "LIMIT_MATCH=", "LIMIT_RECURSION=", "NOTEMPTY", "NOTEMPTY_ATSTART",
              "NO_AUTO_POSSESS", "NO_DOTSTAR_ANCHOR", "NO_JIT", "NO_START_OPT", "UTF", "UCP", "CR", "LF", "CRLF",
              "ANYCRLF", "ANY", "NUL", "BSR_ANYCRLF", "BSR_UNICODE" };
    std::size_t at = 0;
    for (;;) {
        const std::string_view rest = pattern.substr(at);
        if (!rest.starts_with("(*"))
            return at;
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos)
            return at;
        const std::string_view item = rest.substr(2, close - 2);
        const bool known = std::any_of(kNames.begin(), kNames.end(), [item](std::string_view name) {
            if (!name.ends_with('='))
                return item == name;
            return item.starts_with(name) && item.size() > name.size()
                && std::all_of(item.begin() + static_cast<std::ptrdiff_t>(name.size()), item.end(),
                    [](char c) { return c >= '0' && c <= '9'; });
        });
        if (!known)
            return at;
        at += close + 1;
    }
}

TRegexLiterals ExtractRegexLiterals(std::string_view pattern, bool caseSensitive)
{
    TRegexLiterals literals;
    LiteralParser parser(pattern, !caseSensitive);
    const std::optional<Info> info = parser.run();
    if (!info)
        return literals;
    const TextSet& prefixes = prefixOf(*info);
    if (saysSomething(prefixes) && prefixes.size() <= kMaxSearched)
        literals.Prefixes = prefixes;
    const TextSet required = withCommonPart(bestOf({ &requiredOf(*info), &prefixOf(*info), &suffixOf(*info) }));
    if (saysSomething(required) && required.size() <= kMaxSearched)
        literals.Required = required;
    literals.FoldAscii = parser.foldsAscii();
    literals.RequiredClasses = requiredRun(*info, literals.FoldAscii);
    literals.PrefixClasses = prefixRun(*info, literals.FoldAscii);
    literals.Lookarounds = parser.lookarounds();
    literals.WithinLines = parser.withinLines() && !literals.Lookarounds;
    return literals;
}

} // namespace kelvane
