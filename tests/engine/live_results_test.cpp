#include "engine/live_results.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "document_writer.h"
#include "engine/candidate_pipeline.h"
#include "engine/file_attribute.h"
#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_filters.h"
#include "engine/search_request.h"
#include "open_files.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FifoItem;
using testing::FileItem;
using testing::FolderItem;
using testing::LinkItem;
using testing::TempTree;

constexpr TFileTime kNow = UnixTimeToFileTime(1800000000, 0);
constexpr TFileTime kLater = UnixTimeToFileTime(1800000100, 0);

void append(const std::string& path, std::size_t bytes)
{
    std::ofstream(path, std::ios::app | std::ios::binary) << std::string(bytes, 'x');
}

class LiveResultsTest : public ::testing::Test {
protected:
    void follow(const TempTree& tree, const std::string& masks = "*")
    {
        m_searcher.ClearResults();
        m_searcher.RunWalk(testing::MakeSearch(tree.root(), masks));
        m_live.Begin(m_searcher.Results(), false);
        ASSERT_EQ(m_live.WatchFolders(100000), 0u);
        // Each folder's records are read once more as it is watched: nothing changed since the walk.
        ASSERT_EQ(apply(), std::vector<const TKvFindElement*> {});
    }
    // A search by name that lists the members of the archives too (their names held to `masks`).
    void followWithMembers(const TempTree& tree, const std::string& masks)
    {
        TSearchRequest request = testing::MakeRequest(tree.root(), masks);
        request.Archives = true;
        request.Extraction.program = KELVANE_EXTRACT_PROGRAM;
        m_searcher.ClearResults();
        m_searcher.RunWalk(PrepareSearch(request));
        m_live.Begin(m_searcher.Results(), false);
        ASSERT_EQ(m_live.WatchFolders(100000), 0u);
        // The members are read once more too, through their archive: nothing changed since the walk.
        ASSERT_EQ(apply(), std::vector<const TKvFindElement*> {});
    }
    std::vector<const TKvFindElement*> apply(TFileTime now = kNow)
    {
        m_live.ReadEvents();
        return m_live.ApplyEvents(now);
    }
    // The record that shows `path` now.
    const TKvFindElement* record(const std::string& path) const
    {
        for (const TKvFindElement* found : m_searcher.Results().Items()) {
            if (found->FullPath() == path)
                return found;
        }
        return nullptr;
    }
    bool gone(const TKvFindElement* shown) const { return shown != nullptr && m_live.GoneSince(*shown) != nullptr; }

    TKvFileSearcher m_searcher;
    LiveResults m_live;
};

