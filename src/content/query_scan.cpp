#include "content/query_scan.h"
#include "content/query_scan_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "content/case_tables.h"
#include "content/text_query.h"
#include "content/utf8.h"

namespace kelvane {

using namespace query_scan_text;

namespace {

// Bytes of the compared text a window leaves to the next one at its end: room for the character after a hit.
constexpr std::size_t kMargin = 16;
// The compared text of a window is marked every this many bytes, to find the window's own text from it quickly.
constexpr std::size_t kCheckpointEvery = 256;
// ... and every this many bytes of the window's own text, for runs of white space that become one blank.
constexpr std::size_t kCheckpointEveryOrig = 4096;
// A window's tail keeps no more of its own text than this: a run of white space in a phrase longer than that, across
// the end of a read block, is not bridged. What the tail then keeps is at least the last of these bytes.
constexpr std::size_t kMaxTail = 1 << 20;
constexpr std::size_t kCappedTail = 1 << 16;
// Compared bytes kept before the earliest place a new hit can start: at least the 50 characters of a preview.
constexpr std::size_t kPreviewRoom = 1024;
constexpr std::uint8_t kNoMatch = 0xFF;

char asciiUpper(std::uint8_t b) { return static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b); }

ByteFold asciiFoldOnly()
{
    ByteFold fold {};
    for (std::size_t b = 0; b < 256; ++b)
        fold[b] = b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 32)
            : b >= 0x80                ? kNoMatch
                                       : static_cast<std::uint8_t>(b);
    return fold;
}

bool hasCharsUpperCasedIntoAscii(std::string_view text)
{
    const std::vector<char32_t>& chars = CharsUpperCasedIntoAscii();
    for (std::size_t i = FindFirstNonAscii(text); i < text.size();) {
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            i += FindFirstNonAscii(text.substr(i));
            continue;
        }
        std::size_t length = 0;
        const char32_t c = codePointAt(text, i, length);
        if (std::binary_search(chars.begin(), chars.end(), c))
            return true;
        i += length;
    }
    return false;
}

} // namespace

namespace query_scan_text {

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length)
{
    std::int32_t c = 0;
    length = NextUtf8Char(text, at, c);
    return c < 0 ? char32_t(0xFFFD) : static_cast<char32_t>(c);
}

// The start of the character that ends at `at` (a character boundary), looking back over continuation bytes.
std::size_t previousCharStart(std::string_view text, std::size_t at)
{
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t length = 0;
    codePointAt(text, start, length);
    return start + length == at ? start : at - 1;
}

// Counts into `words` the words that start in the characters of `text` that begin in [from, to) (`from` a character
// boundary); `inWord` says whether the character before `from` is a word character, and then whether the last one
// counted is. Returns where it stopped: the first character boundary at or after `to`.
std::size_t countWords(std::string_view text, std::size_t from, std::size_t to, bool& inWord, std::uint64_t& words)
{
    static const std::array<bool, 128> asciiWord = [] {
        std::array<bool, 128> table {};
        for (char32_t c = 0; c < 128; ++c)
            table[c] = IsQueryWordChar(c);
        return table;
    }();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = from;
    while (i < to) {
        bool isWord = false;
        if (bytes[i] < 0x80) {
            isWord = asciiWord[bytes[i]];
            ++i;
        } else {
            std::size_t length = 0;
            isWord = IsQueryWordChar(codePointAt(text, i, length));
            i += length;
        }
        words += isWord && !inWord ? 1 : 0;
        inWord = isWord;
    }
    return i;
}

} // namespace query_scan_text

struct TQueryScan::Checkpoint {
    std::size_t norm = 0;
    std::size_t orig = 0;
    bool spaceBefore = false;
};

