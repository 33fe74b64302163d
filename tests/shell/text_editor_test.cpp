#include "shell/text_editor.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/shortcut_readers.h"
#include "shell_test_support.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TemporaryDesktop;
using testing::WithMode;

using File = std::pair<std::string, std::string>;

/// An application entry in the user's (data/) or the system's (share/) applications folder.
File app(const std::string& folder, const std::string& id, const std::string& exec, const std::string& extra = {})
{
    return { folder + "/applications/" + id, "[Desktop Entry]\nType=Application\nExec=" + exec + "\n" + extra };
}

// The text/html line comes first so that a reader that took the first line of the group, instead
// of the text/plain one, would pick other.desktop.
File list(const std::string& path, const std::string& group, const std::string& ids)
{
    return { path, "[" + group + "]\ntext/html=other.desktop;\n" + "text/plain=" + ids + "\n" };
}

struct Expected {
    std::string program; // relative to the tree
    std::vector<std::string> arguments;
    // Empty when the program was found on PATH and not through an application entry.
    std::string desktopId;
};

// One desktop set up from files and programs, and the command it should give; nullopt means that
// no editor is found.
struct ChoiceCase {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> programs; // made executable in bin/
    std::optional<Expected> expected;
    std::string currentDesktop = {};
};

const std::string kPath = "/docs/a file.txt";

std::vector<ChoiceCase> choiceCases()
{
    const auto defaults
        = [](const std::string& path, const std::string& ids) { return list(path, "Default Applications", ids); };
    // The field code gives way to the path: "edit-b --new %f" yields the two arguments "--new" and
    // the path, as isB expects. The blank in the path must not split it.
    const File a = app("data", "a.desktop", "edit-a %U");
    const File b = app("data", "b.desktop", "edit-b --new %f");
    // gedit is installed too, so a case whose associations all fail ends in isGedit and not in an
    // empty result.
    const std::vector<std::string> ab = { "edit-a", "edit-b", "gedit" };
    const Expected isA { "bin/edit-a", { kPath }, "a.desktop" };
    const Expected isB { "bin/edit-b", { "--new", kPath }, "b.desktop" };
    const Expected isGedit { "bin/gedit", { kPath }, "" };

    // Rows place their files in config, etc, data and share to show which folder wins. In the
    // second row "X-Cinnamon:GNOME" is split at the colon and lowercased, so gnome-mimeapps.list
    // is read before mimeapps.list and b wins over a. In the PATH row the programs are given as
    // mousepad, kate, featherpad, yet kate is expected, so the order is the lookup's own.
    return {
        { "the user's default", { defaults("config/mimeapps.list", "a.desktop;"), a, b }, ab, isA },
        { "the desktop's own list before the plain one",
            { defaults("config/mimeapps.list", "a.desktop;"), defaults("config/gnome-mimeapps.list", "b.desktop"), a,
                b },
            ab, isB, "X-Cinnamon:GNOME" },
        { "another desktop's list does not count",
            { defaults("config/mimeapps.list", "a.desktop;"), defaults("config/kde-mimeapps.list", "b.desktop"), a, b },
            ab, isA, "GNOME" },
        { "the config folders before the data folders",
            { defaults("share/applications/mimeapps.list", "a.desktop"), defaults("etc/mimeapps.list", "b.desktop"), a,
                b },
            ab, isB },
        { "a default that is not installed is passed over",
            { defaults("config/mimeapps.list", "missing.desktop;a.desktop;"), a, b }, ab, isA },
        { "a default whose program is missing is passed over",
            { defaults("config/mimeapps.list", "gone.desktop"), app("data", "gone.desktop", "not-there %f"),
                defaults("etc/mimeapps.list", "b.desktop"), a, b },
            ab, isB },
        { "a terminal editor is passed over",
            { defaults("config/mimeapps.list", "vim.desktop;a.desktop"),
                app("data", "vim.desktop", "edit-b %f", "Terminal=true\n"), a, b },
            ab, isA },
        { "a hidden entry hides the system's entry of the same ID",
            { defaults("config/mimeapps.list", "b.desktop"), app("data", "b.desktop", "edit-b %f", "Hidden=true\n"),
                app("share", "b.desktop", "edit-b %f") },
            ab, isGedit },
        { "an entry whose TryExec is missing is passed over",
            { defaults("config/mimeapps.list", "t.desktop"),
                app("data", "t.desktop", "edit-a %f", "TryExec=absent\n") },
            ab, isGedit },
        { "an entry that is no application is passed over",
            { defaults("config/mimeapps.list", "l.desktop"),
                { "data/applications/l.desktop", "[Desktop Entry]\nType=Link\nExec=edit-a %f\nURL=file:///x\n" } },
            ab, isGedit },
        { "the added associations when there is no default",
            { list("etc/mimeapps.list", "Added Associations", "a.desktop;b.desktop;"), a, b }, ab, isA },
        { "a removed association is not used",
            { list("config/mimeapps.list", "Removed Associations", "a.desktop;"),
                list("etc/mimeapps.list", "Added Associations", "a.desktop;b.desktop;"), a, b },
            ab, isB },
        { "the MIME cache after the associations",
            { { "share/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=b.desktop;\n" }, a, b }, ab, isB },
        { "a removed association is not taken from the cache either",
            { list("config/mimeapps.list", "Removed Associations", "b.desktop"),
                { "share/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=b.desktop;a.desktop;\n" }, a, b },
            ab, isA },
        { "a desktop ID whose dash is a subfolder",
            { defaults("config/mimeapps.list", "vendor-editor.desktop"),
                app("share", "vendor/editor.desktop", "edit-a %u") },
            ab, Expected { "bin/edit-a", { kPath }, "vendor-editor.desktop" } },
        { "a program path in quotes with a blank",
            { defaults("config/mimeapps.list", "q.desktop"),
                app("data", "q.desktop", "\"@/bin dir/my editor\" --file=%f") },
            { "gedit" }, Expected { "bin dir/my editor", { "--file=" + kPath }, "q.desktop" } },
        { "other MIME types do not count",
            { { "config/mimeapps.list", "[Default Applications]\ntext/html=a.desktop\ntext/plainer=a.desktop\n" }, a },
            ab, isGedit },
        { "with nothing registered, the first editor of the list on PATH", {}, { "mousepad", "kate", "featherpad" },
            Expected { "bin/kate", { kPath }, "" } },
        { "no editor at all", { a }, { "nano", "vim" }, std::nullopt },
    };
}

