#include "engine/mask_list.h"

#include <algorithm>

#include "base/split_text.h"
#include "content/upper_case.h"
#include "engine/kv_error.h"

namespace kelvane {

namespace {

unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

[[noreturn]] void throwInvalidSet(std::string_view mask)
{
    throw TKvError("EMaskError", "The char set in mask \"" + std::string(mask) + "\" is not valid!");
}

} // namespace

TMask::TMask(std::string_view mask)
{
    std::size_t i = 0;
    while (i < mask.size()) {
        const auto c = static_cast<unsigned char>(mask[i]);
        if (c == '*') {
            // Several "*" in a row act as one.
            if (m_elements.empty() || m_elements.back().kind != Kind::AnyText)
                m_elements.push_back({ Kind::AnyText, 0, 0 });
            ++i;
        } else if (c == '?') {
            m_elements.push_back({ Kind::AnyChar, 0, 0 });
            ++i;
        } else if (c == '[') {
            std::size_t j = i + 1;
            bool negate = false;
            if (j < mask.size() && mask[j] == '!') {
                negate = true;
                ++j;
            }
            if (j >= mask.size() || mask[j] == ']' || mask[j] == '-')
                throwInvalidSet(mask);
            std::bitset<256> set;
            bool closed = false;
            while (j < mask.size()) {
                const auto first = upperAscii(static_cast<unsigned char>(mask[j]));
                if (first == ']') {
                    closed = true;
                    ++j;
                    break;
                }
                if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
                    const auto last = upperAscii(static_cast<unsigned char>(mask[j + 2]));
                    for (unsigned v = first; v <= last; ++v)
                        set.set(v);
                    j += 3;
                } else {
                    set.set(first);
                    ++j;
                }
            }
            if (!closed)
                throwInvalidSet(mask);
            if (negate)
                set.flip();
            m_sets.push_back(set);
            m_elements.push_back({ Kind::Set, 0, m_sets.size() - 1 });
            i = j;
        } else {
            m_elements.push_back({ Kind::Literal, upperAscii(c), 0 });
            ++i;
        }
    }

    for (const Element& e : m_elements) {
        if (e.kind != Kind::Literal || e.byte >= 0x80)
            break;
        m_prefix.push_back(static_cast<char>(e.byte));
    }

    // Recognise the common shapes ("*", "*.txt", "name.txt") that need no backtracking.
    std::size_t literals = 0;
    for (const Element& e : m_elements)
        literals += e.kind == Kind::Literal ? 1 : 0;
    if (m_elements.size() == 1 && m_elements[0].kind == Kind::AnyText) {
        m_shape = Shape::Everything;
    } else if (literals == m_elements.size()) {
        m_shape = Shape::Exact;
    } else if (!m_elements.empty() && m_elements[0].kind == Kind::AnyText && literals + 1 == m_elements.size()) {
        m_shape = Shape::Suffix;
    }
    if (m_shape == Shape::Exact || m_shape == Shape::Suffix) {
        for (const Element& e : m_elements) {
            if (e.kind == Kind::Literal)
                m_literal.push_back(static_cast<char>(e.byte));
        }
    }
}

bool TMask::MatchesUpper(std::string_view upperName) const
{
    switch (m_shape) {
    case Shape::Everything:
        return true;
    case Shape::Exact:
        return upperName == m_literal;
    case Shape::Suffix:
        return upperName.ends_with(m_literal);
    case Shape::General:
        break;
    }
    return matchGeneral(upperName);
}

bool TMask::Matches(std::string_view name) const
{
    std::string upper;
    Utf8UpperCase(name, upper);
    return MatchesUpper(upper);
}

// On a mismatch the last "*" takes one more byte and matching resumes behind it; earlier stars
// need no retry. With "*A?" and "AAB", the star first takes nothing and "A?" uses up "AA"; "B" is
// left over, so the star takes the first "A" and "A?" then matches "AB".
bool TMask::matchGeneral(std::string_view name) const
{
    // Iterative matching with one backtrack point: the last "*" seen and the name position it stands at.
    std::size_t e = 0;
    std::size_t n = 0;
    std::size_t starElement = std::string_view::npos;
    std::size_t starName = 0;
    const std::size_t elementCount = m_elements.size();
    while (n < name.size()) {
        if (e < elementCount) {
            const Element& element = m_elements[e];
            const auto c = static_cast<unsigned char>(name[n]);
            bool step = false;
            switch (element.kind) {
            case Kind::AnyText:
                starElement = e++;
                starName = n;
                continue;
            case Kind::AnyChar:
                step = true;
                break;
            case Kind::Literal:
                step = element.byte == c;
                break;
            case Kind::Set:
                step = m_sets[element.setIndex].test(c);
                break;
            }
            if (step) {
                ++e;
                ++n;
                continue;
            }
        }
        if (starElement == std::string_view::npos)
            return false;
        e = starElement + 1;
        n = ++starName;
    }
    // The name is used up here, so only stars, which can match nothing, may remain in the mask.
    while (e < elementCount && m_elements[e].kind == Kind::AnyText)
        ++e;
    return e == elementCount;
}

TMaskList::TMaskList(std::string_view text, char separator)
{
    ForEachNonEmptyPart(text, separator, [this](std::string_view mask) { m_masks.emplace_back(mask); });
    m_everything = std::any_of(m_masks.begin(), m_masks.end(), [](const TMask& mask) { return mask.MatchesEverything(); });
}

bool TMaskList::MatchesAny(std::string_view name) const
{
    std::string upper;
    return MatchesAny(name, upper);
}

bool TMaskList::MatchesAny(std::string_view name, std::string& scratch) const
{
    if (m_everything)
        return true;
    // Most names of a walk fail at their first bytes: they are turned to upper case only when a mask may match.
    bool mayMatch = false;
    for (const TMask& mask : m_masks) {
        if (mask.MayMatch(name)) {
            mayMatch = true;
            break;
        }
    }
    if (!mayMatch)
        return false;
    Utf8UpperCase(name, scratch);
    return MatchesAnyUpper(scratch);
}

std::size_t TMaskList::RuledOutBy(std::string_view name) const
{
    std::size_t most = 0;
    for (const TMask& mask : m_masks) {
        const std::size_t bytes = mask.RuledOutBy(name);
        if (bytes == 0)
            return 0;
        most = std::max(most, bytes);
    }
    return most;
}

// An empty list matches nothing; a caller that wants "no masks" to mean "everything" must check
// Empty first.
bool TMaskList::MatchesAnyUpper(std::string_view upperName) const
{
    for (const TMask& mask : m_masks) {
        if (mask.MatchesUpper(upperName))
            return true;
    }
    return false;
}

} // namespace kelvane
