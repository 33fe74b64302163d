#include "content/upper_case.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

struct UpperCase {
    std::string_view input;
    std::string_view expected;
};

class Utf8UpperCaseValid : public ::testing::TestWithParam<UpperCase> { };

TEST_P(Utf8UpperCaseValid, MapsEveryCharacterAndReportsSuccess)
{
    const UpperCase& c = GetParam();
    std::string out = "left over from an earlier call";
    EXPECT_TRUE(Utf8UpperCase(c.input, out));
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(Utf8UpperCaseOrSame(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8UpperCaseValid,
    ::testing::Values(UpperCase { "", "" },
        UpperCase { "readme.txt", "README.TXT" },
        UpperCase { "Mixed Case 123 ~!@[]{}", "MIXED CASE 123 ~!@[]{}" },
        // Full mapping: one character can become several.
        UpperCase { "straße", "STRASSE" },
        UpperCase { "\xEF\xAC\x81le", "FILE" }, // "ﬁ" ligature
        // Cyrillic and Greek, mixed with ASCII between the runs; final sigma upper-cases like sigma.
        UpperCase { "файл.txt and λόγος.doc", "ФАЙЛ.TXT AND ΛΌΓΟΣ.DOC" },
        UpperCase { "ёжик-Ωmega", "ЁЖИК-ΩMEGA" },
        // The root locale: "i" is "I" whatever the user's language.
        UpperCase { "istanbul", "ISTANBUL" },
        // Already upper-case, digits and CJK stay.
        UpperCase { "ÄÖÜ 東京", "ÄÖÜ 東京" }));

TEST(Utf8UpperCase, GrowingTextDoesNotOverflowItsBuffer)
{
    // U+0390 (two bytes) becomes three characters of two bytes each: the output is three times the input.
    std::string input;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        input += "\xCE\x90";
        expected += "\xCE\x99\xCC\x88\xCC\x81";
    }
    std::string out;
    EXPECT_TRUE(Utf8UpperCase(input, out));
    EXPECT_EQ(out, expected);

    // "ŉ" (two bytes) becomes "ʼN" (three bytes), between ASCII letters.
    EXPECT_TRUE(Utf8UpperCase("a\xC5\x89z", out));
    EXPECT_EQ(out, "A\xCA\xBCNZ");
}

struct InvalidUpperCase {
    std::string_view input;
    std::string_view expected;
};

class Utf8UpperCaseInvalid : public ::testing::TestWithParam<InvalidUpperCase> { };

TEST_P(Utf8UpperCaseInvalid, CopiesBadBytesAndReportsFailure)
{
    const InvalidUpperCase& c = GetParam();
    std::string out;
    EXPECT_FALSE(Utf8UpperCase(c.input, out));
    EXPECT_EQ(out, c.expected);
    // The convenience form gives the text back unchanged.
    EXPECT_EQ(Utf8UpperCaseOrSame(c.input), c.input);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8UpperCaseInvalid,
    ::testing::Values(InvalidUpperCase { "bad\xFF.txt", "BAD\xFF.TXT" },
        InvalidUpperCase { "\x80\x80x", "\x80\x80X" },
        // A valid run before and after the bad byte is still upper-cased.
        InvalidUpperCase { "\xC3\xA9\xFF\xC3\xA9", "\xC3\x89\xFF\xC3\x89" },
        // A sequence cut short at the end of the text.
        InvalidUpperCase { "abc\xC3", "ABC\xC3" },
        InvalidUpperCase { "\xD1\x84\xE2\x82", "\xD0\xA4\xE2\x82" },
        // Overlong "/" and an encoded surrogate.
        InvalidUpperCase { "a\xC0\xAFz", "A\xC0\xAFZ" },
        InvalidUpperCase { "s\xED\xA0\x80s", "S\xED\xA0\x80S" }));

struct Validity {
    std::string_view text;
    bool valid;
};

class IsValidUtf8Table : public ::testing::TestWithParam<Validity> { };

TEST_P(IsValidUtf8Table, Classifies)
{
    EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid) << ::testing::PrintToString(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Sequences, IsValidUtf8Table,
    ::testing::Values(Validity { "", true },
        Validity { "plain ascii", true },
        Validity { "\xC3\xA9", true },                 // é
        Validity { "\xE2\x82\xAC", true },             // €
        Validity { "\xF0\x9F\x98\x80", true },         // U+1F600
        Validity { "\xF4\x8F\xBF\xBF", true },         // U+10FFFF, the last code point
        Validity { "\xEF\xBF\xBE", true },             // U+FFFE: a noncharacter, still well-formed
        Validity { "\xC0\xAF", false },                // overlong "/"
        Validity { "\xC1\xBF", false },                // overlong
        Validity { "\xE0\x80\xAF", false },            // overlong three-byte form
        Validity { "\xF0\x80\x80\xAF", false },        // overlong four-byte form
        Validity { "\xED\xA0\x80", false },            // U+D800, a surrogate
        Validity { "\xED\xBF\xBF", false },            // U+DFFF
        Validity { "\xF4\x90\x80\x80", false },        // U+110000
        Validity { "\xF5\x80\x80\x80", false },        // lead byte beyond the range
        Validity { "\xC3", false },                    // truncated at the end
        Validity { "\xE2\x82", false },                // truncated at the end
        Validity { "\xE2\x82x", false },               // truncated before ASCII
        Validity { "\x80", false },                    // lone continuation byte
        Validity { "ok\xFF", false },
        Validity { "\xFE", false }));

TEST(AsciiUpperCaseInPlace, ChangesOnlyAsciiLetters)
{
    std::string text = "az AZ 09 \xC3\xA9\xFF {|}`@[";
    AsciiUpperCaseInPlace(text);
    EXPECT_EQ(text, "AZ AZ 09 \xC3\xA9\xFF {|}`@[");
}

} // namespace
} // namespace kelvane