std::string expandRoot(std::string text, const std::string& root)
{
    // The search resumes after the inserted text, so an '@' inside the root itself is not replaced
    // again, which would go on without end. With the root "/t", "@/bin dir" becomes "/t/bin dir".
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size()))
        text.replace(at, 1, root);
    return text;
}

TEST(FindTextEditorCommand, ChoosesFromTheMimeAssociationsThenThePathEditors)
{
    for (const ChoiceCase& c : choiceCases()) {
        SCOPED_TRACE(c.what);
        TemporaryDesktop desktop;
        // Set even when empty, so the session that runs the tests cannot bring its own desktop's
        // list into the search.
        desktop.environment.set("XDG_CURRENT_DESKTOP", c.currentDesktop);
        for (const auto& [path, content] : c.files)
            desktop.tree.add(ContentItem(path, expandRoot(content, desktop.tree.root())));
        for (const std::string& program : c.programs)
            desktop.tree.add(WithMode(ContentItem("bin/" + program, "#!/bin/sh\n"), 0755));
        desktop.tree.add(WithMode(ContentItem("bin dir/my editor", "#!/bin/sh\n"), 0755));

        const std::optional<TextEditorCommand> command = FindTextEditorCommand(kPath);
        if (!c.expected) {
            EXPECT_FALSE(command.has_value());
            continue;
        }
        // ASSERT leaves the whole test here, since the lines below dereference the command; later
        // rows are then not run.
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->program, desktop.tree.path(c.expected->program));
        EXPECT_EQ(command->arguments, c.expected->arguments);
        EXPECT_EQ(command->desktopId, c.expected->desktopId);
    }
}

TEST(MimeAppsListFiles, FollowsTheXdgFoldersAndTheCurrentDesktop)
{
    testing::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", "/c");
    // The relative entry here and the empty one in XDG_DATA_DIRS below must both be dropped, so
    // neither appears in the expected list.
    environment.set("XDG_CONFIG_DIRS", "/e1:relative:/e2");
    environment.set("XDG_DATA_HOME", "/d");
    environment.set("XDG_DATA_DIRS", "/s1::/s2");
    environment.set("XDG_CURRENT_DESKTOP", "KDE:Plasma");

    // Six folders remain, /c, /e1, /e2, /d, /s1 and /s2, and each gives three names: the
    // lowercased KDE and Plasma ones, then the plain one, 18 paths in all. A folder is finished
    // before the next begins, so a plain list in /c still comes before a KDE list in /e1. Data
    // folders keep their lists in applications/.
    const std::vector<std::string> expected = { "/c/kde-mimeapps.list", "/c/plasma-mimeapps.list", "/c/mimeapps.list",
        "/e1/kde-mimeapps.list", "/e1/plasma-mimeapps.list", "/e1/mimeapps.list", "/e2/kde-mimeapps.list",
        "/e2/plasma-mimeapps.list", "/e2/mimeapps.list", "/d/applications/kde-mimeapps.list",
        "/d/applications/plasma-mimeapps.list", "/d/applications/mimeapps.list", "/s1/applications/kde-mimeapps.list",
        "/s1/applications/plasma-mimeapps.list", "/s1/applications/mimeapps.list", "/s2/applications/kde-mimeapps.list",
        "/s2/applications/plasma-mimeapps.list", "/s2/applications/mimeapps.list" };
    EXPECT_EQ(MimeAppsListFiles(), expected);
}

