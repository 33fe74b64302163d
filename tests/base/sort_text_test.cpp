#include "base/sort_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

/// The rule byte by byte: at the first bytes that differ, both folded (a-z to A-Z); equal so, go on.
int byteByByte(const std::string& a, const std::string& b)
{
    const auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int x = fold(static_cast<unsigned char>(a[i]));
        const int y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Long texts go eight bytes at a time: a difference at any place of a word, also one of letter case only that
// must be stepped over, gives the answer the byte-by-byte rule gives.
TEST(SortText, LongTextsCompareAsTheByteRuleAtEveryPosition)
{
    const std::string stem = "a_common-Beginning.0123456789/ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (std::size_t at = 0; at < stem.size(); ++at) {
        SCOPED_TRACE("difference at byte " + std::to_string(at));
        for (const char replacement : { '\x01', '_', 'z', 'Z', '\xC3', '\xFF' }) {
            std::string other = stem;
            other[at] = replacement;
            EXPECT_EQ(sign(CompareSortTexts(stem, other)), byteByByte(stem, other)) << other;
            EXPECT_EQ(sign(CompareSortTexts(other, stem)), byteByByte(other, stem)) << other;
        }
        // Another letter case at this place is no difference; one further on still decides.
        std::string cased = stem;
        const char c = cased[at];
        cased[at] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
        EXPECT_EQ(CompareSortTexts(stem, cased), 0);
        EXPECT_LT(CompareSortTexts(stem, cased + "!"), 0);
        cased.back() = '\x7F';
        EXPECT_EQ(sign(CompareSortTexts(stem, cased)), byteByByte(stem, cased));
        EXPECT_EQ(sign(CompareSortTexts(cased, stem)), byteByByte(cased, stem));
        // A text comes before every longer text that begins with it.
        EXPECT_LT(CompareSortTexts(stem.substr(0, at), stem), 0);
        EXPECT_GT(CompareSortTexts(stem, stem.substr(0, at)), 0);
    }
}

TEST(SortText, NamesOfOneFolderHaveOneOrder)
{
    // Names that differ only in the case of a-z are equal to the text rule; the bytes then decide, capitals first.
    std::vector<std::string> names { "zeta2", "alpha", "_under", "Zeta", "a b", "\xC3\xA9", "10", "Alpha", "9",
        "\xC3\x89", "beta", "ALPHA" };
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return SortsBeforeName(a, b); });
    EXPECT_EQ(names,
        (std::vector<std::string> { "10", "9", "a b", "ALPHA", "Alpha", "alpha", "beta", "Zeta", "zeta2", "_under",
            "\xC3\x89", "\xC3\xA9" }));
    EXPECT_FALSE(SortsBeforeName("same", "same"));
}

} // namespace
} // namespace kelvane
