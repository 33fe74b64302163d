// The threads that read the statuses of the folders the index keeps ahead of a names walk: a folder too large for
// one batch is shared out in parts, and a folder they checked before the walk ran anything that may change files
// is checked by the walk again. Whatever they do, the walk reports what a walk without the index reports.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/file_searcher.h"
#include "engine/indexed_read_ahead.h"
#include "index/index_store.h"
#include "open_files.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Writes down every hook call with what the walk tells of the entry; `onEnter` runs as each folder is announced.
class RecordingSearcher : public TFileSearcher {
public:
    std::vector<std::string> calls;
    std::function<void(RecordingSearcher&, const std::string&)> onEnter;

    void eventsRan() { EventsRan(); }

protected:
    void FolderEnter() override
    {
        note("enter");
        if (onEnter)
            onEnter(*this, EntryPath());
    }
    void EntryMatched() override
    {
        const TFindData& data = FindData();
        note("match attr=" + std::to_string(data.Attr) + " size=" + std::to_string(data.Size)
            + " mtime=" + std::to_string(data.LastWriteTime) + (data.IsSymLink ? " link" : ""));
    }
    void EntriesCounted(std::size_t count) override { calls.push_back("counted " + std::to_string(count)); }
    void FolderNotListed(const std::string& folderPath, int error) override
    {
        calls.push_back("not listed " + folderPath + " " + std::to_string(error));
    }

private:
    void note(const std::string& what)
    {
        calls.push_back(what + " " + EntryPath() + " level=" + std::to_string(Level()));
    }
};

testing::TreeItem item(const std::string& path, std::uint64_t size = 0, const std::string& linkTarget = "")
{
    testing::TreeItem made;
    made.path = path;
    made.size = size;
    made.linkTarget = linkTarget;
    return made;
}

std::int64_t settledClockNs()
{
    // Far enough ahead that folders changed just now count as settled.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count()
        + std::int64_t { 10000 } * 1000000;
}

class IndexedReadAheadTest : public ::testing::Test {
protected:
    IndexedReadAheadTest()
        : m_store(m_cache.root() + "/kelvane")
    {
    }

    struct Walked {
        std::vector<std::string> calls;
        std::size_t ahead = 0;
        std::size_t taken = 0;
    };

    // A walk without the index, or with it and `threads` threads reading ahead; `onEnter` as RecordingSearcher's.
    Walked walk(const std::string& base, const std::string& masks, bool indexed, int threads,
        std::function<void(RecordingSearcher&, const std::string&)> onEnter = {})
    {
        RecordingSearcher searcher;
        searcher.onEnter = std::move(onEnter);
        searcher.ListingThreads = threads;
        if (indexed) {
            searcher.IndexedListingThreads = threads;
            searcher.ListedAheadMaxAgeMs = 3600000;
            searcher.Index = &m_store;
            searcher.IndexClock = settledClockNs;
        }
        searcher.Walk(base, masks, true, ';');
        return { searcher.calls, searcher.FoldersListedAhead(), searcher.FoldersFromIndex() };
    }

    TempTree m_cache;
    TIndexStore m_store;
};