TEST(MimeAppsListFiles, UsesTheDefaultsWhenTheVariablesAreEmpty)
{
    testing::ScopedEnvironment environment;
    environment.set("HOME", "/home/someone");
    // Empty variables count as unset. With no current desktop there is a single name per folder,
    // and the two default system data folders bring the count to five.
    for (const char* name :
        { "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP" })
        environment.set(name, "");

    const std::vector<std::string> expected = { "/home/someone/.config/mimeapps.list", "/etc/xdg/mimeapps.list",
        "/home/someone/.local/share/applications/mimeapps.list", "/usr/local/share/applications/mimeapps.list",
        "/usr/share/applications/mimeapps.list" };
    EXPECT_EQ(MimeAppsListFiles(), expected);
}

TEST(ApplicationsForMimeType, ListsEveryRegisteredApplicationOnceInTheOrderOfTheAssociations)
{
    testing::TemporaryDesktop desktop;
    desktop.addRecorder("viewer");
    desktop.addRecorder("painter");
    // The program of the removed entry is installed, so its absence from the result comes from the
    // removal and not from a missing program.
    desktop.addRecorder("gone");
    desktop.addApplication("viewer.desktop", "viewer %f");
    desktop.addApplication("painter.desktop", "painter %U");
    desktop.addApplication("removed.desktop", "gone %f");
    // Runs the installed viewer program, so Terminal=true is what must keep this entry out.
    desktop.addApplication("terminal.desktop", "viewer %f", "Terminal=true\n");
    // The default gives viewer. The cache then offers removed, painter, viewer and terminal: the
    // first is struck out by the removal here, viewer is already listed and terminal is passed
    // over, which leaves viewer and painter in that order.
    desktop.tree.add(testing::ContentItem("config/mimeapps.list",
        "[Default Applications]\nimage/png=viewer.desktop;\n[Removed Associations]\nimage/png=removed.desktop;\n"));
    desktop.tree.add(testing::ContentItem("data/applications/mimeinfo.cache",
        "[MIME Cache]\nimage/png=removed.desktop;painter.desktop;viewer.desktop;terminal.desktop;\ntext/plain=painter.desktop;\n"));

    const std::string picture = desktop.tree.path("home/a b.png");
    const std::vector<TextEditorCommand> apps = ApplicationsForMimeType("image/png", picture);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].desktopId, "viewer.desktop");
    EXPECT_EQ(apps[0].name, "viewer.desktop");
    EXPECT_EQ(apps[0].program, desktop.tree.path("bin/viewer"));
    EXPECT_EQ(apps[0].arguments, std::vector<std::string> { picture });
    EXPECT_EQ(apps[1].desktopId, "painter.desktop");
    EXPECT_TRUE(ApplicationsForMimeType("video/mp4", picture).empty());
}

// One desktop entry, two readers: the editor search starts the program that a shortcut to the same entry is
// described by. Before, each had its own reader, and these Exec lines gave them different programs.
TEST(FindTextEditorCommand, StartsTheProgramThatTheEntrysShortcutNames)
{
    const struct {
        const char* what;
        const char* exec; // as written in the file
        const char* program; // relative to the tree
    } cases[] = {
        { "key file and quoting escapes", "\"@/odd\\s\\\\$dir/edit\" --new %f", "odd $dir/edit" },
        { "a field code before the program", "%i edit-a %U", "bin/edit-a" },
        { "a line feed between program and argument", "edit-a\\n%f", "bin/edit-a" },
        { "a repeated Exec", "wrong %f\nExec=edit-a %f", "bin/edit-a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDesktop desktop;
        desktop.tree.add(WithMode(ContentItem("bin/edit-a", "#!/bin/sh\n"), 0755));
        desktop.tree.add(WithMode(ContentItem("odd $dir/edit", "#!/bin/sh\n"), 0755));
        desktop.addApplication("e.desktop", expandRoot(c.exec, desktop.tree.root()));
        desktop.setTextDefault("e.desktop");

        const std::optional<TextEditorCommand> command = FindTextEditorCommand(kPath);
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->desktopId, "e.desktop");
        EXPECT_EQ(command->program, desktop.tree.path(c.program));
        EXPECT_EQ(ReadDesktopTarget(desktop.tree.path("data/applications/e.desktop")).target, command->program);
    }
}

} // namespace
} // namespace kelvane
