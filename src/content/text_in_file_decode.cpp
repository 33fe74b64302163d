#include "content/text_in_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "content/code_page_table.h"
#include "content/query_scan.h"
#include "content/regex_matcher.h"
#include "content/text_encoding.h"
#include "content/utf8.h"
#include "content/whole_text_matcher.h"

// How the finder reads a file for a query, whole words or a regular expression: each block once, decoded to UTF-8
// whatever its encoding, with a character cut at a block's end carried over to the next block.
namespace kelvane {

namespace {

constexpr std::size_t kContextChars = 50;

struct DecodePlan {
    enum class Kind { AsRead, Utf16Le, Utf16Be, Table };
    Kind kind = Kind::AsRead;
    const CodePageTable* table = nullptr;
};

DecodePlan decodePlanFor(const std::string& detected, const std::string& systemEncoding)
{
    DecodePlan plan;
    if (detected == "utf8" || detected == "utf8bom")
        return plan;
    const std::string name = NormalizeEncodingName(detected);
    if (name == "ucs2le") {
        plan.kind = DecodePlan::Kind::Utf16Le;
    } else if (name == "ucs2be") {
        plan.kind = DecodePlan::Kind::Utf16Be;
    } else if (const CodePageTable* table = CodePageTable::ForKnownName(name)) {
        plan.kind = DecodePlan::Kind::Table;
        plan.table = table;
    } else if (detected == systemEncoding) {
        if (const CodePageTable* system = CodePageTable::ForSystemEncoding(systemEncoding)) {
            plan.kind = DecodePlan::Kind::Table;
            plan.table = system;
        }
    }
    return plan;
}

// How the file's bytes give its text, for a look at them before they are decoded; none when they give it in a way
// that a byte search cannot see through (a double-byte code page, a table that maps some byte to an ASCII character
// other than itself).
std::optional<RegexByteForm> byteFormOf(const DecodePlan& plan)
{
    switch (plan.kind) {
    case DecodePlan::Kind::AsRead:
        return std::nullopt; // the text is the bytes: the matcher looks for its literals there itself
    case DecodePlan::Kind::Utf16Le:
        return RegexByteForm::Utf16Le;
    case DecodePlan::Kind::Utf16Be:
        return RegexByteForm::Utf16Be;
    case DecodePlan::Kind::Table:
        if (!plan.table->SingleByte())
            return std::nullopt;
        for (unsigned b = 0; b < 256; ++b) {
            const std::string_view utf8 = plan.table->Utf8Of(static_cast<std::uint8_t>(b));
            if (utf8.empty() || (utf8.size() == 1 && static_cast<unsigned char>(utf8[0]) != b))
                return std::nullopt;
        }
        return RegexByteForm::AsciiCompatible;
    }
    return std::nullopt;
}

// How many bytes of `block` end on a character boundary: the rest is the start of a character that goes on in
// the next block.
std::size_t completePart(const DecodePlan& plan, std::string_view block)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    const std::size_t size = block.size();
    switch (plan.kind) {
    case DecodePlan::Kind::AsRead:
        for (std::size_t tail = std::min<std::size_t>(3, size); tail > 0; --tail) {
            if (IsTruncatedUtf8Sequence(block.substr(size - tail)))
                return size - tail;
        }
        return size;
    case DecodePlan::Kind::Utf16Le:
    case DecodePlan::Kind::Utf16Be: {
        std::size_t even = size & ~std::size_t { 1 };
        if (even >= 2) {
            const bool big = plan.kind == DecodePlan::Kind::Utf16Be;
            const unsigned unit
                = big ? (bytes[even - 2] << 8 | bytes[even - 1]) : (bytes[even - 1] << 8 | bytes[even - 2]);
            if (unit >= 0xD800 && unit <= 0xDBFF)
                even -= 2; // a high surrogate whose partner is in the next block
        }
        return even;
    }
    case DecodePlan::Kind::Table: {
        if (plan.table->SingleByte())
            return size;
        std::size_t i = 0;
        while (i < size)
            i += plan.table->LeadByte(bytes[i]) ? 2 : 1;
        return i > size ? size - 1 : size;
    }
    }
    return size;
}

} // namespace