TQueryScan::TQueryScan(std::shared_ptr<const TTextQuery> query, bool caseSensitive, bool wholeWords)
    : m_query(std::move(query))
    , m_caseSensitive(caseSensitive)
    , m_wholeWords(wholeWords)
    , m_collapse(m_query->CollapsesWhiteSpace())
{
    const ByteFold ascii = asciiFoldOnly();
    for (std::size_t b = 0; b < 256; ++b) {
        m_sameBytes[b] = static_cast<char>(b);
        m_upperBytes[b] = asciiUpper(static_cast<std::uint8_t>(b));
    }
    int positives = 0;
    for (const TQueryTerm& term : m_query->Terms()) {
        m_needles.emplace_back(term.Folded, IdentityFold());
        m_asciiNeedles.emplace_back(term.Folded, ascii);
        m_termsAscii = m_termsAscii && FindFirstNonAscii(term.Folded) == term.Folded.size();
        m_longestTerm = std::max(m_longestTerm, term.Folded.size());
        m_termOrder.push_back(term.Positive ? positives++ : -1);
        // The words of the term, each found in the text as it is.
        std::vector<FoldedNeedle> words;
        for (std::size_t from = 0; from < term.Folded.size();) {
            const std::size_t blank = std::min(term.Folded.find(' ', from), term.Folded.size());
            if (blank > from)
                words.emplace_back(std::string_view(term.Folded).substr(from, blank - from),
                    m_caseSensitive ? IdentityFold() : ascii);
            from = blank + 1;
        }
        m_wordNeedles.push_back(std::move(words));
    }
    // The children of AND and OR are tried by the length of their longest term, longest first (the rarest, as far
    // as a guess without the file can tell), NOT after the others: a term that must occur decides a file sooner.
    const std::vector<TQueryNode>& nodes = m_query->Nodes();
    std::vector<std::size_t> weight(nodes.size(), 0);
    m_order.resize(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const TQueryNode& node = nodes[k];
        if (node.Type == TQueryNode::Kind::Term || node.Type == TQueryNode::Kind::Near) {
            weight[k] = m_query->Terms()[static_cast<std::size_t>(node.Term)].Folded.size();
            if (node.OtherTerm >= 0)
                weight[k]
                    = std::max(weight[k], m_query->Terms()[static_cast<std::size_t>(node.OtherTerm)].Folded.size());
        } else if (node.Type == TQueryNode::Kind::Not) {
            weight[k] = 0;
        } else {
            m_order[k] = node.Children;
            for (const int child : node.Children)
                weight[k] = std::max(weight[k], weight[static_cast<std::size_t>(child)]);
            std::stable_sort(m_order[k].begin(), m_order[k].end(), [&](int a, int b) {
                return weight[static_cast<std::size_t>(a)] > weight[static_cast<std::size_t>(b)];
            });
        }
    }
    Begin();
}

TQueryScan::~TQueryScan() = default;

void TQueryScan::Begin()
{
    const std::size_t terms = m_query->Terms().size();
    m_decided = false;
    m_matched = false;
    m_found.assign(terms, false);
    m_firstHit.assign(terms, Span {});
    m_searchedHere.assign(terms, false);
    m_near.assign(m_query->Nodes().size(), NearState {});
    m_known.assign(m_query->Nodes().size(), Value::Unknown);
    m_previewTerm = -1;
    m_preview.clear();
    m_previewStart = 0;
    m_orig.clear();
    m_origStart = 0;
    m_spaceBefore = false;
    m_wordCharBefore = false;
    m_wordsBefore = 0;
    m_doneOrig = 0;
    m_doneNorm = 0;
}

std::string_view TQueryScan::norm() const
{
    return m_identity ? std::string_view(m_orig) : std::string_view(m_normBuffer.get(), m_normSize);
}

