// How the walk reaches entries: from the handle of each folder, one name at a time. Trees deeper than a path can
// be long, links swapped into the tree while it is walked, and folders that may be listed but not entered.
#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "engine/result_filters.h"
#include "engine/result_row.h"
#include "open_files.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ChildResult;
using testing::ContentItem;
using testing::FifoItem;
using testing::FileItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::TempTree;
using testing::WithMode;
using ChainEntry = TempTree::ChainEntry;

TPreparedSearch textRequest(const std::string& base, const std::string& text)
{
    TPreparedSearch request = testing::MakeSearch(base);
    request.TextSearch = true;
    request.TextToFind = text;
    request.CaseSensitive = false;
    request.TextEncoding = "utf8";
    return request;
}

/// What one walk found: the path and preview of each result, and the folders it reported as not listed.
struct WalkOutcome {
    std::map<std::string, std::string> previews;
    std::map<std::string, int> notListed;
};

WalkOutcome walk(TKvFileSearcher& searcher, const TPreparedSearch& request)
{
    WalkOutcome outcome;
    testing::ObserverFunctions observer;
    observer.onNotListed = [&](const std::string& folder, int error) { outcome.notListed[folder] = error; };
    searcher.SetObserver(&observer);
    searcher.RunWalk(request);
    searcher.SetObserver(nullptr);
    for (const TKvFindElement* record : searcher.Results().Items())
        outcome.previews[record->FullPath()] = std::string(record->Preview());
    return outcome;
}

// 210 folders of 50-byte names in one another, as in the report: every path below depth 80 is longer than the
// 4096 bytes a path can have. Files at depths 150, 200, 205 and 210, and, beside the chain, folders whose files
// the walk reaches only after it came back up from the bottom.
class DeepTree : public ::testing::Test {
protected:
    static constexpr std::size_t kDepth = 210;

    DeepTree()
    {
        for (std::size_t depth = 1; depth <= kDepth; ++depth) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "level-%03zu-", depth);
            m_names.push_back(prefix + std::string(50 - std::strlen(prefix), 'x'));
        }
        std::map<std::size_t, std::vector<ChainEntry>> files;
        for (const std::size_t depth : { 150u, 200u, 205u, 210u })
            files[depth].push_back({ "at-" + std::to_string(depth) + ".txt", "a needle at " + std::to_string(depth) });
        tree.addChain("", m_names, files);
        // A folder after the chain's next folder by name ("zz" > "level"), at depths 20 and 100.
        for (const std::size_t depth : { 20u, 100u }) {
            std::vector<std::string> chain(m_names.begin(), m_names.begin() + static_cast<std::ptrdiff_t>(depth));
            chain.push_back("zz-side");
            tree.addChain("", chain,
                { { depth + 1, { { "side-" + std::to_string(depth) + ".txt", "needle beside " + std::to_string(depth) } } } });
        }
    }

    /// The path of a name in the folder at `depth` (0: the root).
    std::string pathAt(std::size_t depth, const std::string& name) const
    {
        std::string path = tree.root() + "/";
        for (std::size_t i = 0; i < depth; ++i)
            path += m_names[i] + "/";
        return path + name;
    }

    std::map<std::string, std::string> expectedTextFiles() const
    {
        std::map<std::string, std::string> files;
        for (const std::size_t depth : { 150u, 200u, 205u, 210u })
            files[pathAt(depth, "at-" + std::to_string(depth) + ".txt")] = "a needle at " + std::to_string(depth);
        for (const std::size_t depth : { 20u, 100u })
            files[pathAt(depth, "zz-side/side-" + std::to_string(depth) + ".txt")] = "needle beside " + std::to_string(depth);
        return files;
    }

    TempTree tree;
    std::vector<std::string> m_names;
};

