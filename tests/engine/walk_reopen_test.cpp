// The folder handles the walk holds for the folders it is in, and the folders it opens again when it let their
// handles go: a "comb", a chain of folders with another folder beside each level, which the walk enters only on its
// way back up and so from a folder far above the deepest one.
#include "engine/kv_file_searcher.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/folder_scout.h"
#include "engine/result_row.h"
#include "open_files.h"
#include "search_helpers.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

using testing::TempTree;
using ChainEntry = TempTree::ChainEntry;

/// Sets the soft limit on open files for as long as it lives (at most the hard limit).
class OpenFilesLimit {
public:
    explicit OpenFilesLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        struct rlimit limit = m_saved;
        limit.rlim_cur = std::min(soft, m_saved.rlim_max);
        m_set = ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
    }
    ~OpenFilesLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    OpenFilesLimit(const OpenFilesLimit&) = delete;
    OpenFilesLimit& operator=(const OpenFilesLimit&) = delete;
    /// The soft limit now in force (0: it could not be set).
    rlim_t set() const { return m_set; }

private:
    struct rlimit m_saved { };
    rlim_t m_set = 0;
};

/// A comb of `levels` folders "a" in one another, each holding an empty folder "z" and, with `files`, a file
/// "hit.txt" that holds a needle. Returns the paths of the files.
std::vector<std::string> makeComb(TempTree& tree, std::size_t levels, bool files)
{
    std::map<std::size_t, std::vector<ChainEntry>> entries;
    std::vector<std::string> paths;
    std::string folder = tree.root() + "/";
    for (std::size_t depth = 1; depth <= levels; ++depth) {
        folder += "a/";
        entries[depth].push_back({ "z/", "" });
        if (files) {
            entries[depth].push_back({ "hit.txt", "a needle" });
            paths.push_back(folder + "hit.txt");
        }
    }
    tree.addChain("", std::vector<std::string>(levels, "a"), entries);
    return paths;
}

// How many handles this process's table of open files holds now (FDSize), 0 when the system does not tell.
std::size_t handleTableSize()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "FDSize:") {
            std::size_t size = 0;
            status >> size;
            return size;
        }
    }
    return 0;
}

TPreparedSearch foldersOnly(const std::string& base)
{
    TPreparedSearch request = testing::MakeSearch(base);
    request.Files = false;
    return request;
}

// Coming back up a comb deeper than the handles it holds, the walk opens the folders it let go from the nearest one
// it still holds: a few opens per folder, not one per level above it.
TEST(WalkReopenedFolders, AFolderLetGoIsOpenedAgainFromTheNearestHeldOne)
{
    constexpr std::size_t kLevels = 4000;
    TempTree tree { TempTree::InMemory {} };
    makeComb(tree, kLevels, false);
    TKvFileSearcher searcher;
    searcher.MaxHeldFolders = 64;
    searcher.ReadAheadWorkers = 0;
    searcher.RunWalk(foldersOnly(tree.root()));
    EXPECT_EQ(searcher.ResultCount(), 2 * kLevels) << "every folder of the comb is an entry";
    EXPECT_GT(searcher.FoldersReopened(), 0u) << "the comb is deeper than the handles held";
    // Opened again from the base, each folder would cost the levels above it: millions of opens here.
    EXPECT_LE(searcher.FoldersReopened(), 2 * 2 * kLevels) << "at most two reopenings per folder of the comb";
}