bool TQueryScan::Feed(std::string_view text, bool last)
{
    if (m_decided)
        return true;
    m_orig.append(text);
    m_last = last;
    const bool plainAscii = m_termsAscii && (m_caseSensitive || !hasCharsUpperCasedIntoAscii(m_orig));
    m_asciiFold = !m_caseSensitive && plainAscii && !m_collapse;
    m_identity = !m_collapse && (m_caseSensitive || m_asciiFold);
    // A whole file in one piece, with phrases: the text as it is rules the file out when a word that must occur is
    // not in it at all, before the text is made ready to compare.
    if (last && m_collapse && plainAscii && m_origStart == 0 && m_doneOrig == 0 && !mayMatch(m_query->Root())) {
        m_decided = true;
        m_matched = false;
        return true;
    }
    normalizeWindow();
    std::fill(m_searchedHere.begin(), m_searchedHere.end(), false);
    const Value value = evaluate(m_query->Root());
    if (value != Value::Unknown || last) {
        m_decided = true;
        m_matched = value == Value::True;
        return true;
    }
    keepTail();
    return false;
}

// Whether the window's own text (ASCII letters folded unless case-sensitive) may match at all: a term counts as there
// when each of its words is, a NOT as true whatever it holds. False only when no text that these bytes can be
// compared as would match.
bool TQueryScan::mayMatch(int nodeIndex)
{
    const TQueryNode& node = m_query->Nodes()[static_cast<std::size_t>(nodeIndex)];
    auto wordsThere = [this](int term) {
        for (const FoldedNeedle& word : m_wordNeedles[static_cast<std::size_t>(term)]) {
            if (word.Find(m_orig) == FoldedNeedle::npos)
                return false;
        }
        return true;
    };
    switch (node.Type) {
    case TQueryNode::Kind::Term:
        return wordsThere(node.Term);
    case TQueryNode::Kind::Near:
        return wordsThere(node.Term) && wordsThere(node.OtherTerm);
    case TQueryNode::Kind::Not:
        return true;
    case TQueryNode::Kind::And:
        for (const int child : m_order[static_cast<std::size_t>(nodeIndex)]) {
            if (!mayMatch(child))
                return false;
        }
        return true;
    case TQueryNode::Kind::Or:
        for (const int child : node.Children) {
            if (mayMatch(child))
                return true;
        }
        return false;
    }
    return true;
}

