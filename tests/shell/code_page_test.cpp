#include "shell/code_page.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kelvane {

// Defined in code_page.cpp; not in the header because only SystemCodePage needs it.
int CodePageForCodeSet(std::string_view codeSet);

namespace {

/// Clears KELVANE_CODEPAGE and keeps the character-type locale for the test; restores both afterwards.
class CodePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* value = std::getenv("KELVANE_CODEPAGE"))
            m_savedOverride = value;
        ::unsetenv("KELVANE_CODEPAGE");
        m_savedLocale = std::setlocale(LC_CTYPE, nullptr);
    }
    void TearDown() override
    {
        if (m_savedOverride)
            ::setenv("KELVANE_CODEPAGE", m_savedOverride->c_str(), 1);
        else
            ::unsetenv("KELVANE_CODEPAGE");
        std::setlocale(LC_CTYPE, m_savedLocale.c_str());
    }

    static void useCodePage(const std::string& value) { ::setenv("KELVANE_CODEPAGE", value.c_str(), 1); }

    /// Switches to a UTF-8 locale, so that the locale's answer (65001) differs from the fallback (1252).
    static bool useUtf8Locale()
    {
        return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr || std::setlocale(LC_CTYPE, "C.utf8") != nullptr;
    }

private:
    std::optional<std::string> m_savedOverride;
    std::string m_savedLocale;
};

TEST_F(CodePage, FollowsTheLocaleCodeSet)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(SystemCodePage(), 1252);
    EXPECT_EQ(SystemTextEncodingName(), "cp1252");

    if (!useUtf8Locale())
        GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(SystemCodePage(), 65001);
    EXPECT_EQ(SystemTextEncodingName(), "utf8");
}

TEST_F(CodePage, MapsCodeSetsToTheClosestWindowsCodePage)
{
    const struct {
        const char* codeSet;
        int expected;
    } cases[] = {
        { "UTF-8", 65001 },
        { "utf8", 65001 },
        { "ANSI_X3.4-1968", 1252 },
        { "ISO-8859-1", 1252 },
        { "ISO-8859-15", 1252 },
        { "ISO-8859-2", 1250 },
        { "ISO-8859-5", 1251 },
        { "KOI8-R", 1251 },
        { "ISO-8859-7", 1253 },
        { "ISO-8859-9", 1254 },
        { "ISO-8859-8", 1255 },
        { "ISO-8859-6", 1256 },
        { "ISO-8859-13", 1257 },
        { "EUC-JP", 932 },
        { "SHIFT_JIS", 932 },
        { "GB2312", 936 },
        { "GBK", 936 },
        { "GB18030", 936 },
        { "EUC-KR", 949 },
        { "BIG5", 950 },
        { "TIS-620", 874 },
        { "CP1251", 1251 },
        { "CP1255", 1255 },
        { "ARMSCII-8", 1252 },
        { "CP", 1252 },
        { "", 1252 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codeSet);
        EXPECT_EQ(CodePageForCodeSet(c.codeSet), c.expected);
    }
}

TEST_F(CodePage, EnvironmentOverridesTheLocale)
{
    if (!useUtf8Locale())
        GTEST_SKIP() << "no C.UTF-8 locale";

    const struct {
        const char* value;
        int expected;
        const char* name;
    } cases[] = {
        { "1251", 1251, "cp1251" },
        { "932", 932, "cp932" },
        { "1252", 1252, "cp1252" },
        { "65001", 65001, "utf8" },
        { "437", 437, "cp437" },
        // Anything but a positive number is ignored and the locale decides.
        { "", 65001, "utf8" },
        { "cp1251", 65001, "utf8" },
        { "1251x", 65001, "utf8" },
        { " 1251", 65001, "utf8" },
        { "0", 65001, "utf8" },
        { "-1251", 65001, "utf8" },
        { "99999999999", 65001, "utf8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("KELVANE_CODEPAGE=\"") + c.value + "\"");
        useCodePage(c.value);
        EXPECT_EQ(SystemCodePage(), c.expected);
        EXPECT_EQ(SystemTextEncodingName(), c.name);
    }
}

TEST_F(CodePage, NeedsWideApiWhenTheCodePageLacksACharacter)
{
    // The code page changes from row to row, as it may between calls in the application.
    const struct {
        std::string text;
        const char* codePage;
        bool expected;
    } cases[] = {
        { "readme.txt", "1252", false },
        { "", "1252", false },
        { "Привет", "1252", true },
        { "Привет", "1251", false },
        { "Привет", "65001", false },
        { "café", "1252", false },
        { "café", "1251", true },
        { "café", "1252", false },
        { "Straße €5", "1252", false },
        { "Łódź", "1250", false },
        { "Łódź", "1252", true },
        { "Ελλάδα", "1253", false },
        { "日本語.txt", "932", false },
        { "日本語.txt", "1251", true },
        { "中文", "936", false },
        { "한국어", "949", false },
        { "中文", "950", false },
        { "ไทย", "874", false },
        // A converter ICU does not have: only ASCII is known to come through.
        { "plain", "99999", false },
        { "café", "99999", true },
        // Not UTF-8: it cannot come back as the same bytes, except when nothing is converted.
        { "caf\xe9", "1252", true },
        { "caf\xe9", "65001", false },
        // The whole text counts, not just what precedes a NUL byte.
        { std::string("a\0é", 4), "1252", false },
        { std::string("a\0П", 4), "1252", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" under " + c.codePage);
        useCodePage(c.codePage);
        EXPECT_EQ(NeedsWideApi(c.text), c.expected);
    }
}

TEST_F(CodePage, NeedsWideApiFollowsTheLocaleWithoutOverride)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_TRUE(NeedsWideApi("Привет"));
    EXPECT_FALSE(NeedsWideApi("café"));

    if (!useUtf8Locale())
        GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_FALSE(NeedsWideApi("Привет"));
}

} // namespace
} // namespace kelvane
