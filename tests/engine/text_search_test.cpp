#include "engine/folder_scout.h"
#include "engine/kv_file_searcher.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "content/text_in_file.h"
#include "engine/result_row.h"
#include "search_helpers.h"
#include "sparse_file.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FifoItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::SocketItem;
using testing::TempTree;

/// A walk of `base` for the files holding `text`, compared as given (upper case for a case-insensitive search).
TPreparedSearch textRequest(const std::string& base, const std::string& text, bool caseSensitive)
{
    return testing::MakeTextSearch(base, "", text, caseSensitive);
}

std::map<std::string, std::string> previewsByPath(const TKvFileSearcher& searcher, const TempTree& tree)
{
    std::map<std::string, std::string> previews;
    for (const auto& [path, record] : testing::ResultsByPath(searcher, tree.root()))
        previews[path] = ResultCellText(*record, colPreview, ColumnSet::Normal);
    return previews;
}

TEST(SearcherTextSearch, ListsTheFilesHoldingTheTextWithTheirPreview)
{
    TempTree tree { ContentItem("a.txt", "say hello world"), ContentItem("b.txt", "nothing here"),
        ContentItem("sub/c.TXT", "HELLO there"), FolderItem("hello.d"), ContentItem("hello.d/d.txt", "Hello"),
        ContentItem("empty.txt", ""), LinkItem("link.txt", "a.txt"), LinkItem("dangling.txt", "missing.txt") };
    struct Case {
        std::string text;
        bool caseSensitive;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        { "HELLO", false,
            { { "a.txt", "say hello world" }, { "sub/c.TXT", "HELLO there" }, { "hello.d/d.txt", "Hello" },
                { "link.txt", "say hello world" } } },
        { "hello", true, { { "a.txt", "say hello world" }, { "link.txt", "say hello world" } } },
        { "absent", true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TKvFileSearcher searcher;
        searcher.RunWalk(textRequest(tree.root(), c.text, c.caseSensitive));
        // Folders have no text and are never listed, whatever their names.
        EXPECT_EQ(previewsByPath(searcher, tree), c.expected);
    }
}

TEST(SearcherTextSearch, EachWalkSearchesForItsOwnText)
{
    TempTree tree { ContentItem("first.txt", "alpha"), ContentItem("second.txt", "beta") };
    TKvFileSearcher searcher;
    searcher.RunWalk(textRequest(tree.root(), "ALPHA", false));
    EXPECT_EQ(previewsByPath(searcher, tree), (std::map<std::string, std::string> { { "first.txt", "alpha" } }));

    searcher.ClearResults();
    searcher.RunWalk(textRequest(tree.root(), "BETA", false));
    EXPECT_EQ(previewsByPath(searcher, tree), (std::map<std::string, std::string> { { "second.txt", "beta" } }));

    // Off again: every entry is listed, with no preview.
    searcher.ClearResults();
    TPreparedSearch off = textRequest(tree.root(), "BETA", false);
    off.TextSearch = false;
    searcher.RunWalk(off);
    EXPECT_EQ(previewsByPath(searcher, tree),
        (std::map<std::string, std::string> { { "first.txt", "" }, { "second.txt", "" } }));
}

TEST(SearcherTextSearch, ProgressTextAndEventsOncePerFileOpened)
{
    TempTree tree { ContentItem("one.txt", "match"), ContentItem("two.txt", "no"), ContentItem("three.txt", "match"),
        ContentItem("four.txt", "nope"), ContentItem("sub/five.txt", "match"), FolderItem("empty-folder") };
    TKvFileSearcher searcher;
    std::vector<std::string> calls;
    std::vector<std::string> expectedTexts;
    testing::ObserverFunctions observer;
    searcher.SetObserver(&observer);
    observer.onText = [&](const std::string& text) {
        calls.push_back("text");
        // The count is that of the results listed before this file.
        const std::string prefix = " (" + std::to_string(searcher.ResultCount()) + ") ";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        expectedTexts.push_back(text.substr(prefix.size()));
    };
    observer.onEvents = [&] { calls.push_back("events"); };
    searcher.RunWalk(textRequest(tree.root(), "MATCH", false));

    EXPECT_EQ(searcher.ResultCount(), 3u);
    std::vector<std::string> alternating;
    for (int i = 0; i < 5; ++i) {
        alternating.push_back("text");
        alternating.push_back("events");
    }
    EXPECT_EQ(calls, alternating) << "the text, then the events, once for each of the five files";
    EXPECT_EQ(std::set<std::string>(expectedTexts.begin(), expectedTexts.end()),
        (std::set<std::string> { tree.path("one.txt"), tree.path("two.txt"), tree.path("three.txt"),
            tree.path("four.txt"), tree.path("sub/five.txt") }));
}

TEST(SearcherTextSearch, SpecialFilesInTheTreeAreNeverOpened)
{
    TempTree tree { ContentItem("plain.txt", "text"), FifoItem("pipe.txt"), SocketItem("socket.txt"),
        LinkItem("null.txt", "/dev/null") };
    // Opening the FIFO would wait for a writer; the watchdog turns that into a failure instead of a hang.
    const testing::ChildResult run = testing::RunInChild(
        [&] {
            TKvFileSearcher searcher;
            int opened = 0;
            testing::ObserverFunctions observer;
            observer.onEvents = [&] { ++opened; };
            searcher.SetObserver(&observer);
            searcher.RunWalk(textRequest(tree.root(), "TEXT", false));
            return searcher.ResultCount() == 1 && opened == 1 ? 0 : 1;
        },
        20);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
}

// An observer that asks for time-based event points and, with an interval of 0, gets one at every check.
struct EveryCheckObserver : testing::ObserverFunctions {
    int EventIntervalMs() const override { return 0; }
};

// A file read in several blocks lets events run between its blocks; a Stop given there ends its reading at once:
// the file is no result, and the walk lists nothing after it.
TEST(SearcherTextSearch, StopBetweenTheBlocksOfALargeFileEndsTheSearchThere)
{
    const std::string large = std::string(2 * kTextBlockSize + 10, 'x') + "match";
    TempTree tree { ContentItem("a-large.txt", large), ContentItem("b-small.txt", "match") };
    for (const bool stopInside : { false, true }) {
        TKvFileSearcher searcher;
        // The walk reads the file itself here, block after block.
        searcher.ReadAheadWorkers = 1;
        EveryCheckObserver observer;
        std::string reading;
        int pointsInLargeFile = 0;
        observer.onText = [&](const std::string& text) { reading = text; };
        observer.onEvents = [&] {
            if (reading.find("a-large.txt") == std::string::npos)
                return;
            ++pointsInLargeFile;
            // The first point is the one after opening; the second lies between the first two blocks.
            if (stopInside && pointsInLargeFile == 2)
                searcher.StopSearch();
        };
        searcher.SetObserver(&observer);
        searcher.RunWalk(textRequest(tree.root(), "match", true));
        if (stopInside) {
            EXPECT_TRUE(searcher.Stopped());
            EXPECT_EQ(searcher.ResultCount(), 0u);
            EXPECT_EQ(pointsInLargeFile, 2) << "no event point once stopped";
        } else {
            EXPECT_FALSE(searcher.Stopped());
            EXPECT_EQ(previewsByPath(searcher, tree).size(), 2u);
            // Opened, then before its second and third blocks, then after it was listed (the entry's own check).
            EXPECT_GE(pointsInLargeFile, 3);
        }
    }
}

// Without time-based points (an observer that asks for none, or no observer), a large file is read to its end with one
// event point, when it is opened.
TEST(SearcherTextSearch, WithoutTimedPointsALargeFileHasOneEventPoint)
{
    const std::string large = std::string(2 * kTextBlockSize + 10, 'x') + "match";
    TempTree tree { ContentItem("large.txt", large) };
    TKvFileSearcher searcher;
    testing::ObserverFunctions observer;
    int points = 0;
    observer.onEvents = [&] { ++points; };
    searcher.SetObserver(&observer);
    searcher.RunWalk(textRequest(tree.root(), "match", true));
    EXPECT_EQ(searcher.ResultCount(), 1u);
    EXPECT_EQ(points, 1);
}

// Whether this process has the file at `path` open: the walk or a thread ahead of it is reading it.
bool fileIsOpen(const std::string& path)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == path)
            return true;
    }
    return false;
}

