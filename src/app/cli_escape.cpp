#include "app/cli_escape.h"

#include <cstdint>
#include <cstring>

#include "content/utf8.h"

namespace kelvane::cli {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A C1 control character (U+0080-U+009F) in UTF-8: 0xC2 followed by 0x80-0x9F. 0xC2 is never a continuation
// byte, so such a pair is always a whole character, whatever comes before it.
bool startsC1Control(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size()
        && static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

unsigned byteAt(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

// 0xC2 is only a candidate here: it also begins ordinary characters such as U+00E9's neighbours
// below U+00C0, so appendEscaped looks at the next byte before deciding.
bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '\\' || c == 0xC2;
}

// Eight bytes at a time: true when one of them may need escaping (a byte below 0x20, 0x7F, a backslash or 0xC2).
bool mayNeedEscape(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    // A byte below 0x20 (its high bit clear), and bytes equal to each of the others.
    const bool low = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
    return low || hasZeroByte(word ^ (kOnes * 0x7F)) || hasZeroByte(word ^ (kOnes * '\\'))
        || hasZeroByte(word ^ (kOnes * 0xC2));
}

// Where the first byte of `text` from `from` on that needs escaping is; text.size() when none does.
std::size_t firstToEscape(std::string_view text, std::size_t from)
{
    std::size_t at = from;
    for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (mayNeedEscape(word))
            break;
    }
    while (at < text.size() && !needsEscape(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

void appendHexByte(std::string& out, unsigned char c)
{
    out.append("\\x");
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 0xF]);
}

void appendEscaped(std::string& out, std::string_view text, bool preview)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bytes up to the next one to escape go as they are, at once.
        const std::size_t plain = firstToEscape(text, i);
        out.append(text.data() + i, plain - i);
        i = plain;
        if (i == text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append(preview ? " " : "\\t");
            break;
        case '\n':
            out.append(preview ? " " : "\\n");
            break;
        case '\r':
            out.append(preview ? " " : "\\r");
            break;
        case '\f':
        case '\v':
            // A page break (a PDF's text has one after each page) and a vertical tab break the line as well.
            if (preview)
                out.push_back(' ');
            else
                appendHexByte(out, c);
            break;
        case 0xC2:
            if (startsC1Control(text, i)) {
                appendHexByte(out, c);
                appendHexByte(out, static_cast<unsigned char>(text[++i]));
            } else {
                out.push_back(static_cast<char>(c));
            }
            break;
        default:
            appendHexByte(out, c);
            break;
        }
    }
}

} // namespace

void AppendEscapedField(std::string& out, std::string_view text)
{
    appendEscaped(out, text, false);
}

void AppendEscapedPreview(std::string& out, std::string_view text)
{
    appendEscaped(out, text, true);
}

void EscapeAppended(std::string& out, std::size_t start, bool preview)
{
    const std::size_t first = firstToEscape(out, start);
    if (first == out.size())
        return;
    const std::string tail = out.substr(first);
    out.resize(first);
    appendEscaped(out, tail, preview);
}

void AppendVisibleField(std::string& out, std::string_view text, bool preview)
{
    std::size_t done = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::int32_t codePoint = 0;
        const std::size_t length = NextUtf8Char(text, i, codePoint);
        if (codePoint >= 0) {
            i += length;
            continue;
        }
        // The valid run before the invalid bytes is escaped as any field is.
        appendEscaped(out, text.substr(done, i - done), preview);
        for (std::size_t k = i; k < i + length; ++k)
            appendHexByte(out, static_cast<unsigned char>(text[k]));
        i += length;
        done = i;
    }
    appendEscaped(out, text.substr(done), preview);
}

void AppendJsonString(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20 || c == 0x7F || startsC1Control(text, i)) {
                const unsigned codePoint = c == 0xC2 ? static_cast<unsigned char>(text[++i]) : c;
                out.append("\\u00");
                out.push_back(kHexDigits[codePoint >> 4]);
                out.push_back(kHexDigits[codePoint & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
            break;
        }
    }
    out.push_back('"');
}

void AppendBase64(std::string& out, std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four 6-bit indexes: "abc" is 0x616263, giving 24, 22,
        // 9, 35, or "YWJj".
        const unsigned group = (byteAt(bytes, i) << 16) | (byteAt(bytes, i + 1) << 8) | byteAt(bytes, i + 2);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back(kAlphabet[group & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0)
        return;
    // The missing low bits stay zero and '=' fills the group to four characters: "a" gives "YQ==",
    // "ab" gives "YWI=".
    unsigned group = byteAt(bytes, i) << 16;
    if (rest == 2)
        group |= byteAt(bytes, i + 1) << 8;
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
}

} // namespace kelvane::cli
