// The watched folders as the indexed walk uses them: a folder quiet since its listing was confirmed is taken
// without its status, and whatever puts that in doubt (a lost report, a full watch table, a folder moved or
// removed) sends the walk back to the folders' statuses, with the same rows as a walk without the index.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/file_searcher.h"
#include "engine/watched_folders.h"
#include "index/index_store.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

class RowsSearcher : public TFileSearcher {
public:
    std::vector<std::string> rows;

protected:
    void EntryMatched() override
    {
        rows.push_back(EntryPath() + " " + std::to_string(FindData().Size) + (FindData().IsSymLink ? " link" : ""));
    }
    void FolderNotListed(const std::string& folderPath, int error) override
    {
        rows.push_back("not listed " + folderPath + " " + std::to_string(error));
    }
};

struct WalkOutcome {
    std::vector<std::string> rows;
    std::size_t taken = 0;
    std::size_t quiet = 0;
};

class WatchedFoldersTest : public ::testing::Test {
protected:
    WatchedFoldersTest()
        : m_store(m_cache.root() + "/kelvane")
    {
        for (const char* path : { "a/", "a/b/", "a/b/c/", "d/", "d/e/", "top.txt", "a/one.txt", "a/b/two.txt",
                 "a/b/c/three.txt", "d/four.txt" }) {
            testing::TreeItem item;
            item.path = path;
            item.size = 4;
            m_tree.add(item);
        }
    }

public:
    // Six folders: the base and five below it.
    static constexpr std::size_t kFolders = 6;

protected:
    std::vector<std::string> plainWalk()
    {
        RowsSearcher plain;
        plain.Walk(m_tree.root(), "*", true, ';');
        return plain.rows;
    }

    // A walk with the index (whose clock lies far enough ahead that every folder counts as settled) and the
    // watched folders.
    WalkOutcome watchedWalk(int threads = 0, int indexedThreads = 0)
    {
        RowsSearcher searcher;
        searcher.Index = &m_store;
        searcher.QuietFolders = &m_watched;
        searcher.ListingThreads = threads;
        searcher.IndexedListingThreads = indexedThreads;
        // The threads' listings of the folders just made are used too.
        searcher.SettledAfterMs = 0;
        searcher.IndexClock = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch() + std::chrono::seconds(100))
                .count();
        };
        searcher.Walk(m_tree.root(), "*", true, ';');
        return { searcher.rows, searcher.FoldersFromIndex(), searcher.FoldersQuiet() };
    }

    TempTree m_cache;
    TIndexStore m_store;
    TempTree m_tree;
    TWatchedFolders m_watched;
};

TEST_F(WatchedFoldersTest, FoldersQuietSinceTheirListingsAreTakenWithoutTheirStatus)
{
    const auto expected = plainWalk();
    // Listed and recorded while watched: confirmed at once.
    const WalkOutcome first = watchedWalk();
    EXPECT_EQ(first.rows, expected);
    EXPECT_EQ(first.quiet, 0u);
    EXPECT_EQ(m_watched.WatchCount(), kFolders);
    for (int again = 0; again < 2; ++again) {
        const WalkOutcome next = watchedWalk();
        EXPECT_EQ(next.rows, expected);
        EXPECT_EQ(next.taken, kFolders);
        // All but the base, whose status every walk reads.
        EXPECT_EQ(next.quiet, kFolders - 1);
    }
}

TEST_F(WatchedFoldersTest, FoldersHandledByThreadsAheadAreConfirmedByTheWalkAlone)
{
    const auto expected = plainWalk();
    // What threads listed before the folder was watched confirms nothing; whatever the walk listed itself does.
    EXPECT_EQ(watchedWalk(2).rows, expected);
    // With threads taking the kept listings ahead (as for "*"), nothing is taken as quiet.
    const WalkOutcome ahead = watchedWalk(2, 2);
    EXPECT_EQ(ahead.rows, expected);
    EXPECT_EQ(ahead.taken, kFolders);
    EXPECT_EQ(ahead.quiet, 0u);
    // The walk alone reads the statuses of those not confirmed yet and confirms them...
    EXPECT_EQ(watchedWalk().rows, expected);
    const WalkOutcome alone = watchedWalk();
    EXPECT_EQ(alone.rows, expected);
    EXPECT_EQ(alone.quiet, kFolders - 1);
    // ... and a walk with threads ahead in between leaves the confirmations standing.
    EXPECT_EQ(watchedWalk(2, 2).rows, expected);
    const WalkOutcome after = watchedWalk(2);
    EXPECT_EQ(after.rows, expected);
    EXPECT_EQ(after.quiet, kFolders - 1);
}

// Each way of losing track of the folders: what is left quiet after it, and after one walk more.
struct Disturbance {
    const char* name;
    std::function<void(WatchedFoldersTest&, TempTree&, TWatchedFolders&)> apply;
    std::size_t quietAfter;
};

