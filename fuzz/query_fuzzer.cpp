// The query parser and the piecewise query scan against a plain evaluator written here: the whole text is
// upper-cased at once with ICU (unless case-sensitive) and its runs of white space made one blank (when a phrase
// holds one), every hit of every term is found with std::string::find, whole words are checked around each hit,
// NEAR compares every pair of hits by the words counted from the text's start, and the parsed tree is evaluated
// with plain booleans. The scan gets the same text in pieces of a size the input chooses, and must agree; any
// query, parsed or refused, must not crash, and a refused one must say why.
//
// Input: a byte of switches (bit 0: letter case counts; bit 1: whole words; the rest: the size of the pieces), a
// byte of repeats (the text is its body that many times, plus one, so that pieces and windows cross), the query up
// to the first NUL byte, then the text's body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/query_scan.h"
#include "content/text_query.h"
#include "content/utf8.h"
#include "utf8_reference.h"

namespace {

using kelvane::TQueryNode;
using kelvane::TTextQuery;

[[noreturn]] void fail(const char* what, std::string_view query, std::string_view text)
{
    std::fprintf(stderr, "query: %s\n  query: %.*s\n  text (%zu bytes): %.300s\n", what, static_cast<int>(query.size()),
        query.data(), text.size(), std::string(text).c_str());
    std::abort();
}

struct Char {
    char32_t c;
    std::size_t begin, end;
};

std::vector<Char> charsOf(std::string_view text)
{
    std::vector<Char> chars;
    for (std::size_t i = 0; i < text.size();) {
        std::int32_t c = 0;
        const std::size_t length = kelvane::NextUtf8Char(text, i, c);
        chars.push_back({ c < 0 ? char32_t(0xFFFD) : static_cast<char32_t>(c), i, i + length });
        i += length;
    }
    return chars;
}

// Only the valid characters of the input: the scan's treatment of invalid bytes is the text search's, tested there.
std::string validPart(std::string_view text)
{
    std::string out;
    for (const Char& c : charsOf(text)) {
        if (kelvane::IsValidUtf8(text.substr(c.begin, c.end - c.begin)))
            out.append(text.substr(c.begin, c.end - c.begin));
    }
    return out;
}

struct Reference {
    std::string norm;
    std::vector<std::uint64_t> wordAt; // words started at or before each byte
    std::vector<bool> wordChar; // the character holding each byte is a word character

    Reference(std::string_view text, bool caseSensitive, bool collapse)
    {
        std::string folded = caseSensitive ? std::string(text) : kelvane::testing::ReferenceUpper(text);
        bool space = false;
        for (const Char& c : charsOf(folded)) {
            const bool isSpace = collapse && kelvane::IsQueryWhiteSpace(c.c);
            if (isSpace && space)
                continue;
            space = isSpace;
            const std::string_view bytes
                = isSpace ? std::string_view(" ") : std::string_view(folded).substr(c.begin, c.end - c.begin);
            const bool word = kelvane::IsQueryWordChar(isSpace ? U' ' : c.c);
            for (std::size_t k = 0; k < bytes.size(); ++k)
                wordChar.push_back(word);
            norm.append(bytes);
        }
        std::uint64_t words = 0;
        for (std::size_t i = 0; i < norm.size(); ++i) {
            const bool starts
                = wordChar[i] && (i == 0 || !wordChar[i - 1]) && (static_cast<std::uint8_t>(norm[i]) & 0xC0) != 0x80;
            words += starts ? 1 : 0;
            wordAt.push_back(words);
        }
    }

    std::vector<std::pair<std::size_t, std::size_t>> hits(const std::string& term, bool wholeWords) const
    {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t at = norm.find(term); at != std::string::npos; at = norm.find(term, at + 1)) {
            const std::size_t end = at + term.size();
            if (wholeWords && ((at > 0 && wordChar[at - 1]) || (end < norm.size() && wordChar[end])))
                continue;
            found.emplace_back(at, end);
        }
        return found;
    }
};

