#include "shell/desktop_entry.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using Arguments = std::optional<std::vector<std::string>>;

TEST(ExpandExec, PutsThePathWhereTheFileFieldCodeStands)
{
    const std::string p = "/data/my file.txt";
    const struct {
        const char* exec;
        Arguments expected;
    } cases[] = {
        { "gedit %U", std::vector<std::string> { "gedit", p } },
        { "kate -b %f", std::vector<std::string> { "kate", "-b", p } },
        { "edit %u", std::vector<std::string> { "edit", p } },
        { "edit %F --last", std::vector<std::string> { "edit", p, "--last" } },
        { "edit --file=%f", std::vector<std::string> { "edit", "--file=" + p } },
        { "  edit\t -x   %f  ", std::vector<std::string> { "edit", "-x", p } },
        // Only the first file code gets the path.
        { "edit %f %U", std::vector<std::string> { "edit", p } },
        // Other codes and arguments made only of them go away; %% is a percent sign.
        { "edit %i %c %k %f", std::vector<std::string> { "edit", p } },
        { "edit --ratio=50%% %f", std::vector<std::string> { "edit", "--ratio=50%", p } },
        // No file code: the path comes last.
        { "edit --new", std::vector<std::string> { "edit", "--new", p } },
        // Quoting keeps blanks and takes \" \` \$ \\ literally.
        { "\"/opt/My Editor/edit\" %f", std::vector<std::string> { "/opt/My Editor/edit", p } },
        { "edit \"a \\\"b\\\" \\$c \\`d\\` \\\\e\" %f", std::vector<std::string> { "edit", "a \"b\" $c `d` \\e", p } },
        { "edit \"\" %f", std::vector<std::string> { "edit", "", p } },
        { "ed\"it or\"s %f", std::vector<std::string> { "edit ors", p } },
        // A field code inside quotes is left alone, so the path never lands inside a quoted shell command.
        { "sh -c \"edit %f\"", std::vector<std::string> { "sh", "-c", "edit %f", p } },
        { "edit \"unterminated %f", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "%i", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(ExpandExec(c.exec, p), c.expected);
    }
}

TEST(ExpandExec, ThePathIsNeverReadAsQuotingOrFieldCodes)
{
    for (const std::string& path :
        { std::string("/a \"b\" $c %f %%.txt"), std::string("-x"), std::string("/raw\xFF\n.txt") }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ExpandExec("edit %f", path), (std::vector<std::string> { "edit", path }));
    }
}

TEST(UnescapeDesktopValue, ResolvesTheKeyFileEscapesOnly)
{
    EXPECT_EQ(UnescapeDesktopValue("a\\sb\\tc\\nd\\re\\\\f"), "a b\tc\nd\re\\f");
    // Exec's own escapes survive for the quoting step.
    EXPECT_EQ(UnescapeDesktopValue("\"\\$x \\\"y\\\"\""), "\"\\$x \\\"y\\\"\"");
    EXPECT_EQ(UnescapeDesktopValue("end\\"), "end\\");
}

TEST(ReadDesktopEntry, ReadsTheDesktopEntryGroupOnly)
{
    testing::TempTree tree;
    tree.add(testing::ContentItem("a.desktop",
        "# comment\n[Desktop Entry]\nType = Application\nExec=\"/opt/x y/edit\" \"\\\\\\\\n\" %f\n"
        "TryExec=edit\nIcon=accessories-text-editor\nTerminal=true\nHidden=false\n"
        "[Desktop Action new]\nExec=other\nHidden=true\n"));
    tree.add(testing::ContentItem("none.desktop", "[Something Else]\nExec=x\n"));

    const std::optional<DesktopEntry> entry = ReadDesktopEntry(tree.path("a.desktop"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, "Application");
    // A backslash inside a quoted Exec argument is four in the file: the key file and the quoting each halve them.
    EXPECT_EQ(entry->exec, "\"/opt/x y/edit\" \"\\\\n\" %f");
    EXPECT_EQ(entry->tryExec, "edit");
    EXPECT_EQ(entry->icon, "accessories-text-editor");
    EXPECT_TRUE(entry->terminal);
    EXPECT_FALSE(entry->hidden);
    EXPECT_EQ(ExpandExec(entry->exec, "/f"), (std::vector<std::string> { "/opt/x y/edit", "\\n", "/f" }));

    EXPECT_FALSE(ReadDesktopEntry(tree.path("none.desktop")).has_value());
    EXPECT_FALSE(ReadDesktopEntry(tree.path("missing.desktop")).has_value());
}

} // namespace
} // namespace kelvane
