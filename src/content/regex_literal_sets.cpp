#include "content/regex_literal_sets.h"

#include <algorithm>
#include <initializer_list>

// Each claim only has to hold for every match (a text that no match takes may be in a set), so that dropping or
// shortening a text of a set, or any set, stays true.
namespace kelvane::literal_sets {

Info exactly(TextSet texts)
{
    Info info;
    info.exactKnown = true;
    info.exact = std::move(texts);
    return info;
}

Info anything() { return {}; }
Info emptyMatch() { return exactly({ std::string() }); }

const TextSet& prefixOf(const Info& info) { return info.exactKnown ? info.exact : info.prefix; }
const TextSet& suffixOf(const Info& info) { return info.exactKnown ? info.exact : info.suffix; }
const TextSet& requiredOf(const Info& info) { return info.exactKnown ? info.exact : info.required; }

bool saysSomething(const TextSet& set)
{
    return !set.empty() && std::none_of(set.begin(), set.end(), [](const std::string& t) { return t.empty(); });
}

// How much a set is worth to a search: long texts pass few candidates, and each text of the set is one more scan.
int worth(const TextSet& set)
{
    if (!saysSomething(set))
        return 0;
    std::size_t shortest = kMaxText;
    for (const std::string& text : set)
        shortest = std::min(shortest, text.size());
    return static_cast<int>(std::min<std::size_t>(shortest, 12) * 10) - static_cast<int>(set.size() - 1) * 8;
}

void sortUnique(TextSet& set)
{
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

// Texts that another of the set makes redundant: a prefix set needs no text that begins with another of its
// texts (which `covers` tells), and so on.
template <typename Covers> void dropCovered(TextSet& set, const Covers& covers)
{
    sortUnique(set);
    TextSet kept;
    for (const std::string& text : set) {
        const bool covered = std::any_of(set.begin(), set.end(),
            [&](const std::string& other) { return other != text && covers(other, text); });
        if (!covered)
            kept.push_back(text);
    }
    set = std::move(kept);
}

enum class Side { Front, Back, Inside };

// Shortens the texts (from the side that keeps the claim true) until the set is small enough.
TextSet simplified(TextSet set, Side side)
{
    const auto cut = [side](const std::string& text, std::size_t length) {
        if (text.size() <= length)
            return text;
        return side == Side::Back ? text.substr(text.size() - length) : text.substr(0, length);
    };
    const auto covers = [side](const std::string& shorter, const std::string& longer) {
        if (side == Side::Front)
            return longer.starts_with(shorter);
        if (side == Side::Back)
            return longer.ends_with(shorter);
        return longer.find(shorter) != std::string::npos;
    };
    for (std::string& text : set)
        text = cut(text, kMaxText);
    dropCovered(set, covers);
    for (const std::size_t length : { std::size_t { 8 }, std::size_t { 4 }, std::size_t { 3 }, std::size_t { 2 },
             std::size_t { 1 } }) {
        if (set.size() <= kMaxSet)
            break;
        for (std::string& text : set)
            text = cut(text, length);
        dropCovered(set, covers);
    }
    if (set.size() > kMaxSet)
        return { std::string() };
    return set;
}

std::optional<TextSet> cross(const TextSet& left, const TextSet& right)
{
    if (left.size() * right.size() > kMaxSet)
        return std::nullopt;
    TextSet out;
    for (const std::string& a : left) {
        for (const std::string& b : right)
            out.push_back(a + b);
    }
    sortUnique(out);
    return out;
}

TextSet bestOf(std::initializer_list<const TextSet*> sets)
{
    const TextSet* best = *sets.begin();
    for (const TextSet* set : sets) {
        if (worth(*set) > worth(*best))
            best = set;
    }
    return *best;
}

// The longest text that every text of `set` begins with (Front) or ends with (Back).
TextSet commonEnd(const TextSet& set, Side side)
{
    if (set.empty())
        return { std::string() };
    std::string common = set.front();
    for (const std::string& text : set) {
        std::size_t length = 0;
        const std::size_t most = std::min(common.size(), text.size());
        if (side == Side::Front) {
            while (length < most && common[length] == text[length])
                ++length;
            common.resize(length);
        } else {
            while (length < most && common[common.size() - 1 - length] == text[text.size() - 1 - length])
                ++length;
            common = common.substr(common.size() - length);
        }
    }
    return { common };
}

namespace {

Info concatTexts(const Info& x, const Info& y)
{
    if (x.exactKnown && y.exactKnown) {
        if (std::optional<TextSet> both = cross(x.exact, y.exact)) {
            const bool short_enough = std::all_of(
                both->begin(), both->end(), [](const std::string& t) { return t.size() <= kMaxText; });
            if (short_enough)
                return exactly(std::move(*both));
        }
    }
    Info info;
    if (x.exactKnown) {
        std::optional<TextSet> front = cross(x.exact, prefixOf(y));
        info.prefix = simplified(front ? *front : x.exact, Side::Front);
    } else {
        info.prefix = x.prefix;
    }
    if (y.exactKnown) {
        std::optional<TextSet> back = cross(suffixOf(x), y.exact);
        info.suffix = simplified(back ? *back : y.exact, Side::Back);
    } else {
        info.suffix = y.suffix;
    }
    // "[0-9]+ orders" ends with one of ten texts that all end with " orders".
    const TextSet commonFront = commonEnd(info.prefix, Side::Front);
    const TextSet commonBack = commonEnd(info.suffix, Side::Back);
    std::optional<TextSet> seam = cross(suffixOf(x), prefixOf(y));
    const TextSet seamSet = seam ? simplified(*seam, Side::Inside) : TextSet { std::string() };
    const TextSet left = simplified(requiredOf(x), Side::Inside);
    const TextSet right = simplified(requiredOf(y), Side::Inside);
    info.required = bestOf({ &left, &right, &seamSet, &info.prefix, &info.suffix, &commonFront, &commonBack });
    return info;
}

} // namespace

Info concat(const Info& x, const Info& y)
{
    Info info = concatTexts(x, y);
    info.runs = concatRuns(x, y);
    return info;
}

TextSet unite(const TextSet& a, const TextSet& b)
{
    TextSet out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

namespace {

Info alternateTexts(const Info& x, const Info& y)
{
    if (x.exactKnown && y.exactKnown) {
        TextSet both = unite(x.exact, y.exact);
        sortUnique(both);
        if (both.size() <= kMaxSet)
            return exactly(std::move(both));
    }
    Info info;
    info.prefix = simplified(unite(prefixOf(x), prefixOf(y)), Side::Front);
    info.suffix = simplified(unite(suffixOf(x), suffixOf(y)), Side::Back);
    info.required = simplified(unite(requiredOf(x), requiredOf(y)), Side::Inside);
    return info;
}

} // namespace

Info alternate(const Info& x, const Info& y)
{
    Info info = alternateTexts(x, y);
    info.runs = alternateRuns(x, y);
    return info;
}

namespace {

Info repeatTexts(const Info& x, unsigned min, std::optional<unsigned> max)
{
    if (min == 0) {
        if (max == 1u && x.exactKnown) {
            TextSet texts = x.exact;
            texts.emplace_back();
            sortUnique(texts);
            return exactly(std::move(texts));
        }
        return anything();
    }
    if (x.exactKnown && max == min && min <= kMaxText) {
        Info power = emptyMatch();
        for (unsigned k = 0; k < min && power.exactKnown; ++k)
            power = concat(power, x);
        return power;
    }
    Info info;
    info.prefix = simplified(prefixOf(x), Side::Front);
    info.suffix = simplified(suffixOf(x), Side::Back);
    info.required = simplified(requiredOf(x), Side::Inside);
    return info;
}

} // namespace

Info repeat(const Info& x, unsigned min, std::optional<unsigned> max)
{
    Info info = repeatTexts(x, min, max);
    info.runs = repeatRuns(x, min, max);
    return info;
}

// The longest text that every text of `set` holds, when it is worth more to a search than the set itself (the
// texts of "[Cc]opyright" both hold "opyright").
TextSet withCommonPart(const TextSet& set)
{
    if (set.size() < 2 || !saysSomething(set))
        return set;
    const std::string& shortest
        = *std::min_element(set.begin(), set.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    std::string common;
    for (std::size_t begin = 0; begin < shortest.size(); ++begin) {
        for (std::size_t length = shortest.size() - begin; length > common.size(); --length) {
            const std::string part = shortest.substr(begin, length);
            if (std::all_of(set.begin(), set.end(),
                    [&](const std::string& text) { return text.find(part) != std::string::npos; })) {
                common = part;
                break;
            }
        }
    }
    const TextSet single { common };
    return worth(single) > worth(set) ? single : set;
}


} // namespace kelvane::literal_sets