TEST_F(LiveResultsTest, DeletedMovedRenamedGrownAndChangedEntriesReachTheirRecords)
{
    TempTree tree { FileItem("keep.txt", 3), FileItem("gone.txt", 4), FileItem("old.txt", 5), FileItem("grow.txt", 1),
        FileItem("locked.txt", 2), FileItem("sub/away.txt", 6), FileItem("sub/across.txt", 7),
        FileItem("\xff\xfe.bin", 8), FileItem("caf\xe9.txt", 9) };
    TempTree elsewhere;
    follow(tree);
    const TKvFindElement* keep = record(tree.path("keep.txt"));
    const TKvFindElement* deleted = record(tree.path("gone.txt"));
    const TKvFindElement* renamed = record(tree.path("old.txt"));
    const TKvFindElement* grown = record(tree.path("grow.txt"));
    const TKvFindElement* locked = record(tree.path("locked.txt"));
    const TKvFindElement* away = record(tree.path("sub/away.txt"));
    const TKvFindElement* across = record(tree.path("sub/across.txt"));
    const TKvFindElement* oddGrown = record(tree.path("\xff\xfe.bin"));
    const TKvFindElement* oddRenamed = record(tree.path("caf\xe9.txt"));
    for (const TKvFindElement* each : { keep, deleted, renamed, grown, locked, away, across, oddGrown, oddRenamed })
        ASSERT_NE(each, nullptr);
    const TFileTime keptModified = keep->ModifiedTime;

    ASSERT_EQ(::unlink(tree.path("gone.txt").c_str()), 0);
    ASSERT_EQ(::rename(tree.path("old.txt").c_str(), tree.path("new.md").c_str()), 0);
    append(tree.path("grow.txt"), 1000);
    ASSERT_EQ(::chmod(tree.path("locked.txt").c_str(), 0444), 0);
    ASSERT_EQ(::rename(tree.path("sub/away.txt").c_str(), elsewhere.path("away.txt").c_str()), 0);
    ASSERT_EQ(::rename(tree.path("sub/across.txt").c_str(), tree.path("across.txt").c_str()), 0);
    append(tree.path("\xff\xfe.bin"), 92);
    ASSERT_EQ(::rename(tree.path("caf\xe9.txt").c_str(), tree.path("n\xe9w.txt").c_str()), 0);

    const std::vector<const TKvFindElement*> changed = apply();
    std::vector<const TKvFindElement*> expected { deleted, renamed, grown, locked, away, across, oddGrown, oddRenamed };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected) << "each changed record once, the unchanged one not";

    EXPECT_FALSE(gone(keep));
    EXPECT_EQ(keep->ModifiedTime, keptModified);
    EXPECT_TRUE(gone(deleted));
    EXPECT_EQ(*m_live.GoneSince(*deleted), kNow);
    EXPECT_TRUE(gone(away)) << "moved out of the watched folders";
    EXPECT_EQ(m_live.GoneCount(), 2u);

    EXPECT_EQ(renamed->FullPath(), tree.path("new.md"));
    EXPECT_EQ(renamed->Name(), "new");
    EXPECT_EQ(renamed->Ext(), ".md");
    EXPECT_EQ(across->FullPath(), tree.path("across.txt")) << "followed from one watched folder to another";
    EXPECT_EQ(across->Size, 7);
    EXPECT_EQ(oddRenamed->FullPath(), tree.path("n\xe9w.txt")) << "the name's bytes as they are";
    EXPECT_EQ(grown->Size, 1001);
    EXPECT_EQ(oddGrown->Size, 100);
    EXPECT_NE(locked->Attr() & faReadOnly, 0u);
    EXPECT_FALSE(gone(renamed) || gone(across) || gone(grown) || gone(locked) || gone(oddGrown) || gone(oddRenamed));

    // Nothing more happened: nothing more changes.
    EXPECT_TRUE(apply(kLater).empty());
    EXPECT_EQ(*m_live.GoneSince(*deleted), kNow) << "the time it went stays";
}

