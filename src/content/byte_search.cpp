#include "content/byte_search.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELVANE_AVX2_SCAN 1
#endif

namespace kelvane {

namespace {

ByteFold makeIdentity()
{
    ByteFold fold {};
    for (std::size_t b = 0; b < 256; ++b)
        fold[b] = static_cast<std::uint8_t>(b);
    return fold;
}

// The haystack bytes that fold to `target`, or -1 when there are more than fit.
int bytesFoldingTo(const ByteFold& fold, std::uint8_t target, std::array<std::uint8_t, 4>& bytes)
{
    int count = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        if (fold[b] != target)
            continue;
        if (count == static_cast<int>(bytes.size()))
            return -1;
        bytes[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(b);
    }
    return count;
}

#ifdef __SSE2__
template <int Count> inline __m128i anyEqual(__m128i chunk, const __m128i* values)
{
    __m128i result = _mm_cmpeq_epi8(chunk, values[0]);
    if constexpr (Count > 1)
        result = _mm_or_si128(result, _mm_cmpeq_epi8(chunk, values[1]));
    if constexpr (Count > 2)
        result = _mm_or_si128(result, _mm_cmpeq_epi8(chunk, values[2]));
    if constexpr (Count > 3)
        result = _mm_or_si128(result, _mm_cmpeq_epi8(chunk, values[3]));
    return result;
}

// Scans 16 start positions at a time from `next` on; returns the first confirmed match, or the first position not
// yet scanned through `next` and npos.
template <int FirstCount, int LastCount, typename Confirm>
std::size_t scanBlocks(const std::uint8_t* hay, std::size_t size, std::size_t needleSize, const __m128i* first,
    const __m128i* last, std::size_t& next, const Confirm& confirm)
{
    const std::size_t lastOffset = needleSize - 1;
    std::size_t i = next;
    for (; i + lastOffset + 16 <= size; i += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + lastOffset));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(anyEqual<FirstCount>(head, first), anyEqual<LastCount>(tail, last))));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (confirm(hay + at))
                return at;
            mask &= mask - 1;
        }
    }
    next = i;
    return FoldedNeedle::npos;
}

#endif

#ifdef KELVANE_AVX2_SCAN
// The same scan 32 start positions at a time, on processors that have AVX2 (asked once, at run time).
template <int Count> __attribute__((target("avx2"))) inline __m256i anyEqual32(__m256i chunk, const __m256i* values)
{
    __m256i result = _mm256_cmpeq_epi8(chunk, values[0]);
    if constexpr (Count > 1)
        result = _mm256_or_si256(result, _mm256_cmpeq_epi8(chunk, values[1]));
    if constexpr (Count > 2)
        result = _mm256_or_si256(result, _mm256_cmpeq_epi8(chunk, values[2]));
    if constexpr (Count > 3)
        result = _mm256_or_si256(result, _mm256_cmpeq_epi8(chunk, values[3]));
    return result;
}

template <int FirstCount, int LastCount, typename Confirm>
__attribute__((target("avx2"))) std::size_t scanBlocks32(const std::uint8_t* hay, std::size_t size,
    std::size_t needleSize, const std::uint8_t* firstBytes, const std::uint8_t* lastBytes, std::size_t& next,
    const Confirm& confirm)
{
    __m256i first[FirstCount];
    __m256i last[LastCount];
    for (int k = 0; k < FirstCount; ++k)
        first[k] = _mm256_set1_epi8(static_cast<char>(firstBytes[k]));
    for (int k = 0; k < LastCount; ++k)
        last[k] = _mm256_set1_epi8(static_cast<char>(lastBytes[k]));
    const std::size_t lastOffset = needleSize - 1;
    std::size_t i = next;
    for (; i + lastOffset + 32 <= size; i += 32) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + lastOffset));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(anyEqual32<FirstCount>(head, first), anyEqual32<LastCount>(tail, last))));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (confirm(hay + at))
                return at;
            mask &= mask - 1;
        }
    }
    next = i;
    return FoldedNeedle::npos;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

