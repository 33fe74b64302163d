#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelvane {

/// Orders two texts byte by byte; at the first difference only a-z are folded to A-Z, and when the folded bytes
/// still differ the smaller one comes first. Negative when `a` comes first, positive when `b` does, 0 when equal;
/// a text comes before every longer text that begins with it. No locale takes part. The equal runs are skipped
/// eight bytes at a time, so long common beginnings ("file000123.dat") cost little.
inline int CompareSortTexts(std::string_view a, std::string_view b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    const char* x = a.data();
    const char* y = b.data();
    std::size_t i = 0;
    while (i < common) {
        while (i + 8 <= common) {
            std::uint64_t wx = 0;
            std::uint64_t wy = 0;
            std::memcpy(&wx, x + i, 8);
            std::memcpy(&wy, y + i, 8);
            if (wx != wy) {
                if constexpr (std::endian::native == std::endian::little)
                    i += static_cast<std::size_t>(std::countr_zero(wx ^ wy)) / 8;
                break;
            }
            i += 8;
        }
        while (i < common && x[i] == y[i])
            ++i;
        if (i == common)
            break;
        auto fx = static_cast<unsigned char>(x[i]);
        auto fy = static_cast<unsigned char>(y[i]);
        // Bytes that differ only in the case of a letter a-z count as the same.
        if (fx >= 'a' && fx <= 'z')
            fx = static_cast<unsigned char>(fx - 32);
        if (fy >= 'a' && fy <= 'z')
            fy = static_cast<unsigned char>(fy - 32);
        if (fx != fy)
            return fx < fy ? -1 : 1;
        ++i;
    }
    return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

/// The order of the names within one folder: CompareSortTexts, and for names it finds equal (that differ only in
/// the case of a-z) the plain byte order, so that every listing has one order.
inline bool SortsBeforeName(std::string_view a, std::string_view b)
{
    const int order = CompareSortTexts(a, b);
    if (order != 0)
        return order < 0;
    return a < b;
}

} // namespace kelvane
