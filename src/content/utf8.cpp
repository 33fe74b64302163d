/*
 * Walks UTF-8 text that may hold invalid bytes, to check it, count its characters or step over
 * them. IsValidUtf8 and the counting functions pass ASCII runs through asciiRunEnd and take longer
 * sequences singly. IsValidUtf8 stops at the first bad sequence, while the counting functions use
 * NextUtf8Char, which makes it one character, and go on. IsTruncatedUtf8Sequence applies the same
 * byte ranges to a cut-off end. No state is kept between calls.
 */
#include "content/utf8.h"

#include <algorithm>
#include <cstring>

#include <unicode/utf8.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kelvane {

namespace {

// End of the run of ASCII bytes that starts at `i`. Text is mostly ASCII, so this is where the time goes.
std::size_t asciiRunEnd(const char* data, std::size_t i, std::size_t size)
{
#ifdef __SSE2__
    while (i + 16 <= size) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        // Bit k of the mask is the top bit of byte k, so the lowest set bit gives the first
        // non-ASCII byte: for 'a', 'b', C3 the mask's lowest set bit is 2 and the run ends at i +
        // 2.
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 16;
    }
#else
    while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        // This only tells that one of the eight bytes is non-ASCII; `i` stays at the word's start
        // and the byte loop below finds which, whatever the byte order.
        if ((word & 0x8080808080808080ULL) != 0)
            break;
        i += 8;
    }
#endif
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    return i;
}

} // namespace

// `i` must be below `text.size()`, as U8_NEXT reads the first byte without checking the offset.
// For E2 82 41 at 0 it stops before 41: the result is 2 and `codePoint` is -1.
std::size_t NextUtf8Char(std::string_view text, std::size_t i, std::int32_t& codePoint)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto offset = static_cast<std::int32_t>(i);
    UChar32 c = 0;
    // U8_NEXT steps over a maximal invalid subpart as one unit and reports it as a negative value.
    U8_NEXT(bytes, offset, length, c);
    codePoint = c < 0 ? -1 : c;
    return static_cast<std::size_t>(offset) - i;
}

bool IsValidUtf8(std::string_view text)
{
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    auto continuation = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = in[i];
        if (lead < 0x80) {
            // The byte at `i` is already known to be ASCII, so the run is searched from the next
            // one.
            i = asciiRunEnd(text.data(), i + 1, size);
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads C0 and C1 could only begin overlong forms, so they fall through to the final
            // `return false`, as do stray continuation bytes and F5..FF.
            if (i + 1 >= size || !continuation(in[i + 1]))
                return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
            const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
            const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
            if (i + 2 >= size || in[i + 1] < low || in[i + 1] > high || !continuation(in[i + 2]))
                return false;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // No overlong forms (F0 80..8F) and nothing above U+10FFFF (F4 90..BF).
            const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
            const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
            if (i + 3 >= size || in[i + 1] < low || in[i + 1] > high || !continuation(in[i + 2])
                || !continuation(in[i + 3]))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool IsTruncatedUtf8Sequence(std::string_view tail)
{
    if (tail.empty() || tail.size() > 3)
        return false;
    const auto lead = static_cast<std::uint8_t>(tail[0]);
    std::size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        needed = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        needed = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        needed = 4;
    // Also rejects an ASCII or impossible first byte, for which `needed` is still 0. E2 82 needs 3
    // and has 2, so it goes on; C3 9F is complete and does not.
    if (needed <= tail.size())
        return false;
    // The bytes present must be what a valid sequence of that lead could start with.
    for (std::size_t k = 1; k < tail.size(); ++k) {
        const auto b = static_cast<std::uint8_t>(tail[k]);
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        // Only the second byte has a range narrowed by the lead; later ones may be anything in
        // 80..BF.
        if (k == 1) {
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
            else if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        }
        if (b < low || b > high)
            return false;
    }
    return true;
}

std::size_t CountUtf8Chars(std::string_view text)
{
    std::size_t count = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    std::int32_t c = 0;
    while (i < size) {
        const std::size_t end = asciiRunEnd(text.data(), i, size);
        count += end - i;
        i = end;
        // NextUtf8Char needs a byte to read, so a text ending in ASCII must leave here.
        if (i == size)
            break;
        i += NextUtf8Char(text, i, c);
        ++count;
    }
    return count;
}

std::size_t AdvanceUtf8Chars(std::string_view text, std::size_t from, std::size_t count)
{
    std::size_t i = from;
    const std::size_t size = text.size();
    std::int32_t c = 0;
    while (count > 0 && i < size) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            // Whole ASCII runs at once.
            const std::size_t end = asciiRunEnd(text.data(), i, std::min(size, i + count));
            // Each ASCII byte is one character, so the bytes passed come straight off the count.
            count -= end - i;
            i = end;
            continue;
        }
        i += NextUtf8Char(text, i, c);
        --count;
    }
    // Matters when `from` is past the end: the loop is then never entered and the size is
    // returned.
    return std::min(i, size);
}

std::size_t FindFirstNonAscii(std::string_view text) { return asciiRunEnd(text.data(), 0, text.size()); }

} // namespace kelvane