bool referenceMatch(const TTextQuery& query, const Reference& text, bool wholeWords)
{
    std::vector<bool> termFound;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> hits;
    for (const auto& term : query.Terms()) {
        hits.push_back(text.hits(term.Folded, wholeWords));
        termFound.push_back(!hits.back().empty());
    }
    std::vector<bool> nearHolds(query.Nodes().size(), false);
    for (std::size_t k = 0; k < query.Nodes().size(); ++k) {
        const TQueryNode& node = query.Nodes()[k];
        if (node.Type != TQueryNode::Kind::Near)
            continue;
        const auto& a = hits[static_cast<std::size_t>(node.Term)];
        const auto& b = hits[static_cast<std::size_t>(node.OtherTerm)];
        for (const auto& x : a) {
            for (const auto& y : b) {
                if (node.Term == node.OtherTerm && x == y)
                    continue;
                const auto& first = x.first <= y.first ? x : y;
                const auto& second = x.first <= y.first ? y : x;
                const std::uint64_t firstEnd = text.wordAt[first.second - 1];
                const std::uint64_t secondStart = text.wordAt[second.first];
                if (secondStart <= firstEnd + static_cast<std::uint64_t>(node.Distance) + 1)
                    nearHolds[k] = true;
            }
        }
    }
    return query.Evaluate(termFound, nearHolds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool caseSensitive = (data[0] & 1) != 0;
    const bool wholeWords = (data[0] & 2) != 0;
    const std::size_t pieceSize = 1 + (data[0] >> 2) * 61u;
    const std::size_t repeats = 1 + data[1] % 48u;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t nul = rest.find('\0');
    const std::string_view queryText = rest.substr(0, nul);
    if (queryText.size() > 200)
        return 0;

    std::string error;
    const auto parsed = TTextQuery::Parse(queryText, caseSensitive, &error);
    if (!parsed) {
        if (error.empty())
            fail("a refused query without a message", queryText, {});
        return 0;
    }
    const std::string body = nul == std::string_view::npos ? std::string() : validPart(rest.substr(nul + 1));
    std::string text;
    for (std::size_t k = 0; k < repeats && text.size() < 6000; ++k)
        text += body;
    // Each piece makes the scan compare its kept tail (about a kilobyte) again, so one-byte pieces over the whole
    // text would cost a kilobyte per byte: 2,048 pieces still cross the window's cuts many times over.
    if (text.size() > pieceSize * 2048) {
        std::size_t cut = pieceSize * 2048;
        while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }

    const auto query = std::make_shared<const TTextQuery>(*parsed);
    const Reference reference(text, caseSensitive, query->CollapsesWhiteSpace());
    const bool expected = referenceMatch(*query, reference, wholeWords);

    kelvane::TQueryScan scan(query, caseSensitive, wholeWords);
    // Pieces end on character boundaries, as the decoder hands them over.
    bool decided = false;
    for (std::size_t at = 0; !decided;) {
        std::size_t end = std::min(text.size(), at + pieceSize);
        while (end < text.size() && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80)
            ++end;
        const bool last = end >= text.size();
        decided = scan.Feed(std::string_view(text).substr(at, end - at), last);
        if (last && !decided)
            fail("the last piece left the outcome open", queryText, text);
        at = end;
    }
    if (scan.Matched() != expected)
        fail(expected ? "the scan missed a match" : "the scan matched where the reference does not", queryText, text);
    const kelvane::TextHit hit = scan.Hit();
    if (expected != hit.Found())
        fail("a match without a preview, or a preview without one", queryText, text);
    if (hit.HitStart + hit.HitLength > hit.Preview.size())
        fail("the hit lies outside the preview", queryText, text);
    for (const auto& range : hit.Hits) {
        if (range.Start + range.Length > hit.Preview.size() || range.Length == 0)
            fail("a term's hit lies outside the preview", queryText, text);
    }
    return 0;
}