// Runs `scan.template operator()<F, L>()` with the numbers of bytes that fold to the needle's first and last bytes
// (1 to 4) as its template arguments, so that each pair has a scan of its own.
template <typename Scan> [[maybe_unused]] std::size_t withCounts(int firstCount, int lastCount, const Scan& scan)
{
    const auto withLast = [&]<int First>() {
        switch (lastCount) {
        case 1:
            return scan.template operator()<First, 1>();
        case 2:
            return scan.template operator()<First, 2>();
        case 3:
            return scan.template operator()<First, 3>();
        default:
            return scan.template operator()<First, 4>();
        }
    };
    switch (firstCount) {
    case 1:
        return withLast.template operator()<1>();
    case 2:
        return withLast.template operator()<2>();
    case 3:
        return withLast.template operator()<3>();
    default:
        return withLast.template operator()<4>();
    }
}

} // namespace

const ByteFold& IdentityFold()
{
    static const ByteFold identity = makeIdentity();
    return identity;
}

FoldedNeedle::FoldedNeedle(std::string_view needle, const ByteFold& fold)
    : m_needle(needle)
    , m_fold(fold)
    , m_identity(fold == IdentityFold())
{
    if (m_needle.empty())
        return;
    m_firstCount = bytesFoldingTo(m_fold, static_cast<std::uint8_t>(m_needle.front()), m_firstBytes);
    m_lastCount = bytesFoldingTo(m_fold, static_cast<std::uint8_t>(m_needle.back()), m_lastBytes);
    // A needle byte that no haystack byte folds to can never match.
    m_impossible = m_firstCount == 0 || m_lastCount == 0;
}

bool FoldedNeedle::matchesAt(const std::uint8_t* at) const
{
    const auto* needle = reinterpret_cast<const std::uint8_t*>(m_needle.data());
    const std::size_t size = m_needle.size();
    if (m_identity)
        return std::memcmp(at, needle, size) == 0;
    for (std::size_t k = 0; k < size; ++k) {
        if (m_fold[at[k]] != needle[k])
            return false;
    }
    return true;
}

std::size_t FoldedNeedle::Find(std::string_view haystack) const
{
    const std::size_t needleSize = m_needle.size();
    if (needleSize == 0)
        return 0;
    if (needleSize > haystack.size() || m_impossible)
        return npos;
    const auto* hay = reinterpret_cast<const std::uint8_t*>(haystack.data());
    const std::size_t size = haystack.size();
    std::size_t i = 0;

#ifdef KELVANE_AVX2_SCAN
    if (m_firstCount > 0 && m_lastCount > 0 && hasAvx2()) {
        const auto confirm = [this](const std::uint8_t* at) { return matchesAt(at); };
        const std::uint8_t* firstBytes = m_firstBytes.data();
        const std::uint8_t* lastBytes = m_lastBytes.data();
        const std::size_t found = withCounts(m_firstCount, m_lastCount, [&]<int First, int Last>() {
            return scanBlocks32<First, Last>(hay, size, needleSize, firstBytes, lastBytes, i, confirm);
        });
        if (found != npos)
            return found;
    }
#endif

#ifdef __SSE2__
    if (m_firstCount > 0 && m_lastCount > 0) {
        __m128i first[4];
        __m128i last[4];
        for (int k = 0; k < 4; ++k) {
            const auto index = static_cast<std::size_t>(k < m_firstCount ? k : 0);
            first[k] = _mm_set1_epi8(static_cast<char>(m_firstBytes[index]));
            const auto lastIndex = static_cast<std::size_t>(k < m_lastCount ? k : 0);
            last[k] = _mm_set1_epi8(static_cast<char>(m_lastBytes[lastIndex]));
        }
        const auto confirm = [this](const std::uint8_t* at) { return matchesAt(at); };
        const std::size_t found = withCounts(m_firstCount, m_lastCount, [&]<int First, int Last>() {
            return scanBlocks<First, Last>(hay, size, needleSize, first, last, i, confirm);
        });
        if (found != npos)
            return found;
    }
#endif

    const auto firstByte = static_cast<std::uint8_t>(m_needle.front());
    for (; i + needleSize <= size; ++i) {
        if (m_fold[hay[i]] == firstByte && matchesAt(hay + i))
            return i;
    }
    return npos;
}

} // namespace kelvane