// A folder of more entries than several parts, with links and subfolders among its files, and folders around it:
// the threads that read its parts must place each status where its entry lies in the listing, also where the masks
// leave entries out, and the folder comes to the walk whole.
TEST_F(IndexedReadAheadTest, AFolderReadInPartsGivesTheCallsOfAWalk)
{
    TempTree tree;
    const std::size_t files = 3 * TIndexedReadAhead::kPartEntries + 77;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = "big/n" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".log");
        if (i % 250 == 7)
            tree.add(item(name, 0, i % 500 == 7 ? "../small" : "nowhere"));
        else if (i % 400 == 13)
            tree.add(item(name + ".d/"));
        else
            tree.add(item(name, i % 97 + 1));
    }
    tree.add(item("a/one.txt", 5));
    tree.add(item("small/two.log", 6));
    tree.add(item("zz/deep/three.txt", 7));
    const std::size_t folders = 1 + 4 + 1 + files / 400 + 1;
    walk(tree.root(), "*", true, 0);
    const std::size_t before = testing::OpenFiles();
    for (const int threads : { 1, 2, 5 }) {
        for (const std::string masks : { "*", "*.txt", "n1*;*.d" }) {
            SCOPED_TRACE(masks + " threads " + std::to_string(threads));
            const Walked indexed = walk(tree.root(), masks, true, threads);
            EXPECT_EQ(indexed.calls, walk(tree.root(), masks, false, 0).calls);
            EXPECT_EQ(indexed.ahead, folders);
            EXPECT_EQ(indexed.taken, folders);
            EXPECT_EQ(testing::OpenFiles(), before) << "every handle of the threads and the walk is closed";
        }
    }

    // A file of the last part changed in size and one of the first swapped for a link: read afresh, the folder
    // itself (its listing unchanged but for its times) taken from the index again once searched.
    fs::resize_file(tree.path("big/n998.log"), 4321);
    fs::remove(tree.path("big/n2.log"));
    fs::create_symlink("n1.log", tree.path("big/n2.log"));
    for (int round = 0; round < 2; ++round) {
        const Walked indexed = walk(tree.root(), "*", true, 3);
        EXPECT_EQ(indexed.calls, walk(tree.root(), "*", false, 0).calls) << round;
        EXPECT_EQ(indexed.ahead, round == 0 ? folders - 1 : folders);
    }
}

// Sets the modification time of `path` (a link itself, not its target) to `seconds`, so that what two walks report
// of it is the same whenever they ran.
void setModified(const std::string& path, std::int64_t seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Something the walk ran while it went (a command of the window, say) put another folder in the place of one the
// threads had checked already, and changed the folder above it: the walk does not take their check for its own,
// and reports what a walk without the index finds there, as it finds it.
TEST_F(IndexedReadAheadTest, AFolderCheckedBeforeTheWalkRanEventsIsCheckedAgain)
{
    TempTree tree;
    TempTree outside;
    tree.add(item("a/one.txt", 1));
    tree.add(item("z/sub/f1.txt", 10));
    tree.add(item("z/sub/f2.txt", 20));
    tree.add(item("z/keep/k.txt", 30));
    const auto fixTimes = [&] {
        for (const char* path : { "z/sub/f1.txt", "z/sub/f2.txt", "z/sub", "z" })
            setModified(tree.path(path), 1000000);
    };
    fixTimes();
    // As the walk announces "a": the same names in another folder of the same name, their sizes changed.
    const auto swapFolder = [&](RecordingSearcher& searcher, const std::string& path) {
        if (path != tree.path("a"))
            return;
        fs::rename(tree.path("z/sub"), outside.path("old"));
        fs::create_directory(tree.path("z/sub"));
        std::ofstream(tree.path("z/sub/f1.txt")) << "eleven byte";
        std::ofstream(tree.path("z/sub/f2.txt")) << "x";
        fixTimes();
        searcher.eventsRan();
    };
    const auto swapBack = [&] {
        fs::remove_all(tree.path("z/sub"));
        fs::rename(outside.path("old"), tree.path("z/sub"));
        fixTimes();
    };
    const auto reported = [](const std::vector<std::string>& calls, const std::string& what) {
        for (const std::string& call : calls)
            if (call.find(what) != std::string::npos)
                return true;
        return false;
    };
    for (const int threads : { 1, 2, 4 }) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // Recorded, and searched again: every folder is taken from the index.
        walk(tree.root(), "*", true, 0);
        ASSERT_EQ(walk(tree.root(), "*", true, threads).taken, 5u);
        const Walked indexed = walk(tree.root(), "*", true, threads, swapFolder);
        // z changed and z/sub is another folder: both listed by the walk.
        EXPECT_EQ(indexed.taken, 3u);
        EXPECT_TRUE(reported(indexed.calls, "size=11 ")) << "the new f1.txt is reported";
        EXPECT_FALSE(reported(indexed.calls, "size=20 ")) << "the old f2.txt is not";
        swapBack();
        EXPECT_EQ(indexed.calls, walk(tree.root(), "*", false, 0, swapFolder).calls);
        swapBack();
    }
}

