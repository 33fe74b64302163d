#include "content/text_in_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "content/code_page_table.h"
#include "content/literal_set.h"
#include "content/query_scan.h"
#include "content/regex_class_scan.h"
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
        return RegexByteForm::Utf8;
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

TextHit TTextInFileFinder::findInStretches(
    int fd, off_t size, const std::function<bool()>& keepReading, bool& settled)
{
    // Bytes kept before a place tried, for what the pattern and the preview look at before a hit (a character
    // or so, and the preview's 50 characters); how much of the text a stretch holds after it.
    constexpr std::size_t kBefore = 256;
    constexpr std::size_t kShortStretch = 16 * 1024;
    constexpr std::size_t kLongStretch = 1024 * 1024;
    // Places that begin a prefix but no hit, past which the whole text is decoded after all.
    constexpr std::size_t kMostTries = 1000;
    settled = false;
    // Every prefix a stretch may try is one of those of the text as it is.
    const TLiteralSet* asIs = m_regex->PrefixesIn(RegexByteForm::Utf8);
    const TClassRunScan* runAsIs = asIs == nullptr ? m_regex->PrefixRunIn(RegexByteForm::Utf8) : nullptr;
    if (asIs == nullptr && runAsIs == nullptr)
        return {};
    const std::size_t longestAsIs = asIs != nullptr ? asIs->LongestText() : runAsIs->Length();
    const auto fileSize = static_cast<std::size_t>(size);
    // The first block, with room for a prefix that begins in it and ends in the next (for the longest prefix of any
    // form: an ASCII one is no longer than its text), read once for the detection and the first scan.
    char* const buffer = m_readBuffer.Reserve(kTextBlockSize + longestAsIs - 1);
    std::string_view chunk(
        buffer, ReadFileBlock(fd, buffer, std::min(fileSize, kTextBlockSize + longestAsIs - 1), 0, size));
    if (chunk.empty())
        return {};
    const std::string_view head = std::string_view(chunk).substr(0, kTextBlockSize);
    const DecodePlan plan = decodePlanFor(DetectTextEncoding(head, m_systemEncoding, fileSize > head.size()),
        m_systemEncoding);
    const std::optional<RegexByteForm> form = byteFormOf(plan);
    if (!form || (*form != RegexByteForm::Utf8 && *form != RegexByteForm::AsciiCompatible))
        return {};
    const TLiteralSet* prefixes = m_regex->PrefixesIn(*form);
    const TClassRunScan* run = prefixes == nullptr ? m_regex->PrefixRunIn(*form) : nullptr;
    if (prefixes == nullptr && run == nullptr)
        return {};
    const std::size_t overlap = (prefixes != nullptr ? prefixes->LongestText() : run->Length()) - 1;
    std::string& raw = m_stretch;
    std::size_t stretchBegin = 0;
    std::size_t stretchEnd = 0;
    std::size_t decodedFrom = 0;
    std::size_t decodedPlace = 0;
    std::size_t tries = 0;
    for (std::size_t blockStart = 0; blockStart < fileSize; blockStart += kTextBlockSize) {
        if (blockStart > 0 && keepReading && !keepReading()) {
            settled = true;
            return {};
        }
        // Each block with the bytes of a prefix that begins in it and ends in the next.
        if (blockStart > 0) {
            chunk = std::string_view(buffer,
                ReadFileBlock(fd, buffer, std::min(fileSize - blockStart, kTextBlockSize + overlap),
                    static_cast<off_t>(blockStart), static_cast<off_t>(fileSize - blockStart)));
        }
        std::optional<TLiteralSet::Scan> scan;
        if (prefixes != nullptr)
            scan.emplace(*prefixes, chunk);
        const auto next = [&](std::size_t from) {
            if (scan)
                return scan->Next(from);
            const std::size_t found = run->Next(chunk, from);
            return found == TClassRunScan::npos ? TLiteralSet::npos : found;
        };
        for (std::size_t at = next(0); at != TLiteralSet::npos && at < kTextBlockSize; at = next(at + 1)) {
            const std::size_t place = blockStart + at;
            if (++tries > kMostTries)
                return {};
            // A short stretch first, taken from the block at hand when it holds it; a longer one read when the
            // short one cannot tell.
            for (const std::size_t length : { kShortStretch, kLongStretch }) {
                const bool stretchFits = place >= stretchBegin && place < stretchEnd
                    && (place - stretchBegin >= kBefore || stretchBegin == 0)
                    && (stretchEnd - place >= length / 4 || stretchEnd == fileSize);
                if (!stretchFits) {
                    stretchBegin = place > kBefore ? place - kBefore : 0;
                    stretchEnd = std::min(fileSize, place + length);
                    if (stretchBegin >= blockStart && stretchEnd <= blockStart + chunk.size()) {
                        raw.assign(chunk.substr(stretchBegin - blockStart, stretchEnd - stretchBegin));
                    } else {
                        raw.resize(stretchEnd - stretchBegin);
                        raw.resize(ReadFileBlock(fd, raw.data(), raw.size(), static_cast<off_t>(stretchBegin),
                            static_cast<off_t>(stretchEnd - stretchBegin)));
                    }
                    if (raw.size() != stretchEnd - stretchBegin)
                        return {}; // the file changed under the search: the whole text decides
                    // The place in the decoded stretch: a single-byte table decodes byte by byte, so its offset
                    // there is the length of what the bytes before it decode to.
                    decodedFrom = 0;
                    decodedPlace = 0;
                    if (plan.kind == DecodePlan::Kind::Table) {
                        m_wholeText.clear();
                        plan.table->AppendUtf8(raw, m_wholeText);
                    }
                }
                const std::size_t inStretch = place - stretchBegin;
                if (plan.kind == DecodePlan::Kind::Table) {
                    for (; decodedFrom < inStretch; ++decodedFrom)
                        decodedPlace += plan.table->Utf8Of(static_cast<std::uint8_t>(raw[decodedFrom])).size();
                } else {
                    decodedPlace = inStretch;
                }
                const std::string_view text
                    = plan.kind == DecodePlan::Kind::Table ? std::string_view(m_wholeText) : raw;
                const bool whole = stretchEnd == fileSize;
                const TWholeTextMatch match = m_regex->MatchAtInPart(text, decodedPlace, whole);
                if (match.CutShort) {
                    if (whole || length == kLongStretch)
                        return {};
                    stretchEnd = 0; // a longer stretch next
                    continue;
                }
                if (!match.Matched)
                    break;
                bool reachedStart = false;
                bool reachedEnd = false;
                TextHit hit = previewOfHit(text, match.Offset, match.Length, reachedStart, reachedEnd);
                // A preview that takes in all the stretch holds might take in more of the file.
                if (reachedStart && stretchBegin > 0)
                    return {};
                if (reachedEnd && !whole) {
                    if (length == kLongStretch)
                        return {};
                    stretchEnd = 0;
                    continue;
                }
                settled = true;
                m_lastCutShort = false;
                return hit;
            }
        }
    }
    // No place holds a hit: none is in the file.
    settled = true;
    m_lastCutShort = false;
    return {};
}

