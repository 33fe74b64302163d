#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

/// Maps each byte of a haystack to the byte it stands for in a needle (for instance its upper case).
using ByteFold = std::array<std::uint8_t, 256>;

/// The identity fold.
const ByteFold& IdentityFold();

/// A needle prepared for searching: a haystack byte `b` matches needle byte `n` when `fold[b] == n`. Candidates
/// are found 16 or 32 positions at a time by the bytes that can stand at two of the needle's positions, those whose
/// bytes are rarest in common files, then checked byte by byte.
class FoldedNeedle {
public:
    FoldedNeedle() = default;
    /// Prepares `needle` for haystacks seen through `fold`.
    FoldedNeedle(std::string_view needle, const ByteFold& fold);

    /// The offset of the first match in `haystack`, or npos. An empty needle matches at 0.
    std::size_t Find(std::string_view haystack) const;

    std::size_t Size() const { return m_needle.size(); }
    static constexpr std::size_t npos = std::string_view::npos;

private:
    bool matchesAt(const std::uint8_t* at) const;

    std::string m_needle;
    ByteFold m_fold {};
    bool m_identity = true;
    // The two probes: offsets in the needle (near <= far; equal for a needle of one usable position) and the
    // haystack bytes that fold to the needle's byte there. A near count of 0 means that every position has too
    // many such bytes to compare at once, and candidates are then found one position at a time.
    std::size_t m_nearOffset = 0;
    std::size_t m_farOffset = 0;
    std::array<std::uint8_t, 4> m_nearBytes {};
    std::array<std::uint8_t, 4> m_farBytes {};
    int m_nearCount = 0;
    int m_farCount = 0;
    bool m_impossible = false;
};

} // namespace kelvane
