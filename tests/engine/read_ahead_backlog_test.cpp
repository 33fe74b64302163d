// A text search whose walk is held back while the threads ahead go on: folders whose files are all read wait for
// the walk by the hundred, far past those that may wait with files still to be read. Whatever happens to them
// meanwhile, and wherever the walk is stopped, it reports what it reports alone.
#include "engine/kv_file_searcher.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/folder_scout.h"
#include "engine/result_row.h"
#include "search_helpers.h"
#include "settled_tree.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::TempTree;

constexpr std::size_t kFolders = 2 * TFolderScout::kMaxTextFolders;

std::string folderName(std::size_t index)
{
    char name[8];
    std::snprintf(name, sizeof name, "d%03zu", index);
    return name;
}

// Many small folders of two files each, behind a first folder holding a file of several blocks.
void fillTree(TempTree& tree)
{
    tree.add(ContentItem("a/long.txt", std::string(4 * kTextBlockSize, 'x') + "needle at the end"));
    for (std::size_t f = 0; f < kFolders; ++f) {
        tree.add(ContentItem(folderName(f) + "/x.txt", f % 5 == 0 ? "a needle" : "nothing"));
        tree.add(ContentItem(folderName(f) + "/y.dat", f % 7 == 0 ? "needle too" : "hay"));
    }
}

std::string withoutRoot(std::string text, const std::string& root)
{
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
        text.erase(at, root.size());
    return text;
}

struct Trace {
    std::vector<std::string> rows;
    std::vector<std::string> calls;
    bool stopped = false;
    std::size_t preparedAhead = 0;
};

// A text search of a fresh tree with `workers`. At its first event point the walk waits a while, long enough for
// the threads to prepare the whole tree, and then `change` runs on the tree; the walk stops at the event point
// `stopAt` (none: 0).
Trace walkHeld(int workers, const std::function<void(TempTree&)>& change, int stopAt)
{
    TempTree tree;
    fillTree(tree);
    testing::SettleTree();
    TKvFileSearcher searcher;
    searcher.ReadAheadWorkers = workers;
    searcher.SettledAfterMs = 0;
    searcher.ListedAheadMaxAgeMs = 3'600'000;
    Trace trace;
    int points = 0;
    testing::ObserverFunctions observer;
    observer.onText = [&](const std::string& text) { trace.calls.push_back("text " + withoutRoot(text, tree.root())); };
    observer.onEvents = [&] {
        trace.calls.push_back("events");
        ++points;
        if (points == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(workers > 1 ? 150 : 0));
            if (change)
                change(tree);
        }
        if (points == stopAt)
            searcher.StopSearch();
    };
    observer.onNotListed = [&](const std::string& path, int error) {
        trace.calls.push_back("not listed " + withoutRoot(path, tree.root()) + " " + std::to_string(error));
    };
    searcher.SetObserver(&observer);
    searcher.RunWalk(testing::MakeTextSearch(tree.root(), "", "NEEDLE", false));
    searcher.SetObserver(nullptr);
    for (const TKvFindElement* record : searcher.Results().Items()) {
        trace.rows.push_back(std::to_string(record->Nr) + " " + withoutRoot(record->FullPath(), tree.root()) + " | "
            + ResultCellText(*record, colSize, ColumnSet::Normal) + " | "
            + ResultCellText(*record, colPreview, ColumnSet::Normal));
    }
    trace.stopped = searcher.Stopped();
    trace.preparedAhead = searcher.FoldersListedAhead();
    return trace;
}

bool shows(const Trace& trace, const std::string& path)
{
    for (const std::string& row : trace.rows) {
        if (row.find(" " + path + " |") != std::string::npos)
            return true;
    }
    return false;
}

// Folders prepared long before the walk reaches them change meanwhile: one removed, one replaced by another folder
// under its name, one given a new file. The walk finds each as it is when it gets there.
TEST(ReadAheadBacklog, FoldersReadyLongBeforeTheWalkComesAreSeenAsTheyAreThen)
{
    struct Case {
        const char* what;
        std::function<void(TempTree&)> change;
        std::string seen; // a row the walk shows, or empty
        std::string unseen; // a row it does not show, or empty
    };
    // Folders whose x.txt holds the text, far past those that may wait with files still to be read.
    const std::string removed = folderName((kFolders - 40) / 5 * 5);
    const std::string replaced = folderName((kFolders - 120) / 5 * 5);
    const std::string grown = folderName(TFolderScout::kMaxTextFolders + 10);
    const Case cases[] = {
        { "nothing changed", {}, "/" + removed + "/x.txt", "" },
        { "a folder removed", [&](TempTree& tree) { std::filesystem::remove_all(tree.path(removed)); }, "",
            "/" + removed + "/x.txt" },
        { "another folder under its name",
            [&](TempTree& tree) {
                std::filesystem::rename(tree.path(replaced), tree.path("moved-away"));
                tree.add(ContentItem(replaced + "/fresh.txt", "a fresh needle"));
            },
            "/" + replaced + "/fresh.txt", "/" + replaced + "/x.txt" },
        { "a file added", [&](TempTree& tree) { tree.add(ContentItem(grown + "/added.txt", "needle added")); },
            "/" + grown + "/added.txt", "" },
    };
    for (const Case& c : cases) {
        const Trace alone = walkHeld(0, c.change, 0);
        ASSERT_GT(alone.rows.size(), kFolders / 5) << c.what;
        ASSERT_FALSE(alone.stopped) << c.what;
        if (!c.seen.empty()) {
            EXPECT_TRUE(shows(alone, c.seen)) << c.what;
        }
        if (!c.unseen.empty()) {
            EXPECT_FALSE(shows(alone, c.unseen)) << c.what;
        }
        for (const int workers : { 1, 2, 3, 8, 64 }) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
            const Trace ahead = walkHeld(workers, c.change, 0);
            EXPECT_EQ(ahead.rows, alone.rows);
            EXPECT_EQ(ahead.calls, alone.calls);
            if (workers >= 2 && !c.change) {
                EXPECT_EQ(ahead.preparedAhead, kFolders + 2) << "every folder came prepared";
            }
        }
    }
}

// Stopped at several points, near the start and far into the folders that waited: what was found up to there is
// what the walk alone finds, and the folders still waiting are let go.
TEST(ReadAheadBacklog, StoppedWithManyFoldersWaitingEndsWhereTheWalkAloneEnds)
{
    for (const int stopAt : { 1, 40, 400, 900 }) {
        const Trace alone = walkHeld(0, {}, stopAt);
        ASSERT_TRUE(alone.stopped) << stopAt;
        for (const int workers : { 2, 8 }) {
            SCOPED_TRACE("stopped at point " + std::to_string(stopAt) + ", " + std::to_string(workers) + " workers");
            const Trace ahead = walkHeld(workers, {}, stopAt);
            EXPECT_TRUE(ahead.stopped);
            EXPECT_EQ(ahead.rows, alone.rows);
            EXPECT_EQ(ahead.calls, alone.calls);
        }
    }
}

} // namespace
} // namespace kelvane
