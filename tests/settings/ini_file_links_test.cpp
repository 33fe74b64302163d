// The settings file behind symbolic links, and the temporary files that killed saves leave behind.
#include "settings/ini_file.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings_files.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FolderItem;
using testing::FolderNames;
using testing::LinkItem;
using testing::ReadBytes;
using testing::TempTree;

constexpr uid_t kOtherUser = 65534;
const std::string kTheirs = "[Form]\r\nk=theirs\r\n";

std::string linkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string("(no link)") : std::string(target, static_cast<std::size_t>(length));
}

bool exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

// A link that another user owns can only be made by root; without root the case cannot be set up.
#define SKIP_UNLESS_ROOT()                                                                                             \
    if (::geteuid() != 0)                                                                                              \
    GTEST_SKIP() << "making a link that another user owns needs root"

struct ForeignCase {
    const char* what;
    mode_t folderMode;
    const char* linkTo; // relative to the working folder
    bool targetExists;
};

// Someone else's link in the working folder, to a file of the user's: the user's Kelvane neither reads that file nor
// writes its settings into it, in a sticky world-writable folder such as /tmp as in any other.
TEST(IniFileForeignLinks, ALinkAnotherUserOwnsIsNeitherFollowedNorReplaced)
{
    SKIP_UNLESS_ROOT();
    const std::vector<ForeignCase> cases = {
        { "in a sticky world-writable folder, to an existing file", 01777, "../mine/notes.ini", true },
        { "in a folder of the user's, to an existing file", 0755, "../mine/notes.ini", true },
        { "in a sticky world-writable folder, leading nowhere", 01777, "../mine/new.ini", false },
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree { FolderItem("shared"), ContentItem("mine/notes.ini", kTheirs) };
        ASSERT_EQ(::chmod(tree.path("shared").c_str(), c.folderMode), 0);
        const std::string link = tree.path("shared/Kelvane.ini");
        ASSERT_EQ(::symlink(c.linkTo, link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
        const std::string target = tree.path("shared/") + c.linkTo;

        const TIniFile file(link);
        EXPECT_EQ(file.ReadString("Form", "k", "default"), "default");
        EXPECT_FALSE(file.TryLoad().has_value());
        EXPECT_FALSE(file.WriteString("Form", "k", "settings"));
        EXPECT_FALSE(file.Store(TIniContent {}));

        EXPECT_EQ(linkTarget(link), c.linkTo);
        if (c.targetExists)
            EXPECT_EQ(ReadBytes(target), kTheirs);
        else
            EXPECT_FALSE(exists(target));
        EXPECT_EQ(FolderNames(tree.path("shared")), std::vector<std::string> { "Kelvane.ini" });
        EXPECT_EQ(FolderNames(tree.path("mine")), std::vector<std::string> { "notes.ini" });
    }
}

// A chain of links is followed link by link: one of someone else's anywhere along it stops the whole chain.
TEST(IniFileForeignLinks, AForeignLinkFurtherAlongAChainStopsIt)
{
    SKIP_UNLESS_ROOT();
    TempTree tree { FolderItem("shared"), ContentItem("mine/notes.ini", kTheirs),
        LinkItem("wd/Kelvane.ini", "../shared/next.ini") };
    ASSERT_EQ(::chmod(tree.path("shared").c_str(), 01777), 0);
    const std::string middle = tree.path("shared/next.ini");
    ASSERT_EQ(::symlink("../mine/notes.ini", middle.c_str()), 0);
    ASSERT_EQ(::lchown(middle.c_str(), kOtherUser, kOtherUser), 0);

    const TIniFile file(tree.path("wd/Kelvane.ini"));
    EXPECT_EQ(file.ReadString("Form", "k", "default"), "default");
    EXPECT_FALSE(file.WriteString("Form", "k", "settings"));
    EXPECT_EQ(ReadBytes(tree.path("mine/notes.ini")), kTheirs);
    EXPECT_EQ(linkTarget(middle), "../mine/notes.ini");
}

struct OwnLinkCase {
    const char* what;
    std::vector<testing::TreeItem> items;
    const char* target; // where the settings end up, relative to the tree
    const char* before; // what the first read gives
};

// The user's own links are followed as an editor follows them: the file at the end of the chain is read and
// rewritten (made when it is missing), every link stays as it was, and no temporary file is left anywhere.
TEST(IniFileOwnLinks, TheUsersOwnLinksAreFollowedAndStayLinks)
{
    const std::vector<OwnLinkCase> cases = {
        { "a relative link to an existing file",
            { ContentItem("real/settings.ini", "[Form]\r\nk=1\r\n"),
                LinkItem("wd/Kelvane.ini", "../real/settings.ini") },
            "real/settings.ini", "1" },
        { "a link that leads nowhere yet", { FolderItem("real"), LinkItem("wd/Kelvane.ini", "../real/settings.ini") },
            "real/settings.ini", "default" },
        { "a chain of two links",
            { ContentItem("real/settings.ini", "[Form]\r\nk=1\r\n"), LinkItem("wd/Kelvane.ini", "../hop/one.ini"),
                LinkItem("hop/one.ini", "../real/settings.ini") },
            "real/settings.ini", "1" },
    };
    for (const OwnLinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        for (const testing::TreeItem& item : c.items)
            tree.add(item);
        const std::string link = tree.path("wd/Kelvane.ini");
        const std::string linkedTo = linkTarget(link);

        const TIniFile file(link);
        EXPECT_EQ(file.ReadString("Form", "k", "default"), c.before);
        EXPECT_TRUE(file.WriteString("Form", "k", "2"));
        EXPECT_EQ(file.ReadString("Form", "k", "default"), "2");

        EXPECT_EQ(linkTarget(link), linkedTo);
        EXPECT_EQ(ReadBytes(tree.path(c.target)), "[Form]\r\nk=2\r\n");
        EXPECT_EQ(FolderNames(tree.path("wd")), std::vector<std::string> { "Kelvane.ini" });
        EXPECT_EQ(FolderNames(tree.path("real")), std::vector<std::string> { "settings.ini" });
    }
}

TEST(IniFileOwnLinks, LinksThatGoRoundAreNeitherReadNorReplaced)
{
    TempTree tree { LinkItem("Kelvane.ini", "other.ini"), LinkItem("other.ini", "Kelvane.ini") };
    const TIniFile file(tree.path("Kelvane.ini"));
    EXPECT_FALSE(file.TryLoad().has_value());
    EXPECT_FALSE(file.WriteString("Form", "k", "1"));
    EXPECT_EQ(linkTarget(tree.path("Kelvane.ini")), "other.ini");
    EXPECT_EQ(linkTarget(tree.path("other.ini")), "Kelvane.ini");
    EXPECT_EQ(FolderNames(tree.root()), (std::vector<std::string> { "Kelvane.ini", "other.ini" }));
}

// ---- Temporary files of saves that were cut short ----

// The number of a process that has ended (and been waited for).
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(IniFileTemporaries, ASaveRemovesTheTemporaryFilesOfEndedProcessesOnly)
{
    TempTree tree;
    const std::string path = tree.path("Kelvane.ini");
    const pid_t ended = endedProcess();
    ASSERT_NE(::kill(ended, 0), 0);
    // A process that is still running, in the middle of a save of its own.
    const pid_t running = ::fork();
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string endedName = "Kelvane.ini.tmp" + std::to_string(ended);
    const std::string runningName = "Kelvane.ini.tmp" + std::to_string(running) + "-0";
    const std::string selfName = "Kelvane.ini.tmp" + std::to_string(::getpid()) + "-999";
    const std::vector<std::string> kept = { runningName, selfName, endedName + "-", endedName + "-1x",
        "Other.ini.tmp" + std::to_string(ended) + "-0", "Kelvane.ini.tmp-0", "Kelvane.ini.tmpx-0" };
    for (const std::string& name : kept)
        testing::WriteBytes(tree.path(name), "partial");
    testing::WriteBytes(tree.path(endedName + "-0"), std::string(1 << 20, 'x'));
    testing::WriteBytes(tree.path(endedName + "-17"), "partial");

    const bool written = TIniFile(path).WriteString("Form", "k", "1");
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadBytes(path), "[Form]\r\nk=1\r\n");
    std::vector<std::string> expected = kept;
    expected.push_back("Kelvane.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(tree.root()), expected);
}

// The temporary files stand next to the file the links lead to, and are looked for there.
TEST(IniFileTemporaries, BehindALinkTheyAreLookedForNextToTheFileItLeadsTo)
{
    TempTree tree { ContentItem("real/settings.ini", "[Form]\r\nk=1\r\n"),
        LinkItem("wd/Kelvane.ini", "../real/settings.ini") };
    const std::string stale = "settings.ini.tmp" + std::to_string(endedProcess()) + "-0";
    testing::WriteBytes(tree.path("real/" + stale), "partial");
    testing::WriteBytes(tree.path("wd/Kelvane.ini.tmp1-0"), "not this one's");

    EXPECT_TRUE(TIniFile(tree.path("wd/Kelvane.ini")).WriteString("Form", "k", "2"));
    EXPECT_EQ(FolderNames(tree.path("real")), std::vector<std::string> { "settings.ini" });
    EXPECT_EQ(FolderNames(tree.path("wd")), (std::vector<std::string> { "Kelvane.ini", "Kelvane.ini.tmp1-0" }));
}

} // namespace
} // namespace kelvane
