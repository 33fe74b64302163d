#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

/// What the text search found in one file: the preview around its first hit, and which bytes of the preview are
/// the hit.
struct TextHit {
    /// The preview, UTF-8; empty when the file holds no hit.
    std::string Preview;
    /// The hit is bytes [HitStart, HitStart + HitLength) of `Preview`: whole characters of the file's text that
    /// matched, as the file spells them ("STRASSE", found for "straße" with the letter case ignored). Where the
    /// preview does not reach part of the hit, that part is cut off; when it reaches none of it, the length is 0.
    std::uint32_t HitStart = 0;
    std::uint32_t HitLength = 0;
    /// A query's hits: the first hit of each of its terms that must occur, where the preview holds it, as bytes of
    /// `Preview` in the order the terms come in the query (the first is the one `HitStart` names). Empty for a
    /// single text.
    struct Range {
        std::uint32_t Start = 0;
        std::uint32_t Length = 0;
        bool operator==(const Range&) const = default;
    };
    std::vector<Range> Hits {};
    /// A regular expression gave up on the file (its match limit): no preview, and the file counts as not matching.
    bool CutShort = false;
    /// A document or archive the extraction helper could not read to its end ("could not be read: <reason>"): it
    /// counts as not matching, unless what was read of it holds the text. Empty for every other file.
    std::string Unreadable {};
    /// A document or archive read through the extraction helper: each part of it that holds the text, in the order
    /// the helper gave them, with its own preview. Name "" is the file's own text (a PDF's, an office file's); any
    /// other is an archive member's path inside the archive. `Preview` is then the first part's, so that Found()
    /// tells whether any part matched.
    struct Member {
        std::string Name;
        std::string Preview;
        std::uint32_t HitStart = 0;
        std::uint32_t HitLength = 0;
    };
    std::vector<Member> Members {};

    bool Found() const { return !Preview.empty(); }
};

} // namespace kelvane
