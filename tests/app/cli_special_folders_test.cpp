// The user's special folders searched through the command line as the window searches them.

#include "app/cli.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "cli_runs.h"
#include "content/text_in_file.h"
#include "places/special_folders.h"
#include "request_cases.h"
#include "target_cases.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace cli_test;

// The user's special folders are searched as the window searches them: the Recent folder in 'Filter name' mode and
// newest first, the Internet cache newest first, the Start menu followed by the shared one.
TEST(CommandLineSpecialFolders, SearchedAsTheWindowSearchesThem)
{
    TempTree home;
    const auto item = [](const std::string& path, std::int64_t mtime) {
        testing::TreeItem file = ContentItem(path, "x");
        file.mtime = mtime;
        return file;
    };
    home.add(item("data/RecentDocuments/report-2024.desktop", 1'700'000'000));
    home.add(item("data/RecentDocuments/notes.desktop", 1'750'000'000));
    home.add(item("data/RecentDocuments/report-old.lnk", 1'600'000'000));
    home.add(item("data/RecentDocuments/report.txt", 1'800'000'000));
    home.add(item("cache/b.dat", 1'600'000'000));
    home.add(item("cache/a.dat", 1'700'000'000));
    home.add(item("data/applications/mine.desktop", 1'700'000'000));
    const std::vector<std::pair<std::string, std::string>> env {
        { "HOME", home.root() },
        { "XDG_DATA_HOME", home.path("data") },
        { "XDG_CACHE_HOME", home.path("cache") },
        { "XDG_CONFIG_HOME", home.path("config") },
    };
    const std::string recent = home.path("data/RecentDocuments");
    const struct {
        std::string what;
        std::vector<std::string> args;
        std::vector<std::string> paths; // in the order listed
    } cases[] = {
        { "Recent: the masks filter the shortcuts by name, newest first", { "--base", recent, "--masks", "report*" },
            { recent + "/report-2024.desktop", recent + "/report-old.lnk" } },
        { "Recent, no masks: every shortcut, newest first", { "--base", recent },
            { recent + "/notes.desktop", recent + "/report-2024.desktop", recent + "/report-old.lnk" } },
        { "Recent with --no-filter-name: the masks select among every name, still newest first",
            { "--base", recent, "--masks", "report*", "--no-filter-name" },
            { recent + "/report.txt", recent + "/report-2024.desktop", recent + "/report-old.lnk" } },
        { "the same folder under another path: a folder like any other",
            { "--base", recent + "/.", "--masks", "report*" },
            { recent + "/./report-2024.desktop", recent + "/./report-old.lnk", recent + "/./report.txt" } },
        { "the Internet cache: newest first", { "--base", home.path("cache") },
            { home.path("cache") + "/a.dat", home.path("cache") + "/b.dat" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The Internet cache is $XDG_CACHE_HOME here, where a listing index would be kept and then listed.
        std::vector<std::string> args { "--cli", "--paths", "--no-index" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult run = runCli(args, env);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(splitLines(run.out), c.paths);
    }

    // The Start menu: the shared one (/usr/share/applications here, a tree of the test's own) follows, its rows
    // numbered on after the user's own; a system without the shared folder has no second walk.
    TempTree shared { FileItem("b-editor.desktop"), FileItem("a-viewer.desktop"), FileItem("readme.txt"),
        FileItem("kde/c-tool.desktop") };
    for (const bool hasShared : { true, false }) {
        SCOPED_TRACE(hasShared ? "a shared Start menu" : "none");
        const auto specialFolder = [&](int csidl) {
            return csidl == CSIDL_COMMON_STARTMENU ? (hasShared ? shared.root() : std::string())
                                                   : GetSpecialFolderPath(csidl);
        };
        const ChildResult start = runCli(
            { "--cli", "--paths", "--base", home.path("data/applications"), "--masks", "*.desktop", "--no-subfolders" },
            env, specialFolder);
        ASSERT_EQ(start.exitCode, 0) << start.err;
        std::vector<std::string> expected { home.path("data/applications/mine.desktop") };
        if (hasShared) {
            expected.push_back(shared.path("a-viewer.desktop"));
            expected.push_back(shared.path("b-editor.desktop"));
        }
        EXPECT_EQ(splitLines(start.out), expected);
        EXPECT_EQ(start.err.rfind("   " + std::to_string(expected.size()) + " - found\n", 0), 0u) << start.err;
    }
    // The rows of the shared folder are numbered on after the user's own.
    const ChildResult numbered = runCli(
        { "--cli", "--no-header", "--base", home.path("data/applications"), "--masks", "*.desktop", "--no-subfolders" },
        env, [&](int csidl) { return csidl == CSIDL_COMMON_STARTMENU ? shared.root() : GetSpecialFolderPath(csidl); });
    ASSERT_EQ(numbered.exitCode, 0) << numbered.err;
    const std::vector<std::string> lines = splitLines(numbered.out);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), std::to_string(i + 1)) << lines[i];
    EXPECT_NE(lines[2].find("b-editor\t.desktop\t" + shared.root() + "/\t"), std::string::npos) << lines[2];
}

} // namespace
} // namespace kelvane
