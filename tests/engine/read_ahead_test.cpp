#include "engine/kv_file_searcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/text_in_file.h"
#include "engine/folder_access.h"
#include "engine/result_row.h"
#include "engine/folder_scout.h"
#include "base/unique_fd.h"
#include "child_process.h"
#include "search_helpers.h"
#include "settled_tree.h"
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

// What a walk shows: each row (number, path, cells, the preview's hit) and each observer call, in order.
struct WalkTrace {
    std::vector<std::string> rows;
    std::vector<std::string> calls;
    bool stopped = false;
    std::size_t foldersPreparedAhead = 0;
};

// With `settled`, folders may be used as prepared ahead as soon as they have settled (SettleTree), however long the
// walk takes to reach them (a walk under a sanitizer is slow); without, no folder of a test's tree ever counts as
// settled, however long the test has been running, and the workers read each folder's files while the walk is in it.
void takeSettledFolders(TKvFileSearcher& searcher, bool settled = true)
{
    searcher.SettledAfterMs = settled ? 0 : 3'600'000;
    searcher.ListedAheadMaxAgeMs = 3'600'000;
}

// `duringWalk` runs at each event point with the number of points so far (from 1), and may stop the walk. With
// `settled`, the tree has settled (SettleTree) and its folders are taken as prepared ahead.
WalkTrace runWalk(const TPreparedSearch& request, int workers,
    const std::function<void(TKvFileSearcher&, int)>& duringWalk = {}, bool settled = false)
{
    TKvFileSearcher searcher;
    searcher.ReadAheadWorkers = workers;
    takeSettledFolders(searcher, settled);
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
    // Every cell that comes from the entry's status, but the access time, which the first walk's reading may set.
    for (const TKvFindElement* record : searcher.Results().Items()) {
        std::string row = std::to_string(record->Nr) + " " + record->FullPath();
        for (const int column : { colSize, colAttr, colModified, colCreated, colPreview })
            row += " | " + ResultCellText(*record, column, ColumnSet::Normal);
        row += " | hit " + std::to_string(record->PreviewHitStart()) + "+" + std::to_string(record->PreviewHitLength());
        trace.rows.push_back(row);
    }
    trace.stopped = searcher.Stopped();
    trace.foldersPreparedAhead = searcher.FoldersListedAhead();
    return trace;
}

// A tree with something of each kind: hits in many files, in a second block, behind a link, in an unreadable
// file, in a hidden one; folders, links to folders, a FIFO; names that pass the masks and names that do not.
void fillTree(TempTree& tree)
{
    for (int i = 0; i < 120; ++i) {
        const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".dat");
        tree.add(ContentItem(name, i % 4 == 0 ? "some Needle in file " + std::to_string(i) : "nothing here"));
    }
    tree.add(ContentItem("big.txt", std::string(kTextBlockSize + 100, 'x') + "a needle far in"));
    tree.add(ContentItem("sub/inner.txt", "NEEDLE upper"));
    tree.add(ContentItem(".hidden.txt", "a hidden needle"));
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
    // Files that are not UTF-8, larger than the part of a block read first: a hit in that part, one whose preview
    // reaches past it, none; each met again through a link (before and after it in the walk's order) or a hard link.
    const std::string notUtf8(kTextFirstReadSize, '\xC3');
    tree.add(ContentItem("lib-early.so",
        "\x7F"
        "ELF"
            + std::string(900, '\0') + "a needle early" + notUtf8 + notUtf8));
    tree.add(ContentItem("lib-edge.so", notUtf8.substr(30) + "NEEDLE at the edge" + notUtf8 + notUtf8));
    tree.add(ContentItem("lib-none.so", notUtf8 + std::string(kTextBlockSize, '\x01') + notUtf8));
    tree.add(LinkItem("a-link-early.so", "lib-early.so"));
    tree.add(LinkItem("z-link-edge.so", "lib-edge.so"));
    tree.add(LinkItem("sub/up-none.so", "../lib-none.so"));
    ::link(tree.path("lib-early.so").c_str(), tree.path("sub/hard-early.so").c_str());
}

