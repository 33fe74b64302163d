#include "ui/search_texts.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(ElapsedTimeText, ShowsMinutesSecondsAndMillisecondsWithoutHours)
{
    // No field is padded, and whole hours drop out: 3720000 ms is 62 minutes, shown as 2:0:0.
    const std::pair<std::int64_t, const char*> cases[] = {
        { 0, "Time: 0:0:0 (m.s.ms)" },
        { 7, "Time: 0:0:7 (m.s.ms)" },
        { 59999, "Time: 0:59:999 (m.s.ms)" },
        { 61500, "Time: 1:1:500 (m.s.ms)" },
        { 3599999, "Time: 59:59:999 (m.s.ms)" },
        { 3720000, "Time: 2:0:0 (m.s.ms)" },
    };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(ElapsedTimeText(milliseconds), QString::fromLatin1(text)) << milliseconds;
}

TEST(FoundText, ShowsTheCountAndWhetherTheSearchWasStopped)
{
    EXPECT_EQ(FoundText(0, false), QStringLiteral("   0 - found"));
    EXPECT_EQ(FoundText(1234, false), QStringLiteral("   1234 - found"));
    EXPECT_EQ(FoundText(17, true), QStringLiteral("   17 - found - STOPED"));
}

TEST(TrimBlanks, RemovesBlanksAndControlCharactersAtBothEndsOnly)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("  /tmp/a b  "), QStringLiteral("/tmp/a b") },
        { QStringLiteral("\t\r\n*.txt\x01"), QStringLiteral("*.txt") },
        { QStringLiteral("   "), QString() },
        { QString(), QString() },
        // A no-break space is a character like any other.
        { QStringLiteral("\u00A0x\u00A0"), QStringLiteral("\u00A0x\u00A0") },
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(TrimBlanks(text), trimmed) << text.toStdString();
}

TEST(SameTextAscii, FoldsOnlyTheAsciiLetters)
{
    struct Case {
        QString a;
        QString b;
        bool same;
    };
    // "@" and the backquote, like "[" and "{", lie 32 apart just as "A" and "a" do, so a fold that
    // flips that bit without checking for a letter would fail here.
    const Case cases[] = {
        { QStringLiteral("*.TXT"), QStringLiteral("*.txt"), true },
        { QStringLiteral("Abc[Z]"), QStringLiteral("aBC[z]"), true },
        { QStringLiteral("\u00C4"), QStringLiteral("\u00E4"), false },
        { QStringLiteral("a"), QStringLiteral("ab"), false },
        { QStringLiteral("@"), QStringLiteral("`"), false },
        { QStringLiteral("["), QStringLiteral("{"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameTextAscii(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

} // namespace
} // namespace kelvane
