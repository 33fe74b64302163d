#include "content/hit_span.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "content/case_tables.h"
#include "content/code_page_table.h"
#include "content/utf8.h"

namespace kelvane {

namespace {

bool isContinuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

std::size_t unitLength(std::string_view text, std::size_t at)
{
    std::int32_t c = 0;
    return NextUtf8Char(text, at, c);
}

// The start of the character (or invalid subpart) that holds byte `i` (< text.size()). Every byte that is not a
// continuation byte starts one, and none is longer than four bytes, so a few bytes back there is a place to step
// from.
std::size_t unitStartHolding(std::string_view text, std::size_t i)
{
    std::size_t from = i;
    while (from > 0 && i - from < 3 && isContinuation(text[from]))
        --from;
    for (;;) {
        const std::size_t length = unitLength(text, from);
        if (from + length > i)
            return from;
        from += length;
    }
}

// Steps through a text and its upper-cased copy side by side, from their starts.
class UpperCaseWalk {
public:
    explicit UpperCaseWalk(std::string_view text)
        : m_text(text)
    {
    }

    // Goes on to the character whose upper-cased form holds byte `target` of the copy (target >= the copy's offset
    // reached so far) and returns its offset in the text; the text's size when the copy is shorter.
    std::size_t advanceTo(std::size_t target)
    {
        const std::size_t size = m_text.size();
        while (m_at < size) {
            if (static_cast<std::uint8_t>(m_text[m_at]) < 0x80) {
                // ASCII letters keep their length: the run goes on in step, as far as the target.
                const std::size_t room = std::min(size - m_at, target - m_upperAt + 1);
                const std::size_t run = FindFirstNonAscii(m_text.substr(m_at, room));
                if (m_upperAt + run > target) {
                    m_at += target - m_upperAt;
                    m_upperAt = target;
                    return m_at;
                }
                m_at += run;
                m_upperAt += run;
                continue;
            }
            std::int32_t c = 0;
            const std::size_t length = NextUtf8Char(m_text, m_at, c);
            // Invalid bytes are copied as they are.
            const std::size_t formLength = c < 0 ? length : FullUpperCaseOf(static_cast<char32_t>(c)).length;
            if (m_upperAt + formLength > target)
                return m_at;
            m_at += length;
            m_upperAt += formLength;
        }
        return size;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_upperAt = 0;
};

} // namespace

ByteSpan WholeUtf8Chars(std::string_view text, std::size_t begin, std::size_t end)
{
    end = std::min(end, text.size());
    begin = std::min(begin, end);
    if (begin == end) {
        const std::size_t at = begin < text.size() ? unitStartHolding(text, begin) : begin;
        return { at, at };
    }
    const std::size_t last = unitStartHolding(text, end - 1);
    return { unitStartHolding(text, begin), last + unitLength(text, last) };
}

ByteSpan SpanBeforeUpperCasing(std::string_view text, std::size_t begin, std::size_t end)
{
    UpperCaseWalk walk(text);
    const std::size_t first = walk.advanceTo(begin);
    if (end <= begin || first >= text.size())
        return { first, first };
    const std::size_t last = walk.advanceTo(end - 1);
    return { first, last < text.size() ? last + unitLength(text, last) : last };
}

ByteSpan SpanAfterConversion(
    const CodePageTable& table, std::string_view bytes, std::size_t begin, std::size_t end, std::string_view converted)
{
    std::string prefix;
    // Where the conversion of the bytes before `offset` stops in the whole conversion. A cut inside a double-byte
    // character changes that character in the prefix's conversion; the character is then taken whole, to the
    // hit's side.
    const auto landing = [&](std::size_t offset, bool towardsEnd) -> std::size_t {
        if (offset == 0)
            return 0;
        if (offset >= bytes.size())
            return converted.size();
        prefix.clear();
        table.AppendUtf8(bytes.substr(0, offset), prefix);
        std::size_t same = static_cast<std::size_t>(
            std::mismatch(prefix.begin(), prefix.end(), converted.begin(), converted.end()).first - prefix.begin());
        if (same == prefix.size() || same >= converted.size())
            return std::min(same, converted.size());
        if (!towardsEnd) {
            while (same > 0 && isContinuation(converted[same]))
                --same;
            return same;
        }
        ++same;
        while (same < converted.size() && isContinuation(converted[same]))
            ++same;
        return same;
    };
    end = std::min(end, bytes.size());
    begin = std::min(begin, end);
    const std::size_t first = landing(begin, false);
    return { first, std::max(first, landing(end, true)) };
}

} // namespace kelvane