TEST_F(LiveResultsTest, ReplacedAndReturningEntriesKeepTheirRowsTrue)
{
    TempTree tree { FileItem("saved.txt", 3), FileItem("b.txt", 2), FileItem("c.txt", 30), FileItem("back.txt", 4),
        FileItem("kind.txt", 5) };
    follow(tree);
    const TKvFindElement* saved = record(tree.path("saved.txt"));
    const TKvFindElement* b = record(tree.path("b.txt"));
    const TKvFindElement* c = record(tree.path("c.txt"));
    const TKvFindElement* back = record(tree.path("back.txt"));
    const TKvFindElement* kind = record(tree.path("kind.txt"));

    // An editor's save: a new file written beside it takes its name.
    std::ofstream(tree.path(".saved.txt.tmp")) << "new contents";
    ASSERT_EQ(::rename(tree.path(".saved.txt.tmp").c_str(), tree.path("saved.txt").c_str()), 0);
    // One result moved over another: the one replaced is gone, the other takes its name.
    ASSERT_EQ(::rename(tree.path("b.txt").c_str(), tree.path("c.txt").c_str()), 0);
    ASSERT_EQ(::unlink(tree.path("back.txt").c_str()), 0);
    ASSERT_EQ(::unlink(tree.path("kind.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(tree.path("kind.txt").c_str(), 0755), 0);
    apply();

    EXPECT_FALSE(gone(saved));
    EXPECT_EQ(saved->Size, 12);
    EXPECT_TRUE(gone(c));
    EXPECT_EQ(b->FullPath(), tree.path("c.txt"));
    EXPECT_EQ(b->Size, 2);
    EXPECT_FALSE(gone(b));
    EXPECT_TRUE(gone(back));
    EXPECT_TRUE(gone(kind)) << "a folder in place of the file is another entry";

    // The file comes back under its name: its row is true again. The replaced one stays gone.
    std::ofstream(tree.path("back.txt")) << "again";
    const std::vector<const TKvFindElement*> changed = apply(kLater);
    EXPECT_EQ(changed, std::vector<const TKvFindElement*> { back });
    EXPECT_FALSE(gone(back));
    EXPECT_EQ(back->Size, 5);
    EXPECT_TRUE(gone(c));
}

TEST_F(LiveResultsTest, AFolderThatGoesTakesItsEntriesAndThoseBelowItWithIt)
{
    TempTree tree { FileItem("away/a.txt", 1), FileItem("away/deep/b.txt", 2), FileItem("removed/c.txt", 3),
        FileItem("stays.txt", 4) };
    TempTree elsewhere;
    follow(tree);
    const TKvFindElement* a = record(tree.path("away/a.txt"));
    const TKvFindElement* b = record(tree.path("away/deep/b.txt"));
    const TKvFindElement* c = record(tree.path("removed/c.txt"));
    const TKvFindElement* awayFolder = record(tree.path("away"));
    ASSERT_NE(awayFolder, nullptr);
    EXPECT_EQ(m_live.Watch().WatchCount(), 4u);

    // Moved out of the watched folders: nothing tells where to, and the folder below it hears nothing at all.
    ASSERT_EQ(::rename(tree.path("away").c_str(), elsewhere.path("away").c_str()), 0);
    ASSERT_EQ(::unlink(tree.path("removed/c.txt").c_str()), 0);
    ASSERT_EQ(::rmdir(tree.path("removed").c_str()), 0);
    apply();

    EXPECT_TRUE(gone(a)) << "its path names nothing now";
    EXPECT_TRUE(gone(b)) << "nor does the path of the folder below";
    EXPECT_TRUE(gone(c));
    EXPECT_TRUE(gone(awayFolder));
    EXPECT_FALSE(gone(record(tree.path("stays.txt"))));
    EXPECT_EQ(m_live.Watch().WatchCount(), 2u) << "the folders that went are watched no more";
}

TEST_F(LiveResultsTest, AFolderMovedAsAWholeTakesItsRowsAlong)
{
    TempTree tree { FileItem("old/a.txt", 1), FileItem("old/deep/b.txt", 2), FileItem("old/deep/er/c.txt", 3),
        FileItem("target/t.txt", 4), FileItem("x/y/z/far.txt", 5) };
    TempTree elsewhere;
    m_searcher.RunWalk(testing::MakeSearch(tree.root(), "*.txt"));
    // The base holds no result: it is watched as the folder above those that do.
    m_live.Begin(m_searcher.Results(), false, nullptr, { tree.root() });
    ASSERT_EQ(m_live.WatchFolders(100000), 0u);
    ASSERT_TRUE(apply().empty());
    const TKvFindElement* a = record(tree.path("old/a.txt"));
    const TKvFindElement* b = record(tree.path("old/deep/b.txt"));
    const TKvFindElement* c = record(tree.path("old/deep/er/c.txt"));
    const TKvFindElement* far = record(tree.path("x/y/z/far.txt"));
    for (const TKvFindElement* each : { a, b, c, far })
        ASSERT_NE(each, nullptr);

    // Renamed in the base, and moved into another folder of the results.
    ASSERT_EQ(::rename(tree.path("old").c_str(), tree.path("n\xe9w").c_str()), 0);
    ASSERT_EQ(::rename(tree.path("x/y").c_str(), tree.path("target/y2").c_str()), 0);
    const std::vector<const TKvFindElement*> changed = apply();

    EXPECT_EQ(a->FullPath(), tree.path("n\xe9w/a.txt"));
    EXPECT_EQ(b->FullPath(), tree.path("n\xe9w/deep/b.txt"));
    EXPECT_EQ(c->FullPath(), tree.path("n\xe9w/deep/er/c.txt"));
    EXPECT_EQ(far->FullPath(), tree.path("target/y2/z/far.txt")) << "a folder with no result between";
    EXPECT_EQ(m_live.GoneCount(), 0u);
    EXPECT_EQ(changed.size(), 4u);

    // Still followed at their new places, in the moved folder itself and below it.
    append(tree.path("n\xe9w/a.txt"), 9);
    ASSERT_EQ(::unlink(tree.path("n\xe9w/deep/er/c.txt").c_str()), 0);
    append(tree.path("target/y2/z/far.txt"), 5);
    apply(kLater);
    EXPECT_EQ(a->Size, 10);
    EXPECT_TRUE(gone(c));
    EXPECT_EQ(far->Size, 10);
    EXPECT_FALSE(gone(b));

    // Moved on out of the watched folders: gone, all of them.
    ASSERT_EQ(::rename(tree.path("n\xe9w").c_str(), elsewhere.path("out").c_str()), 0);
    apply(kLater);
    EXPECT_TRUE(gone(a) && gone(b));
}

TEST_F(LiveResultsTest, ChangesMadeWhileTheWalkRunsReachTheRecords)
{
    // The walk lets events run every 100 entries: the first time in "b", when the records of "a" are all in.
    for (const int workers : { 0, 3 }) {
        SCOPED_TRACE(workers);
        TempTree tree { FileItem("a/grow.txt", 1), FileItem("a/gone.txt", 2), FileItem("a/keep.txt", 3) };
        for (int i = 0; i < 300; ++i)
            tree.add(FileItem("b/f" + std::to_string(100 + i) + ".txt", 1));
        m_searcher.ClearResults();
        m_searcher.ReadAheadWorkers = workers;
        testing::ObserverFunctions observer;
        int turns = 0;
        observer.onEvents = [&] {
            ++turns;
            if (turns == 1) {
                // Changed after the walk read them and before anything watched their folder.
                append(tree.path("a/grow.txt"), 9);
                ASSERT_EQ(::unlink(tree.path("a/gone.txt").c_str()), 0);
                // Read ahead perhaps, or not yet reached by the walk.
                append(tree.path("b/f399.txt"), 4);
            }
            m_live.TakeNewRecords();
            m_live.WatchFolders(100);
            if (turns == 2)
                append(tree.path("b/f100.txt"), 2); // watched by now
        };
        m_searcher.SetObserver(&observer);
        m_live.Begin(m_searcher.Results(), false, nullptr, { tree.root() });
        m_searcher.RunWalk(testing::MakeSearch(tree.root(), "*.txt"));
        m_searcher.SetObserver(nullptr);
        ASSERT_GE(turns, 2);
        m_live.TakeNewRecords();
        ASSERT_EQ(m_live.WatchFolders(100), 0u);
        apply();

        ASSERT_EQ(m_searcher.Results().Count(), 303u);
        EXPECT_EQ(record(tree.path("a/grow.txt"))->Size, 10);
        EXPECT_TRUE(gone(record(tree.path("a/gone.txt"))));
        EXPECT_FALSE(gone(record(tree.path("a/keep.txt"))));
        EXPECT_EQ(record(tree.path("b/f399.txt"))->Size, 5);
        EXPECT_EQ(record(tree.path("b/f100.txt"))->Size, 3);
        EXPECT_EQ(m_live.GoneCount(), 1u);
        m_live.End();
    }
}

TEST_F(LiveResultsTest, ARecordTakenOutWhileTheWalkRunsLeavesTheOthersFollowed)
{
    TempTree tree;
    for (int i = 0; i < 250; ++i)
        tree.add(FileItem("f" + std::to_string(100 + i) + ".txt", 1));
    testing::ObserverFunctions observer;
    bool removed = false;
    observer.onEvents = [&] {
        m_live.TakeNewRecords();
        // The window takes a row out at one of the walk's turns, as the row menu's Delete does.
        if (!removed && m_searcher.Results().Count() > 10) {
            removed = true;
            m_live.ForgetAt(3);
            m_searcher.Results().RemoveAt(3);
        }
    };
    m_searcher.ReadAheadWorkers = 0;
    m_searcher.SetObserver(&observer);
    m_live.Begin(m_searcher.Results(), false);
    m_searcher.RunWalk(testing::MakeSearch(tree.root(), "*.txt"));
    m_searcher.SetObserver(nullptr);
    ASSERT_TRUE(removed);
    m_live.TakeNewRecords();
    m_live.WatchFolders(10);
    ASSERT_EQ(m_searcher.Results().Count(), 249u);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(::unlink(tree.path("f" + std::to_string(100 + i) + ".txt").c_str()), 0);
    EXPECT_EQ(apply().size(), 249u) << "every record still in the list, each once";
    EXPECT_EQ(m_live.GoneCount(), 249u);
}

TEST_F(LiveResultsTest, ARecordThatNoLongerPassesTheFiltersIsHandedOut)
{
    const std::string shortcut = "[InternetShortcut]\nURL=http://example.org/\n";
    std::string error;
    struct Case {
        const char* name;
        bool targetMode;
        std::function<void(TResultFilters&)> filter;
        std::function<void(const std::string&)> change;
        // The small shortcut fails the size filter.
        std::size_t found;
    };
    const Case cases[] = {
        { "size", false, [&](TResultFilters& f) { f.Size = *ParseSizeFilter(">= 10 byte", error); },
            [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 5), 0); }, 2 },
        { "size of the shortcut itself in target mode", true,
            [&](TResultFilters& f) { f.Size = *ParseSizeFilter(">= 10 byte", error); },
            [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 5), 0); }, 2 },
        { "attributes", false, [&](TResultFilters& f) { f.Attributes = *ParseAttributeFilter("only:HSA", error); },
            [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }, 3 },
        { "modified", false, [&](TResultFilters& f) { f.Modified = *ParseTimeFilter(">= 2020-01-01", error); },
            [](const std::string& path) {
                const timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            },
            3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree { ContentItem("keep.url", shortcut), ContentItem("change.url", shortcut),
            ContentItem("small.url", "[x]") };
        TPreparedSearch search = testing::MakeSearch(tree.root(), "*.url");
        c.filter(search.Filters);
        ASSERT_TRUE(error.empty()) << error;
        search.FilterActive = true;
        search.TargetMode = c.targetMode;
        m_searcher.ClearResults();
        m_searcher.RunWalk(search);
        ASSERT_EQ(m_searcher.Results().Count(), c.found);
        m_live.Begin(m_searcher.Results(), c.targetMode, &search.Filters);
        ASSERT_EQ(m_live.WatchFolders(10), 0u);
        ASSERT_TRUE(apply().empty());
        const TKvFindElement* keep = record(tree.path("keep.url"));
        const TKvFindElement* change = record(tree.path("change.url"));
        ASSERT_NE(keep, nullptr);
        ASSERT_NE(change, nullptr);

        c.change(tree.path("change.url"));
        append(tree.path("keep.url"), 7); // changed, and passes all the same
        // Passes now where it was no result: nothing is added.
        std::ofstream(tree.path("small.url"), std::ios::app) << shortcut;
        apply();
        EXPECT_EQ(m_live.TakeFilteredOut(), std::vector<const TKvFindElement*> { change });
        EXPECT_TRUE(m_live.TakeFilteredOut().empty()) << "handed out once";
        EXPECT_EQ(m_searcher.Results().Count(), c.found);

        // Forgotten: a later change of it tells nothing more.
        append(tree.path("change.url"), 1);
        EXPECT_EQ(apply(kLater), std::vector<const TKvFindElement*> {});
        m_live.End();
    }
}

