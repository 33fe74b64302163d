#include "content/regex_literal_parser.h"

#include <algorithm>

#include "content/regex_literals.h"

namespace kelvane::literal_sets {

LiteralParser::LiteralParser(std::string_view pattern, bool caseless)
    : m_pattern(pattern)
    , m_caseless(caseless)
{
}

std::optional<Info> LiteralParser::run()
{
    m_at = RegexStartItemsLength(m_pattern);
    // A start item may change what ends a line, and so what `.` and `$` take.
    if (m_at > 0)
        m_withinLines = false;
    Info info = alternation();
    if (m_failed || m_at != m_pattern.size())
        return std::nullopt;
    return info;
}

char LiteralParser::peek(std::size_t ahead) const
{
    return m_at + ahead < m_pattern.size() ? m_pattern[m_at + ahead] : '\0';
}

Info LiteralParser::fail()
{
    m_failed = true;
    return anything();
}

Info LiteralParser::alternation()
{
    Info result = sequence();
    while (!m_failed && peek() == '|' && !atEnd()) {
        ++m_at;
        result = alternate(result, sequence());
    }
    return result;
}

Info LiteralParser::sequence()
{
    Info result = emptyMatch();
    while (!m_failed && !atEnd() && peek() != '|' && peek() != ')') {
        std::optional<Info> item = atom();
        if (m_failed)
            break;
        if (!item) {
            // An option setting or an empty \Q\E: a quantifier right after it would be read differently by
            // different versions of the library.
            if (startsQuantifier())
                return fail();
            continue;
        }
        Info quantified = quantifier(*item);
        if (m_failed)
            break;
        result = concat(result, quantified);
    }
    return result;
}

// Whether a quantifier starts here: *, +, ?, or a brace that is one; a brace that holds only digits, commas and
// blanks but is no plain {n}, {n,} or {n,m} fails the analysis, since versions of the library differ on those.
bool LiteralParser::startsQuantifier()
{
    const char c = peek();
    if (c == '*' || c == '+' || c == '?')
        return true;
    if (c != '{')
        return false;
    std::size_t end = m_at + 1;
    while (end < m_pattern.size() && (isDigit(m_pattern[end]) || m_pattern[end] == ',' || m_pattern[end] == ' '))
        ++end;
    if (end >= m_pattern.size() || m_pattern[end] != '}')
        return false; // a literal brace
    return true;
}

Info LiteralParser::quantifier(const Info& item)
{
    if (!startsQuantifier())
        return item;
    unsigned min = 0;
    std::optional<unsigned> max;
    const char c = peek();
    if (c == '*') {
        ++m_at;
    } else if (c == '+') {
        min = 1;
        ++m_at;
    } else if (c == '?') {
        max = 1;
        ++m_at;
    } else {
        const std::size_t close = m_pattern.find('}', m_at);
        const std::string_view body = m_pattern.substr(m_at + 1, close - m_at - 1);
        const std::size_t comma = body.find(',');
        const std::string_view low = body.substr(0, comma);
        const std::string_view high = comma == std::string_view::npos ? low : body.substr(comma + 1);
        const auto digitsOnly = [](std::string_view t) { return std::all_of(t.begin(), t.end(), isDigit); };
        if (low.empty() || low.size() > 5 || high.size() > 5 || !digitsOnly(low) || !digitsOnly(high)
            || (comma != std::string_view::npos && high.find(',') != std::string_view::npos))
            return fail();
        min = static_cast<unsigned>(std::stoul(std::string(low)));
        if (!high.empty())
            max = static_cast<unsigned>(std::stoul(std::string(high)));
        m_at = close + 1;
    }
    if (peek() == '?' || peek() == '+')
        ++m_at; // lazy or possessive: the same texts, or fewer
    if (startsQuantifier())
        return fail();
    return repeat(item, min, max);
}

std::optional<Info> LiteralParser::atom()
{
    const char c = peek();
    switch (c) {
    case '(':
        return group();
    case '[':
        return characterClass();
    case '.':
        ++m_at;
        return anything();
    case '^':
    case '$':
        ++m_at;
        return emptyMatch();
    case '\\':
        return escape();
    case '*':
    case '+':
    case '?':
        return fail();
    case '{':
        if (startsQuantifier())
            return fail();
        ++m_at;
        return character('{');
    default: {
        const std::optional<char32_t> read = readPatternChar();
        if (!read)
            return anything();
        return character(*read);
    }
    }
}

// The letters of an option setting ("i", "-i", "im-s" ...); false for letters that change how the pattern
// reads (x, xx, ^) or that are not options.
bool LiteralParser::applyOptions(std::string_view letters)
{
    bool on = true;
    for (const char letter : letters) {
        switch (letter) {
        case '-':
            if (!on)
                return false;
            on = false;
            break;
        case 'i':
            m_caseless = on;
            break;
        case 's':
            m_withinLines = false; // `.` takes line breaks
            break;
        case 'm':
        case 'n':
        case 'U':
        case 'J':
            break;
        default:
            return false;
        }
    }
    return true;
}

// Reads the inside of a group up to its closing parenthesis, with the options of the group reset after it.
Info LiteralParser::groupBody()
{
    const bool caseless = m_caseless;
    Info inside = alternation();
    m_caseless = caseless;
    if (m_failed || peek() != ')' || atEnd())
        return fail();
    ++m_at;
    return inside;
}

std::optional<Info> LiteralParser::group()
{
    ++m_at;
    if (peek() == '*')
        return fail(); // verbs and the assertions spelled (*...)
    if (peek() != '?')
        return groupBody();
    ++m_at;
    const char c = peek();
    if (c == ':' || c == '>') {
        ++m_at;
        return groupBody();
    }
    if (c == '=' || c == '!') {
        ++m_at;
        m_lookarounds = true;
        groupBody();
        return emptyMatch();
    }
    if (c == '<' && (peek(1) == '=' || peek(1) == '!')) {
        m_at += 2;
        m_lookarounds = true;
        groupBody();
        return emptyMatch();
    }
    if (c == '<' || c == '\'' || (c == 'P' && peek(1) == '<')) {
        m_at += c == 'P' ? 2 : 1;
        const char close = c == '\'' ? '\'' : '>';
        const std::size_t end = m_pattern.find(close, m_at);
        if (end == std::string_view::npos || end == m_at)
            return fail();
        const std::string_view name = m_pattern.substr(m_at, end - m_at);
        if (!std::all_of(name.begin(), name.end(),
                [](char n) { return isAsciiLetter(static_cast<unsigned char>(n)) || isDigit(n) || n == '_'; }))
            return fail();
        m_at = end + 1;
        return groupBody();
    }
    // Option settings: "(?i)" for the rest of the enclosing group, "(?i:...)" for a group of its own.
    std::size_t end = m_at;
    while (end < m_pattern.size() && m_pattern[end] != ')' && m_pattern[end] != ':')
        ++end;
    if (end >= m_pattern.size() || end == m_at)
        return fail();
    const bool caseless = m_caseless;
    if (!applyOptions(m_pattern.substr(m_at, end - m_at)))
        return fail();
    m_at = end + 1;
    if (m_pattern[end] == ')')
        return std::nullopt;
    Info inside = groupBody();
    m_caseless = caseless;
    return inside;
}

} // namespace kelvane::literal_sets