TEST(ReadAhead, SameRowsAndCallsWithAndWithoutWorkers)
{
    TempTree tree;
    fillTree(tree);
    // Fresh folders: the workers read each folder's files while the walk is in it. Settled ones: whole folders are
    // prepared ahead, their files read, before the walk reaches them.
    for (const bool settled : { false, true }) {
        if (settled)
            testing::SettleTree();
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
        const TPreparedSearch request = testing::MakeTextSearch(tree.root(), c.masks, c.text, c.caseSensitive);
        const WalkTrace alone = runWalk(request, 0, {}, settled);
        ASSERT_FALSE(alone.calls.empty());
        EXPECT_EQ(alone.foldersPreparedAhead, 0u);
        for (const int workers : { 1, 2, 3, 8, 64 }) {
            const WalkTrace ahead = runWalk(request, workers, {}, settled);
            const std::string what = std::string(c.masks) + " " + c.text + ", " + std::to_string(workers)
                + " workers" + (settled ? ", settled" : "");
            EXPECT_EQ(ahead.rows, alone.rows) << what;
            EXPECT_EQ(ahead.calls, alone.calls) << what;
            // The tree's four folders (the root, sub, sub/deeper, needle-folder.txt) came prepared, or none did.
            EXPECT_EQ(ahead.foldersPreparedAhead, settled && workers > 1 ? 4u : 0u) << what;
        }
    }
    }
    // The cases find something: the comparison is not one of empty lists (30 files, the large one, the two in
    // the subfolders, the link, the two libraries with their two links and the hard link; the locked one too when
    // the tests run as root).
    EXPECT_GE(runWalk(testing::MakeTextSearch(tree.root(), "", "NEEDLE", false), 2).rows.size(), 39u);
}

// A names search lists folders and reads statuses ahead with up to four threads once it may have two workers: the
// same rows, in the same order, with the same calls, as the walk alone, whatever the number of workers.
TEST(ReadAhead, ANamesSearchGivesTheSameRowsAndCallsWithAndWithoutWorkers)
{
    TempTree tree;
    fillTree(tree);
    for (const bool settled : { false, true }) {
        if (settled)
            testing::SettleTree();
        for (const char* masks : { "", "*.txt", "f1*;sub" }) {
            const TPreparedSearch search = testing::MakeSearch(tree.root(), masks);
            const WalkTrace alone = runWalk(search, 0, {}, settled);
            ASSERT_GT(alone.rows.size(), 3u) << masks;
            for (const int workers : { 1, 2, 3, 4, 8, 64 }) {
                const WalkTrace ahead = runWalk(search, workers, {}, settled);
                const std::string what
                    = std::string(masks) + ", " + std::to_string(workers) + " workers" + (settled ? ", settled" : "");
                EXPECT_EQ(ahead.rows, alone.rows) << what;
                EXPECT_EQ(ahead.calls, alone.calls) << what;
                EXPECT_EQ(ahead.foldersPreparedAhead, settled && workers >= 2 ? 4u : 0u) << what;
            }
        }
    }
}

