#include "content/literal_set.h"

#include <algorithm>

namespace kelvane {

namespace {

// The first window a scan looks through for every text; it doubles while nothing is found, so that a hit near the
// start costs the other texts little and a long haystack without hits is read in few passes.
constexpr std::size_t kFirstWindow = 16 * 1024;
constexpr std::size_t kLargestWindow = 1024 * 1024;

ByteFold makeAsciiUpper()
{
    ByteFold fold = IdentityFold();
    for (std::size_t b = 'a'; b <= 'z'; ++b)
        fold[b] = static_cast<std::uint8_t>(b - 'a' + 'A');
    return fold;
}

} // namespace

const ByteFold& AsciiUpperFold()
{
    static const ByteFold fold = makeAsciiUpper();
    return fold;
}

TLiteralSet::TLiteralSet(const std::vector<std::string>& texts, const ByteFold& fold)
{
    for (const std::string& text : texts) {
        if (!text.empty()) {
            m_needles.emplace_back(text, fold);
            m_texts.push_back(text);
        }
    }
    if (m_texts.size() < 2)
        return;
    // The longest run of places at which every text has the same byte.
    std::size_t shortest = m_texts[0].size();
    for (const std::string& text : m_texts)
        shortest = std::min(shortest, text.size());
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    for (std::size_t start = 0, k = 0; k <= shortest; ++k) {
        const bool same = k < shortest && std::all_of(m_texts.begin(), m_texts.end(), [&](const std::string& text) {
            return text[k] == m_texts[0][k];
        });
        if (same)
            continue;
        if (k - start > bestLength) {
            bestStart = start;
            bestLength = k - start;
        }
        start = k + 1;
    }
    // A short shared part would be found at many more places than the texts themselves.
    constexpr std::size_t kShortestShared = 4;
    if (bestLength < kShortestShared)
        return;
    m_fold = fold;
    m_shared = FoldedNeedle(std::string_view(m_texts[0]).substr(bestStart, bestLength), fold);
    m_sharedOffset = bestStart;
    m_byShared = true;
}

bool TLiteralSet::someTextAt(std::string_view haystack, std::size_t at) const
{
    return std::any_of(m_texts.begin(), m_texts.end(), [&](const std::string& text) {
        if (at + text.size() > haystack.size())
            return false;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (m_fold[static_cast<unsigned char>(haystack[at + k])] != static_cast<unsigned char>(text[k]))
                return false;
        }
        return true;
    });
}

std::size_t TLiteralSet::nextByShared(std::string_view haystack, std::size_t from) const
{
    for (std::size_t at = from + m_sharedOffset; at < haystack.size();) {
        const std::size_t found = m_shared.Find(haystack.substr(at));
        if (found == FoldedNeedle::npos)
            return npos;
        const std::size_t place = at + found - m_sharedOffset;
        if (someTextAt(haystack, place))
            return place;
        at += found + 1;
    }
    return npos;
}

std::size_t TLiteralSet::LongestText() const
{
    std::size_t longest = 0;
    for (const FoldedNeedle& needle : m_needles)
        longest = std::max(longest, needle.Size());
    return longest;
}

bool TLiteralSet::FoundIn(std::string_view haystack) const
{
    if (m_byShared)
        return nextByShared(haystack, 0) != npos;
    return std::any_of(m_needles.begin(), m_needles.end(),
        [haystack](const FoldedNeedle& needle) { return needle.Find(haystack) != FoldedNeedle::npos; });
}

TLiteralSet::Scan::Scan(const TLiteralSet& set, std::string_view haystack)
    : m_set(set)
    , m_haystack(haystack)
    , m_lanes(set.m_needles.size())
{
}

void TLiteralSet::Scan::advance(std::size_t index, std::size_t from, std::size_t upTo)
{
    Lane& lane = m_lanes[index];
    if (from < lane.From || from > lane.At) {
        lane = Lane { from, from, false };
    } else {
        lane.From = from;
    }
    if (lane.Found || lane.At >= upTo)
        return;
    const FoldedNeedle& needle = m_set.m_needles[index];
    // Occurrences that begin before `upTo`: the region reaches the needle's length less one past it.
    const std::size_t end = std::min(m_haystack.size(), upTo + needle.Size() - 1);
    if (lane.At >= end) {
        lane.At = upTo;
        return;
    }
    const std::size_t found = needle.Find(m_haystack.substr(lane.At, end - lane.At));
    if (found != FoldedNeedle::npos) {
        lane.At += found;
        lane.Found = true;
    } else {
        lane.At = upTo;
    }
}

std::size_t TLiteralSet::Scan::Next(std::size_t from)
{
    const std::size_t size = m_haystack.size();
    if (from >= size || m_lanes.empty())
        return npos;
    if (m_set.m_byShared)
        return m_set.nextByShared(m_haystack, from);
    if (m_lanes.size() == 1) {
        advance(0, from, size);
        return m_lanes[0].Found ? m_lanes[0].At : npos;
    }
    std::size_t window = kFirstWindow;
    for (std::size_t upTo = std::min(size, from + window);; upTo = std::min(size, upTo + window)) {
        std::size_t best = npos;
        for (std::size_t lane = 0; lane < m_lanes.size(); ++lane) {
            advance(lane, from, upTo);
            // A place found further on, in a larger window before, may come after one that another text has not
            // been looked for yet.
            if (m_lanes[lane].Found && m_lanes[lane].At < upTo)
                best = std::min(best, m_lanes[lane].At);
        }
        if (best != npos || upTo >= size)
            return best;
        window = std::min(window * 2, kLargestWindow);
    }
}

} // namespace kelvane
