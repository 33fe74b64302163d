#include "engine/kv_file_searcher.h"

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/text_in_file.h"
#include "engine/folder_access.h"
#include "engine/result_row.h"
#include "engine/text_read_ahead.h"
#include "base/unique_fd.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

// The text search with worker threads reading ahead of the walk gives what the walk alone gives: the same rows in
// the same order, and the same calls to the observer, in the same order.

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FifoItem;
using testing::FileItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::TempTree;
using testing::TreeItem;

// What a walk shows: each row (number, path, preview) and each observer call, in order.
struct WalkTrace {
    std::vector<std::string> rows;
    std::vector<std::string> calls;
    bool stopped = false;
};

// `duringWalk` runs at each event point with the number of points so far (from 1), and may stop the walk.
WalkTrace runWalk(const TSearchRequest& request, int workers,
    const std::function<void(TKvFileSearcher&, int)>& duringWalk = {})
{
    TKvFileSearcher searcher;
    searcher.ReadAheadWorkers = workers;
    testing::ObserverFunctions observer;
    WalkTrace trace;
    int points = 0;
    observer.onText = [&](const std::string& text) { trace.calls.push_back("text" + text); };
    observer.onEvents = [&] {
        trace.calls.push_back("events");
        if (duringWalk)
            duringWalk(searcher, ++points);
    };
    observer.onEarly = [&](std::size_t count) { trace.calls.push_back("early " + std::to_string(count)); };
    observer.onNotListed = [&](const std::string& path, int error) {
        trace.calls.push_back("not listed " + path + " " + std::to_string(error));
    };
    searcher.SetObserver(&observer);
    searcher.RunWalk(request);
    for (const TKvFindElement* record : searcher.Results().Items()) {
        trace.rows.push_back(std::to_string(record->Nr) + " " + record->FullPath() + " | "
            + ResultCellText(*record, colPreview, ColumnSet::Normal));
    }
    trace.stopped = searcher.Stopped();
    return trace;
}

// A tree with something of each kind: hits in many files, in a second block, behind a link, in an unreadable
// file; folders, links to folders, a FIFO; names that pass the masks and names that do not.
void fillTree(TempTree& tree)
{
    for (int i = 0; i < 120; ++i) {
        const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".dat");
        tree.add(ContentItem(name, i % 4 == 0 ? "some Needle in file " + std::to_string(i) : "nothing here"));
    }
    tree.add(ContentItem("big.txt", std::string(kTextBlockSize + 100, 'x') + "a needle far in"));
    tree.add(ContentItem("sub/inner.txt", "NEEDLE upper"));
    tree.add(ContentItem("sub/deeper/leaf.txt", "needle leaf"));
    tree.add(ContentItem("sub/deeper/other.dat", "no"));
    tree.add(LinkItem("link-to-file.txt", "f0.txt"));
    tree.add(LinkItem("link-to-folder", "sub"));
    tree.add(LinkItem("dangling.txt", "no-such-file"));
    tree.add(FifoItem("pipe.txt"));
    tree.add(FolderItem("needle-folder.txt"));
    TreeItem locked = ContentItem("locked.txt", "needle locked");
    locked.mode = 0;
    tree.add(locked);
}

TEST(ReadAhead, SameRowsAndCallsWithAndWithoutWorkers)
{
    TempTree tree;
    fillTree(tree);
    struct Case {
        const char* masks;
        const char* text;
        bool caseSensitive;
    };
    const Case cases[] = {
        { "", "NEEDLE", false },
        { "", "needle", true },
        { "*.txt", "NEEDLE", false },
        { "*.dat;big*", "NOTHING", false },
        { "", "absent-text", true },
    };
    for (const Case& c : cases) {
        const TSearchRequest request = testing::MakeTextRequest(tree.root(), c.masks, c.text, c.caseSensitive);
        const WalkTrace alone = runWalk(request, 0);
        ASSERT_FALSE(alone.calls.empty());
        for (const int workers : { 1, 2, 3, 8 }) {
            const WalkTrace ahead = runWalk(request, workers);
            EXPECT_EQ(ahead.rows, alone.rows) << c.masks << " " << c.text << ", " << workers << " workers";
            EXPECT_EQ(ahead.calls, alone.calls) << c.masks << " " << c.text << ", " << workers << " workers";
        }
    }
    // The cases find something: the comparison is not one of empty lists (30 files, the large one, the two in
    // the subfolders, the link; the locked one too when the tests run as root).
    EXPECT_GE(runWalk(testing::MakeTextRequest(tree.root(), "", "NEEDLE", false), 2).rows.size(), 34u);
}