// Without a number given, the walk holds the handles of as many folders as a quarter of the files it may still
// open: a comb shallower than that is walked without opening any folder twice, and within those handles.
TEST(WalkReopenedFolders, ByDefaultAQuarterOfTheFilesLeftIsHeld)
{
    const OpenFilesLimit limit(4096);
    if (limit.set() < 1024)
        GTEST_SKIP() << "the limit on open files cannot be raised to 1024";
    const std::size_t quarter = (limit.set() - testing::OpenFiles()) / 4;
    const std::size_t levels = quarter - 8;
    TempTree tree { TempTree::InMemory {} };
    makeComb(tree, levels, false);

    testing::OpenFilesSearcher searcher;
    searcher.ReadAheadWorkers = 0;
    const std::size_t before = testing::OpenFiles();
    searcher.RunWalk(foldersOnly(tree.root()));
    EXPECT_EQ(searcher.ResultCount(), 2 * levels);
    EXPECT_EQ(searcher.FoldersReopened(), 0u);
    EXPECT_LE(searcher.mostOpen, before + 1 + quarter);
    EXPECT_GE(searcher.mostOpen, before + levels);

    // The same comb with 64 handles does open folders again: it is deep enough to tell.
    TKvFileSearcher few;
    few.ReadAheadWorkers = 0;
    few.MaxHeldFolders = 64;
    few.RunWalk(foldersOnly(tree.root()));
    EXPECT_EQ(few.ResultCount(), 2 * levels);
    EXPECT_GT(few.FoldersReopened(), 0u);
}

// At the usual limit of 1,024 open files the walk's handles and the threads reading ahead leave each other enough:
// every file of a comb deeper than the walk's share is found, and no folder goes unlisted.
TEST(WalkReopenedFolders, AtTheUsualLimitTheWalkAndTheThreadsAheadFindEveryFile)
{
    const OpenFilesLimit limit(1024);
    ASSERT_EQ(limit.set(), 1024u);
    constexpr std::size_t kLevels = 1500;
    TempTree tree { TempTree::InMemory {} };
    const std::vector<std::string> files = makeComb(tree, kLevels, true);
    for (const int workers : { 0, 8 }) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        TKvFileSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        searcher.SettledAfterMs = 0;
        std::size_t notListed = 0;
        testing::ObserverFunctions observer;
        observer.onNotListed = [&](const std::string&, int) { ++notListed; };
        searcher.SetObserver(&observer);
        searcher.RunWalk(testing::MakeTextSearch(tree.root(), "", "NEEDLE", false));
        searcher.SetObserver(nullptr);
        std::vector<std::string> found;
        for (const TKvFindElement* record : searcher.Results().Items())
            found.push_back(record->FullPath());
        EXPECT_TRUE(found == files) << found.size() << " of " << files.size() << " files found, in another order";
        EXPECT_EQ(notListed, 0u);
        EXPECT_GT(searcher.FoldersReopened(), 0u) << "the comb is deeper than a quarter of the limit";
    }
}

// The table of open files is grown at once to what the threads ahead of a walk keep, so that no walk's thread waits
// for its growth; under a low limit it grows only up to the limit, and either way nothing is left open.
TEST(WalkHandleTable, ReservingGrowsTheTableWithinTheLimitAndLeavesNothingOpen)
{
    const std::size_t wanted = TFolderScout::kMaxHandles + TFolderScout::kMaxNamesFolders;
    struct Case {
        rlim_t limit;
        bool grows;
    };
    // The low limit first: the table never shrinks again.
    for (const Case& c : { Case { 256, false }, Case { 8192, true } }) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        const OpenFilesLimit limit(c.limit);
        if (limit.set() != c.limit)
            GTEST_SKIP() << "the limit on open files cannot be set to " << c.limit;
        const std::size_t open = testing::OpenFiles();
        const std::size_t before = handleTableSize();
        // Another thread shares the table, as in the window's process.
        std::thread([] { TFileSearcher::ReserveHandleTable(); }).join();
        EXPECT_EQ(testing::OpenFiles(), open);
        const std::size_t size = handleTableSize();
        ASSERT_GT(size, 0u);
        if (c.grows)
            EXPECT_GE(size, wanted);
        else
            EXPECT_LE(size, std::max<std::size_t>(before, c.limit));
    }
}

} // namespace
} // namespace kelvane