TEST_F(DeepTree, EveryFileIsFoundByNameAndByTextWhateverThePathLength)
{
    ASSERT_GT(pathAt(kDepth, "at-210.txt").size(), 10000u);
    const std::map<std::string, std::string> expected = expectedTextFiles();
    std::map<std::string, std::string> byName;
    for (const auto& [path, preview] : expected)
        byName[path] = "";

    // The walk's own window of held folders, and windows so small that it lets go of folders and opens them again
    // from the base on its way up.
    for (const int held : { 64, 5, 1 }) {
        SCOPED_TRACE("held folders: " + std::to_string(held));
        TKvFileSearcher names;
        names.MaxHeldFolders = held;
        const WalkOutcome found = walk(names, testing::MakeSearch(tree.root(), "*.txt"));
        EXPECT_EQ(found.previews, byName);
        EXPECT_TRUE(found.notListed.empty()) << ::testing::PrintToString(found.notListed);

        // Every folder of the chain and beside it is an entry.
        TKvFileSearcher folders;
        folders.MaxHeldFolders = held;
        TPreparedSearch onlyFolders = testing::MakeSearch(tree.root());
        onlyFolders.Files = false;
        EXPECT_EQ(walk(folders, onlyFolders).previews.size(), kDepth + 2);

        TKvFileSearcher text;
        text.MaxHeldFolders = held;
        EXPECT_EQ(walk(text, textRequest(tree.root(), "NEEDLE")).previews, expected);
    }
}

TEST_F(DeepTree, ABaseLongerThanAPathCanBeIsWalked)
{
    const std::string base = pathAt(149, "");
    ASSERT_GT(base.size(), 4096u);
    TKvFileSearcher searcher;
    const WalkOutcome found = walk(searcher, testing::MakeSearch(base, "*.txt"));
    std::set<std::string> paths;
    for (const auto& [path, preview] : found.previews)
        paths.insert(path);
    EXPECT_EQ(paths,
        (std::set<std::string> { pathAt(150, "at-150.txt"), pathAt(200, "at-200.txt"), pathAt(205, "at-205.txt"),
            pathAt(210, "at-210.txt") }));
}

// A hundred thousand folders named "d" in one another, a file at the bottom: every path below depth 2,000 is longer
// than a path can be, and a walk that went down by recursion runs out of stack long before the bottom (at about
// 45,000 levels it did).
class HundredThousandLevels : public ::testing::Test {
protected:
    static constexpr std::size_t kDepth = 100000;

    HundredThousandLevels()
    {
        tree.addChain("", std::vector<std::string>(kDepth, "d"), { { kDepth, { { "leaf.txt", "the word: needle" } } } });
    }

    TempTree tree { TempTree::InMemory {} };
};

/// Counts the folders the walk announces before it enters them, and the deepest level it announces one at.
class EnterCountingSearcher : public TKvFileSearcher {
public:
    std::size_t entered = 0;
    int deepestLevel = -1;

protected:
    void FolderEnter() override
    {
        ++entered;
        deepestLevel = std::max(deepestLevel, Level());
        TKvFileSearcher::FolderEnter();
    }
};

TEST_F(HundredThousandLevels, TheLeafIsFoundByNameAndByTextWithAndWithoutThreadsAhead)
{
    std::string chain;
    for (std::size_t i = 0; i < kDepth; ++i)
        chain += "d/";
    const std::string folder = tree.root() + "/" + chain;
    // A search by names starts no thread whatever the workers; a text search starts threads that list the folders
    // and read the files ahead of the walk.
    const struct {
        bool byText;
        int workers;
    } cases[] = { { false, 0 }, { true, 0 }, { true, 4 } };
    std::optional<WalkOutcome> withoutThreads;
    for (const auto [byText, workers] : cases) {
        SCOPED_TRACE(std::string(byText ? "text" : "names") + ", workers: " + std::to_string(workers));
        EnterCountingSearcher searcher;
        searcher.ReadAheadWorkers = workers;
        // The chain is brand new: the threads ahead prepare its folders only when no settling time is asked.
        searcher.SettledAfterMs = 0;
        const WalkOutcome found
            = walk(searcher, byText ? textRequest(tree.root(), "NEEDLE") : testing::MakeSearch(tree.root(), "leaf.txt"));
        ASSERT_EQ(searcher.ResultCount(), 1u);
        const TKvFindElement& leaf = searcher.Results()[0];
        EXPECT_EQ(leaf.Name(), "leaf");
        EXPECT_EQ(leaf.Ext(), ".txt");
        EXPECT_EQ(leaf.Folder().size(), tree.root().size() + 1 + 2 * kDepth);
        EXPECT_TRUE(leaf.Folder() == folder) << "not the root followed by " << kDepth << " times \"d/\"";
        EXPECT_EQ(leaf.Preview(), byText ? "the word: needle" : "");
        EXPECT_EQ(searcher.EntryCount(), static_cast<std::int64_t>(kDepth) + 1) << "every entry is listed once";
        EXPECT_EQ(searcher.entered, kDepth) << "every folder is entered once";
        EXPECT_EQ(searcher.deepestLevel, static_cast<int>(kDepth) - 1);
        EXPECT_TRUE(found.notListed.empty()) << found.notListed.size() << " folders not listed";
        if (byText && workers > 1) {
            EXPECT_GT(searcher.FoldersListedAhead(), 0u) << "the threads ahead took no part";
        }
        if (byText && workers == 0) {
            withoutThreads = found;
        } else if (byText) {
            ASSERT_TRUE(withoutThreads);
            EXPECT_TRUE(found.previews == withoutThreads->previews) << "the results differ with threads ahead";
        }
    }
}

