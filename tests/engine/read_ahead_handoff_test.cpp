// How the threads ahead hand what they prepared over to the walk: folders listed a batch at a time, and each
// folder's own handle, which the walk takes instead of opening the folder again once its name is seen to lead to
// that very folder, unchanged. Whatever happens to a folder between the two, the walk sees what it sees alone.
#include "engine/kv_file_searcher.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/result_row.h"
#include "search_helpers.h"
#include "settled_tree.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FolderItem;
using testing::TempTree;

/// Runs `change` once, as the walk announces the folder `trigger`.
class ChangingSearcher : public TKvFileSearcher {
public:
    std::string trigger;
    std::function<void()> change;

protected:
    void FolderEnter() override
    {
        TKvFileSearcher::FolderEnter();
        if (change && EntryPath() == trigger)
            std::exchange(change, nullptr)();
    }
};

struct Trace {
    std::vector<std::string> rows;
    std::vector<std::string> notListed;
    std::size_t listedAhead = 0;
};

// A search of `root` (by names, or for `text` when given) with `workers`; `change` runs as the walk announces
// `trigger`. Rows are the paths below `root` with their size and attribute cells (the trees of two walks are made at
// different times).
Trace walkNames(const std::string& root, int workers, const std::string& trigger, const std::function<void()>& change,
    const std::string& text = {})
{
    ChangingSearcher searcher;
    searcher.ReadAheadWorkers = workers;
    searcher.SettledAfterMs = 0;
    searcher.ListedAheadMaxAgeMs = 3'600'000;
    searcher.trigger = trigger;
    searcher.change = change;
    Trace trace;
    testing::ObserverFunctions observer;
    observer.onNotListed = [&](const std::string& path, int error) {
        trace.notListed.push_back(path.substr(root.size()) + " " + std::to_string(error));
    };
    searcher.SetObserver(&observer);
    searcher.RunWalk(text.empty() ? testing::MakeSearch(root) : testing::MakeTextSearch(root, "", text, false));
    searcher.SetObserver(nullptr);
    if (!trigger.empty()) {
        EXPECT_FALSE(searcher.change) << "the change never ran";
    }
    for (const TKvFindElement* record : searcher.Results().Items()) {
        std::string row = record->FullPath().substr(root.size());
        for (const int column : { colSize, colAttr })
            row += " | " + ResultCellText(*record, column, ColumnSet::Normal);
        trace.rows.push_back(row);
    }
    trace.listedAhead = searcher.FoldersListedAhead();
    return trace;
}

// Many small folders, several levels deep: the threads take them in batches of several, hand them over together
// and the walk takes those ready after the one it asks for without asking again; nothing of that shows in what the
// walk reports, whatever the number of workers, by names and by text, and while the walk stops now and then to wait.
TEST(ReadAheadHandOff, FoldersHandedOverInBatchesGiveWhatTheWalkAloneGives)
{
    TempTree tree;
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 12; ++b) {
            const std::string folder = "d" + std::to_string(a) + "/e" + std::to_string(b) + "/";
            tree.add(ContentItem(folder + "x.txt", b % 3 == 0 ? "a needle" : "hay"));
            tree.add(ContentItem(folder + "y.dat", "hay"));
            if (b % 4 == 0)
                tree.add(ContentItem(folder + "f/z.txt", "needle deep"));
        }
        tree.add(ContentItem("d" + std::to_string(a) + "/top.txt", "needle top"));
    }
    testing::SettleTree();
    for (const std::string text : { "", "NEEDLE" }) {
        const Trace alone = walkNames(tree.root(), 0, {}, {}, text);
        ASSERT_GT(alone.rows.size(), text.empty() ? 400u : 60u);
        for (const int workers : { 1, 2, 3, 8, 64 }) {
            SCOPED_TRACE((text.empty() ? std::string("names, ") : "text, ") + std::to_string(workers) + " workers");
            const Trace ahead = walkNames(tree.root(), workers, {}, {}, text);
            EXPECT_EQ(ahead.rows, alone.rows);
            EXPECT_EQ(ahead.notListed, alone.notListed);
            if (workers >= 2) {
                EXPECT_GT(ahead.listedAhead, 100u) << "most folders came prepared";
            }
        }
    }
}

