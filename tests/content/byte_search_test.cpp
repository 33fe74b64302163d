#include "content/byte_search.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

std::size_t naiveFind(std::string_view haystack, std::string_view needle, const ByteFold& fold)
{
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < needle.size() && match; ++k)
            match = fold[static_cast<std::uint8_t>(haystack[i + k])] == static_cast<std::uint8_t>(needle[k]);
        if (match)
            return i;
    }
    return std::string_view::npos;
}

ByteFold asciiUpperFold()
{
    ByteFold fold = IdentityFold();
    for (int c = 'a'; c <= 'z'; ++c)
        fold[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 32);
    for (std::size_t b = 0x80; b < 256; ++b)
        fold[b] = 0xFF;
    return fold;
}

// Three bytes fold to 'I' and six to 'X': more than the fast filter compares at once.
ByteFold crowdedFold()
{
    ByteFold fold = asciiUpperFold();
    fold[0xFD] = 'I';
    for (std::size_t b = 0xF0; b < 0xF6; ++b)
        fold[b] = 'X';
    return fold;
}

TEST(FoldedNeedle, FindsTheFirstMatchLikeAPlainScan)
{
    std::mt19937 random(99);
    const std::string alphabet = std::string("aAbBiIxX\xFD\xF0\xF3 \0", 13);
    const ByteFold folds[] = { IdentityFold(), asciiUpperFold(), crowdedFold() };
    int found = 0;
    for (int n = 0; n < 20000; ++n) {
        const ByteFold& fold = folds[static_cast<std::size_t>(n % 3)];
        // Up to a few hundred bytes: several rounds of the 16- and 32-byte scans, and the bytes after them.
        std::string haystack(random() % (n % 4 == 0 ? 400 : 100), ' ');
        for (char& c : haystack)
            c = alphabet[random() % alphabet.size()];
        // Needles from the folded haystack find something; others mostly do not.
        std::string needle;
        const std::size_t length = 1 + random() % 20;
        if (random() % 2 == 0 && haystack.size() >= length) {
            const std::size_t from = random() % (haystack.size() - length + 1);
            for (std::size_t k = 0; k < length; ++k)
                needle.push_back(static_cast<char>(fold[static_cast<std::uint8_t>(haystack[from + k])]));
        } else {
            for (std::size_t k = 0; k < length; ++k)
                needle.push_back(alphabet[random() % alphabet.size()]);
        }
        const std::size_t expected = naiveFind(haystack, needle, fold);
        found += expected != std::string_view::npos ? 1 : 0;
        ASSERT_EQ(FoldedNeedle(needle, fold).Find(haystack), expected)
            << "needle " << ::testing::PrintToString(needle) << " in " << ::testing::PrintToString(haystack)
            << ", fold " << n % 3;
    }
    EXPECT_GT(found, 5000);
}

TEST(FoldedNeedle, EdgesOfTheHaystack)
{
    const std::string haystack = std::string(40, '.') + "needle";
    const FoldedNeedle needle("needle", IdentityFold());
    EXPECT_EQ(needle.Find(haystack), 40u);
    EXPECT_EQ(needle.Find("needle"), 0u);
    EXPECT_EQ(needle.Find("needl"), std::string_view::npos);
    EXPECT_EQ(needle.Find(""), std::string_view::npos);
    EXPECT_EQ(FoldedNeedle("", IdentityFold()).Find("abc"), 0u);
    // A needle byte that nothing folds to is never found.
    EXPECT_EQ(FoldedNeedle("a", asciiUpperFold()).Find("aaaa"), std::string_view::npos);
    EXPECT_EQ(FoldedNeedle("NEEDLE", asciiUpperFold()).Find(haystack), 40u);
}