// Far more small folders than may wait prepared at once, the first holding a file of several blocks
// that keeps one thread on it while the others go ahead: every folder comes prepared, with the rows and calls of the
// walk alone, whether the walk takes each folder as soon as it is ready or passes folders whose files are still read.
TEST(ReadAhead, ManySmallFoldersComePreparedWithTheSameRowsAndCalls)
{
    TempTree tree;
    constexpr std::size_t kFolders = 3 * TFolderScout::kMaxFolders;
    tree.add(ContentItem("d000/big.txt", std::string(3 * kTextBlockSize, 'x') + "needle"));
    for (std::size_t f = 0; f < kFolders; ++f) {
        char name[8];
        std::snprintf(name, sizeof name, "d%03zu", f);
        tree.add(ContentItem(std::string(name) + "/a.txt", f % 3 == 0 ? "a needle" : "nothing"));
        tree.add(ContentItem(std::string(name) + "/b.dat", "needle too"));
    }
    testing::SettleTree();
    for (const char* masks : { "", "*.txt" }) {
        const TPreparedSearch request = testing::MakeTextSearch(tree.root(), masks, "needle", true);
        const WalkTrace alone = runWalk(request, 0, {}, true);
        ASSERT_GT(alone.rows.size(), kFolders / 3) << masks;
        for (const int workers : { 2, 8, 64 }) {
            const WalkTrace ahead = runWalk(request, workers, {}, true);
            const std::string what = std::string(masks) + ", " + std::to_string(workers) + " workers";
            EXPECT_EQ(ahead.rows, alone.rows) << what;
            EXPECT_EQ(ahead.calls, alone.calls) << what;
            EXPECT_EQ(ahead.foldersPreparedAhead, kFolders + 1) << what;
        }
        // Stopped after a while: the folders passed with files still being read are let go, and what was found
        // up to there is what the walk alone finds.
        const auto stopAt = [](TKvFileSearcher& searcher, int point) {
            if (point == 40)
                searcher.StopSearch();
        };
        const WalkTrace stoppedAlone = runWalk(request, 0, stopAt, true);
        ASSERT_TRUE(stoppedAlone.stopped);
        for (const int workers : { 2, 8 }) {
            const WalkTrace stopped = runWalk(request, workers, stopAt, true);
            EXPECT_EQ(stopped.rows, stoppedAlone.rows) << masks << ", " << workers << " workers, stopped";
            EXPECT_EQ(stopped.calls, stoppedAlone.calls) << masks << ", " << workers << " workers, stopped";
        }
    }
}

// A walk stopped at any of its event points ends where the walk alone ends when stopped there.
TEST(ReadAhead, StoppedHalfWayEndsWhereTheWalkAloneEnds)
{
    TempTree tree;
    fillTree(tree);
    const TPreparedSearch request = testing::MakeTextSearch(tree.root(), "", "NEEDLE", false);
    for (const bool settled : { false, true }) {
        if (settled)
            testing::SettleTree();
        for (const int stopAt : { 1, 2, 7, 30, 60, 100 }) {
            auto stop = [stopAt](TKvFileSearcher& searcher, int point) {
                if (point == stopAt)
                    searcher.StopSearch();
            };
            const WalkTrace alone = runWalk(request, 0, stop, settled);
            ASSERT_TRUE(alone.stopped) << stopAt;
            for (const int workers : { 2, 4 }) {
                const WalkTrace ahead = runWalk(request, workers, stop, settled);
                const std::string what = "stopped at point " + std::to_string(stopAt) + ", "
                    + std::to_string(workers) + " workers" + (settled ? ", settled" : "");
                EXPECT_TRUE(ahead.stopped) << what;
                EXPECT_EQ(ahead.rows, alone.rows) << what;
                EXPECT_EQ(ahead.calls, alone.calls) << what;
                EXPECT_EQ(ahead.foldersPreparedAhead > 0, settled) << what;
            }
        }
    }
}

