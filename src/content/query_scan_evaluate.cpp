#include "content/query_scan.h"
#include "content/query_scan_text.h"

#include <algorithm>

#include "content/text_query.h"
#include "content/utf8.h"

// How the query scan tells what the text seen so far makes of each term and node of the query: where a term's words
// are found, whether they stand as whole words, and how AND, OR, NOT and NEAR combine the answers.
namespace kelvane {

using namespace query_scan_text;

namespace {

constexpr std::size_t kContextChars = 50;

} // namespace

bool TQueryScan::wordBefore(std::size_t at) const
{
    const std::string_view text = norm();
    if (at == 0)
        return m_wordCharBefore;
    std::size_t length = 0;
    return IsQueryWordChar(codePointAt(text, previousCharStart(text, at), length));
}

bool TQueryScan::wordAt(std::size_t at) const
{
    const std::string_view text = norm();
    if (at >= text.size())
        return false;
    std::size_t length = 0;
    return IsQueryWordChar(codePointAt(text, at, length));
}

bool TQueryScan::acceptable(std::size_t begin, std::size_t end) const
{
    if (end <= m_doneNorm || end > m_limit)
        return false;
    return !m_wholeWords || (!wordBefore(begin) && !wordAt(end));
}

std::size_t TQueryScan::findFrom(int term, std::size_t from) const
{
    const std::string_view text = norm();
    const FoldedNeedle& needle
        = m_asciiFold ? m_asciiNeedles[static_cast<std::size_t>(term)] : m_needles[static_cast<std::size_t>(term)];
    const std::size_t size = needle.Size();
    if (size == 0)
        return FoldedNeedle::npos;
    // Hits that end where the last window took them were taken there.
    from = std::max(from, m_doneNorm >= size ? m_doneNorm - size + 1 : std::size_t { 0 });
    while (from + size <= text.size() && from + size <= m_limit) {
        const std::size_t found = needle.Find(text.substr(from, m_limit - from));
        if (found == FoldedNeedle::npos)
            return FoldedNeedle::npos;
        const std::size_t at = from + found;
        if (acceptable(at, at + size))
            return at;
        from = at + 1;
    }
    return FoldedNeedle::npos;
}

void TQueryScan::recordFirstHit(int term, std::size_t begin, std::size_t end)
{
    const auto index = static_cast<std::size_t>(term);
    if (m_found[index])
        return;
    m_found[index] = true;
    const std::size_t origBegin = origBeginOf(begin);
    const std::size_t origEnd = std::max(origEndOf(end), origBegin);
    m_firstHit[index] = { m_origStart + origBegin, m_origStart + origEnd };
    const int order = m_termOrder[index];
    if (order < 0 || (m_previewTerm >= 0 && m_termOrder[static_cast<std::size_t>(m_previewTerm)] < order))
        return;
    // The preview: up to 50 characters before the hit and after it, from the text the window holds.
    const std::string_view orig = m_orig;
    std::size_t start = origBegin;
    for (std::size_t k = 0; k < kContextChars && start > 0; ++k)
        start = previousCharStart(orig, start);
    const std::size_t stop = AdvanceUtf8Chars(orig, origEnd, kContextChars);
    m_preview.assign(orig.substr(start, stop - start));
    m_previewStart = m_origStart + start;
    m_previewTerm = term;
}

TQueryScan::Value TQueryScan::termValue(int term)
{
    const auto index = static_cast<std::size_t>(term);
    if (!m_found[index] && !m_searchedHere[index]) {
        m_searchedHere[index] = true;
        const std::size_t at = findFrom(term, 0);
        if (at != FoldedNeedle::npos)
            recordFirstHit(term, at, at + m_needles[index].Size());
    }
    if (m_found[index])
        return Value::True;
    return m_last ? Value::False : Value::Unknown;
}

TQueryScan::Value TQueryScan::nearValue(int nodeIndex)
{
    const TQueryNode& node = m_query->Nodes()[static_cast<std::size_t>(nodeIndex)];
    NearState& state = m_near[static_cast<std::size_t>(nodeIndex)];
    // Every hit of both terms in the window, in the order of their starts.
    struct Hit {
        std::size_t begin, end;
        bool isA;
    };
    std::vector<Hit> hits;
    for (const int term : { node.Term, node.OtherTerm }) {
        const std::size_t size = m_needles[static_cast<std::size_t>(term)].Size();
        for (std::size_t at = findFrom(term, 0); at != FoldedNeedle::npos; at = findFrom(term, at + 1)) {
            hits.push_back({ at, at + size, term == node.Term });
            recordFirstHit(term, at, at + size);
        }
        if (node.Term == node.OtherTerm)
            break;
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.begin < b.begin; });
    // Word numbers (the words that started at or before a byte) of every hit's first and last byte, counted in
    // one pass over the window.
    std::vector<std::size_t> places;
    for (const Hit& hit : hits) {
        places.push_back(hit.begin);
        places.push_back(hit.end > 0 ? hit.end - 1 : 0);
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<std::uint64_t> numbers(places.size());
    {
        const std::string_view text = norm();
        std::uint64_t words = m_wordsBefore;
        bool inWord = m_wordCharBefore;
        std::size_t i = 0;
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (i <= places[k])
                i = countWords(text, i, std::min(places[k] + 1, text.size()), inWord, words);
            numbers[k] = words;
        }
    }
    auto wordsUpTo = [&](std::size_t at) {
        return numbers[static_cast<std::size_t>(std::lower_bound(places.begin(), places.end(), at) - places.begin())];
    };
    bool holds = false;
    for (const Hit& hit : hits) {
        const std::uint64_t first = wordsUpTo(hit.begin);
        const bool self = node.Term == node.OtherTerm;
        const bool otherSeen = self ? state.seenA : hit.isA ? state.seenB : state.seenA;
        const std::uint64_t otherEnd = self ? state.lastA : hit.isA ? state.lastB : state.lastA;
        if (otherSeen && first <= otherEnd + static_cast<std::uint64_t>(node.Distance) + 1)
            holds = true;
        const std::uint64_t last = wordsUpTo(hit.end > 0 ? hit.end - 1 : 0);
        if (hit.isA || self) {
            state.seenA = true;
            state.lastA = std::max(state.lastA, last);
        } else {
            state.seenB = true;
            state.lastB = std::max(state.lastB, last);
        }
        if (holds)
            break;
    }
    if (holds)
        return Value::True;
    return m_last ? Value::False : Value::Unknown;
}

