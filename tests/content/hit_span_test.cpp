#include "content/hit_span.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "content/code_page_table.h"
#include "content/upper_case.h"
#include "encoded_text.h"

namespace kelvane {
namespace {

TEST(HitSpan, ASpanIsWidenedToWholeCharacters)
{
    const struct {
        const char* what;
        std::string_view text;
        std::size_t begin;
        std::size_t end;
        ByteSpan whole;
    } cases[] = {
        { "ASCII stays", "a€b", 0, 1, { 0, 1 } },
        { "the middle of a euro sign", "a€b", 2, 3, { 1, 4 } },
        { "the lead byte of it", "a€b", 1, 2, { 1, 4 } },
        { "across two characters", "a€b", 3, 5, { 1, 5 } },
        { "a character outside the BMP", "x😀y", 3, 4, { 1, 5 } },
        { "a cut-off sequence is one character", "\xE2\x82z", 1, 2, { 0, 2 } },
        { "the byte after it is its own", "\xE2\x82z", 2, 3, { 2, 3 } },
        { "stray continuation bytes are one each", "\x80\x80\x80\x80\x80", 3, 4, { 3, 4 } },
        { "a lead byte taking fewer bytes than follow", "\xE0\x80\x80z", 1, 2, { 1, 2 } },
        { "cut to the text", "abc", 1, 9, { 1, 3 } },
        { "empty", "a€", 2, 2, { 1, 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeUtf8Chars(c.text, c.begin, c.end), c.whole) << c.what;
}

TEST(HitSpan, ASpanOfTheUpperCasedCopyIsTakenBackToTheCharactersItCameFrom)
{
    const struct {
        const char* what;
        std::string_view text;
        std::string_view upper; // what the span is of in the upper-cased copy
        std::size_t begin;
        std::size_t end;
        ByteSpan original;
    } cases[] = {
        { "ASCII", "hello world", "WORLD", 6, 11, { 6, 11 } },
        { "ß as SS", "die straße", "STRASSE", 4, 11, { 4, 11 } },
        { "the second S of ß", "aßb", "S", 2, 3, { 1, 3 } },
        { "from the second S of ß on", "aßb", "SB", 2, 4, { 1, 4 } },
        { "after a ligature, shorter upper-cased", "ﬁ hit", "HIT", 3, 6, { 4, 7 } },
        { "the I of the fi ligature", "ﬁle", "I", 1, 2, { 0, 3 } },
        { "the ligature's word", "a ﬁle b", "FILE", 2, 6, { 2, 7 } },
        { "dotless i, shorter upper-cased", "kırmızı elma", "KIRMIZI", 0, 7, { 0, 10 } },
        { "dotted capital I stays", "İstanbul", "İSTANBUL", 0, 9, { 0, 9 } },
        { "a letter of three characters", "ΐx", "\u0308", 2, 4, { 0, 2 } },
        { "invalid bytes are copied", "a\xFFz", "\xFFZ", 1, 3, { 1, 3 } },
        { "past the text", "ab", "", 5, 6, { 2, 2 } },
    };
    for (const auto& c : cases) {
        // The table says which part of the copy the span is; the copy is made as the search makes it.
        std::string upper;
        Utf8UpperCase(c.text, upper);
        if (c.begin < upper.size()) {
            ASSERT_EQ(upper.substr(c.begin, c.end - c.begin), c.upper) << c.what;
        }
        EXPECT_EQ(SpanBeforeUpperCasing(c.text, c.begin, c.end), c.original) << c.what;
    }
}

TEST(HitSpan, BytesOfACodePageAreFoundInTheirConversion)
{
    const CodePageTable* cp1252 = CodePageTable::ForKnownName("cp1252");
    const CodePageTable* cp932 = CodePageTable::ForKnownName("cp932");
    ASSERT_NE(cp1252, nullptr);
    ASSERT_NE(cp932, nullptr);
    const std::string latin = testing::EncodeWith("Ça coûte €5", "windows-1252"); // one byte each
    const std::string japanese = testing::EncodeWith("a日本b", "windows-932"); // 日 and 本 two bytes each
    const struct {
        const char* what;
        const CodePageTable& table;
        const std::string& bytes;
        std::size_t begin;
        std::size_t end;
        std::string_view converted;
    } cases[] = {
        { "single bytes of two-byte characters", *cp1252, latin, 3, 8, "coûte" },
        { "from the start", *cp1252, latin, 0, 2, "Ça" },
        { "to the end", *cp1252, latin, 9, 11, "€5" },
        { "whole double-byte characters", *cp932, japanese, 1, 5, "日本" },
        { "a span cutting both in two", *cp932, japanese, 2, 4, "日本" },
        { "a trail byte alone", *cp932, japanese, 2, 3, "日" },
        { "nothing", *cp932, japanese, 1, 1, "" },
    };
    for (const auto& c : cases) {
        std::string converted;
        c.table.AppendUtf8(c.bytes, converted);
        const ByteSpan span = SpanAfterConversion(c.table, c.bytes, c.begin, c.end, converted);
        ASSERT_LE(span.Begin, span.End) << c.what;
        ASSERT_LE(span.End, converted.size()) << c.what;
        EXPECT_EQ(converted.substr(span.Begin, span.End - span.Begin), c.converted) << c.what;
    }
}

} // namespace
} // namespace kelvane