// A Stop asked for from another thread (by a flag that the walk's event points read, as a signal handler or the
// window's button sets it) ends the search in the middle of a file of a terabyte, whoever is reading it: read to
// its end, that file would take minutes. A hang shows up as the child killed by its watchdog.
TEST(SearcherTextSearch, StopAskedForFromAnotherThreadEndsTheSearchInTheMiddleOfAHugeFile)
{
    TempTree tree { ContentItem("small.txt", "match") };
    const std::string huge = tree.path("huge.bin");
    if (!testing::MakeSparseFile(huge, off_t { 1 } << 40))
        GTEST_SKIP() << "no sparse file of a terabyte here";
    for (const int workers : { 1, 2, 8 }) {
        SCOPED_TRACE(workers);
        const testing::ChildResult run = testing::RunInChild(
            [&] {
                TKvFileSearcher searcher;
                searcher.ReadAheadWorkers = workers;
                std::atomic<bool> stopAsked { false };
                std::atomic<bool> walkEnded { false };
                EveryCheckObserver observer;
                observer.onEvents = [&] {
                    if (stopAsked.load())
                        searcher.StopSearch();
                };
                searcher.SetObserver(&observer);
                std::thread asker([&] {
                    while (!walkEnded.load() && !fileIsOpen(huge))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    stopAsked.store(true);
                });
                searcher.RunWalk(textRequest(tree.root(), "match", true));
                walkEnded.store(true);
                asker.join();
                // The child ends with _exit: the thread left in the huge file is joined here, once it has
                // stopped, not left to the destructors that _exit skips.
                TFolderScout::JoinEndedThreads();
                if (!searcher.Stopped())
                    return 1;
                return searcher.ResultCount() == 0 ? 0 : 2;
            },
            60);
        EXPECT_EQ(run.signal, 0) << "the walk went on reading";
        EXPECT_EQ(run.exitCode, 0) << "1: not stopped, 2: results after the stop";
    }
}

} // namespace
} // namespace kelvane
