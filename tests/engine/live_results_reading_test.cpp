// How followed results are read and let go: records that no longer pass the filters, the reading spread over a
// budget, entries read without being opened, the watch limit, the end of following, forgotten records, and the
// members of an archive.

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
#include "engine/find_element.h"
#include "engine/kv_file_searcher.h"
#include "engine/result_filters.h"
#include "engine/search_request.h"
#include "live_results_fixture.h"
#include "open_files.h"
#include "search_helpers.h"
#include "temp_tree.h"
#include "tree_items.h"

namespace kelvane {
namespace {

using namespace live_results_test;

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

} // namespace
} // namespace kelvane
