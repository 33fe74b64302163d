/*
 * Upper-cases UTF-8 text with the full Unicode mappings, where one character may become several.
 * Text runs through a loop that handles eight ASCII bytes at once, looks two- and three-byte
 * characters up in lazily built pages, and sends the rest through a slower decoder. The pages are
 * shared by all threads without a lock: each is filled privately, published by one atomic exchange
 * and unchanged afterwards. Characters from U+10000 on have no page and are computed at each
 * request.
 */
#include "content/case_tables.h"

#include "content/utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace kelvane {

namespace {

// Goes through UTF-16, the form ICU's string mapping works on, and back to UTF-8. U+00DF, for
// example, becomes "SS": two bytes and a `chars` count raised twice.
UpperCaseForm computeUpperCaseForm(char32_t c)
{
    UpperCaseForm form;
    UChar source[2];
    std::int32_t sourceLength = 0;
    UBool error = false;
    U16_APPEND(source, sourceLength, 2, static_cast<UChar32>(c), error);
    UChar upper[16];
    UErrorCode status = U_ZERO_ERROR;
    // The root locale ("") keeps language-specific rules (Turkish dotted I, Greek accents) out.
    const std::int32_t upperLength = error ? 0 : u_strToUpper(upper, 16, source, sourceLength, "", &status);
    const UChar* units = upper;
    std::int32_t unitCount = upperLength;
    // When the mapping fails, the character stands for itself. A value above U+10FFFF left
    // `source` empty, so its form gets length 0.
    if (error || U_FAILURE(status) || upperLength <= 0 || upperLength > 16) {
        units = source;
        unitCount = sourceLength;
    }
    std::int32_t written = 0;
    for (std::int32_t k = 0; k < unitCount;) {
        UChar32 cp = 0;
        U16_NEXT(units, k, unitCount, cp);
        UBool full = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(form.bytes), written, static_cast<std::int32_t>(sizeof form.bytes),
            cp, full);
        // U8_APPEND writes nothing when a character does not fit, so a form is cut between
        // characters, never inside one.
        if (full)
            break;
        ++form.chars;
    }
    form.length = static_cast<std::uint8_t>(written);
    return form;
}

using UpperCasePage = std::array<UpperCaseForm, 256>;

// The Basic Multilingual Plane in pages of 256 characters, each computed the first time one of its characters
// is asked for: a text touches only a few scripts.
std::array<std::atomic<const UpperCasePage*>, 256> g_pages {};

// Frees the pages when the program ends; references into them hold until then.
struct PageOwner {
    ~PageOwner()
    {
        for (auto& page : g_pages)
            delete page.exchange(nullptr);
    }
} g_pageOwner;

// Needs `c` below 0x10000, or the slot index leaves the table. U+0451 selects slot 4, whose page
// starts at U+0400, and is entry 0x51 there.
[[gnu::noinline]] const UpperCasePage& buildPage(char32_t c)
{
    std::atomic<const UpperCasePage*>& slot = g_pages[c >> 8];
    auto built = std::make_unique<UpperCasePage>();
    const char32_t first = c & ~char32_t { 0xFF };
    for (char32_t k = 0; k < 256; ++k) {
        const char32_t cp = first + k;
        // Surrogates are no characters; U8_APPEND could not write them.
        (*built)[k] = (cp >= 0xD800 && cp <= 0xDFFF) ? UpperCaseForm {} : computeUpperCaseForm(cp);
    }
    // Threads may build the same page at once. The first exchange wins; a loser finds the winner's
    // page in `expected`, and its own copy is freed by `built`.
    const UpperCasePage* expected = nullptr;
    if (slot.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel))
        return *built.release();
    return *expected; // another thread was first
}

// The acquire load pairs with the release in buildPage, so a thread that sees the pointer also
// sees the filled entries.
inline const UpperCasePage& pageOf(char32_t c)
{
    const UpperCasePage* page = g_pages[c >> 8].load(std::memory_order_acquire);
    return page != nullptr ? *page : buildPage(c);
}

constexpr std::array<unsigned char, 128> makeAsciiUpper()
{
    std::array<unsigned char, 128> table {};
    for (std::size_t i = 0; i < 128; ++i)
        table[i] = static_cast<unsigned char>((i >= 'a' && i <= 'z') ? i - 32 : i);
    return table;
}

constexpr auto kAsciiUpper = makeAsciiUpper();

// The bytes beyond `form.length` are leftovers that the next write covers, so `out` needs eight
// writable bytes even for a shorter form.
inline char* appendForm(char* out, const UpperCaseForm& form)
{
    // No form is longer than eight bytes, and the room has slack at its end: copy a fixed size.
    std::memcpy(out, form.bytes, 8);
    return out + form.length;
}

} // namespace

