// The mask list against a plain matcher written here from the rules of masks: the text is cut at ";" (empty parts
// dropped, parts not trimmed); in a mask "*" matches any run of bytes, "?" one byte, "[...]" one byte of a set of
// characters and ranges ("a-c"; a range whose last character is below its first adds nothing; "!" first negates;
// a set that is not closed, is empty or begins with "-" makes the list invalid), and every other character itself;
// mask characters are upper-cased (ASCII letters), and names are upper-cased before matching.
//
// Input: the mask text, a NUL byte, then names separated by NUL bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/upper_case.h"
#include "engine/kv_error.h"
#include "engine/mask_list.h"

namespace {

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// One step of a reference mask: any run, one byte, or a byte of a set (a literal is a set of one).
struct Step {
    bool anyRun = false;
    std::array<bool, 256> bytes {};
};

// The steps of one mask, or nothing when the mask is invalid.
std::optional<std::vector<Step>> referenceMask(std::string_view mask)
{
    std::vector<Step> steps;
    for (std::size_t i = 0; i < mask.size();) {
        Step step;
        const auto c = static_cast<unsigned char>(mask[i]);
        if (c == '*') {
            step.anyRun = true;
            ++i;
        } else if (c == '?') {
            step.bytes.fill(true);
            ++i;
        } else if (c == '[') {
            std::size_t j = i + 1;
            const bool negate = j < mask.size() && mask[j] == '!';
            if (negate)
                ++j;
            if (j >= mask.size() || mask[j] == ']' || mask[j] == '-')
                return std::nullopt;
            const std::size_t close = mask.find(']', j);
            if (close == std::string_view::npos)
                return std::nullopt;
            // Between "[" (and "!") and the first "]": characters, and ranges of a character, "-" and a character.
            const std::string_view set = mask.substr(j, close - j);
            for (std::size_t k = 0; k < set.size();) {
                if (k + 2 < set.size() && set[k + 1] == '-') {
                    for (unsigned v = upper(static_cast<unsigned char>(set[k]));
                         v <= upper(static_cast<unsigned char>(set[k + 2])); ++v)
                        step.bytes[v] = true;
                    k += 3;
                } else {
                    step.bytes[upper(static_cast<unsigned char>(set[k]))] = true;
                    ++k;
                }
            }
            if (negate) {
                for (bool& member : step.bytes)
                    member = !member;
            }
            i = close + 1;
        } else {
            step.bytes[upper(c)] = true;
            ++i;
        }
        steps.push_back(step);
    }
    return steps;
}

// Whether the steps match the whole name: the textbook table of (steps done, bytes done).
bool referenceMatches(const std::vector<Step>& steps, std::string_view name)
{
    std::vector<char> row(name.size() + 1, 0);
    row[0] = 1;
    for (const Step& step : steps) {
        std::vector<char> next(name.size() + 1, 0);
        for (std::size_t n = 0; n <= name.size(); ++n) {
            if (step.anyRun)
                next[n] = row[n] || (n > 0 && next[n - 1]);
            else
                next[n] = n > 0 && row[n - 1] && step.bytes[static_cast<unsigned char>(name[n - 1])];
        }
        row.swap(next);
    }
    return row[name.size()] != 0;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "mask list: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = std::min(input.find('\0'), input.size());
    const std::string_view maskText = input.substr(0, end);
    const std::string_view rest = end < input.size() ? input.substr(end + 1) : std::string_view {};

    // The reference list: every non-empty part a mask; one invalid mask makes the list invalid.
    std::vector<std::vector<Step>> reference;
    bool valid = true;
    for (const std::string_view part : split(maskText, ';')) {
        if (part.empty())
            continue;
        std::optional<std::vector<Step>> steps = referenceMask(part);
        if (!steps) {
            valid = false;
            break;
        }
        reference.push_back(std::move(*steps));
    }

    std::optional<kelvane::TMaskList> list;
    try {
        list.emplace(maskText, ';');
    } catch (const kelvane::TKvError&) {
        if (valid)
            fail("a valid mask list was refused");
        return 0;
    }
    if (!valid)
        fail("an invalid mask list was accepted");
    if (list->Count() != reference.size())
        fail("the list holds another number of masks");

    for (const std::string_view name : split(rest, '\0')) {
        // Names that are already upper-cased, as the walk hands them over.
        bool expected = false;
        for (const std::vector<Step>& steps : reference)
            expected = expected || referenceMatches(steps, name);
        if (list->MatchesAnyUpper(name) != expected)
            fail("MatchesAnyUpper differs from the reference");

        // Letter case never matters: a name and its ASCII-swapped twin match the same masks.
        std::string upperName;
        kelvane::Utf8UpperCase(name, upperName);
        std::string swapped(name);
        for (char& c : swapped) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 'a' && b <= 'z')
                c = static_cast<char>(b - 32);
            else if (b >= 'A' && b <= 'Z')
                c = static_cast<char>(b + 32);
        }
        if (list->MatchesAny(name) != list->MatchesAny(swapped))
            fail("letter case changed a match");
        bool expectedUpper = false;
        for (const std::vector<Step>& steps : reference)
            expectedUpper = expectedUpper || referenceMatches(steps, upperName);
        if (list->MatchesAny(name) != expectedUpper)
            fail("MatchesAny differs from the reference on the upper-cased name");
    }
    return 0;
}
