#include "content/regex_class_scan.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Classes = std::vector<std::bitset<128>>;

// A class from the characters it holds, "0-9" for a range.
std::bitset<128> classOf(std::string_view members)
{
    std::bitset<128> place;
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (k + 2 < members.size() && members[k + 1] == '-') {
            for (char c = members[k]; c <= members[k + 2]; ++c)
                place.set(static_cast<std::size_t>(c));
            k += 2;
        } else {
            place.set(static_cast<std::size_t>(members[k]));
        }
    }
    return place;
}

bool foundSlowly(const Classes& run, std::string_view bytes)
{
    for (std::size_t start = 0; start + run.size() <= bytes.size(); ++start) {
        bool all = true;
        for (std::size_t k = 0; k < run.size() && all; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[start + k]);
            all = byte < 128 && run[k].test(byte);
        }
        if (all)
            return true;
    }
    return false;
}

struct RunCase {
    const char* name;
    std::vector<const char*> places;
};

// Runs whose first place searched is one byte, a few bytes, a range, or a class checked byte by byte.
const RunCase kRuns[] = {
    { "hyphen among digits", { "0-9", "0-9", "0-9", "-", "0-9", "0-9", "0-9", "0-9" } },
    { "two bytes", { "aA", "bB", "0-9" } },
    { "only ranges", { "0-9", "a-f", "0-9" } },
    { "scattered classes", { "acegikmoq", "bdfhjlnp" } },
    { "one place", { "x" } },
    { "the anchor last", { "0-9a-z", "0-9a-z", "#" } },
};

// Texts of the classes' bytes and their neighbours, with bytes past ASCII, so that runs begin, break and end at
// every offset of the SIMD chunks.
TEST(ClassRunScan, FindsARunExactlyWhereAPlainScanDoes)
{
    const std::string alphabet = std::string("0123456789-abcdefABq#x ") + "\x80\xB0\xE9\xFF" + std::string(1, '\0');
    std::mt19937 random(23);
    for (const RunCase& c : kRuns) {
        Classes run;
        for (const char* place : c.places)
            run.push_back(classOf(place));
        const TClassRunScan scan(run);
        ASSERT_EQ(scan.Length(), run.size()) << c.name;
        int found = 0;
        for (int round = 0; round < 3000; ++round) {
            std::string text(random() % 70, ' ');
            for (char& byte : text)
                byte = alphabet[random() % alphabet.size()];
            const bool expected = foundSlowly(run, text);
            EXPECT_EQ(scan.FoundIn(text), expected) << c.name << " in '" << text << "'";
            found += expected ? 1 : 0;
        }
        // Some texts of each hold the run and some do not, or the comparison showed nothing.
        EXPECT_GT(found, 0) << c.name;
        EXPECT_LT(found, 3000) << c.name;
    }
}

TEST(ClassRunScan, ARunAtEitherEndOfALongTextIsFound)
{
    const Classes run = { classOf("0-9"), classOf("0-9"), classOf("-"), classOf("0-9") };
    const TClassRunScan scan(run);
    const std::string filler(1000, 'x');
    for (std::size_t at : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 15 }, std::size_t { 16 },
             std::size_t { 500 }, std::size_t { 996 } }) {
        std::string text = filler;
        text.replace(at, 4, "12-3");
        EXPECT_TRUE(scan.FoundIn(text)) << at;
        text[at + 3] = 'y';
        EXPECT_FALSE(scan.FoundIn(text)) << at;
    }
    EXPECT_FALSE(scan.FoundIn("12-"));
    EXPECT_TRUE(scan.FoundIn("12-3"));
}

TEST(ClassRunScan, AnEmptyClassOrNoClassRulesNothingOut)
{
    EXPECT_TRUE(TClassRunScan().Empty());
    EXPECT_TRUE(TClassRunScan().FoundIn("anything"));
    const TClassRunScan withEmpty(Classes { classOf("a"), std::bitset<128>() });
    EXPECT_TRUE(withEmpty.Empty());
    EXPECT_TRUE(withEmpty.FoundIn("zzz"));
}

} // namespace
} // namespace kelvane
