#pragma once

#include <algorithm>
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
    /// True when every name matches (a mask of "*" alone).
    bool MatchesEverything() const { return m_shape == Shape::Everything; }

    /// False when `name` (not upper-cased) surely does not match: its first bytes, ASCII, differ from the mask's
    /// leading literal text. Cheap; true tells nothing.
    bool MayMatch(std::string_view name) const
    {
        const std::size_t count = m_prefix.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i == name.size())
                return false;
            const auto c = static_cast<unsigned char>(name[i]);
            // Past ASCII the upper case may differ in length: only the full match can tell.
            if (c >= 0x80)
                return true;
            if (static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c) != m_prefix[i])
                return false;
        }
        return true;
    }
    /// How many first bytes of `name` (not upper-cased) tell that it surely does not match, as MayMatch tells it:
    /// every name that begins with those bytes fails too. 0 when MayMatch tells nothing.
    std::size_t RuledOutBy(std::string_view name) const
    {
        const std::size_t count = std::min(m_prefix.size(), name.size());
        for (std::size_t i = 0; i < count; ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (c >= 0x80)
                return 0;
            if (static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c) != m_prefix[i])
                return i + 1;
        }
        // A name shorter than the literal text fails, but a longer one with the same first bytes may not.
        return 0;
    }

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
    // The ASCII literals the mask begins with (upper case), before anything else.
    std::string m_prefix;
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
    /// How many first bytes of `name` tell that no mask matches it (TMask::RuledOutBy, the most any mask needs);
    /// 0 when they do not tell.
    std::size_t RuledOutBy(std::string_view name) const;

private:
    std::vector<TMask> m_masks;
    // One of the masks matches every name: no name need be upper-cased.
    bool m_everything = false;
};

} // namespace kelvane