// Files and folders removed or added while the workers may already have read the folders: when the walk reaches
// them it finds them as they are then, as it does alone. The change happens at a fixed event point of the walk (the
// one of the first file it opens in the folder), so it falls at the same place with and without workers; with
// settled folders the whole tree has been prepared ahead by then.
TEST(ReadAhead, EntriesChangedAheadOfTheWalkAreSeenAsWithoutWorkers)
{
    struct Case {
        const char* what;
        const char* changedAtFirstFileOf; // the folder whose first opened file triggers the change
        std::vector<std::string> removed;  // relative to the root
        std::vector<std::string> added;    // files holding the text
        const char* seen;                 // a row the walk alone shows after the change, or null
        const char* unseen;               // a row it does not show, or null
    };
    const Case cases[] = {
        { "files after the first removed", "sub/", { "sub/b.txt", "sub/c.txt", "sub/d.txt" }, {}, "/sub/a.txt",
            "/sub/b.txt" },
        { "the folder being listed removed", "sub/", { "sub" }, {}, "/sub/a.txt", "/sub/deep/e.txt" },
        { "a folder not yet entered removed", "", { "sub" }, {}, "/z.txt", "/sub/a.txt" },
        { "files added to folders not yet entered", "", {}, { "sub/new.txt", "sub/deep/new.txt" },
            "/sub/deep/new.txt", nullptr },
        { "a file added to the folder in hand", "", {}, { "m.txt" }, "/z.txt", "/m.txt" },
    };
    for (const bool settled : { false, true }) {
        for (const Case& c : cases) {
            std::vector<WalkTrace> traces;
            for (const int workers : { 0, 2, 4 }) {
                TempTree tree { ContentItem("a.txt", "needle"), ContentItem("z.txt", "needle"),
                    ContentItem("sub/a.txt", "needle"), ContentItem("sub/b.txt", "needle"),
                    ContentItem("sub/c.txt", "needle"), ContentItem("sub/d.txt", "needle"),
                    ContentItem("sub/deep/e.txt", "needle") };
                const std::string trigger = tree.path(std::string(c.changedAtFirstFileOf) + "a.txt");
                const TPreparedSearch request = testing::MakeTextSearch(tree.root(), "", "NEEDLE", false);
                TKvFileSearcher searcher;
                searcher.ReadAheadWorkers = workers;
                if (settled)
                    testing::SettleTree();
                takeSettledFolders(searcher, settled);
                testing::ObserverFunctions observer;
                WalkTrace trace;
                bool changed = false;
                std::string lastText;
                observer.onText = [&](const std::string& text) {
                    lastText = text;
                    trace.calls.push_back("text" + text.substr(text.find(") ") + 2 + tree.root().size()));
                };
                observer.onEvents = [&] {
                    if (!changed && lastText.ends_with(trigger)) {
                        changed = true;
                        for (const std::string& path : c.removed)
                            std::filesystem::remove_all(tree.path(path));
                        for (const std::string& path : c.added)
                            tree.add(ContentItem(path, "a needle added"));
                    }
                };
                observer.onNotListed = [&](const std::string& path, int error) {
                    trace.calls.push_back(
                        "not listed " + path.substr(tree.root().size()) + " " + std::to_string(error));
                };
                searcher.SetObserver(&observer);
                searcher.RunWalk(request);
                EXPECT_TRUE(changed) << c.what;
                for (const TKvFindElement* record : searcher.Results().Items())
                    trace.rows.push_back(record->FullPath().substr(tree.root().size()));
                // With settled folders the workers had the tree prepared ahead (the root at least) when it changed.
                if (settled && workers > 1) {
                    EXPECT_GT(searcher.FoldersListedAhead(), 0u) << c.what;
                }
                traces.push_back(trace);
            }
            const std::string what = std::string(c.what) + (settled ? ", settled" : "");
            for (std::size_t i = 1; i < traces.size(); ++i) {
                EXPECT_EQ(traces[i].rows, traces[0].rows) << what;
                EXPECT_EQ(traces[i].calls, traces[0].calls) << what;
            }
            const std::vector<std::string>& rows = traces[0].rows;
            if (c.seen != nullptr) {
                EXPECT_NE(std::find(rows.begin(), rows.end(), c.seen), rows.end()) << what;
            }
            if (c.unseen != nullptr) {
                EXPECT_EQ(std::find(rows.begin(), rows.end(), c.unseen), rows.end()) << what;
            }
        }
    }
}

