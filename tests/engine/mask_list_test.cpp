#include "engine/mask_list.h"

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "content/upper_case.h"
#include "engine/kv_error.h"
#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::TempTree;
using testing::FileItem;
using testing::FolderItem;

// The walk upper-cases the whole mask text before it builds the list; the tests prepare masks the same way.
TMaskList walkMasks(std::string_view text) { return TMaskList(Utf8UpperCaseOrSame(text), ';'); }

// The views point into string literals, which live as long as the program; a view of a temporary
// string would dangle by the time the test runs.
struct MaskCase {
    std::string_view masks;
    std::string_view name;
    bool matches;
};

// GoogleTest finds this overload through the argument's type, so it must stay in MaskCase's
// namespace; without it a failing case would be printed as raw bytes.
void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << "masks " << ::testing::PrintToString(std::string(c.masks)) << " name "
        << ::testing::PrintToString(std::string(c.name)) << (c.matches ? " matches" : " does not match");
}

class MaskMatching : public ::testing::TestWithParam<MaskCase> { };

TEST_P(MaskMatching, MatchesAsTheRulesSay)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(walkMasks(c.masks).MatchesAny(c.name), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Rules, MaskMatching,
    ::testing::Values(
        // Letter case is ignored on both sides.
        MaskCase { "*.TXT", "readme.txt", true }, MaskCase { "*.txt", "README.TXT", true },
        MaskCase { "readme.txt", "ReadMe.TXT", true }, MaskCase { "*.txt", "readme.txt.bak", false },
        MaskCase { "*.txt", ".txt", true }, MaskCase { "*.txt", "txt", false },
        // Empty parts between separators are dropped; every other part is a mask of its own.
        MaskCase { "a*;;b*", "alpha", true }, MaskCase { "a*;;b*", "beta", true },
        MaskCase { "a*;;b*", "gamma", false }, MaskCase { ";;*.doc;", "x.doc", true },
        // Parts are not trimmed: a leading space belongs to the mask.
        MaskCase { " *.txt", "a.txt", false }, MaskCase { " *.txt", " a.txt", true },
        MaskCase { "*.txt ", "a.txt", false },
        // "?" is one byte: a two-byte character needs two of them.
        MaskCase { "?.txt", "a.txt", true }, MaskCase { "?.txt", "\xC3\xA9.txt", false },
        MaskCase { "??.txt", "\xC3\xA9.txt", true }, MaskCase { "?.txt", ".txt", false },
        // Sets and ranges, negation, case.
        MaskCase { "[a-c]*", "Beta.doc", true }, MaskCase { "[!a-c]*", "Beta.doc", false },
        MaskCase { "[!a-c]*", "delta", true }, MaskCase { "[A-C]*", "beta", true },
        MaskCase { "[a-c]*", "Cat", true }, MaskCase { "[a-c]*", "apple", true }, MaskCase { "[a-c]*", "dog", false },
        MaskCase { "[!a-c]*", "cat", false },
        MaskCase { "[abc]x", "CX", true }, MaskCase { "[abc]x", "dx", false },
        MaskCase { "[a-c]", "bb", false }, MaskCase { "[a-]*", "-x", true },
        MaskCase { "[a-]*", "bx", false }, MaskCase { "x[0-9][0-9]", "x42", true },
        MaskCase { "x[0-9][0-9]", "x4a", false }, MaskCase { "[a-c]]", "b]", true },
        // A range whose last character is below its first adds nothing.
        MaskCase { "[c-a]*", "beta", false }, MaskCase { "[c-a]*", "c", false },
        MaskCase { "[c-ax]*", "xray", true }, MaskCase { "[c-ax]*", "beta", false },
        MaskCase { "[!c-a]*", "beta", true },
        // "*" runs of any length, several in a row acting as one, backtracking.
        MaskCase { "*", "anything at all", true }, MaskCase { "***", "abc", true },
        MaskCase { "a*;*", "\xFF\xFE not UTF-8", true }, MaskCase { "*.txt;*;x", "no dot", true },
        MaskCase { "*.txt;**", "\xC3\x9F", true },
        MaskCase { "a**b", "ab", true }, MaskCase { "a**b", "axxb", true }, MaskCase { "a**b", "axxbx", false },
        MaskCase { "*ana", "banana", true }, MaskCase { "*an", "banana", false },
        MaskCase { "*a*a*a", "banana", true }, MaskCase { "*a*a*a*a", "banana", false },
        MaskCase { "a*b*c", "abcbc", true }, MaskCase { "a*b*c", "acb", false },
        MaskCase { "*?", "x", true }, MaskCase { "*??", "x", false }, MaskCase { "ab*", "ab", true },
        // The whole name must be consumed, and the whole mask.
        MaskCase { "abc", "abcd", false }, MaskCase { "abc", "ab", false }, MaskCase { "a?c", "abcd", false },
        MaskCase { "a?c", "a", false },
        // Full Unicode upper-casing on both sides.
        MaskCase { "STRASSE.TXT", "stra\xC3\x9F" "e.txt", true },
        MaskCase { "stra\xC3\x9F" "e.txt", "STRASSE.TXT", true },
        MaskCase { "stra\xC3\x9F" "e.*", "Strasse.doc", true },
        MaskCase { "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB*", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.doc", true }, // файл* / ФАЙЛ.doc
        MaskCase { "*.\xCE\xBB", "x.\xCE\x9B", true }, // *.λ / x.Λ
        // A mask's leading literal text rules names out by their first bytes, letter case ignored; a name whose
        // first bytes are not ASCII may still turn into them when upper-cased.
        MaskCase { "file-04321-*", "FILE-04321-007.txt", true }, MaskCase { "file-04321-*", "file-04322-000.txt", false },
        MaskCase { "file-04321-*", "file-0432", false }, MaskCase { "file-04321-*", "file-04321-", true },
        MaskCase { "ssx*", "\xC3\x9Fx.doc", true }, MaskCase { "ssx*", "\xC3\x9Fy.doc", false }, // ßx.doc
        MaskCase { "ab*;xy*", "XYLO", true }, MaskCase { "ab*;xy*", "xa", false },
        MaskCase { "a\xC3\xA9*", "A\xC3\x89t\xC3\xA9", true })); // aé* / AÉté

TEST(MaskList, CountsOnlyNonEmptyParts)
{
    EXPECT_EQ(walkMasks("a*;;b*").Count(), 2u);
    EXPECT_EQ(walkMasks(";;;").Count(), 0u);
    EXPECT_TRUE(walkMasks("").Empty());
    // A space is a part like any other, so this text gives two masks of one space each.
    EXPECT_EQ(walkMasks(" ; ").Count(), 2u);
}

TEST(MaskList, CutsOnlyAtItsOwnSeparator)
{
    const TMaskList bars("*.A|*.B", '|');
    EXPECT_EQ(bars.Count(), 2u);
    EXPECT_TRUE(bars.MatchesAny("x.b"));
    EXPECT_FALSE(bars.MatchesAny("x.c"));

    // With "|" as separator the ";" is plain text, leaving one mask. In "x.a;y.b" the first star
    // takes "x", ".A;" matches as it stands, and the second star takes "y".
    const TMaskList semicolons("*.A;*.B", '|');
    EXPECT_EQ(semicolons.Count(), 1u);
    EXPECT_FALSE(semicolons.MatchesAny("x.b"));
    EXPECT_TRUE(semicolons.MatchesAny("x.a;y.b"));
}

TEST(Mask, MatchesAndMatchesUpperAgree)
{
    // The mask upper-cases its own text, so "*.txt" fits "README.TXT" even in MatchesUpper, which
    // is meant for names already in capitals.
    const TMask mask("*.txt");
    EXPECT_TRUE(mask.Matches("readme.txt"));
    EXPECT_TRUE(mask.MatchesUpper("README.TXT"));
    // MatchesUpper takes the name as it is.
    EXPECT_FALSE(mask.MatchesUpper("readme.txt"));
}

struct InvalidCase {
    std::string_view masks;
    std::string_view message;
};

class InvalidMask : public ::testing::TestWithParam<InvalidCase> { };

TEST_P(InvalidMask, BuildingTheListFailsWithTheMaskNamed)
{
    const InvalidCase& c = GetParam();
    try {
        // The list is built and dropped unused: the error has to come from construction, before a
        // name is matched.
        walkMasks(c.masks);
        ADD_FAILURE() << "no error for " << c.masks;
    } catch (const TKvError& e) {
        EXPECT_EQ(e.TypeName(), "EMaskError");
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// The message quotes the one faulty part, not the whole text: "*.txt;[abc;*.doc" reports "[ABC".
// Faulty are sets that are unclosed, empty (also after "!") or start with "-"; a "-" at the end,
// as in "[a-]*", is accepted by the matching table.
INSTANTIATE_TEST_SUITE_P(Sets, InvalidMask,
    ::testing::Values(InvalidCase { "[abc", "The char set in mask \"[ABC\" is not valid!" },
        InvalidCase { "*.txt;[abc;*.doc", "The char set in mask \"[ABC\" is not valid!" },
        InvalidCase { "a[]", "The char set in mask \"A[]\" is not valid!" },
        InvalidCase { "[!]x", "The char set in mask \"[!]X\" is not valid!" },
        InvalidCase { "[-a]*", "The char set in mask \"[-A]*\" is not valid!" },
        InvalidCase { "[!-a]*", "The char set in mask \"[!-A]*\" is not valid!" },
        InvalidCase { "x[", "The char set in mask \"X[\" is not valid!" },
        InvalidCase { "x[!", "The char set in mask \"X[!\" is not valid!" },
        InvalidCase { "[a-", "The char set in mask \"[A-\" is not valid!" },
        InvalidCase { "ok*;[a-c]*;[b", "The char set in mask \"[B\" is not valid!" }));

TEST(MaskList, TextOfManyMasks)
{
    // 10 000 masks of ten characters each: a text of 100 000 characters.
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        char mask[24];
        std::snprintf(mask, sizeof mask, "f%04d.txt;", i);
        text += mask;
    }
    ASSERT_EQ(text.size(), 100000u);
    const TMaskList masks = walkMasks(text);
    EXPECT_EQ(masks.Count(), 10000u);
    EXPECT_TRUE(masks.MatchesAny("F0000.TXT"));
    EXPECT_TRUE(masks.MatchesAny("f5000.txt"));
    EXPECT_TRUE(masks.MatchesAny("f9999.txt"));
    EXPECT_FALSE(masks.MatchesAny("f10000.txt"));
    EXPECT_FALSE(masks.MatchesAny("f0000.txt;"));
}

TEST(MaskList, OneVeryLongMask)
{
    // 50 000 stars, three "?" and 49 997 stars: any name of at least three bytes.
    const std::string stars = std::string(50000, '*') + "???" + std::string(49997, '*');
    ASSERT_EQ(stars.size(), 100000u);
    // A matcher that recursed or retried at each star could run out of stack or time here; the
    // stars have to act as one run on either side of the three "?".
    const TMaskList anyThree = walkMasks(stars);
    EXPECT_EQ(anyThree.Count(), 1u);
    EXPECT_TRUE(anyThree.MatchesAny("abc"));
    EXPECT_TRUE(anyThree.MatchesAny("a much longer name.txt"));
    EXPECT_FALSE(anyThree.MatchesAny("ab"));

    // 20 000 sets: only a name of exactly 20 000 letters matches.
    std::string sets;
    for (int i = 0; i < 20000; ++i)
        sets += "[a-z]";
    ASSERT_EQ(sets.size(), 100000u);
    const TMaskList letters = walkMasks(sets);
    EXPECT_TRUE(letters.MatchesAny(std::string(20000, 'q')));
    EXPECT_FALSE(letters.MatchesAny(std::string(19999, 'q')));
    // The length is right here, 19 999 letters and a digit, so only the last set can refuse the
    // name.
    EXPECT_FALSE(letters.MatchesAny(std::string(19999, 'q') + "1"));
}

// The masks as a walk applies them, on a real tree.
TEST(MaskList, DecidesWhatTheWalkFinds)
{
    TempTree tree { FileItem("readme.txt"), FileItem("stra\xC3\x9F" "e.TXT"), FileItem("Beta.doc"),
        FileItem(" space.txt"), FileItem("\xC3\xA9.txt"), FileItem("a.txt"), FolderItem("notes.txt"),
        FileItem("docs/inner.txt"), FileItem("docs/Alpha.doc") };

    struct WalkCase {
        std::string masks;
        std::set<std::string> found;
    };
    const WalkCase cases[] = {
        { "*.TXT",
            { "readme.txt", "stra\xC3\x9F" "e.TXT", " space.txt", "\xC3\xA9.txt", "a.txt", "notes.txt",
                "docs/inner.txt" } },
        { "STRASSE.*", { "stra\xC3\x9F" "e.TXT" } },
        { " *.txt", { " space.txt" } },
        { "?.txt", { "a.txt" } },
        { "[a-c]*", { "Beta.doc", "a.txt", "docs/Alpha.doc" } },
        { "[!a-c]*.doc", {} },
        { "a*;;b*", { "Beta.doc", "a.txt", "docs/Alpha.doc" } },
        { std::string(5000, '*') + ".doc;" + std::string(94990, ';'), { "Beta.doc", "docs/Alpha.doc" } },
    };
    for (const WalkCase& c : cases) {
        TKvFileSearcher searcher;
        TPreparedSearch request;
        request.BaseFolder = tree.root();
        request.MaskText = c.masks;
        searcher.RunWalk(request);
        std::set<std::string> found;
        for (std::size_t i = 0; i < searcher.Results().Count(); ++i)
            found.insert(searcher.Results()[i].FullPath().substr(tree.root().size() + 1));
        EXPECT_EQ(found, c.found) << "masks " << c.masks.substr(0, 40);
    }
}

} // namespace
} // namespace kelvane