// Just before the walk enters "a", the threads have long prepared "b" and kept its handle; then "b" changes. The
// walk reaching "b" sees it as it is then: another folder under the same name, a link, nothing, or new entries.
TEST(ReadAheadHandOff, AFolderChangedAfterItWasPreparedIsSeenAsByTheWalkAlone)
{
    struct Case {
        const char* what;
        std::function<void(TempTree&)> change;
        const char* seen;   // a row the walk shows after the change, or null
        const char* unseen; // a row it does not show, or null
    };
    const auto moveAway = [](TempTree& tree, const char* name) {
        ASSERT_EQ(::rename(tree.path(std::string("base/") + name).c_str(), tree.path(name).c_str()), 0)
            << std::strerror(errno);
    };
    const Case cases[] = {
        { "another folder under its name",
            [&](TempTree& tree) {
                moveAway(tree, "b");
                tree.add(ContentItem("base/b/other.txt", "other"));
            },
            "/b/other.txt", "/b/old.txt" },
        { "a link to a folder in its place",
            [&](TempTree& tree) {
                moveAway(tree, "b");
                ASSERT_EQ(::symlink("../outside", tree.path("base/b").c_str()), 0) << std::strerror(errno);
            },
            nullptr, "/b/old.txt" },
        { "removed", [](TempTree& tree) { std::filesystem::remove_all(tree.path("base/b")); }, nullptr, "/b/old.txt" },
        { "a file added", [](TempTree& tree) { tree.add(ContentItem("base/b/added.txt", "added")); }, "/b/added.txt",
            nullptr },
        { "its subfolder replaced",
            [&](TempTree& tree) {
                ASSERT_EQ(::rename(tree.path("base/b/deep").c_str(), tree.path("deep").c_str()), 0);
                tree.add(ContentItem("base/b/deep/fresh.txt", "fresh"));
            },
            "/b/deep/fresh.txt", "/b/deep/older.txt" },
    };
    for (const Case& c : cases) {
        std::vector<Trace> traces;
        for (const int workers : { 0, 1, 4, 8, 64 }) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
            TempTree tree { ContentItem("base/a/one.txt", "1"), ContentItem("base/b/old.txt", "old"),
                ContentItem("base/b/deep/older.txt", "older"), ContentItem("base/c/last.txt", "last"),
                ContentItem("outside/secret.txt", "secret") };
            for (int i = 0; i < 40; ++i)
                tree.add(FolderItem("base/b/f" + std::to_string(i)));
            testing::SettleTree();
            const std::string base = tree.path("base");
            traces.push_back(walkNames(base, workers, base + "/a", [&] {
                // Time for the threads to have prepared all of the small tree.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                c.change(tree);
            }));
            if (workers >= 2) {
                EXPECT_GT(traces.back().listedAhead, 1u) << "the threads prepared the folders";
            }
        }
        for (std::size_t i = 1; i < traces.size(); ++i) {
            EXPECT_EQ(traces[i].rows, traces[0].rows) << c.what;
            EXPECT_EQ(traces[i].notListed, traces[0].notListed) << c.what;
        }
        const std::vector<std::string>& rows = traces[0].rows;
        const auto shows = [&rows](const char* path) {
            for (const std::string& row : rows) {
                if (row.rfind(std::string(path) + " |", 0) == 0)
                    return true;
            }
            return false;
        };
        if (c.seen != nullptr) {
            EXPECT_TRUE(shows(c.seen)) << c.what;
        }
        if (c.unseen != nullptr) {
            EXPECT_FALSE(shows(c.unseen)) << c.what;
        }
        EXPECT_FALSE(shows("/b/secret.txt")) << c.what;
    }
}

} // namespace
} // namespace kelvane