TextHit TTextInFileFinder::findInLines(int fd, off_t size, const std::function<bool()>& keepReading, bool& settled)
{
    // Lines tried that hold a needed text but no hit, past which the whole text is decoded after all; the bytes kept
    // around a hit's line for its preview (50 characters of at most four bytes each, and some).
    constexpr std::size_t kMostLines = 1000;
    constexpr std::size_t kAround = 256;
    settled = false;
    if (m_regex->LineTextsIn(RegexByteForm::Utf8) == nullptr)
        return {};
    const auto fileSize = static_cast<std::size_t>(size);
    char* const buffer = m_readBuffer.Reserve(kTextBlockSize);
    const TLiteralSet* texts = nullptr;
    DecodePlan plan;
    std::size_t lines = 0;
    for (std::size_t blockStart = 0; blockStart < fileSize;) {
        if (blockStart > 0 && keepReading && !keepReading()) {
            settled = true;
            return {};
        }
        const std::string_view chunk(buffer,
            ReadFileBlock(fd, buffer, std::min(fileSize - blockStart, kTextBlockSize), static_cast<off_t>(blockStart),
                static_cast<off_t>(fileSize - blockStart)));
        if (chunk.empty())
            return {};
        const bool lastChunk = blockStart + chunk.size() >= fileSize;
        if (blockStart == 0) {
            plan = decodePlanFor(DetectTextEncoding(chunk, m_systemEncoding, !lastChunk), m_systemEncoding);
            const std::optional<RegexByteForm> form = byteFormOf(plan);
            texts = form ? m_regex->LineTextsIn(*form) : nullptr;
            if (texts == nullptr)
                return {};
        }
        // Only whole lines are matched: the block is taken up to its last line break, and the next begins after it.
        const std::size_t lastBreak = lastChunk ? chunk.size() : chunk.rfind('\n');
        if (lastBreak == std::string_view::npos)
            return {}; // a line longer than a block: the whole text decides
        const std::string_view lineBlock = chunk.substr(0, lastBreak);
        TLiteralSet::Scan scan(*texts, lineBlock);
        for (std::size_t at = scan.Next(0); at != TLiteralSet::npos; at = scan.Next(at)) {
            const std::size_t before = lineBlock.rfind('\n', at);
            const std::size_t lineBegin = before == std::string_view::npos ? 0 : before + 1;
            const std::size_t afterBreak = lineBlock.find('\n', at);
            const std::size_t lineEnd = afterBreak == std::string_view::npos ? lineBlock.size() : afterBreak;
            if (++lines > kMostLines)
                return {};
            std::string_view line = lineBlock.substr(lineBegin, lineEnd - lineBegin);
            if (plan.kind == DecodePlan::Kind::Table) {
                m_stretch.clear();
                plan.table->AppendUtf8(line, m_stretch);
                line = m_stretch;
            }
            const TWholeTextMatch match = m_regex->Match(line);
            if (match.CutShort)
                return {};
            if (match.Matched) {
                // The preview from the bytes around the line, decoded as the whole text would be there.
                const std::size_t lineAt = blockStart + lineBegin;
                const std::size_t from = lineAt > kAround ? lineAt - kAround : 0;
                const std::size_t to = std::min(fileSize, blockStart + lineEnd + kAround);
                std::string raw(to - from, '\0');
                raw.resize(
                    ReadFileBlock(fd, raw.data(), raw.size(), static_cast<off_t>(from), static_cast<off_t>(to - from)));
                if (raw.size() != to - from)
                    return {}; // the file changed under the search
                std::size_t lineInText = lineAt - from;
                std::string decoded;
                if (plan.kind == DecodePlan::Kind::Table) {
                    plan.table->AppendUtf8(std::string_view(raw).substr(0, lineAt - from), decoded);
                    lineInText = decoded.size();
                    plan.table->AppendUtf8(std::string_view(raw).substr(lineAt - from), decoded);
                } else {
                    decoded = std::move(raw);
                }
                bool reachedStart = false;
                bool reachedEnd = false;
                TextHit hit = previewOfHit(decoded, lineInText + match.Offset, match.Length, reachedStart, reachedEnd);
                if ((reachedStart && from > 0) || (reachedEnd && to < fileSize))
                    return {};
                settled = true;
                m_lastCutShort = false;
                return hit;
            }
            at = lineEnd;
        }
        blockStart += lastChunk ? chunk.size() : lastBreak + 1;
    }
    // No line holds a hit: none is in the file.
    settled = true;
    m_lastCutShort = false;
    return {};
}

