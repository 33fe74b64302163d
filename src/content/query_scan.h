#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/byte_search.h"
#include "content/text_hit.h"

namespace kelvane {

class TTextQuery;

/// Decides whether one file's text matches a query, from the text handed over piece by piece as it is decoded,
/// and finds its preview. Each piece is searched once for all the query's terms, the rarest first (the longest
/// term, as a cheap estimate), and only while the outcome is still open: the caller stops reading once Feed says
/// it is known. What is kept between pieces is a short tail, so a file of any size costs the same memory.
///
/// The text is compared upper-cased (unless case-sensitive) and, when a phrase holds white space, with every run
/// of white space as one blank. With whole words a hit must neither follow nor be followed by a word character.
/// NEAR counts words: runs of word characters.
///
/// One scan serves one thread; Begin starts the next file.
class TQueryScan {
public:
    TQueryScan(std::shared_ptr<const TTextQuery> query, bool caseSensitive, bool wholeWords);
    ~TQueryScan();
    TQueryScan(const TQueryScan&) = delete;
    TQueryScan& operator=(const TQueryScan&) = delete;

    /// Forgets the last file.
    void Begin();
    /// Takes the next piece of the file's text, UTF-8 that starts and ends on character boundaries (invalid bytes
    /// stand for themselves); `last`: nothing follows it. Returns true once the outcome is known, whatever follows.
    bool Feed(std::string_view text, bool last);
    /// After a Feed that returned true: whether the file matches.
    bool Matched() const { return m_decided && m_matched; }
    /// The preview of a matching file: 50 characters before the first hit of the first term that must occur and
    /// was found, the hit and 50 characters after it (cut where the text kept ends), with the hits of every such
    /// term that it holds. No preview when the file does not match.
    TextHit Hit() const;

private:
    struct Window;
    struct Checkpoint;
    enum class Value : std::uint8_t { Unknown, True, False };

    bool mayMatch(int node);
    void normalizeWindow();
    Value evaluate(int node);
    Value termValue(int term);
    Value nearValue(int node);
    // Accepted hits of `term` in the window: from the first one after the part already searched on.
    std::size_t findFrom(int term, std::size_t from) const;
    bool acceptable(std::size_t begin, std::size_t end) const;
    bool wordBefore(std::size_t at) const;
    bool wordAt(std::size_t at) const;
    std::size_t origBeginOf(std::size_t normAt) const;
    std::size_t origEndOf(std::size_t normEnd) const;
    void recordFirstHit(int term, std::size_t begin, std::size_t end);
    void keepTail();
    std::string_view norm() const;

    std::shared_ptr<const TTextQuery> m_query;
    bool m_caseSensitive;
    bool m_wholeWords;
    bool m_collapse;
    bool m_termsAscii = true;
    std::size_t m_longestTerm = 0;
    // Per term: the needle over the compared text, and over the text itself with only ASCII letters folded.
    std::vector<FoldedNeedle> m_needles;
    std::vector<FoldedNeedle> m_asciiNeedles;
    std::vector<std::vector<FoldedNeedle>> m_wordNeedles;
    // Per node: the order its children are tried in, and its value once known for good.
    std::vector<std::vector<int>> m_order;
    std::vector<Value> m_known;
    std::vector<int> m_termOrder; // each term's place among the terms that must occur, in query order (-1: none)

    // The file so far.
    bool m_decided = false;
    bool m_matched = false;
    std::vector<bool> m_found;
    struct Span {
        std::size_t begin = 0, end = 0; // decoded bytes of the file
    };
    std::vector<Span> m_firstHit;
    std::vector<bool> m_searchedHere;
    struct NearState {
        bool seenA = false, seenB = false;
        std::uint64_t lastA = 0, lastB = 0; // word numbers of the last hit's end
    };
    std::vector<NearState> m_near;
    int m_previewTerm = -1;
    std::string m_preview;
    std::size_t m_previewStart = 0;

    // The window: the tail kept from the last piece, then the new piece.
    std::string m_orig;
    std::size_t m_origStart = 0; // decoded bytes of the file before the window
    bool m_last = false;
    bool m_identity = true; // the compared text is the window itself
    bool m_asciiFold = false; // ... with ASCII letters folded by the needles
    std::unique_ptr<char[]> m_normBuffer;
    std::size_t m_normCapacity = 0;
    std::size_t m_normSize = 0;
    std::array<char, 256> m_sameBytes {};
    std::array<char, 256> m_upperBytes {};
    std::vector<Checkpoint> m_checkpoints;
    bool m_spaceBefore = false; // the character before the window is white space
    bool m_wordCharBefore = false; // ... is a word character
    std::uint64_t m_wordsBefore = 0; // words that started before the window
    std::size_t m_doneOrig = 0; // hits ending up to here (window bytes) were taken by the window before
    std::size_t m_doneNorm = 0;
    std::size_t m_limit = 0; // hits ending after this are left to the next window
};

} // namespace kelvane
