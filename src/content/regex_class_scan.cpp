#include "content/regex_class_scan.h"

#include <emmintrin.h>

namespace kelvane {

namespace {

// The class's members when they are one range of codes.
bool asRange(const std::bitset<128>& place, std::uint8_t& low, std::uint8_t& high)
{
    int first = -1;
    int last = -1;
    for (int code = 0; code < 128; ++code) {
        if (!place.test(static_cast<std::size_t>(code)))
            continue;
        if (first < 0)
            first = code;
        else if (last != code - 1)
            return false;
        last = code;
    }
    if (first < 0)
        return false;
    low = static_cast<std::uint8_t>(first);
    high = static_cast<std::uint8_t>(last);
    return true;
}

} // namespace

TClassRunScan::TClassRunScan(const std::vector<std::bitset<128>>& classes)
{
    for (const std::bitset<128>& place : classes) {
        if (place.none())
            return;
    }
    m_length = classes.size();
    m_member.assign(m_length * 256, 0);
    // The anchor is the place fewest bytes take: a few bytes compared at once, else the narrowest range, else the
    // narrowest class checked byte by byte.
    std::size_t bestCost = SIZE_MAX;
    for (std::size_t k = 0; k < m_length; ++k) {
        const std::bitset<128>& place = classes[k];
        for (std::size_t code = 0; code < 128; ++code)
            m_member[k * 256 + code] = place.test(code) ? 1 : 0;
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        const std::size_t count = place.count();
        const bool range = asRange(place, low, high);
        const std::size_t cost = count <= 4 ? count : range ? count + 4 : count + 256;
        if (cost < bestCost) {
            bestCost = cost;
            m_anchor = k;
            m_anchorBytes = count <= 4 ? static_cast<int>(count) : 0;
            m_anchorRange = count > 4 && range;
            m_low = low;
            m_high = high;
            int n = 0;
            for (std::size_t code = 0; code < 128 && count <= 4; ++code) {
                if (place.test(code))
                    m_bytes[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(code);
            }
        }
    }
}

bool TClassRunScan::matchesAt(const std::uint8_t* start) const
{
    for (std::size_t k = 0; k < m_length; ++k) {
        if (m_member[k * 256 + start[k]] == 0)
            return false;
    }
    return true;
}

bool TClassRunScan::FoundIn(std::string_view bytes) const { return m_length == 0 || Next(bytes, 0) != npos; }

std::size_t TClassRunScan::Next(std::string_view bytes, std::size_t from) const
{
    if (m_length == 0)
        return from <= bytes.size() ? from : npos;
    if (bytes.size() < m_length || from > bytes.size() - m_length)
        return npos;
    const auto* hay = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The anchor's byte at `at` begins a run at at - m_anchor; the last start is size - length.
    const std::size_t lastStart = bytes.size() - m_length;
    std::size_t start = from;
    if (m_anchorBytes > 0 || m_anchorRange) {
        const __m128i low = _mm_set1_epi8(static_cast<char>(m_low));
        const __m128i width = _mm_set1_epi8(static_cast<char>(m_high - m_low));
        __m128i values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = _mm_set1_epi8(static_cast<char>(m_bytes[static_cast<std::size_t>(k < m_anchorBytes ? k : 0)]));
        for (; start + 16 <= lastStart + 1; start += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + start + m_anchor));
            __m128i hit;
            if (m_anchorRange) {
                const __m128i offset = _mm_sub_epi8(chunk, low);
                hit = _mm_cmpeq_epi8(_mm_min_epu8(offset, width), offset);
            } else {
                hit = _mm_cmpeq_epi8(chunk, values[0]);
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, values[1]));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, values[2]));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, values[3]));
            }
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            while (mask != 0) {
                const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
                if (matchesAt(hay + start + bit))
                    return start + bit;
                mask &= mask - 1;
            }
        }
    }
    const std::uint8_t* anchorMember = m_member.data() + m_anchor * 256;
    for (; start <= lastStart; ++start) {
        if (anchorMember[hay[start + m_anchor]] != 0 && matchesAt(hay + start))
            return start;
    }
    return npos;
}

} // namespace kelvane
