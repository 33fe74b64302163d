// What the threads reading ahead of the walk hold stays within a fixed budget whatever the shape of the tree: a
// chain of folders tens of thousands deep, a folder of a hundred thousand subfolders at a long path, a folder of
// tens of thousands of large files at a long path. Each walk runs in a child process, whose peak memory is read.
#include "engine/kv_file_searcher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "child_process.h"
#include "search_helpers.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

using testing::TempTree;

constexpr long kBudgetKb = 64 * 1024;

// Under AddressSanitizer and ThreadSanitizer every allocation carries shadow memory and freed blocks wait in a
// quarantine, so the peak says nothing about what the walk keeps; those builds check the walk's memory for faults.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsMeaningful = false;
#else
constexpr bool kPeakIsMeaningful = true;
#endif
#define SKIP_UNLESS_PEAK_IS_MEANINGFUL()                                                                             \
    if (!kPeakIsMeaningful)                                                                                          \
    GTEST_SKIP() << "the peak memory of a sanitized build is not the walk's"

/// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long statusKb(const char* field)
{
    FILE* file = std::fopen("/proc/self/status", "re");
    if (file == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(file);
    return value;
}

/// Runs `request` with `workers` in a child and returns by how many kB its peak memory grew during the walk (-1
/// when the child failed); the child checks that the walk found `results` results.
long walkGrowthKb(const TPreparedSearch& request, int workers, std::size_t results)
{
    const testing::ChildResult child = testing::RunCaptured(
        [&] {
            // The peak is set back to what the child holds now, so that only the walk's own memory counts.
            if (FILE* clear = std::fopen("/proc/self/clear_refs", "we")) {
                std::fputs("5", clear);
                std::fclose(clear);
            }
            const long before = statusKb("VmRSS");
            TKvFileSearcher searcher;
            searcher.ReadAheadWorkers = workers;
            // The tree is brand new: the threads prepare its folders only when no settling time is asked.
            searcher.SettledAfterMs = 0;
            searcher.RunWalk(request);
            if (searcher.ResultCount() != results)
                return 2;
            std::printf("%ld\n", statusKb("VmHWM") - before);
            return 0;
        },
        300);
    EXPECT_EQ(child.exitCode, 0) << child.err;
    return child.exitCode == 0 ? std::atol(child.out.c_str()) : -1;
}

/// Fifteen folders of 250-byte names, one in the other: a path of about 3,800 bytes, which the threads still list.
std::vector<std::string> longPath()
{
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i)
        names.push_back(std::string(1, static_cast<char>('a' + i)) + std::string(249, 'x'));
    return names;
}

/// The folder at the end of longPath() under `tree`, open.
int openLongPath(const TempTree& tree)
{
    std::string path = tree.root();
    for (const std::string& name : longPath())
        path += "/" + name;
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

/// Waits until the file system's coarse clock has passed the last change of the open folder `fd`: only then do the
/// threads ahead take its entries as settled, and examine them.
void waitUntilSettled(int fd)
{
    struct stat st { };
    ASSERT_EQ(::fstat(fd, &st), 0);
    const auto after = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    for (;;) {
        struct timespec now { };
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (after(now, st.st_mtim) && after(now, st.st_ctim))
            return;
        ::usleep(1000);
    }
}

TEST(ReadAheadMemory, ADeepChainIsWalkedWithinAFixedBudget)
{
    SKIP_UNLESS_PEAK_IS_MEANINGFUL();
    constexpr std::size_t kDepth = 40000;
    TempTree tree { TempTree::InMemory {} };
    tree.addChain("", std::vector<std::string>(kDepth, "d"), { { kDepth, { { "leaf.txt", "a needle" } } } });
    for (const int workers : { 2, 8 }) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        const long growth = walkGrowthKb(testing::MakeTextSearch(tree.root(), "", "NEEDLE", false), workers, 1);
        EXPECT_GE(growth, 0);
        EXPECT_LE(growth, kBudgetKb) << "kB beyond what the child held before the walk";
    }
}

TEST(ReadAheadMemory, AWideFolderAtALongPathIsWalkedWithinAFixedBudget)
{
    SKIP_UNLESS_PEAK_IS_MEANINGFUL();
    constexpr int kSubfolders = 100000;
    TempTree tree { TempTree::InMemory {} };
    tree.addChain("", longPath(), {});
    {
        const UniqueFd folder(openLongPath(tree));
        ASSERT_TRUE(folder.valid()) << std::strerror(errno);
        char name[16];
        for (int i = 0; i < kSubfolders; ++i) {
            std::snprintf(name, sizeof name, "s%06d", i);
            ASSERT_EQ(::mkdirat(folder.get(), name, 0755), 0) << std::strerror(errno);
        }
        waitUntilSettled(folder.get());
    }
    // A text search with threads listing and reading ahead; a names search with its threads listing ahead.
    const struct {
        bool byText;
        int workers;
    } cases[] = { { true, 8 }, { false, 8 } };
    for (const auto [byText, workers] : cases) {
        SCOPED_TRACE(std::string(byText ? "text" : "names") + ", workers: " + std::to_string(workers));
        const TPreparedSearch request = byText ? testing::MakeTextSearch(tree.root(), "", "NEEDLE", false)
                                               : testing::MakeSearch(tree.root(), "nothing-is-named-so");
        const long growth = walkGrowthKb(request, workers, 0);
        EXPECT_GE(growth, 0);
        EXPECT_LE(growth, kBudgetKb) << "kB beyond what the child held before the walk";
    }
}

TEST(ReadAheadMemory, AFolderOfLargeFilesAtALongPathIsWalkedWithinAFixedBudget)
{
    SKIP_UNLESS_PEAK_IS_MEANINGFUL();
    // Links to one file of a mebibyte (with no data written: a hole): each is a run of its own for the threads.
    constexpr int kLinks = 40000;
    TempTree tree { TempTree::InMemory {} };
    tree.addChain("", longPath(), {});
    {
        const UniqueFd folder(openLongPath(tree));
        ASSERT_TRUE(folder.valid()) << std::strerror(errno);
        const UniqueFd file(::openat(folder.get(), "large", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.valid()) << std::strerror(errno);
        ASSERT_EQ(::ftruncate(file.get(), 1 << 20), 0);
        char name[16];
        for (int i = 0; i < kLinks; ++i) {
            std::snprintf(name, sizeof name, "k%06d", i);
            ASSERT_EQ(::symlinkat("large", folder.get(), name), 0) << std::strerror(errno);
        }
        waitUntilSettled(folder.get());
    }
    const long growth = walkGrowthKb(testing::MakeTextSearch(tree.root(), "", "NEEDLE", false), 8, 0);
    EXPECT_GE(growth, 0);
    EXPECT_LE(growth, kBudgetKb) << "kB beyond what the child held before the walk";
}

} // namespace
} // namespace kelvane
