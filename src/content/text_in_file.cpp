#include "content/text_in_file.h"

#include <algorithm>
#include <cstring>

#include "content/case_tables.h"
#include "content/code_page_table.h"
#include "content/extract_client.h"
#include "content/hit_span.h"
#include "content/query_scan.h"
#include "content/text_encoding.h"
#include "content/upper_case.h"
#include "content/utf8.h"
#include "content/whole_text_matcher.h"

namespace kelvane {

namespace {

constexpr std::uint8_t kNoMatch = 0xFF;

ByteFold makeAsciiUpperFold(bool nonAsciiMatchesNothing)
{
    ByteFold fold {};
    for (std::size_t b = 0; b < 256; ++b) {
        if (b >= 'a' && b <= 'z')
            fold[b] = static_cast<std::uint8_t>(b - 32);
        else if (b >= 0x80 && nonAsciiMatchesNothing)
            fold[b] = kNoMatch;
        else
            fold[b] = static_cast<std::uint8_t>(b);
    }
    return fold;
}

std::vector<char32_t> codePointsOf(std::string_view text)
{
    std::vector<char32_t> result;
    for (std::size_t i = 0; i < text.size();) {
        std::int32_t c = 0;
        i += NextUtf8Char(text, i, c);
        result.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    }
    return result;
}

// True when `form` can make up part of a match of `text`: at some shift where the two overlap, every unit of the
// form that lies over the text equals the text's unit there.
template <typename Unit> bool canOverlap(const Unit* form, std::size_t formLength, std::string_view text)
{
    const auto textLength = static_cast<std::ptrdiff_t>(text.size());
    const auto length = static_cast<std::ptrdiff_t>(formLength);
    for (std::ptrdiff_t shift = 1 - length; shift < textLength; ++shift) {
        bool fits = true;
        for (std::ptrdiff_t i = 0; i < length && fits; ++i) {
            const std::ptrdiff_t at = shift + i;
            if (at >= 0 && at < textLength)
                fits = static_cast<std::uint8_t>(form[i])
                    == static_cast<std::uint8_t>(text[static_cast<std::size_t>(at)]);
        }
        if (fits)
            return true;
    }
    return false;
}

// The preview with the hit's span in it, given as bytes [begin, end) of the text the preview was cut from at
// `previewStart`: the part of the hit outside the preview is cut off.
TextHit hitInPreview(std::string preview, std::size_t previewStart, std::size_t begin, std::size_t end)
{
    const std::size_t size = preview.size();
    const std::size_t first = std::min(begin > previewStart ? begin - previewStart : 0, size);
    const std::size_t last = std::min(end > previewStart ? end - previewStart : 0, size);
    TextHit hit;
    hit.Preview = std::move(preview);
    hit.HitStart = static_cast<std::uint32_t>(first);
    hit.HitLength = static_cast<std::uint32_t>(std::max(first, last) - first);
    return hit;
}

// A preview with no room for the hit: one blank stands for it.
TextHit blankPreview() { return { std::string(" "), 0, 0 }; }

} // namespace

// How the blocks of a file with a given detected encoding are searched.
struct TTextInFileFinder::BlockPlan {
    enum class Kind { Stop, Bytes, Text, Utf16Le, Utf16Be, SingleByte, MultiByte };
    std::string detected;
    Kind kind = Kind::Text;
    const CodePageTable* table = nullptr;
};

// Character mode over a single-byte code page, without converting the block. Each byte stands for one character
// of the block's text and for its form in the haystack (upper-cased unless case-sensitive: "ß" is "SS" there).
// The text's characters get one-byte ids, and the text is found in the block's bytes themselves: each byte folds
// to the id of its haystack form when that is one character of the text, to "no match" otherwise. Around a byte
// whose form is several characters that can line up with the text ("troublemakers"), the haystack is built in
// ids, one per character.
struct TTextInFileFinder::SingleBytePlan {
    const CodePageTable* table = nullptr;
    std::array<UpperCaseForm, 256> forms {};
    bool oneCharEach = true;
    bool direct = false;
    FoldedNeedle needle; // the ids of the text, over the block's bytes
    FoldedNeedle idNeedle; // the ids of the text, over ids
    std::array<std::array<std::uint8_t, 4>, 256> idForms {};
    std::vector<std::uint8_t> troublemakers;
    std::array<bool, 256> isTroublemaker {};
};

TTextInFileFinder::TTextInFileFinder(std::string text, std::string systemEncoding, bool tryUtf8, bool caseSensitive)
    : m_text(std::move(text))
    , m_systemEncoding(std::move(systemEncoding))
    , m_tryUtf8(tryUtf8)
    , m_caseSensitive(caseSensitive)
    , m_systemIsUtf8(m_systemEncoding == "utf8")
    , m_textIsAscii(FindFirstNonAscii(m_text) == m_text.size())
    , m_needsWideApi(NeedsWideApiFor(m_text, m_systemEncoding))
    , m_exact(m_text, IdentityFold())
{
    if (!m_caseSensitive && m_textIsAscii) {
        m_asciiFolded = FoldedNeedle(m_text, makeAsciiUpperFold(true));
        for (const char32_t c : CharsUpperCasedIntoAscii()) {
            // Only a character whose upper-case form can line up with the text can change where it is found.
            const UpperCaseForm form = FullUpperCaseOf(c);
            if (!canOverlap(form.bytes, form.length, m_text))
                continue;
            m_asciiTroublemakers.push_back(c);
            // The lead byte of the character's own UTF-8 form: the only bytes worth decoding in a block.
            const auto lead = c < 0x800 ? 0xC0 | c >> 6 : c < 0x10000 ? 0xE0 | c >> 12 : 0xF0 | c >> 18;
            m_troublemakerLeads[lead & 0xFF] = true;
        }
        std::sort(m_asciiTroublemakers.begin(), m_asciiTroublemakers.end());
    }
}

TTextInFileFinder::TTextInFileFinder(
    std::string text, std::string systemEncoding, bool tryUtf8, bool caseSensitive, TTextMatchOptions options)
    : TTextInFileFinder(std::move(text), std::move(systemEncoding), tryUtf8, caseSensitive)
{
    m_options = std::move(options);
    if (m_options.Mode == TTextMode::Regex && m_options.Regex) {
        m_regex = m_options.Regex->NewMatcher();
    } else if (m_options.Mode == TTextMode::Query && m_options.Query) {
        m_scan = std::make_unique<TQueryScan>(m_options.Query, m_caseSensitive, m_options.WholeWords);
    } else if (m_options.Mode == TTextMode::Text && m_options.WholeWords && !m_text.empty()) {
        m_scan = std::make_unique<TQueryScan>(
            std::make_shared<const TTextQuery>(TTextQuery::Literal(m_text)), m_caseSensitive, true);
    }
}

TTextInFileFinder::~TTextInFileFinder() = default;

TextHit TTextInFileFinder::SearchBlock(std::string_view block, bool blockContinues, std::string& detected, bool& stop)
{
    stop = false;
    if (m_text.empty() || m_text.size() > kTextBlockSize)
        return {};
    if (detected.empty())
        detected = DetectTextEncoding(block, m_systemEncoding, blockContinues);
    const BlockPlan& plan = planFor(detected);
    switch (plan.kind) {
    case BlockPlan::Kind::Stop:
        stop = true;
        return {};
    case BlockPlan::Kind::Bytes:
        return searchBytes(block);
    case BlockPlan::Kind::Text:
        return searchText(block);
    case BlockPlan::Kind::Utf16Le:
    case BlockPlan::Kind::Utf16Be:
        m_converted.clear();
        AppendUtf16AsUtf8(block, plan.kind == BlockPlan::Kind::Utf16Be, m_converted);
        return searchText(m_converted);
    case BlockPlan::Kind::SingleByte:
        return searchSingleByte(block, *plan.table);
    case BlockPlan::Kind::MultiByte:
        m_converted.clear();
        plan.table->AppendUtf8(block, m_converted);
        return searchText(m_converted);
    }
    return {};
}

std::optional<TextHit> TTextInFileFinder::SearchBlockStart(std::string_view start, std::string& detected, bool& stop)
{
    stop = false;
    if (m_text.empty() || m_text.size() > kTextBlockSize)
        return std::nullopt;
    std::string name = detected.empty() ? EncodingToldByStart(start, m_systemEncoding) : detected;
    if (name.empty())
        return std::nullopt;
    const BlockPlan& plan = planFor(name);
    TextHit hit;
    switch (plan.kind) {
    case BlockPlan::Kind::Stop:
        detected = std::move(name);
        stop = true;
        return TextHit();
    case BlockPlan::Kind::Bytes:
        detected = std::move(name);
        hit = searchBytes(start);
        break;
    case BlockPlan::Kind::SingleByte:
        detected = std::move(name);
        hit = searchSingleByte(start, *plan.table);
        break;
    default:
        // Converted before it is searched: the part's text could end inside a character of the block's.
        return std::nullopt;
    }
    // A few bytes of room: in a double-byte code page the part may end inside a character.
    constexpr std::size_t kRoom = 16;
    if (!hit.Found() || m_hitExtent + kRoom > start.size())
        return std::nullopt;
    return hit;
}

const TTextInFileFinder::BlockPlan& TTextInFileFinder::planFor(const std::string& detected)
{
    if (m_lastPlan && m_lastPlan->detected == detected)
        return *m_lastPlan;
    auto plan = std::make_unique<BlockPlan>();
    plan->detected = detected;
    const bool systemEncoded = detected == m_systemEncoding;
    const bool asRead = detected == "utf8" || detected == "utf8bom";
    if (!m_tryUtf8 && systemEncoded && m_needsWideApi) {
        // The file is in the system code page, which lacks some of the text's characters.
        plan->kind = BlockPlan::Kind::Stop;
    } else if (systemEncoded && !m_tryUtf8 && !m_systemIsUtf8) {
        plan->kind = BlockPlan::Kind::Bytes;
    } else if (asRead || (systemEncoded && !m_tryUtf8)) {
        // On a UTF-8 system the block is UTF-8 text as read, and searched as characters: upper-casing it byte by
        // byte would keep "ß" while the text's "ß" became "SS".
        plan->kind = BlockPlan::Kind::Text;
    } else {
        const std::string name = NormalizeEncodingName(detected);
        if (name == "ucs2le") {
            plan->kind = BlockPlan::Kind::Utf16Le;
        } else if (name == "ucs2be") {
            plan->kind = BlockPlan::Kind::Utf16Be;
        } else if (const CodePageTable* table = CodePageTable::ForKnownName(name)) {
            plan->kind = table->SingleByte() ? BlockPlan::Kind::SingleByte : BlockPlan::Kind::MultiByte;
            plan->table = table;
        } else {
            // "utf8" under another spelling, or a name nobody knows: the block is taken as it is.
            plan->kind = BlockPlan::Kind::Text;
        }
    }
    m_lastPlan = std::move(plan);
    return *m_lastPlan;
}

TextHit TTextInFileFinder::previewFromText(
    std::string_view text, std::size_t position, std::size_t hitBegin, std::size_t hitEnd) const
{
    const std::size_t before = std::min(position - 1, kPreviewContext);
    const std::size_t start = AdvanceUtf8Chars(text, 0, position - before - 1);
    const std::size_t end = AdvanceUtf8Chars(text, start, before + m_text.size() + kPreviewContext);
    if (end <= start)
        return blankPreview();
    return hitInPreview(std::string(text.substr(start, end - start)), start, hitBegin, hitEnd);
}

bool TTextInFileFinder::blockHasAsciiTroublemakers(std::string_view text) const
{
    if (m_asciiTroublemakers.empty())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        i += FindFirstNonAscii(text.substr(i));
        while (i < size && bytes[i] >= 0x80 && !m_troublemakerLeads[bytes[i]])
            ++i;
        if (i >= size || bytes[i] < 0x80)
            continue;
        std::int32_t c = 0;
        const std::size_t length = NextUtf8Char(text, i, c);
        if (c >= 0
            && std::binary_search(m_asciiTroublemakers.begin(), m_asciiTroublemakers.end(), static_cast<char32_t>(c)))
            return true;
        i += length;
    }
    return false;
}