// The scan looks at the needle's two rarest bytes, which may stand anywhere in it: a match is still found wherever it
// starts, up to the haystack's last bytes, for each length around the 16- and 32-byte rounds, among near misses.
TEST(FoldedNeedle, ProbesInsideTheNeedle)
{
    const struct {
        std::string needle;
        std::string ending; // what the haystack ends with: the needle, as the fold sees it
        const ByteFold& fold;
    } cases[] = {
        { "eeQZee", "eeQZee", IdentityFold() }, // rare bytes in the middle
        { "eeeeeQ", "eeeeeQ", IdentityFold() }, // one rare byte at the end
        { "Qeeeee", "Qeeeee", IdentityFold() }, // and at the start
        { "COPYRIGHT", "copyRight", asciiUpperFold() },
        { "Q", "Q", IdentityFold() },
    };
    for (const auto& c : cases) {
        const FoldedNeedle needle(c.needle, c.fold);
        for (std::size_t length = c.needle.size(); length < 100; ++length) {
            std::string haystack(length - c.needle.size(), 'e');
            for (std::size_t k = 3; k < haystack.size(); k += 7)
                haystack[k] = c.needle[(k + 1) % c.needle.size()];
            haystack += c.ending;
            const std::size_t expected = naiveFind(haystack, c.needle, c.fold);
            ASSERT_NE(expected, std::string_view::npos);
            ASSERT_EQ(needle.Find(haystack), expected) << c.needle << " in " << haystack;
            // Cut one byte short, the match at the end is gone; a scan that looked past the end would still see it.
            const std::string_view cut = std::string_view(haystack).substr(0, haystack.size() - 1);
            ASSERT_EQ(needle.Find(cut), naiveFind(cut, c.needle, c.fold)) << c.needle << " in " << cut;
        }
    }
}

// A long needle of a short period over a haystack of the same period, broken just before each run grows as long as
// the needle: every aligned position is a candidate that matches far into the needle before it fails. Checking
// them one by one would cost the needle's length at each; the search must still give the first match.
TEST(FoldedNeedle, LongPeriodicNeedleOverAHaystackOfTheSamePeriod)
{
    struct Case {
        const char* period;
        std::size_t needleLength;
        std::size_t haystackSize;
    };
    const Case cases[] = {
        { "ab", 300, 20000 },
        { "abc", 5000, 1 << 20 },
        { "ab", 200000, 1 << 20 },
        { "aab", 524288, 3 << 20 },
    };
    for (const Case& c : cases) {
        const std::string_view period = c.period;
        const auto periodic = [&](std::size_t length) {
            std::string run(length, ' ');
            for (std::size_t k = 0; k < length; ++k)
                run[k] = period[k % period.size()];
            return run;
        };
        const std::string needle = periodic(c.needleLength);
        // Runs one byte short of the needle, each ended by a byte the needle lacks.
        std::string broken;
        while (broken.size() + c.needleLength <= c.haystackSize)
            broken += periodic(c.needleLength - 1) + "z";
        for (const bool folded : { false, true }) {
            const ByteFold fold = folded ? asciiUpperFold() : IdentityFold();
            std::string searched = needle;
            if (folded) {
                for (char& ch : searched)
                    ch = static_cast<char>(ch - 32);
            }
            const FoldedNeedle prepared(searched, fold);
            struct Placement {
                const char* name;
                std::string haystack;
                std::size_t expected;
            };
            const Placement placements[] = {
                { "nowhere", broken, std::string_view::npos },
                { "at the end", broken + needle, broken.size() },
                { "in the middle", broken.substr(0, broken.size() / 2 / c.needleLength * c.needleLength) + needle + broken,
                    broken.size() / 2 / c.needleLength * c.needleLength },
            };
            for (const Placement& at : placements) {
                SCOPED_TRACE(std::string(c.period) + " x " + std::to_string(c.needleLength) + ", " + at.name
                    + (folded ? ", folded" : ""));
                if (at.haystack.size() <= 20000) {
                    ASSERT_EQ(naiveFind(at.haystack, searched, fold), at.expected) << "the case is not what it means";
                }
                EXPECT_EQ(prepared.Find(at.haystack), at.expected);
            }
        }
    }
}

} // namespace
} // namespace kelvane