// The threads search the files of a folder the walk lists itself, in listing order, and hand each over as the walk
// reaches it; an entry the walk reaches before a thread does it searches itself, and the threads go on after it.
// A thread held in the middle of a file (a read that hangs) holds nobody else: the walk gives up on it, ends the
// folder and the whole engine without waiting, and the thread finishes later on its own.
TEST(ReadAhead, TheWalksOwnFolderIsSearchedAheadAndAHeldThreadIsNeverWaitedFor)
{
    TempTree tree;
    for (int i = 0; i < 40; ++i)
        tree.add(ContentItem("f" + std::to_string(100 + i) + ".txt", "needle " + std::to_string(i)));
    tree.add(FolderItem("sub"));
    const UniqueFd folder(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    constexpr std::size_t kBufferSize = 64 * 1024;
    std::vector<char> buffer(kBufferSize + 16);
    TFolderListing listing;
    ASSERT_EQ(listing.Read(folder.get(), buffer.data(), kBufferSize), 0);
    ASSERT_EQ(listing.Count(), 41u);

    // Shared with the held thread, which may still be at it when the test's own frame is gone.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool release = false;
        bool held = false;
        bool done = false;
    };
    const auto hold = std::make_shared<Hold>();
    const std::size_t heldIndex = 20;
    TFolderScout::TSetup setup;
    setup.BasePath = tree.root() + "/";
    setup.BaseFd = folder.get();
    setup.Subfolders = false;
    // Nothing is ever taken as listed ahead: the walk lists its folder itself.
    setup.Settled = std::chrono::hours(1);
    setup.MakeFinder = [] { return std::make_unique<TTextInFileFinder>("NEEDLE", "utf8", false, false); };
    setup.OwnFolderStep = [hold, heldIndex](std::size_t index) {
        if (index != heldIndex)
            return;
        std::unique_lock lock(hold->mutex);
        hold->held = true;
        hold->changed.notify_all();
        hold->changed.wait(lock, [&] { return hold->release; });
        hold->done = true;
        hold->changed.notify_all();
    };
    auto scout = std::make_unique<TFolderScout>(3, setup);
    ASSERT_EQ(scout->Take(setup.BasePath, [] { return true; }, 5), nullptr);
    scout->ReadOwnFolder(folder.get(), listing);
    {
        std::unique_lock lock(hold->mutex);
        ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold->held; }));
    }
    // Entries before the held one's run are searched ahead, each with its own text.
    std::size_t searchedAhead = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::optional<TPreparedText> text = scout->TakeText(i, false, [] { return true; }, 5);
        if (!text)
            continue;
        ++searchedAhead;
        EXPECT_EQ(text->Hit.Preview, "needle " + std::to_string(i)) << i;
    }
    EXPECT_GT(searchedAhead, 0u);
    // The held entry's run does not end: the walk gives up on it, as after a Stop.
    int waits = 0;
    const std::optional<TPreparedText> late = scout->TakeText(heldIndex, false, [&] { return ++waits < 3; }, 5);
    EXPECT_FALSE(late.has_value());
    EXPECT_EQ(waits, 3);
    scout->EndOwnFolder();
    scout.reset();
    {
        const std::lock_guard lock(hold->mutex);
        EXPECT_FALSE(hold->done) << "nothing waited for the held thread";
        hold->release = true;
    }
    hold->changed.notify_all();
    std::unique_lock lock(hold->mutex);
    ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold->done; }));
}

