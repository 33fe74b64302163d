#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvane {

/// A run of consecutive ASCII characters, each from a class of its own ("[0-9][0-9][0-9]-"), looked for in bytes:
/// a text whose every match holds such a run, and which lacks it, holds no match. In UTF-8, and in a code page
/// whose ASCII characters are their own bytes, the run's characters are the same bytes in a row.
class TClassRunScan {
public:
    TClassRunScan() = default;
    /// The run of `classes`, one per place (codes below 128); empty when any class is empty.
    explicit TClassRunScan(const std::vector<std::bitset<128>>& classes);

    /// True when the run looks for nothing (and so rules nothing out).
    bool Empty() const { return m_length == 0; }
    /// The number of places of the run: blocks looked at one by one must share this many bytes less one.
    std::size_t Length() const { return m_length; }
    /// Whether some place of `bytes` begins the run.
    bool FoundIn(std::string_view bytes) const;
    /// The first place at or after `from` where the run begins in `bytes` (all of it in them), or npos.
    std::size_t Next(std::string_view bytes, std::size_t from) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    bool matchesAt(const std::uint8_t* start) const;

    std::size_t m_length = 0;
    // m_member[place * 256 + byte]: whether the byte is in that place's class.
    std::vector<std::uint8_t> m_member;
    // The place whose class is searched for first, with SIMD: up to four bytes, or a range of them.
    std::size_t m_anchor = 0;
    int m_anchorBytes = 0;
    std::array<std::uint8_t, 4> m_bytes {};
    bool m_anchorRange = false;
    std::uint8_t m_low = 0;
    std::uint8_t m_high = 0;
};

} // namespace kelvane
