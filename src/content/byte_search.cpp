#include "content/byte_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// How often each byte value occurs, in parts per million, over about 300 MB of the files of an installed system
// (programs, libraries, headers, documentation and data, taken at random). The scan looks for a needle by its two
// bytes that are rarest in files like these, so that few positions are worth checking byte by byte.
// clang-format off
constexpr std::array<std::uint32_t, 256> kByteFrequency = {
    197124, 11190, 6557, 4672, 5302, 3575, 2252, 1896, 5224, 2415, 11108, 1449, 1732, 1294, 3473, 5280,
    3296, 1393, 1131, 946, 1418, 1178, 874, 878, 2212, 932, 888, 899, 1242, 805, 850, 1676,
    79559, 937, 4027, 1330, 8428, 1554, 854, 3538, 4729, 4313, 2025, 919, 5439, 3560, 5650, 4197,
    6289, 5030, 3150, 2038, 2155, 1915, 1765, 1318, 2188, 2001, 5204, 3583, 1838, 2530, 1611, 692,
    1809, 6519, 2505, 3694, 4782, 5807, 2449, 2185, 12809, 5387, 808, 1232, 5628, 2690, 3599, 3016,
    4025, 810, 3664, 4946, 5133, 2073, 1705, 1134, 1401, 1015, 1399, 1330, 1373, 1351, 644, 12096,
    1427, 18966, 5573, 11409, 11842, 34536, 7893, 6024, 6806, 18779, 1680, 2601, 13213, 7630, 18235, 17918,
    9116, 1231, 19638, 19276, 25790, 10026, 4105, 2411, 2808, 4868, 1269, 1186, 1578, 1375, 596, 597,
    1954, 1011, 851, 2922, 2510, 2107, 797, 653, 1132, 6634, 538, 5047, 946, 3146, 590, 631,
    1419, 525, 485, 568, 798, 606, 549, 612, 823, 508, 477, 463, 668, 490, 451, 493,
    1013, 580, 476, 508, 678, 498, 541, 501, 811, 532, 508, 874, 770, 528, 465, 499,
    1117, 556, 590, 547, 878, 712, 776, 614, 1208, 685, 787, 677, 841, 679, 923, 759,
    2229, 1200, 838, 1568, 1121, 781, 869, 1217, 852, 711, 530, 491, 1788, 455, 559, 523,
    2626, 1573, 745, 667, 647, 486, 502, 802, 1213, 623, 1082, 633, 540, 488, 542, 755,
    1904, 780, 714, 610, 622, 708, 679, 717, 3582, 1453, 612, 996, 788, 609, 655, 820,
    1354, 663, 715, 856, 644, 539, 835, 766, 1155, 764, 845, 812, 1653, 849, 1217, 17944,
};
// clang-format on

// What a probe at `target` costs: how often a haystack byte folds to it.
std::uint64_t probeCost(const ByteFold& fold, std::uint8_t target)
{
    std::uint64_t cost = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        if (fold[b] == target)
            cost += kByteFrequency[b];
    }
    return cost;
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

// Scans 16 start positions at a time from `next` on, by the bytes at the needle's offsets `near` and `far` (near <=
// far); returns the first confirmed match, or the first position not yet scanned through `next` and npos. Every
// position of a round leaves room for the whole needle, so that a candidate can be confirmed.
template <int FirstCount, int LastCount, typename Confirm>
std::size_t scanBlocks(const std::uint8_t* hay, std::size_t size, std::size_t needleSize, std::size_t near,
    std::size_t far, const std::uint8_t* firstBytes, const std::uint8_t* lastBytes, std::size_t& next,
    const Confirm& confirm)
{
    __m128i first[FirstCount];
    __m128i last[LastCount];
    for (int k = 0; k < FirstCount; ++k)
        first[k] = _mm_set1_epi8(static_cast<char>(firstBytes[k]));
    for (int k = 0; k < LastCount; ++k)
        last[k] = _mm_set1_epi8(static_cast<char>(lastBytes[k]));
    std::size_t i = next;
    for (; i + needleSize - 1 + 16 <= size; i += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + near));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + far));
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
    std::size_t needleSize, std::size_t near, std::size_t far, const std::uint8_t* firstBytes,
    const std::uint8_t* lastBytes, std::size_t& next, const Confirm& confirm)
{
    __m256i first[FirstCount];
    __m256i last[LastCount];
    for (int k = 0; k < FirstCount; ++k)
        first[k] = _mm256_set1_epi8(static_cast<char>(firstBytes[k]));
    for (int k = 0; k < LastCount; ++k)
        last[k] = _mm256_set1_epi8(static_cast<char>(lastBytes[k]));
    std::size_t i = next;
    for (; i + needleSize - 1 + 32 <= size; i += 32) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + near));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + far));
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

// Runs `scan.template operator()<F, L>()` with the numbers of bytes that fold to the needle's bytes at its near and
// far probe (1 to 4) as its template arguments, so that each pair has a scan of its own.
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

