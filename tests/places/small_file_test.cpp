#include "places/small_file.h"

#include <optional>
#include <string>

#include <fcntl.h>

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

} // namespace
} // namespace kelvane