TEST_F(LiveResultsTest, ABudgetSpreadsTheReadingOverCallsAndLosesNothing)
{
    TempTree tree;
    for (int folder = 0; folder < 5; ++folder) {
        for (int file = 0; file < 10; ++file)
            tree.add(FileItem("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt", 1));
    }
    follow(tree, "*.txt");
    for (int folder = 0; folder < 5; ++folder) {
        for (int file = 0; file < 10; ++file)
            append(tree.path("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt"), 1);
    }
    m_live.ReadEvents();
    std::vector<std::size_t> perCall;
    std::size_t total = 0;
    for (int call = 0; call < 10 && (call == 0 || m_live.HasPendingWork()); ++call) {
        perCall.push_back(m_live.ApplyEvents(kNow, 15).size());
        total += perCall.back();
    }
    // A folder is read whole: the second one starts within the budget and ends past it.
    EXPECT_EQ(perCall, (std::vector<std::size_t> { 20, 20, 10 }));
    EXPECT_EQ(total, 50u);
    EXPECT_FALSE(m_live.HasPendingWork());
    for (const TKvFindElement* each : m_searcher.Results().Items())
        EXPECT_EQ(each->Size, 2);
}

TEST_F(LiveResultsTest, EntriesAreReadAgainWithoutBeingOpened)
{
    // Opening a FIFO for reading would wait for a writer for ever; a link is described by its target, as the walk
    // describes it.
    TempTree tree { FifoItem("pipe"), LinkItem("link-to-pipe", "pipe"), ContentItem("target.txt", "12345"),
        LinkItem("link", "target.txt") };
    follow(tree);
    const TKvFindElement* pipe = record(tree.path("pipe"));
    const TKvFindElement* link = record(tree.path("link"));
    ASSERT_NE(pipe, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Size, 5);

    ASSERT_EQ(::chmod(tree.path("pipe").c_str(), 0444), 0);
    const timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("link").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    append(tree.path("target.txt"), 5);
    apply();

    EXPECT_NE(pipe->Attr() & faReadOnly, 0u);
    EXPECT_NE(pipe->Attr() & faSysFile, 0u);
    EXPECT_EQ(link->Size, 10) << "the target's size, as the walk reads it";
    EXPECT_FALSE(gone(pipe) || gone(link) || gone(record(tree.path("link-to-pipe"))));
}

