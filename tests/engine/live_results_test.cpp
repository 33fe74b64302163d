// Followed results: entries deleted, moved, renamed, grown, replaced or returning reach their records, folders take
// their rows along, changes made while the walk runs are not lost; and the pieces beneath, one record read again
// as the walk reads it and the folder watch.

#include "engine/live_results.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "engine/candidate_pipeline.h"
#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_filters.h"
#include "live_results_fixture.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace live_results_test;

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

TEST_F(LiveResultsTest, RecordsAndFoldersLeftAtADeadlineAreTakenByTheNextCalls)
{
    // Twenty folders of ten files; every call is given a deadline already past, so each takes a share and leaves the
    // rest: the records appended last and the folders queued last come in by later calls, and follow their entries.
    TempTree tree;
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 10; ++file)
            tree.add(FileItem("d" + std::to_string(10 + folder) + "/f" + std::to_string(file) + ".txt", 1));
    }
    m_searcher.ClearResults();
    m_live.Begin(m_searcher.Results(), false, nullptr, { tree.root() });
    m_searcher.RunWalk(testing::MakeSearch(tree.root(), "*.txt"));
    ASSERT_EQ(m_searcher.Results().Count(), 200u);
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);

    int takeCalls = 1;
    ASSERT_FALSE(m_live.TakeNewRecords(past)) << "the deadline leaves records for the next call";
    for (; !m_live.TakeNewRecords(past); ++takeCalls)
        ASSERT_LT(takeCalls, 200) << "every call takes some";
    ASSERT_TRUE(m_live.TakeNewRecords());

    std::size_t left = m_live.WatchFolders(100, past);
    ASSERT_GT(left, 0u) << "the deadline leaves folders for the next call";
    for (int calls = 0; left > 0; ++calls) {
        ASSERT_LT(calls, 100) << "every call watches some";
        const std::size_t before = left;
        left = m_live.WatchFolders(100, past);
        ASSERT_LT(left, before);
    }
    EXPECT_EQ(apply(), std::vector<const TKvFindElement*> {}) << "nothing changed since the walk";

    // The last folder's records were taken and its watch added by the last calls; the first folder's by the first.
    append(tree.path("d29/f9.txt"), 4);
    ASSERT_EQ(::unlink(tree.path("d29/f0.txt").c_str()), 0);
    append(tree.path("d10/f0.txt"), 2);
    const std::vector<const TKvFindElement*> changed = apply(kLater);
    EXPECT_EQ(changed.size(), 3u);
    EXPECT_EQ(record(tree.path("d29/f9.txt"))->Size, 5);
    EXPECT_TRUE(gone(record(tree.path("d29/f0.txt"))));
    EXPECT_EQ(record(tree.path("d10/f0.txt"))->Size, 3);
    EXPECT_EQ(m_live.GoneCount(), 1u);

    // Every record was taken once, none twice and none left out.
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 10; ++file)
            ::unlink(tree.path("d" + std::to_string(10 + folder) + "/f" + std::to_string(file) + ".txt").c_str());
    }
    EXPECT_EQ(apply(kLater).size(), 199u);
    EXPECT_EQ(m_live.GoneCount(), 200u);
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