TextHit TTextInFileFinder::searchText(std::string_view text)
{
    std::size_t position = 0; // of the hit, in characters of the haystack, from 1
    ByteSpan hit; // the characters of the text that match
    if (m_caseSensitive) {
        const std::size_t at = m_exact.Find(text);
        if (at == FoldedNeedle::npos)
            return {};
        position = 1 + CountUtf8Chars(text.substr(0, at));
        // A text that is not valid UTF-8 may be found inside a character: the hit is that character whole.
        hit = WholeUtf8Chars(text, at, at + m_text.size());
    } else if (m_textIsAscii && !blockHasAsciiTroublemakers(text)) {
        // The upper-cased copy differs from the block only in ASCII letters and in characters that hold no byte of
        // the text, so the first hit is where the block matches with ASCII letters folded.
        const std::size_t at = m_asciiFolded.Find(text);
        if (at == FoldedNeedle::npos)
            return {};
        // Positions count the characters of the upper-cased copy, where a character may have become several.
        std::size_t count = 0;
        const std::string_view prefix = text.substr(0, at);
        for (std::size_t i = 0; i < prefix.size();) {
            const std::size_t asciiEnd = i + FindFirstNonAscii(prefix.substr(i));
            count += asciiEnd - i;
            i = asciiEnd;
            if (i == prefix.size())
                break;
            std::int32_t c = 0;
            i += NextUtf8Char(prefix, i, c);
            count += c < 0 ? 1 : FullUpperCaseOf(static_cast<char32_t>(c)).chars;
        }
        position = 1 + count;
        // Only ASCII bytes match an ASCII text here, each standing for itself.
        hit = { at, at + m_text.size() };
    } else {
        Utf8UpperCase(text, m_upper);
        const std::size_t at = m_exact.Find(m_upper);
        if (at == FoldedNeedle::npos)
            return {};
        position = 1 + CountUtf8Chars(std::string_view(m_upper).substr(0, at));
        // Upper-casing changes lengths ("ß" is "SS", "ﬁ" is "FI"): the hit is what became the match.
        hit = SpanBeforeUpperCasing(text, at, at + m_text.size());
    }
    return previewFromText(text, position, hit.Begin, hit.End);
}