TextHit TTextInFileFinder::findDecoded(int fd, off_t size, const std::function<bool()>& keepReading)
{
    constexpr std::size_t kCarryRoom = 8;
    if (!m_decodedBlock)
        m_decodedBlock = std::make_unique<char[]>(kTextBlockSize + kCarryRoom);
    char* const buffer = m_decodedBlock.get();
    if (m_scan)
        m_scan->Begin();
    // The text of a huge file is not kept for the rest of the search: every worker holds a finder of its own.
    constexpr std::size_t kWholeTextKept = 32 * 1024 * 1024;
    if (m_wholeText.capacity() > kWholeTextKept)
        std::string().swap(m_wholeText);
    m_wholeText.clear();
    if (!m_scan && size > 0)
        m_wholeText.reserve(std::min(static_cast<std::size_t>(size), kWholeTextKept));
    m_decodedMatched = false;
    std::string detected;
    DecodePlan plan;
    // A regular expression over a file that is not UTF-8: its bytes are kept as read until the end, and decoded
    // only when they hold what every match needs (binary files mostly do not).
    bool keepRaw = false;
    RegexByteForm rawForm = RegexByteForm::AsciiCompatible;
    std::string& raw = m_converted;
    if (raw.capacity() > kWholeTextKept)
        std::string().swap(raw);
    raw.clear();
    std::size_t carry = 0;
    off_t offset = 0;
    for (;;) {
        if (offset > 0 && keepReading && !keepReading())
            return {};
        const std::size_t got
            = offset < size ? ReadFileBlock(fd, buffer + carry, kTextBlockSize, offset, size - offset) : 0;
        offset += static_cast<off_t>(got);
        const bool last = got == 0 || offset >= size;
        const std::string_view block(buffer, carry + got);
        if (detected.empty() && !block.empty()) {
            detected = DetectTextEncoding(block, m_systemEncoding, !last);
            plan = decodePlanFor(detected, m_systemEncoding);
            // Nothing is ever found in no bytes but by a matcher that knows nothing of its matches.
            if (!m_scan && plan.kind != DecodePlan::Kind::AsRead) {
                if (const std::optional<RegexByteForm> form = byteFormOf(plan)) {
                    rawForm = *form;
                    keepRaw = !m_regex->MayMatchBytes({}, rawForm);
                }
            }
        }
        const std::size_t complete = last ? block.size() : completePart(plan, block);
        const std::string_view whole = block.substr(0, complete);
        const auto decodeInto = [&](std::string& out) {
            if (plan.kind == DecodePlan::Kind::Table)
                plan.table->AppendUtf8(whole, out);
            else
                AppendUtf16AsUtf8(whole, plan.kind == DecodePlan::Kind::Utf16Be, out);
        };
        bool done = false;
        if (plan.kind == DecodePlan::Kind::AsRead) {
            done = feedDecoded(whole, last);
        } else if (m_scan) {
            m_converted.clear();
            decodeInto(m_converted);
            done = feedDecoded(m_converted, last);
        } else if (keepRaw) {
            raw.append(whole);
            done = last;
            if (done) {
                if (!m_regex->MayMatchBytes(raw, rawForm)) {
                    m_lastCutShort = false;
                    return {};
                }
                // Decoded at once, as the blocks would have been one after the other: each block ended on a
                // character boundary.
                if (plan.kind == DecodePlan::Kind::Table)
                    plan.table->AppendUtf8(raw, m_wholeText);
                else
                    AppendUtf16AsUtf8(raw, plan.kind == DecodePlan::Kind::Utf16Be, m_wholeText);
            }
        } else {
            // A whole-text matcher takes the decoded text as it is made, without a copy in between.
            decodeInto(m_wholeText);
            done = last;
        }
        if (done)
            break;
        carry = block.size() - complete;
        std::memmove(buffer, buffer + complete, carry);
    }
    return decodedResult();
}

bool TTextInFileFinder::feedDecoded(std::string_view text, bool last)
{
    if (m_scan)
        return m_scan->Feed(text, last);
    m_wholeText.append(text);
    return last;
}

TextHit TTextInFileFinder::decodedResult()
{
    if (m_scan)
        return m_scan->Hit();
    const TWholeTextMatch match = m_regex->Match(m_wholeText);
    m_lastCutShort = match.CutShort;
    if (!match.Matched || match.CutShort) {
        TextHit none;
        none.CutShort = match.CutShort;
        return none;
    }
    // 50 characters before the hit, the hit and 50 after it.
    const std::string_view text = m_wholeText;
    const std::size_t begin = std::min(match.Offset, text.size());
    const std::size_t end = std::min(text.size(), begin + match.Length);
    std::size_t start = begin;
    for (std::size_t k = 0; k < kContextChars && start > 0; ++k) {
        --start;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
    }
    const std::size_t stop = AdvanceUtf8Chars(text, end, kContextChars);
    TextHit hit;
    hit.Preview.assign(text.substr(start, stop - start));
    if (hit.Preview.empty()) {
        hit.Preview = " ";
        return hit;
    }
    hit.HitStart = static_cast<std::uint32_t>(begin - start);
    hit.HitLength = static_cast<std::uint32_t>(end - begin);
    hit.Hits.push_back({ hit.HitStart, hit.HitLength });
    return hit;
}

} // namespace kelvane