// Random changes between searches of a tree with folders large enough to be read in parts, searched by one to
// five threads ahead, each search compared with a walk without the index: sizes and times changed, files added,
// removed and swapped for links, folders swapped for others of the same name, half of it within the time in
// which a folder's times do not yet count as settled.
TEST_F(IndexedReadAheadTest, RandomChangesToFoldersReadInPartsNeverChangeWhatTheWalkReports)
{
    TempTree tree;
    TempTree outside;
    std::mt19937 random(std::getenv("KELVANE_INDEX_SEED") ? std::atoi(std::getenv("KELVANE_INDEX_SEED")) : 26);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<std::string> folders = { "big", "big/inner", "huge", "small", "small/deeper" };
    const std::vector<std::size_t> sizes
        = { TIndexedReadAhead::kPartEntries + 300, 40, 2 * TIndexedReadAhead::kPartEntries + 5, 3, 1 };
    for (std::size_t f = 0; f < folders.size(); ++f)
        for (std::size_t i = 0; i < sizes[f]; ++i)
            tree.add(item(folders[f] + "/e" + std::to_string(i) + (i % 4 == 0 ? ".txt" : ""), i % 13));
    const auto anyName
        = [&](std::size_t f) { return tree.path(folders[f] + "/e" + std::to_string(pick(sizes[f] + 20))); };
    std::error_code ignored;
    std::size_t changes = 0;
    std::size_t ahead = 0;
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = 1 + pick(10);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t f = pick(folders.size());
            const std::string name = anyName(f);
            switch (pick(6)) {
            case 0:
                fs::resize_file(name, pick(5000), ignored);
                break;
            case 1:
                std::ofstream(name) << std::string(pick(30), 'x');
                break;
            case 2:
                fs::remove(name, ignored);
                break;
            case 3:
                fs::remove(name, ignored);
                fs::create_symlink(pick(2) ? "e1" : "nowhere", name, ignored);
                break;
            case 4: {
                // The name may not be there: then nothing changes.
                const auto seconds = static_cast<time_t>(1000000 + pick(100));
                const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
                ::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
                break;
            }
            default:
                if (folders[f].find('/') != std::string::npos) {
                    // Another folder of the same name, with the same names in it.
                    fs::rename(tree.path(folders[f]), outside.path("old"), ignored);
                    fs::create_directory(tree.path(folders[f]), ignored);
                    for (const auto& inside : fs::directory_iterator(outside.path("old"), ignored))
                        std::ofstream(tree.path(folders[f]) + "/" + inside.path().filename().string()) << "swapped";
                    fs::remove_all(outside.path("old"), ignored);
                }
                break;
            }
        }
        changes += count;
        const bool later = pick(2) == 0;
        const std::string masks = pick(3) == 0 ? "*.txt" : "*";
        const int threads = 1 + static_cast<int>(pick(5));
        const std::vector<std::string> expected = walk(tree.root(), masks, false, 0).calls;
        RecordingSearcher searcher;
        searcher.ListingThreads = threads;
        searcher.IndexedListingThreads = threads;
        searcher.ListedAheadMaxAgeMs = 3600000;
        searcher.Index = &m_store;
        // Now, or as if the folders' times had settled since.
        searcher.IndexClock = later ? settledClockNs : [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
        searcher.Walk(tree.root(), masks, true, ';');
        ASSERT_EQ(searcher.calls, expected) << "round " << round << " masks " << masks << " threads " << threads;
        if (later) {
            const Walked again = walk(tree.root(), masks, true, threads);
            ASSERT_EQ(again.calls, expected) << "round " << round << " again";
            ahead += again.ahead;
        }
    }
    EXPECT_GE(changes, 1000u);
    // The comparisons were of walks that took folders from the threads ahead, the large ones among them.
    EXPECT_GT(ahead, 300u);
}

} // namespace
} // namespace kelvane