// A walk stopped at any of its event points ends where the walk alone ends when stopped there.
TEST(ReadAhead, StoppedHalfWayEndsWhereTheWalkAloneEnds)
{
    TempTree tree;
    fillTree(tree);
    const TSearchRequest request = testing::MakeTextRequest(tree.root(), "", "NEEDLE", false);
    for (const int stopAt : { 1, 2, 7, 30, 60, 100 }) {
        auto stop = [stopAt](TKvFileSearcher& searcher, int point) {
            if (point == stopAt)
                searcher.StopSearch();
        };
        const WalkTrace alone = runWalk(request, 0, stop);
        ASSERT_TRUE(alone.stopped) << stopAt;
        for (const int workers : { 2, 4 }) {
            const WalkTrace ahead = runWalk(request, workers, stop);
            EXPECT_TRUE(ahead.stopped);
            EXPECT_EQ(ahead.rows, alone.rows) << "stopped at point " << stopAt << ", " << workers << " workers";
            EXPECT_EQ(ahead.calls, alone.calls) << "stopped at point " << stopAt << ", " << workers << " workers";
        }
    }
}

// Files and folders removed while the workers may already have read them: when the walk reaches them it finds them
// gone, as it does alone. The removal happens at a fixed event point of the walk (the one of the first file it
// opens in the folder), so it falls at the same place with and without workers.
TEST(ReadAhead, EntriesRemovedAheadOfTheWalkAreMissedAsWithoutWorkers)
{
    struct Case {
        const char* what;
        const char* removedAtFirstFileOf; // the folder whose first opened file triggers the removal
        std::vector<std::string> removed;  // relative to the root
    };
    const Case cases[] = {
        { "files after the first", "sub/", { "sub/b.txt", "sub/c.txt", "sub/d.txt" } },
        { "the folder being listed", "sub/", { "sub" } },
        { "a folder not yet entered", "", { "sub" } },
    };
    for (const Case& c : cases) {
        std::vector<WalkTrace> traces;
        for (const int workers : { 0, 2, 4 }) {
            TempTree tree { ContentItem("a.txt", "needle"), ContentItem("z.txt", "needle"),
                ContentItem("sub/a.txt", "needle"), ContentItem("sub/b.txt", "needle"),
                ContentItem("sub/c.txt", "needle"), ContentItem("sub/d.txt", "needle"),
                ContentItem("sub/deep/e.txt", "needle") };
            const std::string trigger = tree.path(std::string(c.removedAtFirstFileOf) + "a.txt");
            const TSearchRequest request = testing::MakeTextRequest(tree.root(), "", "NEEDLE", false);
            TKvFileSearcher searcher;
            searcher.ReadAheadWorkers = workers;
            testing::ObserverFunctions observer;
            WalkTrace trace;
            bool removed = false;
            std::string lastText;
            observer.onText = [&](const std::string& text) {
                lastText = text;
                trace.calls.push_back("text" + text.substr(text.find(") ") + 2 + tree.root().size()));
            };
            observer.onEvents = [&] {
                if (!removed && lastText.ends_with(trigger)) {
                    removed = true;
                    for (const std::string& path : c.removed)
                        std::filesystem::remove_all(tree.path(path));
                }
            };
            observer.onNotListed = [&](const std::string& path, int error) {
                trace.calls.push_back("not listed " + path.substr(tree.root().size()) + " " + std::to_string(error));
            };
            searcher.SetObserver(&observer);
            searcher.RunWalk(request);
            EXPECT_TRUE(removed) << c.what;
            for (const TKvFindElement* record : searcher.Results().Items())
                trace.rows.push_back(record->FullPath().substr(tree.root().size()));
            traces.push_back(trace);
        }
        for (std::size_t i = 1; i < traces.size(); ++i) {
            EXPECT_EQ(traces[i].rows, traces[0].rows) << c.what;
            EXPECT_EQ(traces[i].calls, traces[0].calls) << c.what;
        }
        // The removed entries are missed: fewer rows than the seven files.
        EXPECT_LT(traces[0].rows.size(), 7u) << c.what;
    }
}

