#include "places/key_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

/// Every entry the walk visits, as "group|key|value".
std::vector<std::string> entries(std::string_view text)
{
    std::vector<std::string> seen;
    ForEachKeyFileEntry(text, [&seen](std::string_view group, std::string_view key, std::string_view value) {
        seen.push_back(std::string(group) + "|" + std::string(key) + "|" + std::string(value));
    });
    return seen;
}

using Entries = std::vector<std::string>;

TEST(ForEachKeyFileEntry, VisitsTheEntriesOfEachGroupInFileOrder)
{
    EXPECT_EQ(entries("[Default Applications]\ntext/plain=a.desktop;b.desktop;\n[Added Associations]\n"
                      "text/plain = c.desktop\n"),
        (Entries {
            "Default Applications|text/plain|a.desktop;b.desktop;", "Added Associations|text/plain|c.desktop" }));
    // Blanks, TABs and a CR LF line end around keys and values go; escapes stay for the caller.
    EXPECT_EQ(entries("[G]\r\n\t key \t=  va lue\\s \r\n"), (Entries { "G|key|va lue\\s" }));
    // The first "=" splits; the value may hold more.
    EXPECT_EQ(entries("[G]\nExec=run --x=1\n"), (Entries { "G|Exec|run --x=1" }));
    EXPECT_EQ(entries("[G]\nlast=no line end"), (Entries { "G|last|no line end" }));
}

TEST(ForEachKeyFileEntry, PassesOverCommentsAndLinesOutsideAProperGroup)
{
    const struct {
        const char* what;
        std::string text;
        Entries expected;
    } cases[] = {
        { "comments and empty lines", "# top\n[G]\n\n  # indented comment\nk=v\n", { "G|k|v" } },
        { "entries before any group", "k=v\n[G]\nk2=v2\n", { "G|k2|v2" } },
        { "a header that does not close", "[G]\na=1\n[Broken\nb=2\n[H]\nc=3\n", { "G|a|1", "H|c|3" } },
        { "a line without =", "[G]\njust words\nk=v\n", { "G|k|v" } },
        { "an empty group name is still a group", "[]\nk=v\n", { "|k|v" } },
        { "a byte-order mark before the first group", "\xEF\xBB\xBF[G]\nk=v\n", { "G|k|v" } },
        { "half a byte-order mark hides the group", "\xEF\xBB[G]\nk=v\n", {} },
        { "a ; line is an entry's key, not a comment", "[G]\n;k=v\n", { "G|;k|v" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries(c.text), c.expected) << c.what;
}

TEST(TrimKeyFileText, DropsBlanksTabsAndTheCrOfALineEnd)
{
    EXPECT_EQ(TrimKeyFileText(" \tvalue \t\r"), "value");
    EXPECT_EQ(TrimKeyFileText("value\r \r"), "value");
    // A CR at the start is text.
    EXPECT_EQ(TrimKeyFileText("\rvalue"), "\rvalue");
    EXPECT_EQ(TrimKeyFileText("a b"), "a b");
}

} // namespace
} // namespace kelvane