// The compared text of the window, marked at every kCheckpointEvery bytes; the place the last window searched to
// and the place this one searches to, in it.
void TQueryScan::normalizeWindow()
{
    m_checkpoints.clear();
    const std::string_view orig = m_orig;
    if (m_identity) {
        m_normSize = 0;
        m_doneNorm = m_doneOrig;
        std::size_t limit = orig.size();
        if (!m_last) {
            limit = orig.size() > kMargin ? orig.size() - kMargin : 0;
            while (limit > 0 && (static_cast<std::uint8_t>(orig[limit]) & 0xC0) == 0x80)
                --limit;
        }
        m_limit = std::max(limit, m_doneNorm);
        return;
    }
    // No character's compared form is more than three times as long as the character.
    const std::size_t room = orig.size() * 3 + 16;
    if (m_normCapacity < room) {
        m_normCapacity = std::max(room, m_normCapacity * 2);
        m_normBuffer = std::make_unique<char[]>(m_normCapacity);
    }
    char* const base = m_normBuffer.get();
    char* out = base;
    const auto* in = reinterpret_cast<const std::uint8_t*>(orig.data());
    const std::array<char, 256>& table = m_caseSensitive ? m_sameBytes : m_upperBytes;
    bool space = m_spaceBefore;
    std::size_t nextMark = 0;
    std::size_t nextOrigMark = 0;
    m_doneNorm = 0;
    for (std::size_t i = 0; i < orig.size();) {
        const auto written = static_cast<std::size_t>(out - base);
        if (written >= nextMark || i >= nextOrigMark) {
            m_checkpoints.push_back({ written, i, space });
            nextMark = written + kCheckpointEvery;
            nextOrigMark = i + kCheckpointEveryOrig;
        }
        if (i == m_doneOrig)
            m_doneNorm = written;
        if (in[i] < 0x80) {
            // A run of ASCII up to the next mark or the place the last window searched to: one byte or none each.
            std::size_t stop = std::min({ orig.size(), nextOrigMark, i + (nextMark - written) });
            if (m_doneOrig > i)
                stop = std::min(stop, m_doneOrig);
            if (m_collapse) {
                for (; i < stop && in[i] < 0x80; ++i) {
                    const std::uint8_t b = in[i];
                    const bool isSpace = b == ' ' || (b >= '\t' && b <= '\r');
                    if (!isSpace)
                        *out++ = table[b];
                    else if (!space)
                        *out++ = ' ';
                    space = isSpace;
                }
            } else {
                for (; i < stop && in[i] < 0x80; ++i)
                    *out++ = table[in[i]];
                space = false;
            }
            continue;
        }
        std::int32_t c = 0;
        const std::size_t length = NextUtf8Char(orig, i, c);
        const bool isSpace = m_collapse && c >= 0 && IsQueryWhiteSpace(static_cast<char32_t>(c));
        if (isSpace) {
            if (!space)
                *out++ = ' ';
        } else if (c < 0 || m_caseSensitive) {
            std::memcpy(out, orig.data() + i, length);
            out += length;
        } else {
            const UpperCaseForm form = FullUpperCaseOf(static_cast<char32_t>(c));
            std::memcpy(out, form.bytes, form.length);
            out += form.length;
        }
        space = isSpace;
        i += length;
    }
    m_normSize = static_cast<std::size_t>(out - base);
    if (m_doneOrig >= orig.size())
        m_doneNorm = m_normSize;
    if (m_checkpoints.empty())
        m_checkpoints.push_back({ 0, 0, m_spaceBefore });
    // The last character start at least kMargin bytes before the end of the compared text.
    std::size_t limit = m_normSize;
    if (!m_last) {
        const std::size_t wanted = m_normSize > kMargin ? m_normSize - kMargin : 0;
        auto mark = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), wanted,
                        [](std::size_t at, const Checkpoint& point) { return at < point.norm; })
            - 1;
        std::size_t n = mark->norm;
        bool s = mark->spaceBefore;
        limit = n;
        for (std::size_t i = mark->orig; i < orig.size() && n <= wanted;) {
            limit = n;
            std::size_t length = 0;
            const char32_t c = codePointAt(orig, i, length);
            const bool isSpace = m_collapse && IsQueryWhiteSpace(c);
            if (isSpace)
                n += s ? 0 : 1;
            else
                n += static_cast<std::uint8_t>(orig[i]) < 0x80 || m_caseSensitive || c == 0xFFFD
                    ? length
                    : FullUpperCaseOf(c).length;
            s = isSpace;
            i += length;
        }
    }
    m_limit = std::max(limit, m_doneNorm);
}

// The window byte where the character whose compared form holds compared byte `normAt` starts.
std::size_t TQueryScan::origBeginOf(std::size_t normAt) const
{
    if (m_identity)
        return normAt;
    auto mark = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), normAt,
                    [](std::size_t at, const Checkpoint& point) { return at < point.norm; })
        - 1;
    std::size_t n = mark->norm;
    bool space = mark->spaceBefore;
    const std::string_view orig = m_orig;
    for (std::size_t i = mark->orig; i < orig.size();) {
        std::size_t length = 0;
        const char32_t c = codePointAt(orig, i, length);
        const bool isSpace = m_collapse && IsQueryWhiteSpace(c);
        std::size_t produced = 0;
        if (isSpace)
            produced = space ? 0 : 1;
        else
            produced = static_cast<std::uint8_t>(orig[i]) < 0x80 || m_caseSensitive || c == 0xFFFD
                ? length
                : FullUpperCaseOf(c).length;
        if (normAt < n + produced)
            return i;
        n += produced;
        space = isSpace;
        i += length;
    }
    return orig.size();
}