TQueryScan::Value TQueryScan::evaluate(int nodeIndex)
{
    const auto index = static_cast<std::size_t>(nodeIndex);
    if (m_known[index] != Value::Unknown)
        return m_known[index];
    const TQueryNode& node = m_query->Nodes()[index];
    Value value = Value::Unknown;
    switch (node.Type) {
    case TQueryNode::Kind::Term:
        value = termValue(node.Term);
        break;
    case TQueryNode::Kind::Near:
        value = nearValue(nodeIndex);
        break;
    case TQueryNode::Kind::Not: {
        const Value inner = evaluate(node.Children.front());
        value = inner == Value::True ? Value::False : inner == Value::False ? Value::True : Value::Unknown;
        break;
    }
    case TQueryNode::Kind::And:
    case TQueryNode::Kind::Or: {
        // AND: false at its first false child, true when all are; OR the other way round.
        const Value decisive = node.Type == TQueryNode::Kind::And ? Value::False : Value::True;
        const Value otherwise = node.Type == TQueryNode::Kind::And ? Value::True : Value::False;
        value = otherwise;
        for (const int child : m_order[index]) {
            const Value result = evaluate(child);
            if (result == decisive) {
                value = decisive;
                break;
            }
            if (result == Value::Unknown)
                value = Value::Unknown;
        }
        break;
    }
    }
    // What is known stays known: hits are not taken back, and what is open only closes at the end.
    m_known[index] = value;
    return value;
}

} // namespace kelvane
