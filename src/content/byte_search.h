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
/// are found 16 positions at a time by the bytes that can stand at the needle's first and last position, then
/// checked byte by byte.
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
    // The haystack bytes that fold to the needle's first and last byte; a count of -1 means "too many to compare
    // at once", and candidates are then found one position at a time.
    std::array<std::uint8_t, 4> m_firstBytes {};
    std::array<std::uint8_t, 4> m_lastBytes {};
    int m_firstCount = 0;
    int m_lastCount = 0;
    bool m_impossible = false;
};

} // namespace kelvane