TTextInFileFinder::BytesLook TTextInFileFinder::lookAtBytes(
    int fd, off_t size, const std::function<bool()>& keepReading)
{
    // A pattern whose matches hold no known text is not looked for: nothing would be passed by.
    if (m_regex->LongestRequiredBytes(RegexByteForm::Utf8) == 0)
        return BytesLook::MayMatch;
    char* const buffer = m_readBuffer.Reserve(kTextBlockSize);
    std::optional<RegexByteForm> form;
    std::size_t seamLength = 0;
    std::string seam;
    for (off_t offset = 0;;) {
        if (offset > 0 && keepReading && !keepReading())
            return BytesLook::Stopped;
        const std::size_t got = ReadFileBlock(fd, buffer, kTextBlockSize, offset, size - offset);
        offset += static_cast<off_t>(got);
        const bool last = got == 0 || offset >= size;
        const std::string_view block(buffer, got);
        if (offset == static_cast<off_t>(got)) {
            // The encoding as the decoding will find it, from the same first block.
            form = byteFormOf(decodePlanFor(DetectTextEncoding(block, m_systemEncoding, !last), m_systemEncoding));
            const std::size_t longest = form ? m_regex->LongestRequiredBytes(*form) : 0;
            if (longest == 0)
                return BytesLook::MayMatch;
            seamLength = longest - 1;
        }
        // A text that lies across two blocks is whole in the bytes around their border.
        if (!seam.empty()) {
            seam.append(block.substr(0, seamLength));
            if (m_regex->MayMatchBytes(seam, *form))
                return BytesLook::MayMatch;
        }
        if (m_regex->MayMatchBytes(block, *form))
            return BytesLook::MayMatch;
        if (last)
            return BytesLook::NoMatch;
        seam.assign(block.substr(block.size() - std::min(seamLength, block.size())));
    }
}

