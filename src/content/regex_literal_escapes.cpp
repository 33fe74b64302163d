#include "content/regex_literal_parser.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "content/utf8.h"

namespace kelvane::literal_sets {

namespace {

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
std::uint32_t hexValue(char c)
{
    if (isDigit(c))
        return static_cast<std::uint32_t>(c - '0');
    return static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

} // namespace

// One character of the text, as the pattern's letter case takes it.
Info LiteralParser::character(char32_t c)
{
    if (c == '\n')
        m_withinLines = false;
    std::string text;
    if (m_caseless) {
        if (c == 'k' || c == 'K' || c == 's' || c == 'S' || c >= 0x80)
            return anything();
        if (isAsciiLetter(c)) {
            m_foldsAscii = true;
            c = c >= 'a' ? c - 'a' + 'A' : c;
        }
    }
    AppendUtf8Char(text, c);
    return exactly({ text });
}

std::optional<char32_t> LiteralParser::readPatternChar()
{
    std::int32_t codePoint = 0;
    const std::size_t length = NextUtf8Char(m_pattern, m_at, codePoint);
    if (codePoint < 0) {
        fail();
        return std::nullopt;
    }
    m_at += length;
    return static_cast<char32_t>(codePoint);
}

// The value of \x: \xhh (one or two digits) or \x{h...}.
std::optional<char32_t> LiteralParser::hexEscape()
{
    std::uint32_t value = 0;
    if (peek() == '{') {
        const std::size_t close = m_pattern.find('}', m_at);
        if (close == std::string_view::npos || close == m_at + 1 || close - m_at > 7)
            return std::nullopt;
        for (std::size_t k = m_at + 1; k < close; ++k) {
            if (!isHexDigit(m_pattern[k]))
                return std::nullopt;
            value = value * 16 + hexValue(m_pattern[k]);
        }
        m_at = close + 1;
    } else {
        std::size_t digits = 0;
        while (digits < 2 && isHexDigit(peek())) {
            value = value * 16 + hexValue(peek());
            ++m_at;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return static_cast<char32_t>(value);
}

// A backslash escape that stands for one character, shared by classes and the rest; `inClass` makes \b the
// backspace. Returns nothing (and leaves the position) when the escape is not of that kind.
std::optional<char32_t> LiteralParser::characterEscape(bool inClass)
{
    const char d = peek(1);
    const auto take = [this](char32_t value) {
        m_at += 2;
        return std::optional<char32_t>(value);
    };
    if (static_cast<unsigned char>(d) < 0x80 && d != '\0' && !isAsciiLetter(static_cast<unsigned char>(d))
        && !isDigit(d))
        return take(static_cast<unsigned char>(d));
    switch (d) {
    case 't':
        return take('\t');
    case 'n':
        return take('\n');
    case 'r':
        return take('\r');
    case 'f':
        return take('\f');
    case 'e':
        return take(0x1B);
    case 'a':
        return take(0x07);
    case 'b':
        if (inClass)
            return take(0x08);
        return std::nullopt;
    case 'x': {
        const std::size_t before = m_at;
        m_at += 2;
        const std::optional<char32_t> value = hexEscape();
        if (!value)
            m_at = before;
        return value;
    }
    default:
        return std::nullopt;
    }
}

// \p{...}, \pL and the like: skips the property's name.
bool LiteralParser::skipProperty()
{
    m_at += 2;
    if (peek() == '{') {
        const std::size_t close = m_pattern.find('}', m_at);
        if (close == std::string_view::npos)
            return false;
        m_at = close + 1;
        return true;
    }
    if (!isAsciiLetter(static_cast<unsigned char>(peek())))
        return false;
    ++m_at;
    return true;
}

std::optional<Info> LiteralParser::escape()
{
    const char d = peek(1);
    if (d == 'x' || d == 't' || d == 'n' || d == 'r' || d == 'f' || d == 'e' || d == 'a'
        || (static_cast<unsigned char>(d) < 0x80 && d != '\0' && !isAsciiLetter(static_cast<unsigned char>(d))
            && !isDigit(d))) {
        const std::optional<char32_t> value = characterEscape(false);
        if (!value)
            return fail();
        return character(*value);
    }
    // Of the classes and assertions, these alone never take a line break nor look at the text's ends.
    if (d != 'd' && d != 'w' && d != 'b' && d != 'B')
        m_withinLines = false;
    switch (d) {
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
    case 'h':
    case 'H':
    case 'v':
    case 'V':
    case 'R':
    case 'X':
        m_at += 2;
        return anything();
    case 'N':
        if (peek(2) == '{')
            return fail();
        m_at += 2;
        return anything();
    case 'p':
    case 'P':
        if (!skipProperty())
            return fail();
        return anything();
    case 'b':
    case 'B':
    case 'A':
    case 'Z':
    case 'z':
        m_at += 2;
        return emptyMatch();
    case 'E':
        m_at += 2;
        return std::nullopt;
    case 'Q':
        return quoted();
    default:
        return fail();
    }
}

// \Q...\E: every character up to \E is itself; a quantifier after it takes the last one alone.
std::optional<Info> LiteralParser::quoted()
{
    m_at += 2;
    const std::size_t close = m_pattern.find("\\E", m_at);
    const std::size_t end = close == std::string_view::npos ? m_pattern.size() : close;
    std::vector<Info> characters;
    while (m_at < end) {
        const std::optional<char32_t> read = readPatternChar();
        if (!read)
            return anything();
        characters.push_back(character(*read));
    }
    m_at = close == std::string_view::npos ? end : end + 2;
    if (characters.empty())
        return std::nullopt;
    Info last = quantifier(characters.back());
    characters.pop_back();
    Info result = emptyMatch();
    for (const Info& each : characters)
        result = concat(result, each);
    return concat(result, last);
}

std::optional<Info> LiteralParser::characterClass()
{
    ++m_at;
    bool negated = false;
    if (peek() == '^') {
        negated = true;
        ++m_at;
        m_withinLines = false;
    }
    std::vector<char32_t> members;
    bool onlyCharacters = true;
    bool first = true;
    for (;;) {
        if (atEnd())
            return fail();
        const char c = peek();
        if (c == ']' && !first) {
            ++m_at;
            break;
        }
        first = false;
        std::optional<char32_t> single;
        if (c == '[' && (peek(1) == ':' || peek(1) == '.' || peek(1) == '=')) {
            if (peek(1) != ':')
                return fail();
            const std::size_t close = m_pattern.find(":]", m_at + 2);
            if (close == std::string_view::npos)
                return fail();
            m_at = close + 2;
            onlyCharacters = false;
            m_withinLines = false;
            continue;
        }
        if (c == '\\') {
            const char d = peek(1);
            if (d == 'd' || d == 'D' || d == 's' || d == 'S' || d == 'w' || d == 'W' || d == 'h' || d == 'H' || d == 'v'
                || d == 'V') {
                if (d != 'd' && d != 'w')
                    m_withinLines = false;
                m_at += 2;
                onlyCharacters = false;
                continue;
            }
            if (d == 'p' || d == 'P') {
                m_withinLines = false;
                if (!skipProperty())
                    return fail();
                onlyCharacters = false;
                continue;
            }
            single = characterEscape(true);
            if (!single)
                return fail();
        } else {
            single = readPatternChar();
            if (!single)
                return fail();
        }
        if (peek() == '-' && peek(1) != ']' && !atEnd()) {
            ++m_at;
            std::optional<char32_t> high;
            if (peek() == '\\')
                high = characterEscape(true);
            else if (peek() != '[')
                high = readPatternChar();
            if (!high || *high < *single)
                return fail();
            if (*single <= '\n' && *high >= '\n')
                m_withinLines = false;
            if (*high - *single >= kMaxClass) {
                onlyCharacters = false;
                continue;
            }
            for (char32_t k = *single; k <= *high; ++k)
                members.push_back(k);
            continue;
        }
        if (*single == '\n')
            m_withinLines = false;
        members.push_back(*single);
    }
    if (negated || !onlyCharacters || members.empty() || members.size() > kMaxClass)
        return anything();
    TextSet texts;
    for (const char32_t member : members) {
        Info one = character(member);
        if (!one.exactKnown)
            return anything();
        texts.push_back(one.exact.front());
    }
    sortUnique(texts);
    return exactly(std::move(texts));
}

} // namespace kelvane::literal_sets