// A thread ahead that cannot open a file (no handle left to it) has not found that the file lacks the text: the
// file is left to the walk, which opens it itself. Here the threads' handle for the folder takes the last one left,
// so every file they try to open fails with EMFILE.
TEST(ReadAhead, AFileAThreadCannotOpenIsLeftToTheWalk)
{
    TempTree tree;
    for (int i = 0; i < 6; ++i)
        tree.add(ContentItem("f" + std::to_string(i) + ".txt", "a needle"));
    const testing::ChildResult run = testing::RunInChild(
        [&] {
            const struct rlimit limit { 64, 64 };
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 10;
            const UniqueFd folder(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder.valid())
                return 11;
            // Every handle but one taken.
            std::vector<UniqueFd> taken;
            for (;;) {
                UniqueFd fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
                if (!fd.valid())
                    break;
                taken.push_back(std::move(fd));
            }
            if (errno != EMFILE || taken.empty())
                return 12;
            taken.pop_back();
            TFolderScout::TSetup setup;
            setup.BasePath = tree.root() + "/";
            setup.BaseFd = folder.get();
            setup.Subfolders = false;
            // Taken as listed once its last change is a tick of the file system's clock behind.
            setup.Settled = std::chrono::milliseconds(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            setup.MakeFinder = [] { return std::make_unique<TTextInFileFinder>("NEEDLE", "utf8", false, false); };
            auto scout = std::make_unique<TFolderScout>(2, setup);
            const std::unique_ptr<TScoutedFolder> listed = scout->Take(setup.BasePath, [] { return true; }, 5);
            if (!listed)
                return 13;
            if (listed->Listing.Count() != 6)
                return 14;
            for (std::size_t i = 0; i < listed->Listing.Count(); ++i) {
                if (!listed->IsFileToRead(i))
                    return 15;
                // Searched ahead only when opened there; never "searched, and no text in it".
                if (listed->HasText[i] != 0 && !listed->Texts[i].Hit.Found())
                    return 20 + static_cast<int>(i);
            }
            return 0;
        },
        60);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0) << "10-15: the setup failed; 20 on: that file was taken as holding no text";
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
    // With settled folders the files are read before the walk reaches their folder.
    for (const bool settled : { false, true }) {
        for (const int workers : { 0, 2, 4 }) {
            // Each run starts from the old times: the run before has read every file.
            for (const std::string& name : files) {
                const struct timespec times[2] = { { kOld, 0 }, { kOld, 0 } };
                ASSERT_EQ(::utimensat(AT_FDCWD, tree.path(name).c_str(), times, 0), 0);
            }
            TKvFileSearcher searcher;
            searcher.ReadAheadWorkers = workers;
            if (settled)
                testing::SettleTree();
            takeSettledFolders(searcher, settled);
            searcher.RunWalk(testing::MakeTextSearch(tree.root(), "", "NEEDLE", false));
            const std::string what = std::to_string(workers) + " workers" + (settled ? ", settled" : "");
            ASSERT_EQ(searcher.ResultCount(), files.size()) << what;
            EXPECT_EQ(searcher.FoldersListedAhead(), settled && workers > 1 ? 1u : 0u) << what;
            for (const TKvFindElement* record : searcher.Results().Items())
                ASSERT_EQ(record->AccessedTime, UnixTimeToFileTime(kOld, 0)) << what << ", " << record->FullPath();
        }
    }
}

// The walk and every worker search with the walk's own copy of the search: a front end that changes its own copy
// while the walk runs (the window's next search, or an option switched meanwhile) changes nothing for this walk,
// whatever the number of workers and however late a worker starts.
TEST(ReadAhead, TheWalkSearchesWithItsOwnCopyOfTheSearch)
{
    TempTree tree;
    fillTree(tree);
    for (const bool settled : { false, true }) {
        if (settled)
            testing::SettleTree();
        const WalkTrace alone = runWalk(testing::MakeTextSearch(tree.root(), "", "NEEDLE", false), 0, {}, settled);
        ASSERT_FALSE(alone.rows.empty());
        for (const int workers : { 1, 2, 3, 8, 64 }) {
            SCOPED_TRACE(std::to_string(workers) + " workers" + (settled ? ", settled" : ""));
            TPreparedSearch search = testing::MakeTextSearch(tree.root(), "", "NEEDLE", false);
            const WalkTrace trace = runWalk(
                search, workers,
                [&](TKvFileSearcher&, int point) {
                    search.TextToFind = point % 2 == 0 ? "NOTHING LIKE IT" : "FILE";
                    search.TryUtf8 = !search.TryUtf8;
                    search.CaseSensitive = !search.CaseSensitive;
                    search.MaskText = "*.dat";
                },
                settled);
            EXPECT_EQ(trace.rows, alone.rows);
            EXPECT_EQ(trace.calls, alone.calls);
        }
    }
}

} // namespace
} // namespace kelvane