TextHit TTextInFileFinder::findDecoded(int fd, off_t size, const std::function<bool()>& keepReading)
{
    // Blocks are read at a place that keeps the copy fast, with the start of a character cut at the end of the
    // block before carried over just before it.
    constexpr std::size_t kCarryRoom = ReadBuffer::kReadAlignment;
    char* const readAt = m_readBuffer.Reserve(kCarryRoom + kTextBlockSize) + kCarryRoom;
    if (m_scan)
        m_scan->Begin();
    // The text of a huge file is not kept for the rest of the search: every worker holds a finder of its own.
    constexpr std::size_t kWholeTextKept = 32 * 1024 * 1024;
    if (m_wholeText.capacity() > kWholeTextKept)
        std::string().swap(m_wholeText);
    m_wholeText.clear();
    m_decodedMatched = false;
    if (!m_scan && size > 0) {
        // A pattern whose hits begin with known texts is tried where those begin, each time in a stretch of the
        // text around the place: a file is decoded as a whole only when a stretch cannot tell.
        bool settled = false;
        TextHit hit = findInStretches(fd, size, keepReading, settled);
        if (settled)
            return hit;
        hit = findInLines(fd, size, keepReading, settled);
        if (settled)
            return hit;
        m_wholeText.clear(); // a stretch decoded there is no part of the whole text
        switch (lookAtBytes(fd, size, keepReading)) {
        case BytesLook::NoMatch:
            m_lastCutShort = false;
            return {};
        case BytesLook::Stopped:
            return {};
        case BytesLook::MayMatch:
            break;
        }
        m_wholeText.reserve(std::min(static_cast<std::size_t>(size), std::min(kWholeTextKept, m_segmentBytes * 2)));
    }
    beginSegments();
    std::string detected;
    DecodePlan plan;
    std::size_t carry = 0;
    off_t offset = 0;
    for (;;) {
        if (offset > 0 && keepReading && !keepReading())
            return {};
        const std::size_t got
            = offset < size ? ReadFileBlock(fd, readAt, kTextBlockSize, offset, size - offset) : 0;
        offset += static_cast<off_t>(got);
        const bool last = got == 0 || offset >= size;
        const std::string_view block(readAt - carry, carry + got);
        if (detected.empty() && !block.empty()) {
            detected = DetectTextEncoding(block, m_systemEncoding, !last);
            plan = decodePlanFor(detected, m_systemEncoding);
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
        } else {
            // A whole-text matcher takes the decoded text as it is made, without a copy in between.
            decodeInto(m_wholeText);
            done = stepSegments(last);
        }
        if (done)
            break;
        carry = block.size() - complete;
        std::memmove(readAt - carry, block.data() + complete, carry);
    }
    return decodedResult();
}

bool TTextInFileFinder::feedDecoded(std::string_view text, bool last)
{
    if (m_scan)
        return m_scan->Feed(text, last);
    m_wholeText.append(text);
    return stepSegments(last);
}

void TTextInFileFinder::SetRegexSegmentLimits(std::size_t segmentBytes, std::size_t heldCap)
{
    m_segmentBytes = std::max<std::size_t>(segmentBytes, 1);
    m_heldCap = std::max(heldCap, m_segmentBytes);
}