const TTextInFileFinder::SingleBytePlan& TTextInFileFinder::singleBytePlan(const CodePageTable& table)
{
    for (const auto& plan : m_singleBytePlans) {
        if (plan->table == &table)
            return *plan;
    }
    auto plan = std::make_unique<SingleBytePlan>();
    plan->table = &table;
    for (std::size_t b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        UpperCaseForm form;
        if (m_caseSensitive) {
            const std::string_view utf8 = table.Utf8Of(byte);
            std::memcpy(form.bytes, utf8.data(), utf8.size());
            form.length = static_cast<std::uint8_t>(utf8.size());
            form.chars = 1;
        } else {
            form = FullUpperCaseOf(table.CodePointOf(byte));
        }
        plan->forms[b] = form;
        if (form.chars != 1)
            plan->oneCharEach = false;
    }

    // Ids of the text's characters: ASCII characters are their own byte, the others get 0x80 on.
    std::vector<char32_t> textChars;
    bool usable = IsValidUtf8(m_text);
    if (usable)
        textChars = codePointsOf(m_text);
    std::vector<char32_t> nonAscii;
    std::string idText;
    for (const char32_t c : textChars) {
        if (c < 0x80) {
            idText.push_back(static_cast<char>(c));
            continue;
        }
        auto found = std::find(nonAscii.begin(), nonAscii.end(), c);
        if (found == nonAscii.end()) {
            if (nonAscii.size() >= kNoMatch - 0x80) {
                usable = false;
                break;
            }
            nonAscii.push_back(c);
            found = nonAscii.end() - 1;
        }
        idText.push_back(static_cast<char>(0x80 + (found - nonAscii.begin())));
    }
    if (usable) {
        auto idOf = [&](char32_t c) -> int {
            if (c < 0x80)
                return static_cast<int>(c);
            const auto found = std::find(nonAscii.begin(), nonAscii.end(), c);
            return found == nonAscii.end() ? -1 : static_cast<int>(0x80 + (found - nonAscii.begin()));
        };
        ByteFold fold {};
        for (std::size_t b = 0; b < 256; ++b) {
            const std::vector<char32_t> formChars = codePointsOf(plan->forms[b].view());
            std::array<std::uint8_t, 4>& ids = plan->idForms[b];
            for (std::size_t k = 0; k < formChars.size() && k < ids.size(); ++k) {
                const int id = idOf(formChars[k]);
                ids[k] = id >= 0 ? static_cast<std::uint8_t>(id) : kNoMatch;
            }
            fold[b] = formChars.size() == 1 ? ids[0] : kNoMatch;
            if (formChars.size() > 1 && canOverlap(ids.data(), std::min(formChars.size(), ids.size()), idText)) {
                plan->troublemakers.push_back(static_cast<std::uint8_t>(b));
                plan->isTroublemaker[b] = true;
            }
        }
        plan->needle = FoldedNeedle(idText, fold);
        plan->idNeedle = FoldedNeedle(idText, IdentityFold());
        plan->direct = true;
    }
    m_singleBytePlans.push_back(std::move(plan));
    return *m_singleBytePlans.back();
}

