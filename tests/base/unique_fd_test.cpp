/*
 * Checks at compile time and at run time that a UniqueFd is the sole owner of its descriptor. The
 * run-time tests hand a real descriptor to an owner, then ask the kernel by number whether it is
 * still open. Such a check must come before anything else is opened, since POSIX gives out the
 * lowest free number again.
 */
#include "base/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

static_assert(!std::is_copy_constructible_v<UniqueFd>);
static_assert(!std::is_copy_assignable_v<UniqueFd>);
static_assert(std::is_nothrow_move_constructible_v<UniqueFd>);
static_assert(std::is_nothrow_move_assignable_v<UniqueFd>);
// Tests implicit conversion only, so direct construction such as `UniqueFd owner(fd)` still
// compiles.
static_assert(!std::is_convertible_v<int, UniqueFd>, "taking ownership must be spelled out");

int openNull()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A failed open is recorded here, yet -1 is still returned and the calling test runs on.
    EXPECT_GE(fd, 0);
    return fd;
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Only EBADF counts as closed; fcntl failing for another reason gives false.
bool isClosed(int fd)
{
    errno = 0;
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

TEST(UniqueFd, DefaultOwnsNothing)
{
    const UniqueFd none;
    EXPECT_EQ(none.get(), -1);
    EXPECT_FALSE(none.valid());
}

TEST(UniqueFd, DestructorCloses)
{
    const int fd = openNull();
    {
        const UniqueFd owner(fd);
        EXPECT_EQ(owner.get(), fd);
        EXPECT_TRUE(owner.valid());
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_TRUE(isClosed(fd));
}

TEST(UniqueFd, MoveLeavesTheSourceEmptyAndTheTargetOwning)
{
    const int fd = openNull();
    {
        UniqueFd target;
        {
            UniqueFd source(fd);
            // Two moves: construction into a temporary, then assignment. The temporary dies at the
            // semicolon and must be empty by then, or it would close fd.
            target = UniqueFd(std::move(source));
            EXPECT_EQ(source.get(), -1);
            EXPECT_FALSE(source.valid());
            EXPECT_EQ(target.get(), fd);
        }
        // The emptied source is gone; the descriptor lives on in the target.
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_TRUE(isClosed(fd));
}

TEST(UniqueFd, MoveAssignClosesTheTargetsOldDescriptor)
{
    const int oldFd = openNull();
    // Opened while oldFd is still open, so the two numbers differ, say 3 and 4.
    const int newFd = openNull();
    UniqueFd target(oldFd);
    UniqueFd source(newFd);
    target = std::move(source);
    EXPECT_TRUE(isClosed(oldFd));
    EXPECT_TRUE(isOpen(newFd));
    EXPECT_EQ(target.get(), newFd);
    EXPECT_FALSE(source.valid());
}

TEST(UniqueFd, ReleaseGivesItUpWithoutClosing)
{
    const int fd = openNull();
    int released = -1;
    {
        UniqueFd owner(fd);
        released = owner.release();
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(owner.release(), -1);
    }
    EXPECT_EQ(released, fd);
    EXPECT_TRUE(isOpen(fd));
    // After release the test itself must close the descriptor.
    EXPECT_EQ(::close(fd), 0);
}

TEST(UniqueFd, ResetClosesTheOldAndOwnsTheNew)
{
    const int first = openNull();
    const int second = openNull();
    UniqueFd owner(first);
    owner.reset(second);
    EXPECT_TRUE(isClosed(first));
    EXPECT_EQ(owner.get(), second);
    // The descriptor already owned is kept open, not closed and then held dangling.
    owner.reset(second);
    EXPECT_TRUE(isOpen(second));
    owner.reset();
    EXPECT_TRUE(isClosed(second));
    EXPECT_FALSE(owner.valid());
}

} // namespace
} // namespace kelvane
