#include "content/upper_case.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include "content/case_tables.h"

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

    // Every byte value, at every position of an eight-byte step.
    std::string all;
    for (int round = 0; round < 9; ++round) {
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>((b * 7 + round) & 0xFF));
    }
    std::string upper = all;
    AsciiUpperCaseInPlace(upper);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto c = static_cast<unsigned char>(all[i]);
        ASSERT_EQ(static_cast<unsigned char>(upper[i]), (c >= 'a' && c <= 'z') ? c - 32 : c) << "byte " << int(c);
    }
}

// ICU upper-casing whole runs of valid text: what the character-by-character tables must give.
std::string icuUpper(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    std::string out(text.size() * 3 + 8, '\0');
    const std::int32_t written = ucasemap_utf8ToUpper(map, out.data(), static_cast<std::int32_t>(out.size()), text.data(),
        static_cast<std::int32_t>(text.size()), &status);
    ucasemap_close(map);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return out;
}

std::string utf8Of(char32_t c)
{
    char bytes[4];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(bytes), length, static_cast<UChar32>(c));
    return std::string(bytes, static_cast<std::size_t>(length));
}

TEST(Utf8UpperCase, CharacterByCharacterEqualsWholeTextForEveryCodePoint)
{
    // Every code point, 64 to a text so that each sits between neighbours.
    std::string text;
    std::string out;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        text += utf8Of(c);
        if (c % 64 == 0 || c == 0x10FFFF) {
            ASSERT_TRUE(Utf8UpperCase(text, out));
            ASSERT_EQ(out, icuUpper(text)) << "code points up to U+" << std::hex << static_cast<std::uint32_t>(c);
            text.clear();
        }
    }
}

TEST(Utf8UpperCase, MixedTextsEqualIcu)
{
    std::mt19937 random(11);
    static const char* pieces[] = { "a", "ß", "ﬃ", "ΐ", "ς", "i", "ı", "ǅ", "ŉ", "𐐨", "😀", "ſt", "ﬅ", "Ꭓ", "ꭰ", "ᾳ" };
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        for (std::size_t k = random() % 30; k > 0; --k)
            text += (random() % 3 == 0) ? std::string(random() % 20, 'x') : pieces[random() % std::size(pieces)];
        std::string out;
        ASSERT_TRUE(Utf8UpperCase(text, out));
        ASSERT_EQ(out, icuUpper(text)) << text;
    }
}

TEST(CaseTables, CharsUpperCasedIntoAsciiAreExactlyThose)
{
    const std::vector<char32_t>& listed = CharsUpperCasedIntoAscii();
    for (const char32_t c : { U'ß', U'ı', U'ﬁ', U'ŉ', U'ſ', U'ǰ' })
        EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), c)) << std::hex << static_cast<std::uint32_t>(c);
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string upper = icuUpper(utf8Of(c));
        const bool holdsAscii
            = std::any_of(upper.begin(), upper.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
        ASSERT_EQ(std::binary_search(listed.begin(), listed.end(), c), holdsAscii)
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
        const UpperCaseForm form = FullUpperCaseOf(c);
        ASSERT_EQ(form.view(), upper);
    }
}

} // namespace
} // namespace kelvane