// The window byte where the character whose compared form holds compared byte `normEnd` - 1 ends.
std::size_t TQueryScan::origEndOf(std::size_t normEnd) const
{
    if (m_identity || normEnd == 0)
        return normEnd;
    const std::size_t begin = origBeginOf(normEnd - 1);
    if (begin >= m_orig.size())
        return m_orig.size();
    std::size_t length = 0;
    codePointAt(m_orig, begin, length);
    return begin + length;
}

// What the next window keeps of this one: enough compared text before the place this one searched to for the
// longest term and the character before it, and at least the 50 characters of a preview before that.
void TQueryScan::keepTail()
{
    const std::string_view text = norm();
    const std::size_t need = m_longestTerm + kMargin + kPreviewRoom;
    std::size_t cutNorm = 0;
    std::size_t cutOrig = 0;
    bool spaceAtCut = m_spaceBefore;
    if (m_identity) {
        cutOrig = m_limit > need ? m_limit - need : 0;
        while (cutOrig > 0 && (static_cast<std::uint8_t>(m_orig[cutOrig]) & 0xC0) == 0x80)
            --cutOrig;
        cutNorm = cutOrig;
        if (cutOrig > 0 && m_collapse) {
            std::size_t length = 0;
            spaceAtCut = IsQueryWhiteSpace(codePointAt(m_orig, previousCharStart(m_orig, cutOrig), length));
        }
    } else {
        const std::size_t wanted = m_limit > need ? m_limit - need : 0;
        auto mark = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), wanted,
                        [](std::size_t at, const Checkpoint& point) { return at < point.norm; })
            - 1;
        // A compared text much shorter than the window's own (long runs of white space) would keep the window
        // growing: past kMaxTail it is cut all the same, before where this window searched to.
        if (m_orig.size() - mark->orig > kMaxTail) {
            const std::size_t latest = std::min(origBeginOf(m_limit), m_orig.size() - kCappedTail);
            while (mark + 1 != m_checkpoints.end() && (mark + 1)->orig <= latest)
                ++mark;
        }
        cutNorm = mark->norm;
        cutOrig = mark->orig;
        spaceAtCut = mark->spaceBefore;
    }
    if (m_query->HasNear() || m_wholeWords) {
        // The words and the kind of character the next window starts after.
        bool inWord = m_wordCharBefore;
        countWords(text, 0, cutNorm, inWord, m_wordsBefore);
        m_wordCharBefore = inWord;
    }
    m_spaceBefore = spaceAtCut;
    m_doneOrig = origBeginOf(m_limit) - cutOrig;
    m_origStart += cutOrig;
    m_orig.erase(0, cutOrig);
}

TextHit TQueryScan::Hit() const
{
    TextHit hit;
    if (!Matched())
        return hit;
    if (m_previewTerm < 0 || m_preview.empty()) {
        // One blank, written so that GCC 12 sees no overlapping copy in the string's assignment (its -Wrestrict
        // misfires on a literal here).
        hit.Preview.assign(1, ' ');
        return hit;
    }
    hit.Preview = m_preview;
    const std::size_t start = m_previewStart;
    const std::size_t end = start + m_preview.size();
    auto rangeOf = [&](std::size_t term) {
        const Span span = m_firstHit[term];
        const std::size_t first = std::clamp(span.begin, start, end) - start;
        const std::size_t last = std::clamp(span.end, start, end) - start;
        return TextHit::Range { static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first) };
    };
    const TextHit::Range main = rangeOf(static_cast<std::size_t>(m_previewTerm));
    hit.HitStart = main.Start;
    hit.HitLength = main.Length;
    for (std::size_t term = 0; term < m_found.size(); ++term) {
        if (!m_found[term] || m_termOrder[term] < 0)
            continue;
        const TextHit::Range range = rangeOf(term);
        if (range.Length > 0)
            hit.Hits.push_back(range);
    }
    return hit;
}

} // namespace kelvane