TEST_F(LiveResultsTest, AtTheWatchLimitTheFoldersLeftAreNotFollowedAndNothingFails)
{
    TempTree tree;
    for (int i = 0; i < 6; ++i)
        tree.add(FileItem("d" + std::to_string(i) + "/f.txt", 1));
    m_searcher.RunWalk(testing::MakeSearch(tree.root(), "*.txt"));
    ASSERT_EQ(m_searcher.Results().Count(), 6u);
    m_live.Watch().SetWatchLimit(4);
    m_live.Begin(m_searcher.Results(), false);
    EXPECT_EQ(m_live.WatchFolders(100), 0u) << "nothing is left to try once the limit is met";
    EXPECT_TRUE(m_live.WatchLimitReached());
    EXPECT_EQ(m_live.Watch().WatchCount(), 4u);

    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(::unlink(tree.path("d" + std::to_string(i) + "/f.txt").c_str()), 0);
    EXPECT_EQ(apply().size(), 4u);
    EXPECT_EQ(m_live.GoneCount(), 4u) << "the rows of the watched folders only";
}

TEST_F(LiveResultsTest, EndLetsGoOfEveryWatchAndMark)
{
    TempTree tree { FileItem("a/x.txt", 1), FileItem("b/y.txt", 2) };
    follow(tree, "*.txt");
    EXPECT_EQ(m_live.Watch().WatchCount(), 2u);
    ASSERT_EQ(::unlink(tree.path("a/x.txt").c_str()), 0);
    apply();
    ASSERT_EQ(m_live.GoneCount(), 1u);

    m_live.End();
    EXPECT_FALSE(m_live.Following());
    EXPECT_EQ(m_live.Watch().WatchCount(), 0u);
    EXPECT_EQ(m_live.Watch().Handle(), -1);
    EXPECT_EQ(m_live.GoneCount(), 0u);
    ASSERT_EQ(::unlink(tree.path("b/y.txt").c_str()), 0);
    EXPECT_TRUE(apply().empty());
}

