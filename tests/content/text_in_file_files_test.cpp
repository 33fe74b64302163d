// The files the search in one file reads: only NUL bytes, sparse, missing, unreadable, no regular file, reached
// through a link, changed after opening, and a caller that gives up between blocks.

#include "content/text_in_file.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "content/upper_case.h"
#include "encoded_text.h"
#include "filler_text.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::TempTree;
using testing::WriteBytes;

using namespace text_in_file_test;

TEST(TextInFileFiles, OnlyNulBytes)
{
    TempTree tree;
    const std::string path = tree.path("zeros.bin");
    WriteBytes(path, std::string(kBlock + 4096, '\0'));
    EXPECT_EQ(FindTextInFile(path, "X", "utf8", false, false), "");
    EXPECT_EQ(FindTextInFile(path, "X", "cp1252", false, false), "");
}

TEST(TextInFileFiles, SparseFileIsReadThroughItsHoles)
{
    TempTree tree;
    const std::string path = tree.path("sparse.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr off_t hitAt = 5 * 1024 * 1024 + 524280; // across a block boundary, deep in the file
    ASSERT_EQ(::pwrite(fd, "sparse hit", 10, hitAt), 10);
    ASSERT_EQ(::ftruncate(fd, hitAt + 4 * 1024 * 1024), 0);
    ::close(fd);
    const std::string preview = FindTextInFile(path, "SPARSE HIT", "utf8", false, false);
    EXPECT_EQ(preview, std::string(50, '\0') + "sparse hit" + std::string(50, '\0'));
    EXPECT_EQ(FindTextInFile(path, "ABSENT", "utf8", false, false), "");
}

// A manual check of a file beyond 2 GiB: run with --gtest_also_run_disabled_tests (it reads 3 GB).
TEST(TextInFileFiles, DISABLED_ThreeGigabyteSparseFile)
{
    TempTree tree;
    const std::string path = tree.path("huge.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr off_t size = 3LL * 1024 * 1024 * 1024;
    ASSERT_EQ(::pwrite(fd, "far away", 8, size - 100), 8);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_NE(FindTextInFile(path, "FAR AWAY", "utf8", false, false).find("far away"), std::string::npos);
    EXPECT_EQ(FindTextInFile(path, "ABSENT", "utf8", false, false), "");
}

TEST(TextInFileFiles, MissingFileAndFoldersGiveNoHitAndAreNotReported)
{
    TempTree tree { testing::FolderItem("folder") };
    int opened = 0;
    const auto count = [&] { ++opened; };
    EXPECT_EQ(FindTextInFile(tree.path("gone.txt"), "X", "utf8", false, false, count), "");
    EXPECT_EQ(FindTextInFile(tree.path("folder"), "X", "utf8", false, false, count), "");
    EXPECT_EQ(opened, 0);
}

TEST(TextInFileFiles, FifosSocketsAndDevicesAreNeverOpened)
{
    TempTree tree { testing::FifoItem("pipe"), testing::SocketItem("socket") };
    // Opening a FIFO for reading would wait for a writer: the child would hang until the watchdog ends it.
    const testing::ChildResult run = testing::RunInChild(
        [&] {
            int opened = 0;
            const auto count = [&] { ++opened; };
            for (const std::string& path : { tree.path("pipe"), tree.path("socket"), std::string("/dev/null"),
                     std::string("/dev/zero"), std::string("/dev/tty") }) {
                if (!FindTextInFile(path, "X", "utf8", false, false, count).empty())
                    return 2;
            }
            return opened == 0 ? 0 : 3;
        },
        20);
    EXPECT_EQ(run.signal, 0) << "the search hung on a special file";
    EXPECT_EQ(run.exitCode, 0);
}

TEST(TextInFileFiles, UnreadableFileGivesNoHit)
{
    TempTree tree { testing::WithMode(testing::ContentItem("secret.txt", "the secret word"), 0000) };
    const std::string path = tree.path("secret.txt");
    const testing::ChildResult run = testing::RunInChild([&] {
        if (!testing::DropPrivileges())
            return 4;
        int opened = 0;
        const std::string preview = FindTextInFile(path, "SECRET", "utf8", false, false, [&] { ++opened; });
        return preview.empty() && opened == 0 ? 0 : 1;
    });
    EXPECT_EQ(run.exitCode, 0);
}

// A file taken from an open folder and its name: a link in that name is read through only when the caller says the
// entry is one (the walk listed it so); otherwise it gives no hit, as does a special file behind a link.
TEST(TextInFileFiles, FromAFolderHandleALinkIsFollowedOnlyWhenAsked)
{
    TempTree tree { testing::ContentItem("plain.txt", "a word here"), testing::LinkItem("link.txt", "plain.txt"),
        testing::LinkItem("far.txt", "../elsewhere.txt"), testing::LinkItem("null.txt", "/dev/null"),
        testing::FolderItem("folder") };
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    TTextInFileFinder finder("WORD", "utf8", false, false);
    struct Case {
        const char* name;
        bool followLink;
        const char* preview;
    };
    const Case cases[] = {
        { "plain.txt", false, "a word here" },
        { "plain.txt", true, "a word here" },
        { "link.txt", true, "a word here" },
        { "link.txt", false, "" },
        { "far.txt", true, "" },
        { "null.txt", true, "" },
        { "folder", false, "" },
        { "missing.txt", false, "" },
    };
    for (const Case& c : cases) {
        int opened = 0;
        EXPECT_EQ(finder.Find(folder, c.name, c.followLink, [&] { ++opened; }).Preview, c.preview)
            << c.name << (c.followLink ? ", link followed" : "");
        EXPECT_EQ(opened, *c.preview ? 1 : 0) << c.name;
    }
    ::close(folder);
}

// What happens to the file after it was opened, done by the "opened" call that runs before the first read.
TEST(TextInFileFiles, ChangesAfterOpeningLoseNothingThatIsRead)
{
    TempTree tree;
    const std::string path = tree.path("changing.txt");
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* text;
        bool found;
    };
    const std::string body = filler(2 * kBlock) + "early" + filler(kBlock) + "late" + filler(10);
    const Case cases[] = {
        // Removed or made unreadable: the open file is still read to its end.
        { "removed", [&] { ::unlink(path.c_str()); }, "LATE", true },
        { "made unreadable", [&] { ::chmod(path.c_str(), 0); }, "LATE", true },
        // Shortened: what is gone is not found, what stays is.
        { "shrunk, early", [&] { ::truncate(path.c_str(), 2 * kBlock + 100); }, "EARLY", true },
        { "shrunk, late", [&] { ::truncate(path.c_str(), 2 * kBlock + 100); }, "LATE", false },
        // Grown: the blocks go on to the end the file has while it is read.
        { "grown",
            [&] {
                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
                [[maybe_unused]] const ssize_t wrote = ::write(fd, "appended", 8);
                ::close(fd);
            },
            "APPENDED", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(path.c_str(), 0644);
        WriteBytes(path, body);
        const std::string preview = FindTextInFile(path, c.text, "utf8", false, false, c.change);
        if (c.found)
            EXPECT_NE(Utf8UpperCaseOrSame(preview).find(c.text), std::string::npos) << preview.substr(0, 80);
        else
            EXPECT_EQ(preview, "");
    }
}

// Between the blocks of a file the caller is asked whether to read on: once before each block after the first,
// never for a file of one block, and a "no" ends the file without a hit even when the text lies further on.
TEST(TextInFileFiles, CallerCanGiveUpBetweenBlocks)
{
    const std::string threeBlocks = filler(2 * kBlock + 10) + "needle" + filler(20);
    TempTree tree { testing::ContentItem("three.txt", threeBlocks), testing::ContentItem("one.txt", "a needle") };
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    TTextInFileFinder finder("needle", "utf8", false, true);
    struct Case {
        const char* name;
        int answerNoAtCall; // 0: always read on
        bool found;
        int calls;
    };
    const Case cases[] = {
        { "three.txt", 0, true, 2 },
        { "three.txt", 2, false, 2 },
        { "three.txt", 1, false, 1 },
        { "one.txt", 1, true, 0 },
    };
    for (const Case& c : cases) {
        int calls = 0;
        const std::string preview
            = finder.Find(folder, c.name, false, {}, [&] { return ++calls != c.answerNoAtCall; }).Preview;
        EXPECT_EQ(!preview.empty(), c.found) << c.name << ", no at call " << c.answerNoAtCall;
        EXPECT_EQ(preview.find("needle") != std::string::npos, c.found) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name << ", no at call " << c.answerNoAtCall;
    }
    ::close(folder);
}

} // namespace
} // namespace kelvane
