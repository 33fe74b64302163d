#include "places/small_file.h"

#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "child_process.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;

TEST(ReadSmallFile, GivesTheWholeOfARegularFileUpToTheLimit)
{
    const std::string bytes("a\0b\r\n\xFF", 6);
    testing::TempTree tree { ContentItem("exact", bytes), ContentItem("over", bytes + "!"), ContentItem("empty", ""),
        testing::FolderItem("folder"), testing::SocketItem("socket"), testing::LinkItem("link", "exact"),
        testing::LinkItem("dangling", "gone") };
    const std::size_t limit = bytes.size();
    EXPECT_EQ(ReadSmallFile(AT_FDCWD, tree.path("exact").c_str(), true, limit), bytes);
    EXPECT_EQ(ReadSmallFile(AT_FDCWD, tree.path("empty").c_str(), true, limit), "");
    EXPECT_EQ(ReadSmallFile(AT_FDCWD, tree.path("link").c_str(), true, limit), bytes);
    for (const char* refused : { "over", "folder", "socket", "dangling", "missing" })
        EXPECT_EQ(ReadSmallFile(AT_FDCWD, tree.path(refused).c_str(), true, limit), std::nullopt) << refused;

    const UniqueFd folder(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(ReadSmallFile(folder.get(), "exact", false, limit), bytes);
    EXPECT_EQ(ReadSmallFile(folder.get(), "link", true, limit), bytes);
    EXPECT_EQ(ReadSmallFile(folder.get(), "link", false, limit), std::nullopt);
}

TEST(ReadSmallFile, AFifoIsRefusedWithoutWaitingForAWriter)
{
    testing::TempTree tree { testing::FifoItem("pipe") };
    const testing::ChildResult run = testing::RunInChild(
        [&] { return ReadSmallFile(AT_FDCWD, tree.path("pipe").c_str(), true, 1 << 20).has_value() ? 1 : 0; }, 20);
    EXPECT_EQ(run.signal, 0) << "the read waited on the FIFO";
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ReadFileStart, GivesTheStartOfARegularFileWhateverItsSize)
{
    const std::string bytes = "#!/bin/sh\n" + std::string(100000, 'x');
    testing::TempTree tree { ContentItem("long", bytes), ContentItem("short", "ab"), ContentItem("empty", ""),
        testing::FolderItem("folder"), testing::SocketItem("socket"), testing::FifoItem("pipe"),
        testing::LinkItem("link", "long"), testing::LinkItem("dangling", "gone") };
    EXPECT_EQ(ReadFileStart(AT_FDCWD, tree.path("long").c_str(), false, 16), bytes.substr(0, 16));
    EXPECT_EQ(ReadFileStart(AT_FDCWD, tree.path("short").c_str(), false, 16), "ab");
    EXPECT_EQ(ReadFileStart(AT_FDCWD, tree.path("empty").c_str(), false, 16), "");
    EXPECT_EQ(ReadFileStart(AT_FDCWD, tree.path("link").c_str(), true, 16), bytes.substr(0, 16));
    for (const char* refused : { "link", "folder", "socket", "pipe", "dangling", "missing" })
        EXPECT_EQ(ReadFileStart(AT_FDCWD, tree.path(refused).c_str(), false, 16), std::nullopt) << refused;
    EXPECT_EQ(ReadFileStart(AT_FDCWD, "/dev/null", true, 16), std::nullopt);
}

// Opening a FIFO, even without waiting, is already an act on it (and a device's open may rewind a tape or hang up a
// line): what is no regular file when it is looked at is not opened at all.
TEST(ReadFileStart, AFifoGivenDirectlyIsNeverOpened)
{
    testing::TempTree tree { testing::FifoItem("pipe"), testing::FifoItem("pipe.desktop") };
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.valid());
    for (const char* name : { "pipe", "pipe.desktop" })
        ASSERT_GE(::inotify_add_watch(watch.get(), tree.path(name).c_str(), IN_OPEN), 0);
    for (const char* name : { "pipe", "pipe.desktop" }) {
        for (bool followLink : { false, true }) {
            EXPECT_EQ(ReadFileStart(AT_FDCWD, tree.path(name).c_str(), followLink, 16), std::nullopt);
            EXPECT_EQ(ReadSmallFile(AT_FDCWD, tree.path(name).c_str(), followLink, 16), std::nullopt);
        }
    }
    char events[4096];
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "a FIFO was opened";
}

} // namespace
} // namespace kelvane