// What End lets go of is let go of elsewhere: rows followed again at once see their own changes, never those of the
// rows before, and the handle of the old watch is closed.
TEST_F(LiveResultsTest, RowsFollowedAgainAfterEndSeeTheirOwnChangesOnly)
{
    TempTree first { FileItem("a/x.txt", 1), FileItem("b/y.txt", 2) };
    TempTree second { FileItem("c/z.txt", 3) };
    const std::size_t open = testing::OpenFiles();
    follow(first, "*.txt");
    ASSERT_EQ(m_live.Watch().WatchCount(), 2u);
    m_live.End();
    follow(second, "*.txt");
    EXPECT_EQ(m_live.Watch().WatchCount(), 1u);
    const TKvFindElement* z = record(second.path("c/z.txt"));
    ASSERT_NE(z, nullptr);

    ASSERT_EQ(::unlink(first.path("a/x.txt").c_str()), 0);
    ASSERT_EQ(::unlink(second.path("c/z.txt").c_str()), 0);
    EXPECT_EQ(apply(), std::vector<const TKvFindElement*> { z });
    EXPECT_TRUE(gone(z));

    // Only the watch of the rows followed now stays open, once the old one is closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testing::OpenFiles() > open + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(testing::OpenFiles(), open + 1);
}

TEST_F(LiveResultsTest, AForgottenRecordIsNoLongerFollowed)
{
    TempTree tree { FileItem("a.txt", 1), FileItem("b.txt", 2) };
    follow(tree);
    const TKvFindElement* a = record(tree.path("a.txt"));
    ASSERT_EQ(::unlink(tree.path("a.txt").c_str()), 0);
    apply();
    ASSERT_TRUE(gone(a));
    m_live.Forget(*a);
    EXPECT_EQ(m_live.GoneCount(), 0u);
    std::ofstream(tree.path("a.txt")) << "back";
    EXPECT_TRUE(apply(kLater).empty());
}