// The first match at or after `from` found with the Knuth-Morris-Pratt automaton: time linear in the haystack and
// the needle whatever either holds, for when checking candidates one by one turns out to cost too much.
std::size_t findLinear(const std::uint8_t* hay, std::size_t size, std::size_t from, std::string_view needle,
    const ByteFold& fold)
{
    const auto* units = reinterpret_cast<const std::uint8_t*>(needle.data());
    const std::size_t length = needle.size();
    std::vector<std::size_t> border(length, 0);
    for (std::size_t k = 1, q = 0; k < length; ++k) {
        while (q > 0 && units[k] != units[q])
            q = border[q - 1];
        if (units[k] == units[q])
            ++q;
        border[k] = q;
    }
    for (std::size_t i = from, q = 0; i < size; ++i) {
        const std::uint8_t c = fold[hay[i]];
        while (q > 0 && units[q] != c)
            q = border[q - 1];
        if (units[q] == c && ++q == length)
            return i + 1 - length;
    }
    return FoldedNeedle::npos;
}

// A long needle whose candidates keep matching far into it (a periodic needle over a haystack of the same period)
// would cost its length at every candidate: past this many bytes of checking per haystack byte, the search goes on
// with findLinear.
constexpr std::size_t kCheckedBytesPerByte = 8;
constexpr std::size_t kLongNeedle = 256;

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
    // The two positions whose bytes are rarest, among those at most four haystack bytes fold to.
    constexpr std::uint64_t kUnusable = ~std::uint64_t { 0 };
    std::size_t best = 0;
    std::size_t second = 0;
    std::uint64_t bestCost = kUnusable;
    std::uint64_t secondCost = kUnusable;
    // What a byte value costs is worked out once, at its first position: a long needle repeats its values, and
    // going over all 256 fold entries at each of its positions took a third of a second for a text of one block,
    // in every thread that searches.
    std::array<std::uint64_t, 256> costs {};
    std::array<bool, 256> known {};
    for (std::size_t k = 0; k < m_needle.size(); ++k) {
        const auto target = static_cast<std::uint8_t>(m_needle[k]);
        if (!known[target]) {
            std::array<std::uint8_t, 4> bytes {};
            const int count = bytesFoldingTo(m_fold, target, bytes);
            if (count == 0) {
                // A needle byte that no haystack byte folds to can never match.
                m_impossible = true;
                return;
            }
            costs[target] = count < 0 ? kUnusable : probeCost(m_fold, target);
            known[target] = true;
        }
        const std::uint64_t cost = costs[target];
        if (cost < bestCost) {
            second = best;
            secondCost = bestCost;
            best = k;
            bestCost = cost;
        } else if (cost < secondCost) {
            second = k;
            secondCost = cost;
        }
    }
    if (bestCost == kUnusable)
        return; // every position has too many bytes to compare at once: one position at a time
    if (secondCost == kUnusable)
        second = best;
    m_nearOffset = std::min(best, second);
    m_farOffset = std::max(best, second);
    m_nearCount = bytesFoldingTo(m_fold, static_cast<std::uint8_t>(m_needle[m_nearOffset]), m_nearBytes);
    m_farCount = bytesFoldingTo(m_fold, static_cast<std::uint8_t>(m_needle[m_farOffset]), m_farBytes);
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

    // Checking candidates costs the needle's length at worst: for a long one it is counted, and once it passes the
    // budget the candidate at hand "confirms" to end the scan there, and the rest is left to findLinear.
    const bool counted = needleSize > kLongNeedle;
    const std::size_t budget = kCheckedBytesPerByte * size;
    std::size_t checked = 0;
    bool overBudget = false;
    const auto confirm = [&](const std::uint8_t* at) {
        if (counted) {
            checked += needleSize;
            if (checked > budget) {
                overBudget = true;
                return true;
            }
        }
        return matchesAt(at);
    };
    const auto finish = [&](std::size_t found) {
        return overBudget ? findLinear(hay, size, found, m_needle, m_fold) : found;
    };

#ifdef KELVANE_AVX2_SCAN
    if (m_nearCount > 0 && hasAvx2()) {
        const std::uint8_t* nearBytes = m_nearBytes.data();
        const std::uint8_t* farBytes = m_farBytes.data();
        const std::size_t found = withCounts(m_nearCount, m_farCount, [&]<int Near, int Far>() {
            return scanBlocks32<Near, Far>(
                hay, size, needleSize, m_nearOffset, m_farOffset, nearBytes, farBytes, i, confirm);
        });
        if (found != npos)
            return finish(found);
    }
#endif

#ifdef __SSE2__
    if (m_nearCount > 0) {
        const std::uint8_t* nearBytes = m_nearBytes.data();
        const std::uint8_t* farBytes = m_farBytes.data();
        const std::size_t found = withCounts(m_nearCount, m_farCount, [&]<int Near, int Far>() {
            return scanBlocks<Near, Far>(
                hay, size, needleSize, m_nearOffset, m_farOffset, nearBytes, farBytes, i, confirm);
        });
        if (found != npos)
            return finish(found);
    }
#endif

    const auto firstByte = static_cast<std::uint8_t>(m_needle.front());
    for (; i + needleSize <= size; ++i) {
        if (m_fold[hay[i]] == firstByte && confirm(hay + i))
            return finish(i);
    }
    return npos;
}

} // namespace kelvane
