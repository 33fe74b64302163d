#include "content/text_encoding.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "content/code_page_table.h"

namespace kelvane {
namespace {

struct Detection {
    std::string_view block;
    std::string_view system;
    bool blockContinues;
    std::string_view expected;
};

void PrintTo(const Detection& d, std::ostream* os) { *os << ::testing::PrintToString(std::string(d.block.substr(0, 40))); }

class DetectTextEncodingTable : public ::testing::TestWithParam<Detection> { };

TEST_P(DetectTextEncodingTable, FirstRuleThatAppliesWins)
{
    const Detection& d = GetParam();
    EXPECT_EQ(DetectTextEncoding(d.block, d.system, d.blockContinues), d.expected);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(Blocks, DetectTextEncodingTable,
    ::testing::Values(Detection { "", "utf8", false, "" },
        Detection { "\xEF\xBB\xBFtext", "utf8", false, "utf8bom" },
        // A mark wins over a tag and over invalid bytes after it.
        Detection { "\xEF\xBB\xBF{%encoding cp1251}\xFF", "utf8", false, "utf8bom" },
        Detection { "\xFF\xFEt\0"sv, "cp1252", false, "ucs2le" },
        Detection { "\xFE\xFF\0t"sv, "cp1252", false, "ucs2be" },
        Detection { "{%encoding cp1251}\xCF\xF0\xE8", "utf8", false, "cp1251" },
        // Letters of the tag in any case; blanks and tabs skipped; the name normalized.
        Detection { "{%ENCODING \t ISO-8859-2 rest", "utf8", false, "iso88592" },
        Detection { "{%Encoding Windows-1252}", "cp1251", false, "windows1252" },
        Detection { "{%encoding KOI8", "utf8", false, "koi8" },
        Detection { "{%encoding }", "utf8", false, "" },
        // The tag needs its blank: with a tab there it is plain text.
        Detection { "{%encoding\tcp1251}", "utf8", false, "utf8" },
        Detection { "plain ascii\0with a zero byte"sv, "cp1252", false, "utf8" },
        Detection { "Grüße, Мир", "cp1252", false, "utf8" },
        Detection { "Gr\xFC\xDF" "e", "utf8", false, "ISO-8859-1" },
        Detection { "Gr\xFC\xDF" "e", "cp1251", false, "cp1251" },
        // A character cut off by the end of the block.
        Detection { "abc\xD0", "utf8", false, "ISO-8859-1" },
        Detection { "abc\xD0", "utf8", true, "utf8" },
        Detection { "abc\xF0\x9F\x98", "utf8", true, "utf8" },
        Detection { "abc\xE2\x82", "cp1252", true, "utf8" },
        // Not the start of any character: invalid even when the file goes on.
        Detection { "abc\xE2\x28", "utf8", true, "ISO-8859-1" },
        Detection { "\xC3\xA9\x82", "utf8", true, "ISO-8859-1" },
        Detection { "abc\xED\xA0", "utf8", true, "ISO-8859-1" },  // a surrogate
        Detection { "abc\xF4\x90", "utf8", true, "ISO-8859-1" },  // beyond U+10FFFF
        Detection { "\xFF" "abc\xD0", "utf8", true, "ISO-8859-1" }));

struct Conversion {
    std::string_view name;
    std::string_view bytes;
    std::string_view utf8;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class ConvertToUtf8Table : public ::testing::TestWithParam<Conversion> { };

TEST_P(ConvertToUtf8Table, MapsThroughThePublishedTable)
{
    const Conversion& c = GetParam();
    EXPECT_EQ(ConvertToUtf8(c.bytes, c.name), c.utf8);
}

// Characters from each code page's published table, ASCII around them.
INSTANTIATE_TEST_SUITE_P(CodePages, ConvertToUtf8Table,
    ::testing::Values(Conversion { "utf8", "\xFF raw", "\xFF raw" },
        Conversion { "utf8bom", "\xEF\xBB\xBFtext", "text" },
        Conversion { "utf8bom", "\xEF\xBB", "" },
        Conversion { "whatever", "\xC0\xFF", "\xC0\xFF" },
        Conversion { "ISO-8859-1", "caf\xE9 \xFF", "café ÿ" },
        Conversion { "iso88591", "\x80\xA0", "\xC2\x80\xC2\xA0" },
        Conversion { "iso88592", "\xA3\xF3" "d\xBC", "Łódź" },
        Conversion { "cp1250", "\x8A" "a\x9E", "Šaž" },
        Conversion { "CP-1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \x88", "Привет €" },
        Conversion { "cp1252", "\x80 \x9F \x8A \xDF", "€ Ÿ Š ß" },
        Conversion { "cp1253", "\xC1\xE1", "Αα" },
        Conversion { "cp1254", "\xFD\xDD\xF0", "ıİğ" },
        Conversion { "cp1255", "\xE0\xF9", "אש" },
        Conversion { "cp1256", "\xC7\x81", "اپ" },
        Conversion { "cp1257", "\xC0\xEB", "Ąė" },
        Conversion { "cp1258", "\xD2\xF5", "\xCC\x89ơ" },
        // The IBM PC code pages: their control bytes stay controls.
        Conversion { "cp437", "\x81\xB0\xAB\x1A\x1C\x7F", "ü░½\x1A\x1C\x7F" },
        Conversion { "cp850", "\x9B\xB8", "ø©" },
        Conversion { "cp852", "\x9D\x88", "Łł" },
        Conversion { "cp866", "\x80\xAF\xF0", "АпЁ" },
        Conversion { "cp874", "\xA1\xA2", "กข" },
        Conversion { "KOI8", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет" },
        // The East-Asian double-byte code pages; a lead byte cut off at the end stands for no character.
        Conversion { "cp932", "\x93\xFA\x96\x7B\xB1 \x1A\x7F", "日本ｱ \x1A\x7F" },
        Conversion { "cp932", "ab\x93", "ab\xEF\xBF\xBD" },
        Conversion { "cp936", "\xD6\xD0\xCE\xC4", "中文" },
        Conversion { "cp936", "x\xD6", "x\xEF\xBF\xBD" },
        Conversion { "cp949", "\xC7\xD1\xB1\xB9", "한국" },
        Conversion { "cp950", "\xA4\xA4\xA4\xE5", "中文" }));

struct Utf16Case {
    std::string_view bytes;
    bool bigEndian;
    std::string_view utf8;
};

class Utf16Table : public ::testing::TestWithParam<Utf16Case> { };

TEST_P(Utf16Table, DecodesCodeUnits)
{
    const Utf16Case& c = GetParam();
    EXPECT_EQ(ConvertToUtf8(c.bytes, c.bigEndian ? "ucs2be" : "ucs2le"), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Units, Utf16Table,
    ::testing::Values(Utf16Case { "\xFF\xFE" "a\0"sv, false, "\xEF\xBB\xBF" "a" },
        Utf16Case { "\0a\x04\x16"sv, true, "aЖ" },
        Utf16Case { "=\xD8\0\xDE"sv, false, "😀" },            // a surrogate pair
        Utf16Case { "a\0=\xD8"sv, false, "a\xEF\xBF\xBD" },      // a high surrogate at the end
        Utf16Case { "\0\xDE" "b\0"sv, false, "\xEF\xBF\xBD" "b" }, // a low surrogate alone
        Utf16Case { "a\0b"sv, false, "a" },                     // the odd byte is dropped
        Utf16Case { "x"sv, true, "" }));

TEST(CodePageTable, EveryKnownNameHasATable)
{
    for (const char* name : { "iso88591", "iso88592", "cp1250", "cp1251", "cp1252", "cp1253", "cp1254", "cp1255", "cp1256",
             "cp1257", "cp1258", "cp437", "cp850", "cp852", "cp866", "cp874", "cp932", "cp936", "cp949", "cp950", "koi8" }) {
        const CodePageTable* table = CodePageTable::ForKnownName(name);
        ASSERT_NE(table, nullptr) << name;
        const std::string_view n = name;
        EXPECT_EQ(table->SingleByte(), n != "cp932" && n != "cp936" && n != "cp949" && n != "cp950") << name;
    }
    EXPECT_EQ(CodePageTable::ForKnownName("cp65001"), nullptr);
    EXPECT_EQ(CodePageTable::ForKnownName("utf8"), nullptr);
    EXPECT_EQ(CodePageTable::ForSystemEncoding("utf8"), nullptr);
    EXPECT_EQ(CodePageTable::ForSystemEncoding("cp99999"), nullptr);
    EXPECT_NE(CodePageTable::ForSystemEncoding("cp1251"), nullptr);
}

struct ByteUpper {
    const char* system;
    std::string_view bytes;
    std::string_view upper;
};

class CodePageUpperCase : public ::testing::TestWithParam<ByteUpper> { };

TEST_P(CodePageUpperCase, SimpleMappingKeepsTheLength)
{
    const ByteUpper& c = GetParam();
    const CodePageTable* table = CodePageTable::ForSystemEncoding(c.system);
    ASSERT_NE(table, nullptr);
    std::string bytes(c.bytes);
    table->UpperCaseInPlace(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, c.upper);
}

INSTANTIATE_TEST_SUITE_P(CodePages, CodePageUpperCase,
    ::testing::Values(
        // é É, ÿ Ÿ, š Š; ß has no single upper case and µ's (Greek Mu) is not in the code page.
        ByteUpper { "cp1252", "az\xE9\xFF\x9A\xDF\xB5", "AZ\xC9\x9F\x8A\xDF\xB5" },
        ByteUpper { "cp1251", "\xFF\xE0\xB8", "\xDF\xC0\xA8" }, // я а ё
        // Dotless ı upper-cases to I; plain i to I too (no Turkish rule).
        ByteUpper { "cp1254", "\xFDi", "II" },
        // Full-width ａ becomes Ａ; an ASCII letter as the second byte of a character stays.
        ByteUpper { "cp932", "a\x82\x81\x83\x61z", "A\x82\x60\x83\x61Z" }));

struct WideApi {
    std::string_view text;
    const char* system;
    bool needed;
};

class NeedsWideApiTable : public ::testing::TestWithParam<WideApi> { };

TEST_P(NeedsWideApiTable, TextThatTheCodePageLacks)
{
    const WideApi& c = GetParam();
    EXPECT_EQ(NeedsWideApiFor(c.text, c.system), c.needed) << c.system;
}

INSTANTIATE_TEST_SUITE_P(Texts, NeedsWideApiTable,
    ::testing::Values(WideApi { "plain", "cp1252", false },
        WideApi { "plain", "cp99999", false },
        WideApi { "ПРИВЕТ", "utf8", false },
        WideApi { "ПРИВЕТ", "cp1251", false },
        WideApi { "ПРИВЕТ", "cp1252", true },
        WideApi { "CAFÉ €", "cp1252", false },
        WideApi { "CAFÉ €", "cp1251", true },
        WideApi { "日本", "cp932", false },
        WideApi { "日本", "cp99999", true },
        WideApi { "bad\xFF", "cp1252", true }));

TEST(CodePageTable, TextToCodePageAndBack)
{
    const CodePageTable* table = CodePageTable::ForSystemEncoding("cp437");
    ASSERT_NE(table, nullptr);
    std::string bytes;
    ASSERT_TRUE(table->FromUtf8("ü\x1A\x7F", bytes));
    EXPECT_EQ(bytes, "\x81\x1A\x7F");
    EXPECT_FALSE(table->FromUtf8("Ж", bytes));
    EXPECT_TRUE(table->RoundTrips("Grüße ½"));
    EXPECT_FALSE(table->RoundTrips("€"));
}

TEST(CodePageTable, ALongMixedTextDecodesAsItsCharactersOneByOne)
{
    // Runs of ASCII and other bytes of every length up to past two sixteen-byte steps, after text already there.
    for (const char* name : { "cp1252", "cp437", "koi8" }) {
        const CodePageTable* table = CodePageTable::ForKnownName(name);
        ASSERT_NE(table, nullptr) << name;
        for (std::size_t length = 0; length <= 40; ++length) {
            for (const std::size_t highEvery :
                { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 17 }, length + 1 }) {
                std::string bytes;
                for (std::size_t k = 0; k < length; ++k)
                    bytes.push_back(k % highEvery == 0 ? static_cast<char>(0x80 + (k * 37) % 128)
                                                       : static_cast<char>('a' + k % 26));
                std::string expected = "kept";
                for (const char b : bytes)
                    expected.append(table->Utf8Of(static_cast<std::uint8_t>(b)));
                std::string out = "kept";
                table->AppendUtf8(bytes, out);
                EXPECT_EQ(out, expected) << name << " length " << length << " every " << highEvery;
            }
        }
    }
}

} // namespace
} // namespace kelvane