// A member of an archive is no entry of a folder: its row follows its archive, which its size and times are.
TEST_F(LiveResultsTest, MembersOfAnArchiveFollowItWhenItChangesGoesOrIsRenamed)
{
    using testing::ArchiveFormat;
    const std::string oldZip
        = testing::MakeArchive(ArchiveFormat::Zip, { { "src/a.txt", "alpha" }, { "b.txt", "beta" } });
    const std::string otherZip = testing::MakeArchive(ArchiveFormat::Zip, { { "c.txt", "gamma" } });
    TempTree tree { ContentItem("docs/old.zip", oldZip), ContentItem("docs/other.zip", otherZip),
        FileItem("keep.txt", 3) };
    followWithMembers(tree, "*.txt");
    const TKvFindElement* a = record(tree.path("docs/old.zip/src/a.txt"));
    const TKvFindElement* b = record(tree.path("docs/old.zip/b.txt"));
    const TKvFindElement* c = record(tree.path("docs/other.zip/c.txt"));
    const TKvFindElement* keep = record(tree.path("keep.txt"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(keep, nullptr);
    ASSERT_EQ(c->Size, static_cast<std::int64_t>(otherZip.size()));

    // The archive grows: its members show its new size and keep their mark.
    append(tree.path("docs/other.zip"), 100);
    std::vector<const TKvFindElement*> changed = apply();
    EXPECT_EQ(changed, std::vector<const TKvFindElement*> { c });
    EXPECT_EQ(c->Size, static_cast<std::int64_t>(otherZip.size() + 100));
    EXPECT_TRUE((c->Attr() & faInArchive) != 0);
    EXPECT_FALSE(gone(c));

    // Renamed: its members are inside it under its new name, and the commands act on it there.
    ASSERT_EQ(::rename(tree.path("docs/old.zip").c_str(), tree.path("docs/new.zip").c_str()), 0);
    apply();
    EXPECT_EQ(a->FullPath(), tree.path("docs/new.zip/src/a.txt"));
    EXPECT_EQ(a->ArchivePath(), tree.path("docs/new.zip"));
    EXPECT_EQ(b->FullPath(), tree.path("docs/new.zip/b.txt"));
    EXPECT_EQ(b->ActionPath(), tree.path("docs/new.zip"));
    EXPECT_FALSE(gone(a));
    EXPECT_FALSE(gone(b));

    // The folder that holds the archives is renamed as a whole: the members are inside their archives there.
    ASSERT_EQ(::rename(tree.path("docs").c_str(), tree.path("papers").c_str()), 0);
    apply();
    EXPECT_EQ(a->FullPath(), tree.path("papers/new.zip/src/a.txt"));
    EXPECT_EQ(a->ArchivePath(), tree.path("papers/new.zip"));
    EXPECT_EQ(c->ActionPath(), tree.path("papers/other.zip"));
    EXPECT_FALSE(gone(a));
    EXPECT_FALSE(gone(c));
    ASSERT_EQ(::rename(tree.path("papers").c_str(), tree.path("docs").c_str()), 0);
    apply();
    EXPECT_EQ(b->FullPath(), tree.path("docs/new.zip/b.txt"));

    // Removed: its members go with it, and come back with it; the other rows stay as they were.
    ASSERT_EQ(::unlink(tree.path("docs/other.zip").c_str()), 0);
    changed = apply();
    EXPECT_EQ(changed, std::vector<const TKvFindElement*> { c });
    EXPECT_TRUE(gone(c));
    EXPECT_FALSE(gone(a));
    EXPECT_FALSE(gone(keep));
    std::ofstream(tree.path("docs/other.zip"), std::ios::binary) << otherZip;
    apply(kLater);
    EXPECT_FALSE(gone(c));
    EXPECT_EQ(c->Size, static_cast<std::int64_t>(otherZip.size()));

    // The renamed archive goes: its members are gone; a member forgotten is followed no more.
    m_live.Forget(*b);
    ASSERT_EQ(::unlink(tree.path("docs/new.zip").c_str()), 0);
    changed = apply();
    EXPECT_EQ(changed, std::vector<const TKvFindElement*> { a });
    EXPECT_TRUE(gone(a));
    EXPECT_FALSE(gone(b));
}

TEST(RecheckRecord, ReadsTheEntryAsTheWalkDoesAndKeepsATargetsSize)
{
    const struct {
        const char* name;
        bool targetMode;
        std::int64_t sizeAfter;
    } cases[] = { { "file", false, 7 }, { "shortcut mode", true, 12345 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree { ContentItem("entry.lnk", "1234567") };
        TResultList list;
        TKvFindElement built;
        const std::string folder = tree.root() + "/";
        built.SetEntry(folder, "entry.lnk", false);
        built.Size = 12345;
        TKvFindElement& record = list.Append(std::move(built));
        const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folderFd.valid());

        ASSERT_EQ(::chmod(tree.path("entry.lnk").c_str(), 0444), 0);
        EXPECT_EQ(RecheckRecord(folderFd.get(), record, c.targetMode), TRecheckOutcome::Changed);
        EXPECT_EQ(record.Size, c.sizeAfter);
        EXPECT_NE(record.Attr() & faReadOnly, 0u);
        EXPECT_EQ(RecheckRecord(folderFd.get(), record, c.targetMode), TRecheckOutcome::Unchanged);

        // Read by someone (the search itself, say): no change, and the access time found stays.
        const TFileTime accessed = record.AccessedTime;
        const timespec readLater[2] = { { 2000000000, 0 }, { 0, UTIME_OMIT } };
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("entry.lnk").c_str(), readLater, 0), 0);
        std::int64_t ownSize = -1;
        EXPECT_EQ(RecheckRecord(folderFd.get(), record, c.targetMode, &ownSize), TRecheckOutcome::Unchanged);
        EXPECT_EQ(record.AccessedTime, accessed);
        EXPECT_EQ(ownSize, 7) << "the entry's own size, whatever the row shows";
        // Written to: the access time comes along with the rest.
        const timespec written[2] = { { 2000000000, 0 }, { 2000000000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("entry.lnk").c_str(), written, 0), 0);
        EXPECT_EQ(RecheckRecord(folderFd.get(), record, c.targetMode), TRecheckOutcome::Changed);
        EXPECT_EQ(record.AccessedTime, UnixTimeToFileTime(2000000000, 0));

        ASSERT_EQ(::unlink(tree.path("entry.lnk").c_str()), 0);
        EXPECT_EQ(RecheckRecord(folderFd.get(), record, c.targetMode), TRecheckOutcome::Gone);
        EXPECT_EQ(record.Size, c.sizeAfter) << "a gone record keeps what it showed";
    }
}