void TTextInFileFinder::beginSegments()
{
    m_segmentFrom = 0;
    m_nextStepAt = m_segmentBytes;
    m_mostTextHeld = 0;
    m_hitPending = false;
    m_segmentResult = {};
}

bool TTextInFileFinder::stepSegments(bool last)
{
    m_mostTextHeld = std::max(m_mostTextHeld, m_wholeText.size());
    if (!last && m_wholeText.size() < m_nextStepAt)
        return false;
    for (;;) {
        if (m_hitPending) {
            // The preview shows 50 characters after the hit: the hit is told once they are here, or the text ends.
            const std::size_t stop = AdvanceUtf8Chars(m_wholeText, m_pendingOffset + m_pendingLength, kContextChars);
            if (stop < m_wholeText.size() || last || m_wholeText.size() >= m_heldCap) {
                bool reachedStart = false;
                bool reachedEnd = false;
                m_segmentResult = previewOfHit(m_wholeText, m_pendingOffset, m_pendingLength, reachedStart, reachedEnd);
                m_lastCutShort = false;
                return true;
            }
            m_nextStepAt = 0;
            return false;
        }
        std::size_t resumeAt = m_segmentFrom;
        // A part ends on a character: the start of one cut at its end waits for the rest.
        std::string_view part = m_wholeText;
        for (std::size_t tail = std::min<std::size_t>(3, part.size()); !last && tail > 0; --tail) {
            if (IsTruncatedUtf8Sequence(part.substr(part.size() - tail))) {
                part.remove_suffix(tail);
                break;
            }
        }
        const TWholeTextMatch match = m_regex->MatchSegment(part, m_segmentFrom, last, resumeAt);
        if (match.CutShort || (!match.Matched && last)) {
            m_segmentResult = {};
            m_segmentResult.CutShort = match.CutShort;
            m_lastCutShort = match.CutShort;
            return true;
        }
        if (match.Matched) {
            m_hitPending = true;
            m_pendingOffset = match.Offset;
            m_pendingLength = match.Length;
            continue;
        }
        m_segmentFrom = std::clamp(resumeAt, m_segmentFrom, part.size());
        break;
    }
    // What comes before the next try and is still kept: what its lookbehinds and the preview of a hit there look
    // back at, counted in characters as the preview counts them and in bytes for the longest characters.
    const std::size_t lookback = std::max(kContextChars, m_regex->LookbehindChars()) + 2;
    std::size_t keepFrom = m_segmentFrom;
    for (std::size_t k = 0; k < lookback && keepFrom > 0; ++k) {
        --keepFrom;
        while (keepFrom > 0 && (static_cast<std::uint8_t>(m_wholeText[keepFrom]) & 0xC0) == 0x80)
            --keepFrom;
    }
    keepFrom = std::min(keepFrom, m_segmentFrom - std::min(m_segmentFrom, 4 * lookback));
    if (keepFrom > 0) {
        m_wholeText.erase(0, keepFrom);
        m_segmentFrom -= keepFrom;
    }
    if (m_wholeText.size() >= m_heldCap) {
        // A hit begun this far back may still end further on: the file is not searched to its end.
        m_segmentResult = {};
        m_segmentResult.CutShort = true;
        m_lastCutShort = true;
        return true;
    }
    const std::size_t open = m_wholeText.size() - m_segmentFrom;
    m_nextStepAt = std::min(m_heldCap, m_wholeText.size() + std::max(m_segmentBytes, open));
    return false;
}

TextHit TTextInFileFinder::decodedResult()
{
    if (m_scan)
        return m_scan->Hit();
    return m_segmentResult;
}

TextHit TTextInFileFinder::previewOfHit(
    std::string_view text, std::size_t offset, std::size_t length, bool& reachedStart, bool& reachedEnd)
{
    // 50 characters before the hit, the hit and 50 after it.
    const std::size_t begin = std::min(offset, text.size());
    const std::size_t end = std::min(text.size(), begin + length);
    std::size_t start = begin;
    for (std::size_t k = 0; k < kContextChars && start > 0; ++k) {
        --start;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
    }
    const std::size_t stop = AdvanceUtf8Chars(text, end, kContextChars);
    reachedStart = start == 0;
    reachedEnd = stop == text.size();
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
