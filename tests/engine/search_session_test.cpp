#include "engine/search_session.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kv_file_searcher.h"
#include "engine/result_row.h"
#include "engine/search_request.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

// One search for every front end: the base, then the shared folders that follow it, numbered on; stopped or failed
// walks end it; the order the results take afterwards.

namespace kelvane {
namespace {

using testing::FileItem;
using testing::TempTree;

std::vector<std::string> numberedPaths(const TKvFileSearcher& searcher, const TempTree& tree)
{
    std::vector<std::string> rows;
    for (const TKvFindElement* record : searcher.Results().Items()) {
        std::string path = record->FullPath();
        path.erase(0, tree.root().size() + 1);
        rows.push_back(std::to_string(record->Nr) + " " + path);
    }
    return rows;
}

TEST(SearchSession, TheSharedFoldersFollowTheBaseNumberedOn)
{
    TempTree tree { FileItem("own/a.txt"), FileItem("own/b.txt"), FileItem("shared1/c.txt"),
        FileItem("shared2/d.txt") };
    TPreparedSearch search = testing::MakeSearch(tree.path("own"), "*.txt");
    search.SecondWalkBases = { tree.path("shared1"), tree.path("shared2") };
    TKvFileSearcher searcher;
    TSearchSession session(searcher, search);
    EXPECT_TRUE(session.Run());
    EXPECT_EQ(numberedPaths(searcher, tree),
        (std::vector<std::string> { "1 own/a.txt", "2 own/b.txt", "3 shared1/c.txt", "4 shared2/d.txt" }));
}

TEST(SearchSession, AStopEndsTheSearchWithoutTheSharedFolders)
{
    TempTree tree { FileItem("own/a.txt"), FileItem("shared/c.txt") };
    TPreparedSearch search = testing::MakeSearch(tree.path("own"), "*.txt");
    search.SecondWalkBases = { tree.path("shared") };
    TKvFileSearcher searcher;
    testing::ObserverFunctions observer;
    observer.onEarly = [&](std::size_t) { searcher.StopSearch(); };
    searcher.SetObserver(&observer);
    TSearchSession session(searcher, search);
    EXPECT_TRUE(session.Run()) << "a stop is no failure";
    EXPECT_TRUE(searcher.Stopped());
    EXPECT_EQ(numberedPaths(searcher, tree), (std::vector<std::string> { "1 own/a.txt" }));
}

TEST(SearchSession, AFailedWalkIsToldAsTheUserSeesItAndEndsTheSearch)
{
    TempTree tree { FileItem("own/a.txt"), FileItem("shared/c.txt") };
    struct Case {
        const char* what;
        std::string masks;
        bool observerThrows;
        std::string message;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        { "an invalid mask", "*.txt;[abc", false, "Error: EMaskError. The char set in mask \"[ABC\" is not valid!",
            {} },
        { "an exception from the observer, by its type's name", "*.txt", true,
            "Error: std::runtime_error. disk went away", { "1 own/a.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPreparedSearch search = testing::MakeSearch(tree.path("own"), c.masks);
        search.SecondWalkBases = { tree.path("shared") };
        TKvFileSearcher searcher;
        testing::ObserverFunctions observer;
        if (c.observerThrows)
            observer.onEarly = [](std::size_t) { throw std::runtime_error(" disk went away\n"); };
        searcher.SetObserver(&observer);
        TSearchSession session(searcher, search);
        EXPECT_FALSE(session.Run());
        EXPECT_EQ(session.Error().Message(), c.message);
        EXPECT_EQ(numberedPaths(searcher, tree), c.rows) << "the shared folder is not walked after a failure";
        EXPECT_FALSE(searcher.Running());
    }
}

TEST(SearchSession, NewestFirstIsAClickOnTheModifiedTitle)
{
    TPreparedSearch search = testing::MakeSearch("/nowhere");
    TKvFileSearcher searcher;
    EXPECT_TRUE(TSearchSession(searcher, search).OrderClicks().empty());
    search.NewestFirst = true;
    EXPECT_EQ(TSearchSession(searcher, search).OrderClicks(), std::vector<int> { colModified });
}

} // namespace
} // namespace kelvane