// A chain of folders with a folder beside it at every level, holding a file: coming back up, the walk enters each
// of them from a folder whose handle it may have let go. Whatever the number of handles it may hold, it reaches
// every one, and never holds more.
TEST(WalkHeldFolders, AFolderBesideEveryLevelIsReachedWithinTheHandlesItMayHold)
{
    constexpr std::size_t kDepth = 200;
    TempTree tree;
    const std::vector<std::string> chain(kDepth, "a");
    tree.addChain("", chain, {});
    std::map<std::string, std::string> expected;
    std::string folder = tree.root() + "/";
    for (std::size_t depth = 0; depth < kDepth; ++depth) {
        std::vector<std::string> beside(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(depth));
        beside.push_back("z");
        tree.addChain("", beside, { { depth + 1, { { "side.txt", "" } } } });
        expected[folder + "z/side.txt"] = "";
        folder += "a/";
    }
    for (const int held : { 64, 6, 2, 1 }) {
        SCOPED_TRACE("held folders: " + std::to_string(held));
        testing::OpenFilesSearcher searcher;
        searcher.MaxHeldFolders = held;
        // The walk's own handles alone: no threads listing ahead, which hold handles of their own.
        searcher.ReadAheadWorkers = 0;
        const std::size_t before = testing::OpenFiles();
        const WalkOutcome found = walk(searcher, testing::MakeSearch(tree.root(), "side.txt"));
        EXPECT_EQ(found.previews, expected);
        EXPECT_TRUE(found.notListed.empty()) << ::testing::PrintToString(found.notListed);
        // The base's handle besides those held below it.
        EXPECT_LE(searcher.mostOpen, before + 1 + static_cast<std::size_t>(held));
        EXPECT_GE(searcher.mostOpen, before + 1 + std::min<std::size_t>(static_cast<std::size_t>(held), kDepth));
    }
}

/// Swaps a folder of the tree for a link to somewhere else when the walk announces the folder `trigger`.
class SwappingSearcher : public TKvFileSearcher {
public:
    std::string trigger;
    std::function<void()> swap;

protected:
    void FolderEnter() override
    {
        TKvFileSearcher::FolderEnter();
        if (swap && EntryPath() == trigger)
            std::exchange(swap, nullptr)();
    }
};