TextHit TTextInFileFinder::searchSingleByte(std::string_view block, const CodePageTable& table)
{
    const SingleBytePlan& plan = singleBytePlan(table);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    std::size_t position = 0; // of the hit, in characters of the haystack, from 1
    // The bytes of the block whose haystack forms hold the match.
    std::size_t hitBegin = 0;
    std::size_t hitEnd = 0;

    if (!plan.direct) {
        // The text is not valid UTF-8 or has too many different characters for ids: build the whole haystack.
        m_upper.clear();
        for (std::size_t k = 0; k < block.size(); ++k)
            m_upper.append(plan.forms[bytes[k]].bytes, plan.forms[bytes[k]].length);
        const std::size_t at = m_exact.Find(m_upper);
        if (at == FoldedNeedle::npos)
            return {};
        position = 1 + CountUtf8Chars(std::string_view(m_upper).substr(0, at));
        std::size_t formsEnd = 0;
        while (hitBegin < block.size() && formsEnd + plan.forms[bytes[hitBegin]].length <= at)
            formsEnd += plan.forms[bytes[hitBegin++]].length;
        hitEnd = hitBegin;
        while (hitEnd < block.size() && formsEnd < at + m_text.size())
            formsEnd += plan.forms[bytes[hitEnd++]].length;
    } else {
        // The hit: the byte whose haystack form holds its first character, and that character's index in the form.
        std::size_t hitByte = plan.needle.Find(block);
        std::size_t hitChar = 0;
        const std::size_t reach = plan.idNeedle.Size(); // a hit spans at most this many bytes
        // The first troublemaker at or after `k`, or the block's size.
        const auto nextTroublemaker = [&](std::size_t k) -> std::size_t {
            if (plan.troublemakers.size() == 1) {
                const void* next = k < block.size()
                    ? std::memchr(block.data() + k, plan.troublemakers[0], block.size() - k)
                    : nullptr;
                return next == nullptr ? block.size()
                                       : static_cast<std::size_t>(static_cast<const char*>(next) - block.data());
            }
            while (k < block.size() && !plan.isTroublemaker[bytes[k]])
                ++k;
            return k;
        };
        const auto windowStart = [reach](std::size_t k) { return k >= reach - 1 ? k - (reach - 1) : 0; };
        for (std::size_t k = plan.troublemakers.empty() ? block.size() : nextTroublemaker(0); k < block.size();) {
            const std::size_t from = windowStart(k);
            if (hitByte != FoldedNeedle::npos && from > hitByte)
                break;
            // Troublemakers whose surroundings overlap join the window: each byte is turned into ids once, however
            // long the text and however close the troublemakers.
            std::size_t to = std::min(block.size(), k + reach);
            k = nextTroublemaker(k + 1);
            while (k < block.size() && windowStart(k) <= to) {
                to = std::min(block.size(), k + reach);
                k = nextTroublemaker(k + 1);
            }
            // The haystack of bytes [from, to) in ids, one per character, with the index of each byte's first.
            m_upper.clear();
            m_charStarts.clear();
            for (std::size_t i = from; i < to; ++i) {
                m_charStarts.push_back(m_upper.size());
                const std::uint8_t chars = plan.forms[bytes[i]].chars;
                m_upper.append(
                    reinterpret_cast<const char*>(plan.idForms[bytes[i]].data()), std::min<std::size_t>(chars, 4));
            }
            const std::size_t at = plan.idNeedle.Find(m_upper);
            if (at == FoldedNeedle::npos)
                continue;
            const auto index = static_cast<std::size_t>(
                std::upper_bound(m_charStarts.begin(), m_charStarts.end(), at) - m_charStarts.begin() - 1);
            const std::size_t byte = from + index;
            const std::size_t charInForm = at - m_charStarts[index];
            if (hitByte == FoldedNeedle::npos || byte < hitByte || (byte == hitByte && charInForm < hitChar)) {
                hitByte = byte;
                hitChar = charInForm;
            }
        }
        if (hitByte == FoldedNeedle::npos)
            return {};
        std::size_t count = hitByte;
        if (!plan.oneCharEach) {
            count = 0;
            for (std::size_t k = 0; k < hitByte; ++k)
                count += plan.forms[bytes[k]].chars;
        }
        position = 1 + count + hitChar;
        hitBegin = hitByte;
        hitEnd = hitByte;
        for (std::size_t chars = 0; hitEnd < block.size() && chars < hitChar + plan.idNeedle.Size();)
            chars += plan.forms[bytes[hitEnd++]].chars;
    }

    // The block's text has one character per byte, so the preview's characters are the bytes from P - B on.
    const std::size_t textLength = m_text.size();
    const std::size_t before = std::min(position - 1, kPreviewContext);
    const std::size_t start = position - before - 1;
    // A hit starting before this one would span at most the text's length in bytes, each byte being a character
    // at least: past the hit by that much, no byte of the block can change which hit comes first.
    m_hitExtent = std::max({ hitEnd, hitBegin + textLength + 1, start + before + textLength + kPreviewContext });
    if (start >= block.size())
        return blankPreview();
    const std::size_t length = std::min(before + textLength + kPreviewContext, block.size() - start);
    std::string preview;
    const std::string_view run = block.substr(start, length);
    table.AppendUtf8(run, preview);
    if (preview.empty())
        return blankPreview();
    // Each byte is a character: where the hit's bytes lie in the run gives where they lie in its UTF-8.
    const std::size_t first = std::clamp(hitBegin, start, start + length) - start;
    const std::size_t last = std::clamp(hitEnd, start, start + length) - start;
    const ByteSpan span = SpanAfterConversion(table, run, first, last, preview);
    return hitInPreview(std::move(preview), 0, span.Begin, span.End);
}

