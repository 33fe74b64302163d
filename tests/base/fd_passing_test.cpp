#include "base/fd_passing.h"

#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;

struct SocketPair {
    UniqueFd ours;
    UniqueFd theirs;
    SocketPair()
    {
        int fds[2] = { -1, -1 };
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours.reset(fds[0]);
        theirs.reset(fds[1]);
    }
};

TEST(FdPassing, TheByteArrivesWithADescriptorOfItsOwnForTheSameOpenFile)
{
    TempTree tree { ContentItem("a.txt", "abcdef") };
    const UniqueFd file(::open(tree.path("a.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    SocketPair pair;
    ASSERT_TRUE(SendByteWithFd(pair.ours.get(), 'F', file.get()));
    const ReceivedByte received = ReceiveByteWithFd(pair.theirs.get());
    ASSERT_TRUE(received.Received);
    EXPECT_EQ(received.Byte, 'F');
    ASSERT_GE(received.Fd, 0);
    const UniqueFd got(received.Fd);
    EXPECT_NE(got.get(), file.get());
    EXPECT_TRUE(::fcntl(got.get(), F_GETFD) & FD_CLOEXEC);
    // The same open file: it shares the offset of the one sent.
    struct stat sent { };
    struct stat came { };
    ASSERT_EQ(::fstat(file.get(), &sent), 0);
    ASSERT_EQ(::fstat(got.get(), &came), 0);
    EXPECT_EQ(sent.st_dev, came.st_dev);
    EXPECT_EQ(sent.st_ino, came.st_ino);
    char two[2] {};
    ASSERT_EQ(::read(got.get(), two, 2), 2);
    char next = 0;
    ASSERT_EQ(::read(file.get(), &next, 1), 1);
    EXPECT_EQ(next, 'c');
}

TEST(FdPassing, AByteWithoutADescriptorComesWithNone)
{
    SocketPair pair;
    ASSERT_EQ(::write(pair.ours.get(), "X", 1), 1);
    const ReceivedByte received = ReceiveByteWithFd(pair.theirs.get());
    EXPECT_TRUE(received.Received);
    EXPECT_EQ(received.Byte, 'X');
    EXPECT_EQ(received.Fd, -1);
}

TEST(FdPassing, AClosedChannelEndsTheWaitAndFailsTheSendWithoutASignal)
{
    {
        SocketPair pair;
        pair.ours.reset();
        EXPECT_FALSE(ReceiveByteWithFd(pair.theirs.get()).Received);
    }
    SocketPair pair;
    pair.theirs.reset();
    // Without MSG_NOSIGNAL the process would end here with SIGPIPE.
    EXPECT_FALSE(SendByteWithFd(pair.ours.get(), 'F', STDIN_FILENO));
    EXPECT_FALSE(SendByteWithFd(-1, 'F', STDIN_FILENO));
}

} // namespace
} // namespace kelvane