// While the walk is down in base/a/b/c, base/a is renamed away and a link to an outside tree that has the same
// names takes its place. The walk goes on in the folders it holds, which are still the tree's own; whatever it
// must open again is opened name by name from the base, where it meets the link and stops. No outside file is
// listed and no outside text is found.
TEST(WalkSwappedLink, ALinkSwappedAboveTheWalkNeverLeadsItOutside)
{
    struct Case {
        int held;
        // What the walk lists and which texts it finds, relative to the base.
        std::set<std::string> listed;
        std::set<std::string> inside;
        std::set<std::string> notListed;
    };
    const std::set<std::string> everything { "a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/same.txt", "a/b/c/e",
        "a/b/c/e/same.txt", "a/b/same.txt", "z", "z/keep.txt" };
    std::set<std::string> withoutE = everything;
    withoutE.erase("a/b/c/e/same.txt");
    const Case cases[] = {
        // Every folder still held: the rest of the walk happens in the moved folders.
        { 64, everything, { "a/b/c/d/same.txt", "a/b/c/e/same.txt", "a/b/same.txt", "z/keep.txt" }, {} },
        // Only the deepest folder held: c must be opened again for e, through the link; it is reported instead.
        { 1, withoutE, { "a/b/c/d/same.txt", "a/b/same.txt", "z/keep.txt" }, { "a/b/c/" } },
    };
    for (const Case& c : cases) {
        for (const std::string text : { "", "INSIDE", "SECRET" }) {
            SCOPED_TRACE("held folders " + std::to_string(c.held) + ", text '" + text + "'");
            TempTree tree { ContentItem("base/a/b/c/d/same.txt", "INSIDE d"), ContentItem("base/a/b/c/e/same.txt", "INSIDE e"),
                ContentItem("base/a/b/same.txt", "INSIDE b"), ContentItem("base/z/keep.txt", "INSIDE z"),
                ContentItem("outside/b/c/d/same.txt", "SECRET d"), ContentItem("outside/b/c/d/outside.txt", "SECRET"),
                ContentItem("outside/b/c/e/same.txt", "SECRET e"), ContentItem("outside/b/c/e/outside.txt", "SECRET"),
                ContentItem("outside/b/same.txt", "SECRET b"), ContentItem("outside/b/outside.txt", "SECRET") };
            const std::string base = tree.path("base");
            SwappingSearcher searcher;
            searcher.MaxHeldFolders = c.held;
            searcher.trigger = base + "/a/b/c/d";
            searcher.swap = [&] {
                ASSERT_EQ(::rename((base + "/a").c_str(), (base + "/a.moved").c_str()), 0) << std::strerror(errno);
                ASSERT_EQ(::symlink("../outside", (base + "/a").c_str()), 0) << std::strerror(errno);
            };
            const WalkOutcome found = walk(searcher, text.empty() ? testing::MakeSearch(base) : textRequest(base, text));
            EXPECT_FALSE(searcher.swap) << "the link was never swapped in";

            std::set<std::string> paths;
            for (const auto& [path, preview] : found.previews) {
                ASSERT_EQ(path.rfind(base + "/", 0), 0u) << path;
                paths.insert(path.substr(base.size() + 1));
                EXPECT_EQ(preview.find("SECRET"), std::string::npos) << path;
            }
            if (text.empty())
                EXPECT_EQ(paths, c.listed);
            else if (text == "INSIDE")
                EXPECT_EQ(paths, c.inside);
            else
                EXPECT_EQ(paths, std::set<std::string>());

            std::set<std::string> notListed;
            for (const auto& [folder, error] : found.notListed) {
                notListed.insert(folder.substr(base.size() + 1));
                // The link is met where a folder was: no folder, and not to be followed.
                EXPECT_TRUE(error == ENOTDIR || error == ELOOP) << folder << ": " << std::strerror(error);
            }
            EXPECT_EQ(notListed, c.notListed);
        }
    }
}

// The same with a real folder put in the place of the one the walk let go: opened again by its name, it is seen to
// be another folder, and the walk does not take its entries for those of the folder it was in.
TEST(WalkSwappedLink, AnotherFolderUnderTheSameNameIsNotTakenForTheOneTheWalkLeft)
{
    TempTree tree { ContentItem("base/a/b/c/d/same.txt", "INSIDE d"), ContentItem("base/a/b/c/e/same.txt", "INSIDE e") };
    const std::string base = tree.path("base");
    SwappingSearcher searcher;
    searcher.MaxHeldFolders = 1;
    searcher.trigger = base + "/a/b/c/d";
    searcher.swap = [&] {
        ASSERT_EQ(::rename((base + "/a").c_str(), (base + "/a.moved").c_str()), 0) << std::strerror(errno);
        tree.add(ContentItem("base/a/b/c/e/impostor.txt", "IMPOSTOR"));
    };
    const WalkOutcome found = walk(searcher, testing::MakeSearch(base));
    std::set<std::string> paths;
    for (const auto& [path, preview] : found.previews)
        paths.insert(path.substr(base.size() + 1));
    EXPECT_EQ(paths, (std::set<std::string> { "a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/same.txt", "a/b/c/e" }));
    EXPECT_EQ(found.notListed, (std::map<std::string, int> { { base + "/a/b/c/", ENOENT } }));
}