TEST(FolderWatch, TellsMissingFoldersAndWatchesLongPaths)
{
    TempTree tree { FileItem("file.txt") };
    FolderWatch watch;
    EXPECT_EQ(watch.Add(tree.path("none/"), 1), FolderWatch::AddOutcome::Missing);
    EXPECT_EQ(watch.Add(tree.path("file.txt/"), 2), FolderWatch::AddOutcome::Missing);

    // A chain deeper than a path may be long.
    const std::vector<std::string> chain(40, std::string(120, 'c'));
    tree.addChain("", chain, { { chain.size(), { { "deep.txt", "x" } } } });
    std::string deep = tree.root() + "/";
    for (const std::string& name : chain)
        deep += name + "/";
    ASSERT_GT(deep.size(), 4096u);
    EXPECT_EQ(watch.Add(deep, 3), FolderWatch::AddOutcome::Added);
    EXPECT_EQ(watch.Add(tree.root() + "/", 4), FolderWatch::AddOutcome::Added);
    EXPECT_EQ(watch.WatchCount(), 2u);

    std::ofstream(tree.path("new.txt")) << "x";
    std::vector<FolderEvent> events;
    watch.ReadEvents(events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().Tag, 4u);
    EXPECT_EQ(events.front().Name, "new.txt");
    EXPECT_EQ(events.front().What, FolderEvent::Kind::Changed);
    watch.Release();
    EXPECT_EQ(watch.WatchCount(), 0u);
}

} // namespace
} // namespace kelvane
