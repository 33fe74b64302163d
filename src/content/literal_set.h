#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "content/byte_search.h"

namespace kelvane {

/// A few texts looked for at once in the same haystack, each seen through one byte fold.
class TLiteralSet {
public:
    TLiteralSet() = default;
    /// Prepares `texts` (already in folded form) for haystacks seen through `fold`.
    TLiteralSet(const std::vector<std::string>& texts, const ByteFold& fold);

    /// True when there is no text to look for.
    bool Empty() const { return m_needles.empty(); }

    /// The length of the longest text.
    std::size_t LongestText() const;

    /// Whether one of the texts occurs anywhere in `haystack`.
    bool FoundIn(std::string_view haystack) const;

    /// Where the texts are looked for in one haystack, first hit after first hit. Each text's next place is kept
    /// between calls, so that walking from hit to hit reads every text's part of the haystack once; a text that
    /// occurs late is looked for only as far as the others have come, window by growing window.
    class Scan {
    public:
        Scan(const TLiteralSet& set, std::string_view haystack);
        /// The offset of the first place at or after `from` where one of the texts begins, or npos.
        std::size_t Next(std::size_t from);

    private:
        struct Lane {
            // No occurrence begins in [From, At); with Found one begins at At, else At is how far it was looked for.
            std::size_t From = 0;
            std::size_t At = 0;
            bool Found = false;
        };
        void advance(std::size_t lane, std::size_t from, std::size_t upTo);

        const TLiteralSet& m_set;
        std::string_view m_haystack;
        std::vector<Lane> m_lanes;
    };

    static constexpr std::size_t npos = std::string_view::npos;

private:
    // Where one of the texts begins at or after `from`, by the part they all share.
    std::size_t nextByShared(std::string_view haystack, std::size_t from) const;
    bool someTextAt(std::string_view haystack, std::size_t at) const;

    std::vector<FoldedNeedle> m_needles;
    // Several texts that hold the same bytes at the same place ("Copyright" and "copyright") are found by those
    // bytes in one pass, each place checked against every text, rather than in a pass per text.
    std::vector<std::string> m_texts;
    ByteFold m_fold {};
    FoldedNeedle m_shared;
    std::size_t m_sharedOffset = 0;
    bool m_byShared = false;
};

/// The fold that upper-cases the ASCII letters and keeps every other byte.
const ByteFold& AsciiUpperFold();

} // namespace kelvane
