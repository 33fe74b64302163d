#include "content/regex_literals.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "content/regex_literal_sets.h"
#include "content/utf8.h"

// A reading of the pattern that keeps, for each piece, what its matches can be (regex_literal_sets.h): whatever it
// does not understand is a piece that may match anything.

namespace kelvane {

namespace {

using namespace literal_sets;

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
std::uint32_t hexValue(char c)
{
    if (isDigit(c))
        return static_cast<std::uint32_t>(c - '0');
    return static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

class Parser {
public:
    Parser(std::string_view pattern, bool caseless)
        : m_pattern(pattern)
        , m_caseless(caseless)
    {
    }

    std::optional<Info> run()
    {
        m_at = RegexStartItemsLength(m_pattern);
        Info info = alternation();
        if (m_failed || m_at != m_pattern.size())
            return std::nullopt;
        return info;
    }

    bool foldsAscii() const { return m_foldsAscii; }
    bool lookarounds() const { return m_lookarounds; }

private:
    bool atEnd() const { return m_at >= m_pattern.size(); }
    char peek(std::size_t ahead = 0) const
    {
        return m_at + ahead < m_pattern.size() ? m_pattern[m_at + ahead] : '\0';
    }
    bool lookingAt(std::string_view text) const { return m_pattern.substr(m_at).starts_with(text); }
    Info fail()
    {
        m_failed = true;
        return anything();
    }

    Info alternation()
    {
        Info result = sequence();
        while (!m_failed && peek() == '|' && !atEnd()) {
            ++m_at;
            result = alternate(result, sequence());
        }
        return result;
    }

    Info sequence()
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
    bool startsQuantifier()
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

    Info quantifier(const Info& item)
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

    // One character of the text, as the pattern's letter case takes it.
    Info character(char32_t c)
    {
        std::string text;
        if (m_caseless) {
            if (c == 'k' || c == 'K' || c == 's' || c == 'S' || c >= 0x80)
                return anything();
            if (isAsciiLetter(c)) {
                m_foldsAscii = true;
                c = c >= 'a' ? c - 'a' + 'A' : c;
            }
        }
        appendUtf8(text, c);
        return exactly({ text });
    }

    std::optional<char32_t> readPatternChar()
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

    std::optional<Info> atom()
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

    // The value of \x: \xhh (one or two digits) or \x{h...}.
    std::optional<char32_t> hexEscape()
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
    std::optional<char32_t> characterEscape(bool inClass)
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
    bool skipProperty()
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

    std::optional<Info> escape()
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
    std::optional<Info> quoted()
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

    std::optional<Info> characterClass()
    {
        ++m_at;
        bool negated = false;
        if (peek() == '^') {
            negated = true;
            ++m_at;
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
                continue;
            }
            if (c == '\\') {
                const char d = peek(1);
                if (d == 'd' || d == 'D' || d == 's' || d == 'S' || d == 'w' || d == 'W' || d == 'h' || d == 'H'
                    || d == 'v' || d == 'V') {
                    m_at += 2;
                    onlyCharacters = false;
                    continue;
                }
                if (d == 'p' || d == 'P') {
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
                if (*high - *single >= kMaxClass) {
                    onlyCharacters = false;
                    continue;
                }
                for (char32_t k = *single; k <= *high; ++k)
                    members.push_back(k);
                continue;
            }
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

    // The letters of an option setting ("i", "-i", "im-s" ...); false for letters that change how the pattern
    // reads (x, xx, ^) or that are not options.
    bool applyOptions(std::string_view letters)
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
            case 'm':
            case 's':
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
    Info groupBody()
    {
        const bool caseless = m_caseless;
        Info inside = alternation();
        m_caseless = caseless;
        if (m_failed || peek() != ')' || atEnd())
            return fail();
        ++m_at;
        return inside;
    }

    std::optional<Info> group()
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
            if (!std::all_of(name.begin(), name.end(), [](char n) {
                    return isAsciiLetter(static_cast<unsigned char>(n)) || isDigit(n) || n == '_';
                }))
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

    std::string_view m_pattern;
    std::size_t m_at = 0;
    bool m_caseless;
    bool m_failed = false;
    bool m_foldsAscii = false;
    bool m_lookarounds = false;
};

} // namespace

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
    Parser parser(pattern, !caseSensitive);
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
    literals.Lookarounds = parser.lookarounds();
    return literals;
}

} // namespace kelvane
