// The text editor action end to end: a recording program stands in for the editor and is really started.
#include "shell/shell_actions.h"

#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "gui_app.h"
#include "shell/detached_process.h"
#include "shell_test_support.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::SplitNul;
using testing::TemporaryDesktop;
using testing::WaitForFile;

/// File names that a shell would split, expand or misread, and bytes that are not UTF-8.
struct AwkwardName {
    const char* what;
    std::string name;
};

std::vector<AwkwardName> awkwardNames()
{
    return {
        { "blanks", "two  blanks .txt" },
        { "quotes", "it's \"quoted\".txt" },
        { "dollar", "$HOME and $(id) `id`.txt" },
        { "line break", "first\nsecond.txt" },
        { "TAB and backslash", "tab\there\\back.txt" },
        { "not UTF-8", "raw\xFF\xFE\x80.txt" },
        { "percent and field code", "100% %f.txt" },
    };
}

class EditorStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }

    /// Opens `path` with the editor action and returns the arguments the recorder got.
    std::vector<std::string> openAndRecord(const std::string& path)
    {
        ::unlink(desktop.tree.path("args").c_str());
        ShellOpenPath(path, nullptr, saOpenInNotepad);
        const std::optional<std::string> record = WaitForFile(desktop.tree.path("args"));
        if (!record)
            return { "<the editor did not start>" };
        return SplitNul(*record);
    }

    TemporaryDesktop desktop;
};

TEST_F(EditorStart, TheRegisteredEditorGetsThePathAsOneUnchangedArgument)
{
    desktop.addApplication("recorder.desktop", desktop.addRecorder("record-args") + " --new-window %U");
    desktop.setTextDefault("recorder.desktop");

    for (const AwkwardName& c : awkwardNames()) {
        SCOPED_TRACE(c.what);
        desktop.tree.add(ContentItem("files/" + c.name, "text"));
        const std::string path = desktop.tree.path("files/" + c.name);
        EXPECT_EQ(openAndRecord(path), (std::vector<std::string> { "--new-window", path }));
    }
}

TEST_F(EditorStart, AFallbackEditorGetsThePathAsItsOneArgument)
{
    // No association at all: the first editor of the list that is on PATH.
    desktop.addRecorder("kate");
    for (const AwkwardName& c : awkwardNames()) {
        SCOPED_TRACE(c.what);
        desktop.tree.add(ContentItem("files/" + c.name, "text"));
        const std::string path = desktop.tree.path("files/" + c.name);
        EXPECT_EQ(openAndRecord(path), std::vector<std::string> { path });
    }
}

TEST_F(EditorStart, ARelativePathStartingWithADashArrivesUnchanged)
{
    desktop.addRecorder("gedit");
    desktop.tree.add(ContentItem("files/-n.txt", "text"));
    desktop.tree.add(ContentItem("files/--help", "text"));
    testing::ScopedWorkingFolder working(desktop.tree.path("files"));

    EXPECT_EQ(openAndRecord("-n.txt"), std::vector<std::string> { "-n.txt" });
    EXPECT_EQ(openAndRecord("--help"), std::vector<std::string> { "--help" });
}

TEST_F(EditorStart, StartDetachedReportsAProgramThatCannotStart)
{
    desktop.tree.add(ContentItem("bin/not-executable", "#!/bin/sh\n"));
    EXPECT_FALSE(StartDetached(desktop.tree.path("bin/missing"), {}));
    EXPECT_FALSE(StartDetached(desktop.tree.path("bin/not-executable"), {}));
    EXPECT_FALSE(StartDetached("", {}));
    EXPECT_TRUE(StartDetached(desktop.addRecorder("ok"), { "x" }));
    ASSERT_TRUE(WaitForFile(desktop.tree.path("args")).has_value());
}

} // namespace
} // namespace kelvane
