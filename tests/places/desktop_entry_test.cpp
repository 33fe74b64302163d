#include "places/desktop_entry.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "child_process.h"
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

TEST(DesktopExecProgram, TheProgramOfAnExecLineIsUnquotedAsDesktopEntriesQuote)
{
    const std::map<std::string, std::string> cases {
        { "gimp-2.10 %U", "gimp-2.10" },
        { "  /usr/bin/vim", "/usr/bin/vim" },
        { "\"/opt/My App/run\" --flag %f", "/opt/My App/run" },
        { "\"/opt/a\\\\\"q\\\\\"b\" x", "/opt/a\"q\"b" },
        { "\"/opt/cost\\\\$1\"", "/opt/cost$1" },
        // The blank of "\s" comes first, and then separates the program from an argument.
        { "/opt/with\\sblank", "/opt/with" },
        { "100%%tool %i", "100%tool" },
        { "\"/never/closed", "" },
        { "", "" },
    };
    for (const auto& [exec, program] : cases)
        EXPECT_EQ(DesktopExecProgram(exec), program) << exec;
}

// The program that describes an entry (a shortcut's target) is the one its Exec line would start. Before, the
// describing reader took the first blank-separated word itself: a leading field code or a "\n" between program
// and arguments gave another program than the one started.
TEST(ExecProgram, IsTheFirstArgumentOfTheExpandedExecLine)
{
    const struct {
        const char* exec; // escapes resolved, as DesktopEntry::exec holds it
        const char* program;
    } cases[] = {
        { "edit --new %f", "edit" },
        { "\"/opt/My Editor/edit\" %U", "/opt/My Editor/edit" },
        { "%i edit %f", "edit" },
        { "edit\n--new", "edit" },
        { "edit\t%f", "edit" },
        { "ed%%it", "ed%it" },
        { "\"ed\\$it\"", "ed$it" },
        { "%i %c", "" },
        { "\"open", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(ExecProgram(c.exec), c.program);
        const Arguments arguments = ExpandExec(c.exec, "/f");
        EXPECT_EQ(arguments ? arguments->front() : std::string(), c.program);
    }
}

TEST(ParseDesktopEntry, ReadsEachKeyOfTheGroupAsTheDesktopDoes)
{
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> type;
        std::string url;
    } cases[] = {
        { "a plain link", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n", "Link", "https://example.org/" },
        { "CR LF line ends and blanks around", "[Desktop Entry]\r\n Type = Link \r\nURL=file:///a b \t\r\n", "Link",
            "file:///a b" },
        { "the URL's key file escapes are resolved", "[Desktop Entry]\nType=Link\nURL=file:///a\\sb\\\\c\n", "Link",
            "file:///a b\\c" },
        // A key given twice takes its last value (before, the shortcut reader took the first one and the editor
        // search the last).
        { "the last of a repeated key", "[Desktop Entry]\nType=Link\nURL=http://first/\nURL=http://last/\n", "Link",
            "http://last/" },
        { "a second group of the same name goes on",
            "[Desktop Entry]\nType=Link\n[Other]\nURL=x\n[Desktop Entry]\nURL=y\n", "Link", "y" },
        { "a byte-order mark before the group", "\xEF\xBB\xBF[Desktop Entry]\nType=Link\nURL=u\n", "Link", "u" },
        { "localized keys are other keys", "[Desktop Entry]\nType=Link\nURL[de]=wrong\nURL=u\n", "Link", "u" },
        { "keys compare with their letter case", "[Desktop Entry]\ntype=Link\nUrl=u\n", "", "" },
        // Only "[Desktop Entry]" itself opens the group (before, the shortcut reader also took this line).
        { "a header with more after its bracket", "[Desktop Entry] old\nType=Link\nURL=u\n", std::nullopt, "" },
        { "a header that does not close", "[Desktop Entry\nType=Link\nURL=u\n", std::nullopt, "" },
        { "keys before any group", "Type=Link\nURL=u\n", std::nullopt, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<DesktopEntry> entry = ParseDesktopEntry(c.text);
        ASSERT_EQ(entry.has_value(), c.type.has_value());
        if (!entry)
            continue;
        EXPECT_EQ(entry->type, *c.type);
        EXPECT_EQ(entry->url, c.url);
    }
}

TEST(ReadDesktopEntry, ReadsOnlyRegularFilesOfAtMostTheLimitAndNeverWaitsOnAFifo)
{
    testing::TempTree tree { testing::FifoItem("pipe.desktop"),
        testing::ContentItem(
            "big.desktop", "[Desktop Entry]\nType=Application\nExec=x\n#" + std::string(kMaxDesktopEntryBytes, '#')),
        testing::ContentItem("fits.desktop", "[Desktop Entry]\nType=Application\nExec=x\n"),
        testing::FolderItem("folder.desktop"), testing::LinkItem("link.desktop", "fits.desktop") };
    // Before, the editor search read entries with a stream that waited on a FIFO for a writer that never came.
    const testing::ChildResult run
        = testing::RunInChild([&] { return ReadDesktopEntry(tree.path("pipe.desktop")).has_value() ? 1 : 0; }, 20);
    EXPECT_EQ(run.signal, 0) << "the read waited on the FIFO";
    EXPECT_EQ(run.exitCode, 0);

    EXPECT_FALSE(ReadDesktopEntry(tree.path("big.desktop")).has_value());
    EXPECT_FALSE(ReadDesktopEntry(tree.path("folder.desktop")).has_value());
    ASSERT_TRUE(ReadDesktopEntry(tree.path("fits.desktop")).has_value());
    EXPECT_EQ(ReadDesktopEntry(tree.path("fits.desktop"))->exec, "x");
    EXPECT_TRUE(ReadDesktopEntry(tree.path("link.desktop")).has_value());

    // From a folder handle, a link is followed only when asked to.
    const UniqueFd folder(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_TRUE(ReadDesktopEntry(folder.get(), "fits.desktop", false).has_value());
    EXPECT_TRUE(ReadDesktopEntry(folder.get(), "link.desktop", true).has_value());
    EXPECT_FALSE(ReadDesktopEntry(folder.get(), "link.desktop", false).has_value());
}

} // namespace
} // namespace kelvane
