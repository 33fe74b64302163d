#include "places/program_path.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "scoped_environment.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::TempTree;
using testing::WithMode;

TEST(IsExecutableFile, OnlyAnExecutableRegularFileCounts)
{
    TempTree tree { WithMode(ContentItem("tool", "#!/bin/sh\n"), 0755), WithMode(ContentItem("plain", "x"), 0644),
        WithMode(FolderItem("folder"), 0755), LinkItem("link", "tool"), LinkItem("dangling", "gone") };
    EXPECT_TRUE(IsExecutableFile(tree.path("tool")));
    EXPECT_TRUE(IsExecutableFile(tree.path("link")));
    EXPECT_FALSE(IsExecutableFile(tree.path("plain")));
    EXPECT_FALSE(IsExecutableFile(tree.path("folder")));
    EXPECT_FALSE(IsExecutableFile(tree.path("dangling")));
    EXPECT_FALSE(IsExecutableFile(tree.path("missing")));
    EXPECT_FALSE(IsExecutableFile(""));
}

TEST(FindExecutable, TakesTheFirstExecutableOnThePath)
{
    TempTree tree { WithMode(ContentItem("one/tool", "#!/bin/sh\n"), 0755),
        WithMode(ContentItem("two/tool", "x"), 0755), ContentItem("plain/tool", "x"),
        WithMode(FolderItem("dir/tool"), 0755), WithMode(ContentItem("two/other", "#!/bin/sh\n"), 0755) };
    testing::ScopedEnvironment environment;
    const struct {
        const char* what;
        std::string path;
        std::string name;
        std::string expected;
    } cases[] = {
        { "missing folders, files that do not run and folders are passed over",
            tree.path("missing") + ":" + tree.path("plain") + ":" + tree.path("dir") + ":" + tree.path("two") + ":"
                + tree.path("one"),
            "tool", tree.path("two/tool") },
        { "the first folder wins", tree.path("one") + ":" + tree.path("two"), "tool", tree.path("one/tool") },
        // Before, the shortcut reader wrote this one as ".../one//tool".
        { "a folder's trailing slash is not doubled", tree.path("one") + "/", "tool", tree.path("one/tool") },
        { "found nowhere", tree.path("plain"), "tool", "" },
        { "a name with a slash is taken as a path", tree.path("plain"), tree.path("one/tool"), tree.path("one/tool") },
        { "a path that does not run is none", tree.path("one"), tree.path("plain/tool"), "" },
        { "no name", tree.path("one"), "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        environment.set("PATH", c.path);
        EXPECT_EQ(FindExecutable(c.name), c.expected);
    }
}

TEST(FindExecutable, AnEmptyPathEntryIsTheWorkingFolder)
{
    TempTree tree { WithMode(ContentItem("here/tool", "#!/bin/sh\n"), 0755), FolderItem("elsewhere") };
    testing::ScopedEnvironment environment;
    const testing::ScopedWorkingFolder working(tree.path("here"));
    for (const std::string& path : { ":" + tree.path("elsewhere"), tree.path("elsewhere") + ":", std::string() }) {
        environment.set("PATH", path);
        EXPECT_EQ(FindExecutable("tool"), "./tool") << "PATH=" << path;
    }
}

/// The folders of the C library's default search path, in order.
std::vector<std::string> systemDefaultFolders()
{
    std::string value(::confstr(_CS_PATH, nullptr, 0), '\0');
    ::confstr(_CS_PATH, value.data(), value.size());
    value.resize(value.size() - 1);
    std::vector<std::string> folders;
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t colon = std::min(value.find(':', start), value.size());
        folders.push_back(value.substr(start, colon - start));
        start = colon + 1;
    }
    return folders;
}

// Without PATH, a program is looked for where the C library's execvp looks for it, so that what is found would
// start. Before, the shortcut reader had its own default, "/usr/local/bin:/usr/bin:/bin", which found programs
// that no process started without PATH would find, and on a merged /usr named them under /usr/bin instead of /bin.
TEST(FindExecutable, WithoutPathTheSystemDefaultPathIsSearched)
{
    const std::vector<std::string> folders = systemDefaultFolders();
    ASSERT_FALSE(folders.empty());
    std::string expected;
    for (const std::string& folder : folders) {
        if (::access((folder + "/sh").c_str(), X_OK) == 0) {
            expected = folder + "/sh";
            break;
        }
    }
    ASSERT_FALSE(expected.empty()) << "no sh on the system's default path";

    testing::ScopedEnvironment environment;
    environment.unset("PATH");
    EXPECT_EQ(FindExecutable("sh"), expected);
    EXPECT_EQ(FindExecutable("kelvane-no-such-program"), "");
}

} // namespace
} // namespace kelvane