// `out` must not overlap `text`, since the result can outgrow its source: U+0390 takes two bytes
// and becomes six. `valid` is only ever cleared here, so the caller sets it to true beforehand. No
// terminator is written; the return value is the length.
std::size_t Utf8UpperCaseInto(std::string_view text, char* out, bool& valid)
{
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    char* const begin = out;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = in[i];
        if (lead < 0x80) {
            if (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, in + i, 8);
                if ((word & 0x8080808080808080ULL) == 0) {
                    std::memcpy(out, &word, 8);
                    AsciiUpperCaseRun(out, 8);
                    out += 8;
                    i += 8;
                    continue;
                }
            }
            *out++ = static_cast<char>(kAsciiUpper[lead]);
            ++i;
            continue;
        }
        // Two- and three-byte characters decoded here; anything else (four bytes, invalid) the careful way.
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size && (in[i + 1] & 0xC0) == 0x80) {
            const char32_t c = (char32_t { lead } & 0x1F) << 6 | (in[i + 1] & 0x3F);
            out = appendForm(out, pageOf(c)[c & 0xFF]);
            i += 2;
            continue;
        }
        // The extra tests on the second byte reject overlong forms after 0xE0 and surrogates after
        // 0xED.
        if (lead >= 0xE0 && lead <= 0xEF && i + 2 < size && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80
            && (lead != 0xE0 || in[i + 1] >= 0xA0) && (lead != 0xED || in[i + 1] < 0xA0)) {
            const char32_t c
                = (char32_t { lead } & 0x0F) << 12 | (char32_t { in[i + 1] } & 0x3F) << 6 | (in[i + 2] & 0x3F);
            out = appendForm(out, pageOf(c)[c & 0xFF]);
            i += 3;
            continue;
        }
        std::int32_t c = 0;
        const std::size_t length = NextUtf8Char(text, i, c);
        // Invalid bytes are copied unchanged, and the conversion goes on behind them.
        if (c < 0) {
            std::memcpy(out, text.data() + i, length);
            out += length;
            valid = false;
        } else {
            const UpperCaseForm form = FullUpperCaseOf(static_cast<char32_t>(c));
            std::memcpy(out, form.bytes, form.length);
            out += form.length;
        }
        i += length;
    }
    return static_cast<std::size_t>(out - begin);
}

UpperCaseForm FullUpperCaseOf(char32_t c)
{
    if (c < 0x10000)
        return pageOf(c)[c & 0xFF];
    return computeUpperCaseForm(c);
}

// Built at the first call, in ascending order; if ICU cannot supply the set, the list stays empty
// for good. One ASCII character in the result is enough: U+0149 becomes U+02BC and "N", and is
// listed.
const std::vector<char32_t>& CharsUpperCasedIntoAscii()
{
    static const std::vector<char32_t> chars = [] {
        std::vector<char32_t> found;
        UErrorCode status = U_ZERO_ERROR;
        static const UChar pattern[] = u"[:Changes_When_Uppercased:]";
        USet* set = uset_openPattern(pattern, -1, &status);
        if (U_FAILURE(status) || set == nullptr) {
            uset_close(set);
            return found;
        }
        const std::int32_t ranges = uset_getItemCount(set);
        for (std::int32_t r = 0; r < ranges; ++r) {
            UChar32 start = 0;
            UChar32 end = 0;
            UErrorCode itemStatus = U_ZERO_ERROR;
            if (uset_getItem(set, r, &start, &end, nullptr, 0, &itemStatus) != 0 || U_FAILURE(itemStatus))
                continue; // a string item, not a range
            // ASCII itself is left out: for the range a to z the start becomes 0x80, past its end,
            // and the loop does not run.
            for (UChar32 cp = std::max<UChar32>(start, 0x80); cp <= end; ++cp) {
                const UpperCaseForm form = FullUpperCaseOf(static_cast<char32_t>(cp));
                for (std::uint8_t k = 0; k < form.length; ++k) {
                    // In UTF-8 a byte below 0x80 is always a whole ASCII character, so testing
                    // single bytes suffices.
                    if (static_cast<unsigned char>(form.bytes[k]) < 0x80) {
                        found.push_back(static_cast<char32_t>(cp));
                        break;
                    }
                }
            }
        }
        uset_close(set);
        return found;
    }();
    return chars;
}

void AsciiUpperCaseRun(char* data, std::size_t size)
{
    std::size_t i = 0;
    // Eight bytes at a time: the sums set the high bit of each byte from 'a' and from 'z' + 1 on (the low seven
    // bits cannot carry into the next byte), which marks a..z; 0x20 is then taken off those.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        const std::uint64_t low7 = word & 0x7F7F7F7F7F7F7F7FULL;
        const std::uint64_t atLeastA = low7 + 0x1F1F1F1F1F1F1F1FULL; // 0x80 - 'a'
        const std::uint64_t aboveZ = low7 + 0x0505050505050505ULL; // 0x80 - ('z' + 1)
        // `~word` drops bytes from 0x80 on, whose low seven bits may look like a letter (0xE1
        // gives 0x61). For 'k', 0x6B, the sums are 0x8A and 0x70, so its mark 0x80 stays; shifted
        // right by two it is 0x20, and 0x6B becomes 0x4B, 'K'.
        const std::uint64_t lower = atLeastA & ~aboveZ & ~word & 0x8080808080808080ULL;
        word ^= lower >> 2;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 'a' && c <= 'z')
            data[i] = static_cast<char>(c - 32);
    }
}

} // namespace kelvane