void TTextInFileFinder::prepareByteMode()
{
    if (m_byteModeReady)
        return;
    m_byteModeReady = true;
    m_systemTable = CodePageTable::ForSystemEncoding(m_systemEncoding);
    if (m_textIsAscii) {
        m_byteNeedle = m_text;
        m_byteNeedleValid = true;
    } else {
        m_byteNeedleValid = m_systemTable != nullptr && m_systemTable->FromUtf8(m_text, m_byteNeedle);
    }
    if (!m_byteNeedleValid)
        return;
    if (m_caseSensitive) {
        m_byteFolded = FoldedNeedle(m_byteNeedle, IdentityFold());
    } else if (m_systemTable == nullptr) {
        m_byteFolded = FoldedNeedle(m_byteNeedle, makeAsciiUpperFold(false));
    } else if (m_systemTable->SingleByte()) {
        m_byteFolded = FoldedNeedle(m_byteNeedle, m_systemTable->ByteUpperCase());
    } else {
        // A double-byte code page's upper case depends on where its characters start: upper-case a copy.
        m_byteNeedsCopy = true;
        m_byteFolded = FoldedNeedle(m_byteNeedle, IdentityFold());
    }
}

TextHit TTextInFileFinder::searchBytes(std::string_view block)
{
    prepareByteMode();
    if (!m_byteNeedleValid)
        return {};
    std::size_t at = 0;
    if (m_byteNeedsCopy) {
        m_upper.assign(block);
        m_systemTable->UpperCaseInPlace(m_upper.data(), m_upper.size());
        at = m_byteFolded.Find(m_upper);
    } else {
        at = m_byteFolded.Find(block);
    }
    if (at == FoldedNeedle::npos)
        return {};
    // Positions count bytes here; the preview's length still uses the text's length in UTF-8 bytes.
    const std::size_t before = std::min(at, kPreviewContext);
    const std::size_t start = at - before;
    m_hitExtent = std::max(at + m_byteFolded.Size(), start + before + m_text.size() + kPreviewContext);
    const std::size_t length = std::min(before + m_text.size() + kPreviewContext, block.size() - start);
    const std::string_view run = block.substr(start, length);
    // The hit's bytes in the run: the needle is the text in the code page, which may be shorter than in UTF-8.
    const std::size_t first = before;
    const std::size_t last = std::min(before + m_byteFolded.Size(), run.size());
    std::string preview;
    ByteSpan span { first, last };
    if (m_systemTable != nullptr) {
        m_systemTable->AppendUtf8(run, preview);
        span = SpanAfterConversion(*m_systemTable, run, first, last, preview);
    } else {
        preview.assign(run);
    }
    if (preview.empty())
        return blankPreview();
    return hitInPreview(std::move(preview), 0, span.Begin, span.End);
}

std::string FindTextInFile(const std::string& path, const std::string& text, const std::string& systemEncoding,
    bool tryUtf8, bool caseSensitive, const std::function<void()>& onOpened)
{
    TTextInFileFinder finder(text, systemEncoding, tryUtf8, caseSensitive);
    return finder.Find(path, onOpened).Preview;
}

} // namespace kelvane