// A worker that finishes an entry after the walk has passed it without asking for it (an entry that proved to be no
// candidate) must not take the place of the later entry that shares its slot: the walk would then wait for that
// one for ever. The worker on the first entry is held back until the entry one window further is handed over.
TEST(ReadAhead, AWorkerLateWithAPassedEntryLeavesTheLaterOneInPlace)
{
    TempTree tree;
    for (int i = 0; i < 40; ++i)
        tree.add(ContentItem("f" + std::to_string(100 + i) + ".txt", "needle " + std::to_string(i)));
    const UniqueFd folder(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    constexpr std::size_t kBufferSize = 64 * 1024;
    std::vector<char> buffer(kBufferSize + 16);
    TFolderListing listing;
    ASSERT_EQ(listing.Read(folder.get(), buffer.data(), kBufferSize), 0);

    TTextReadAhead ahead(2, [] { return std::make_unique<TTextInFileFinder>("NEEDLE", "utf8", false, false); });
    const std::size_t late = ahead.Window(); // shares the first entry's slot
    ASSERT_LT(late, listing.Count());
    std::mutex mutex;
    std::condition_variable changed;
    bool lateHandedOver = false;
    bool firstHandedOver = false;
    ahead.WorkerStep = [&](std::size_t index, bool handedOver) {
        std::unique_lock lock(mutex);
        if (index == 0 && !handedOver)
            changed.wait(lock, [&] { return lateHandedOver; });
        if (handedOver && (index == late || index == 0)) {
            (index == 0 ? firstHandedOver : lateHandedOver) = true;
            changed.notify_all();
        }
    };
    ahead.Begin(folder.get(), listing, nullptr);
    ahead.Passed(0);
    {
        // The other worker searches every entry up to `late` meanwhile; then the held one hands its entry over.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstHandedOver; }));
    }
    const auto keepWaiting = [] { return true; };
    for (std::size_t i = 1; i <= late; ++i) {
        const std::optional<TTextReadAhead::TPrepared> prepared = ahead.Take(i, false, keepWaiting, 5);
        ASSERT_TRUE(prepared.has_value()) << "entry " << i;
        EXPECT_EQ(prepared->Preview, "needle " + std::to_string(i)) << "entry " << i;
        ahead.Passed(i);
    }
    ahead.End();
}

// Reading a file may set its access time (relatime does once a day): a worker that reads a file before the walk
// has read its status must not make the row show the time of that reading. The walk alone reads the status first.
TEST(ReadAhead, RowsShowTheAccessTimeFromBeforeTheReading)
{
    constexpr std::int64_t kOld = 1610712000; // 2021-01-15
    TempTree tree;
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back("f" + std::to_string(1000 + i) + ".txt");
        tree.add(ContentItem(files.back(), "a needle"));
    }
    for (const int workers : { 0, 2, 4 }) {
        // Each run starts from the old times: the run before has read every file.
        for (const std::string& name : files) {
            const struct timespec times[2] = { { kOld, 0 }, { kOld, 0 } };
            ASSERT_EQ(::utimensat(AT_FDCWD, tree.path(name).c_str(), times, 0), 0);
        }
        TKvFileSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        searcher.RunWalk(testing::MakeTextRequest(tree.root(), "", "NEEDLE", false));
        ASSERT_EQ(searcher.ResultCount(), files.size()) << workers << " workers";
        for (const TKvFindElement* record : searcher.Results().Items())
            ASSERT_EQ(record->AccessedTime, UnixTimeToFileTime(kOld, 0)) << workers << " workers, " << record->FullPath();
    }
}

} // namespace
} // namespace kelvane