class WatchedFoldersFallbackTest : public WatchedFoldersTest, public ::testing::WithParamInterface<std::size_t> { };

const std::vector<Disturbance>& disturbances()
{
    static const std::vector<Disturbance> table = {
        // The system's queue overflowed: every report since may be lost.
        { "overflow",
            [](WatchedFoldersTest&, TempTree&, TWatchedFolders& watched) {
                watched.Deliver({ { FolderEvent::Kind::Overflow, 0, {}, 0 } });
            },
            0 },
        // "a" moved away and back: the same folder and entries, but its place was in doubt meanwhile; it and the
        // folders below it are read again.
        { "moved",
            [](WatchedFoldersTest&, TempTree& tree, TWatchedFolders&) {
                fs::rename(tree.path("a"), tree.path("x"));
                fs::rename(tree.path("x"), tree.path("a"));
            },
            WatchedFoldersTest::kFolders - 1 - 3 },
        // "d/e" removed and made again: its watch is gone (the system says so) and another folder stands there.
        { "removed",
            [](WatchedFoldersTest&, TempTree& tree, TWatchedFolders&) {
                fs::remove(tree.path("d/e"));
                fs::create_directory(tree.path("d/e"));
            },
            WatchedFoldersTest::kFolders - 1 - 2 },
        // One name changed deep down: that folder alone is read again.
        { "changed",
            [](WatchedFoldersTest&, TempTree& tree, TWatchedFolders&) {
                std::ofstream(tree.path("a/b/c/new.txt")) << "x";
            },
            WatchedFoldersTest::kFolders - 1 - 1 },
    };
    return table;
}

TEST_P(WatchedFoldersFallbackTest, DoubtSendsTheWalkBackToTheStatusesWithTheSameRows)
{
    const Disturbance& disturbance = disturbances()[GetParam()];
    watchedWalk();
    ASSERT_EQ(watchedWalk().quiet, kFolders - 1);
    disturbance.apply(*this, m_tree, m_watched);
    const auto expected = plainWalk();
    const WalkOutcome after = watchedWalk();
    EXPECT_EQ(after.rows, expected) << disturbance.name;
    EXPECT_EQ(after.quiet, disturbance.quietAfter) << disturbance.name;
    // The walk read and confirmed them again.
    const WalkOutcome again = watchedWalk();
    EXPECT_EQ(again.rows, expected) << disturbance.name;
    EXPECT_EQ(again.quiet, kFolders - 1) << disturbance.name;
}

INSTANTIATE_TEST_SUITE_P(Disturbances, WatchedFoldersFallbackTest, ::testing::Range<std::size_t>(0, 4),
    [](const ::testing::TestParamInfo<std::size_t>& info) { return std::string(disturbances()[info.param].name); });

TEST_F(WatchedFoldersTest, AFullWatchTableLeavesTheFoldersBeyondItToTheirStatuses)
{
    // Room for the base and one more folder only.
    m_watched.SetWatchLimit(2);
    const auto expected = plainWalk();
    for (int walk = 0; walk < 3; ++walk) {
        const WalkOutcome outcome = watchedWalk();
        EXPECT_EQ(outcome.rows, expected);
        EXPECT_EQ(outcome.taken, walk == 0 ? 0u : kFolders);
        EXPECT_LE(outcome.quiet, 1u);
    }
    EXPECT_EQ(m_watched.WatchCount(), 2u);
    // A change in a folder left unwatched is still found, by its status.
    std::ofstream(m_tree.path("d/e/late.txt")) << "late";
    EXPECT_EQ(watchedWalk().rows, plainWalk());
}

// A folder that gives its name to another between the walks is never taken for the old one, even when the new
// one holds the same names: the parent reports the change under that name.
TEST_F(WatchedFoldersTest, AFolderSwappedForAnotherOfTheSameNameIsReadAgain)
{
    watchedWalk();
    ASSERT_EQ(watchedWalk().quiet, kFolders - 1);
    fs::rename(m_tree.path("a/b"), m_tree.path("old-b"));
    fs::create_directories(m_tree.path("a/b/c"));
    std::ofstream(m_tree.path("a/b/two.txt")) << "longer text";
    std::ofstream(m_tree.path("a/b/c/three.txt")) << "longer text";
    const auto expected = plainWalk();
    const WalkOutcome after = watchedWalk();
    EXPECT_EQ(after.rows, expected);
    // "a" (its entries changed), "a/b" and "a/b/c" are read again; "d" and "d/e" are quiet. The old "b" walked
    // at its new place is a folder never confirmed there.
    EXPECT_EQ(after.quiet, 2u);
}

} // namespace
} // namespace kelvane
