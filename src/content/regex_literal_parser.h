#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "content/regex_literal_sets.h"

// The reading of a pattern that keeps, for each piece, what its matches can be (regex_literal_sets.h): whatever it
// does not understand is a piece that may match anything. The structure of the pattern (alternatives, sequences,
// quantifiers, groups) is read in regex_literal_parser.cpp, its characters, escapes and classes in
// regex_literal_escapes.cpp.
namespace kelvane::literal_sets {

inline bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

class LiteralParser {
public:
    /// Reads `pattern` (one that compiled), its letters matching in either case from the start with `caseless`.
    LiteralParser(std::string_view pattern, bool caseless);

    /// What the pattern's matches can be; nothing when the reading fails (a construct it does not place).
    std::optional<Info> run();

    /// Some literal letters match in either case (see TRegexLiterals::FoldAscii).
    bool foldsAscii() const { return m_foldsAscii; }
    /// The pattern holds lookaheads or lookbehinds.
    bool lookarounds() const { return m_lookarounds; }
    /// No match can hold a line break, nor look at the text's own start or end (\A, \z, \Z): every match lies in
    /// one line and is found in that line alone. Known only of a reading that succeeded.
    bool withinLines() const { return m_withinLines; }

private:
    bool atEnd() const { return m_at >= m_pattern.size(); }
    char peek(std::size_t ahead = 0) const;
    bool lookingAt(std::string_view text) const { return m_pattern.substr(m_at).starts_with(text); }
    Info fail();
    Info alternation();
    Info sequence();

    // Whether a quantifier starts here: *, +, ?, or a brace that is one; a brace that holds only digits, commas and
    // blanks but is no plain {n}, {n,} or {n,m} fails the analysis, since versions of the library differ on those.
    bool startsQuantifier();

    Info quantifier(const Info& item);

    // One character of the text, as the pattern's letter case takes it.
    Info character(char32_t c);

    std::optional<char32_t> readPatternChar();

    std::optional<Info> atom();

    // The value of \x: \xhh (one or two digits) or \x{h...}.
    std::optional<char32_t> hexEscape();

    // A backslash escape that stands for one character, shared by classes and the rest; `inClass` makes \b the
    // backspace. Returns nothing (and leaves the position) when the escape is not of that kind.
    std::optional<char32_t> characterEscape(bool inClass);

    // \p{...}, \pL and the like: skips the property's name.
    bool skipProperty();

    std::optional<Info> escape();

    // \Q...\E: every character up to \E is itself; a quantifier after it takes the last one alone.
    std::optional<Info> quoted();

    std::optional<Info> characterClass();

    // The letters of an option setting ("i", "-i", "im-s" ...); false for letters that change how the pattern
    // reads (x, xx, ^) or that are not options.
    bool applyOptions(std::string_view letters);

    // Reads the inside of a group up to its closing parenthesis, with the options of the group reset after it.
    Info groupBody();

    std::optional<Info> group();

    std::string_view m_pattern;
    std::size_t m_at = 0;
    bool m_caseless;
    bool m_failed = false;
    bool m_foldsAscii = false;
    bool m_lookarounds = false;
    bool m_withinLines = true;
};

} // namespace kelvane::literal_sets