/// Walks `request` as the unprivileged user and writes one line per result: its path relative to `root`, then the
/// size, attribute and three time cells (a time as "time" when shown) and "unknown" when its status could not be
/// read; then one line per folder reported as not listed.
std::set<std::string> walkAsNobody(const TPreparedSearch& request, const std::string& root)
{
    const ChildResult child = testing::RunCaptured([&] {
        if (!testing::DropPrivileges())
            return 3;
        TKvFileSearcher searcher;
        const WalkOutcome found = walk(searcher, request);
        const auto shown = [](const TKvFindElement& record, int column) {
            const std::string text = ResultCellText(record, column, ColumnSet::Normal);
            return column >= colModified && !text.empty() ? std::string("time") : text;
        };
        for (const TKvFindElement* record : searcher.Results().Items()) {
            std::printf("%s|%s|%s|%s|%s|%s|%s\n", record->FullPath().substr(root.size() + 1).c_str(),
                shown(*record, colSize).c_str(), shown(*record, colAttr).c_str(), shown(*record, colModified).c_str(),
                shown(*record, colCreated).c_str(), shown(*record, colAccessed).c_str(),
                record->StatusUnknown ? "unknown" : "");
        }
        for (const auto& [folder, error] : found.notListed)
            std::printf("not listed: %s (%s)\n", folder.substr(root.size() + 1).c_str(), std::strerror(error));
        return 0;
    });
    EXPECT_EQ(child.exitCode, 0) << "could not drop privileges, or the walk failed: " << child.err;
    std::set<std::string> lines;
    std::istringstream in(child.out);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// A folder with read but no search permission for others: its names can be listed (ls and find show them) but
// nothing in it can be examined. Its entries are still results, with their names and kinds; the cells the status
// would have filled stay empty, and a filter that is on cannot pass them.
class ListedNotEntered : public ::testing::Test {
protected:
    ListedNotEntered()
        : tree { FileItem("listonly/a.txt", 10), FileItem("listonly/.hidden"), FileItem("listonly/sub/inner.txt"),
            LinkItem("listonly/link", "a.txt"), FifoItem("listonly/pipe"), WithMode(FolderItem("listonly"), 0744),
            FileItem("open/b.txt", 5) }
    {
        EXPECT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    }

    TempTree tree;
};

TEST_F(ListedNotEntered, EntriesKeepTheirNamesAndKindsWithEmptyCells)
{
    EXPECT_EQ(walkAsNobody(testing::MakeSearch(tree.root()), tree.root()),
        (std::set<std::string> {
            "listonly|<Dir>|D|time|time|time|",
            "listonly/.hidden||||||unknown",
            "listonly/a.txt||||||unknown",
            "listonly/link||||||unknown",
            "listonly/pipe||||||unknown",
            "listonly/sub|<Dir>|||||unknown",
            "open|<Dir>|D|time|time|time|",
            "open/b.txt|5||time|time|time|",
            "not listed: listonly/sub/ (Permission denied)",
        }));
}

TEST_F(ListedNotEntered, EveryFilterThatIsOnRejectsWhatIsNotKnown)
{
    struct Case {
        const char* what;
        std::function<void(TResultFilters&)> set;
        std::set<std::string> passing;
    };
    const Case cases[] = {
        { "size >= 0 bytes", [](TResultFilters& f) { f.Size = { true, TRangeMode::AtLeast, 0, 0, TSizeUnit::Byte }; },
            { "open/b.txt" } },
        // A folder's size code comes from its kind, known or not.
        { "size <= 100 bytes", [](TResultFilters& f) { f.Size = { true, TRangeMode::AtMost, 100, 0, TSizeUnit::Byte }; },
            { "listonly", "listonly/sub", "open", "open/b.txt" } },
        { "modified <= NULL", [](TResultFilters& f) { f.Modified = { true, TRangeMode::AtMost, kNullDate, 0 }; },
            { "listonly", "open", "open/b.txt" } },
        { "created between 0 and NULL",
            [](TResultFilters& f) { f.Created = { true, TRangeMode::Between, -1e9, kNullDate }; },
            { "listonly", "open", "open/b.txt" } },
        { "accessed >= 0", [](TResultFilters& f) { f.Accessed = { true, TRangeMode::AtLeast, -1e9, 0 }; },
            { "listonly", "open", "open/b.txt" } },
        { "attributes: any of all four",
            [](TResultFilters& f) { f.Attributes = { true, TAttributeMode::MatchAny, 2u | 1u | 4u | 32u }; },
            { "listonly", "open", "open/b.txt" } },
        { "attributes: only hidden", [](TResultFilters& f) { f.Attributes = { true, TAttributeMode::MatchOnly, 2u }; },
            { "listonly", "open", "open/b.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPreparedSearch request = testing::MakeSearch(tree.root());
        c.set(request.Filters);
        request.FilterActive = request.Filters.Active();
        std::set<std::string> passing;
        for (const std::string& line : walkAsNobody(request, tree.root())) {
            if (line.rfind("not listed", 0) != 0)
                passing.insert(line.substr(0, line.find('|')));
        }
        EXPECT_EQ(passing, c.passing);
    }
}

} // namespace
} // namespace kelvane
