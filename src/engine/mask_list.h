#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

/// One name pattern: "*" any run of bytes, "?" one byte, "[...]" a set of bytes (with ranges and a leading "!"
/// for negation); every other character matches itself regardless of ASCII letter case.
class TMask {
public:
    /// Parses `mask`. Throws TKvError ("EMaskError") when a set is not closed, is empty or begins with "-".
    explicit TMask(std::string_view mask);

    /// True when the whole of `upperName` (already upper-cased) matches.
    bool MatchesUpper(std::string_view upperName) const;

    /// Upper-cases `name` (UTF-8 aware) and matches it.
    bool Matches(std::string_view name) const;

private:
    enum class Kind { Literal, AnyChar, AnyText, Set };
    struct Element {
        Kind kind;
        unsigned char byte;
        std::size_t setIndex;
    };
    enum class Shape { General, Everything, Suffix, Exact };

    bool matchGeneral(std::string_view name) const;

    std::vector<Element> m_elements;
    std::vector<std::bitset<256>> m_sets;
    Shape m_shape = Shape::General;
    std::string m_literal; // the suffix or exact text of the fast shapes
};

/// A list of masks cut from a text at a separator; empty parts are dropped, parts are not trimmed.
class TMaskList {
public:
    /// Builds the list; throws TKvError ("EMaskError") for an invalid mask.
    TMaskList(std::string_view text, char separator);

    std::size_t Count() const { return m_masks.size(); }
    bool Empty() const { return m_masks.empty(); }

    /// True when any mask matches `name` (upper-cased here first).
    bool MatchesAny(std::string_view name) const;
    /// The same, upper-casing into `scratch`, whose memory serves from call to call.
    bool MatchesAny(std::string_view name, std::string& scratch) const;

    /// The same for a name that is already upper-cased.
    bool MatchesAnyUpper(std::string_view upperName) const;

private:
    std::vector<TMask> m_masks;
};

} // namespace kelvane
