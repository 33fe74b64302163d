// The walk with the listing index: what it reports is what a walk without it reports, call for call, however the
// tree changed between walks; the index only saves listing the folders that did not change.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/file_searcher.h"
#include "engine/walk_index.h"
#include "engine/watched_folders.h"
#include "index/index_store.h"
#include "temp_tree.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Writes down every hook call with what the walk tells of the entry.
class TracingSearcher : public TFileSearcher {
public:
    std::vector<std::string> calls;

protected:
    void FolderEnter() override { note("enter"); }
    void EntryVisited() override { note("visit"); }
    void EntryMatched() override
    {
        const TFindData& data = FindData();
        note("match attr=" + std::to_string(data.Attr) + " size=" + std::to_string(data.Size)
            + " mtime=" + std::to_string(data.LastWriteTime) + (data.IsSymLink ? " link" : ""));
    }
    void FolderNotListed(const std::string& folderPath, int error) override
    {
        calls.push_back("not listed " + folderPath + " " + std::to_string(error));
    }

private:
    void note(const std::string& what)
    {
        calls.push_back(what + " " + EntryPath() + " level=" + std::to_string(Level()));
    }
};

testing::TreeItem item(const std::string& path, std::uint64_t size = 0, const std::string& linkTarget = "")
{
    testing::TreeItem made;
    made.path = path;
    made.size = size;
    made.linkTarget = linkTarget;
    return made;
}

// A tree of the items.
void fill(TempTree& tree, std::initializer_list<testing::TreeItem> items)
{
    for (const testing::TreeItem& each : items)
        tree.add(each);
}

std::int64_t realNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Waits until the file system's clock has moved on a tick, so that whatever changes next gets times of its own.
void nextTick()
{
    timespec start {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    timespec now = start;
    while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec)
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
}

class IndexedWalkTest : public ::testing::Test {
protected:
    IndexedWalkTest()
        : m_store(m_cache.root() + "/kelvane")
    {
    }

    struct Search {
        std::string base;
        std::string masks = "*";
        bool subfolders = true;
        int threads = 0;
    };

    std::vector<std::string> plainWalk(const Search& search)
    {
        TracingSearcher plain;
        plain.ListingThreads = search.threads;
        plain.Walk(search.base, search.masks, search.subfolders, ';');
        return plain.calls;
    }

    // The indexed walk, its clock `clockShiftMs` ahead of the system's (so that folders changed just now count as
    // settled when it is large).
    std::vector<std::string> indexedWalk(
        const Search& search, std::int64_t clockShiftMs, std::size_t* taken = nullptr, std::size_t* quiet = nullptr)
    {
        TracingSearcher indexed;
        indexed.ListingThreads = search.threads;
        indexed.IndexedListingThreads = search.threads;
        indexed.Index = &m_store;
        indexed.QuietFolders = m_watched;
        indexed.IndexClock = [clockShiftMs] { return realNowNs() + clockShiftMs * 1000000; };
        indexed.UntrustedMounts = m_untrusted;
        indexed.Walk(search.base, search.masks, search.subfolders, ';');
        if (taken != nullptr)
            *taken = indexed.FoldersFromIndex();
        if (quiet != nullptr)
            *quiet = indexed.FoldersQuiet();
        return indexed.calls;
    }

    TempTree m_cache;
    TIndexStore m_store;
    // The folders watched between the walks, when they are.
    TWatchedFolders* m_watched = nullptr;
    // The folders the indexed walks name as untrusted mounts.
    std::vector<std::string> m_untrusted;
};

TEST_F(IndexedWalkTest, SettledFoldersAreTakenFromTheIndexWithTheSameCalls)
{
    TempTree tree;
    fill(tree,
        { item("a/"), item("a/one.txt", 10), item("a/two.log", 20), item("b/"), item("b/c/"), item("b/c/deep.txt", 3),
            item("top.txt", 5), item("link", 0, "a") });
    const std::vector<Search> searches = { { tree.root() }, { tree.root(), "*.txt" }, { tree.root(), "", false },
        { tree.root() + "/b" }, { tree.root(), "*", true, 2 } };
    for (const Search& search : searches) {
        ASSERT_TRUE(m_store.Forget());
        const auto expected = plainWalk(search);
        std::size_t taken = 0;
        // Recorded now: the folders' times are too fresh to trust.
        EXPECT_EQ(indexedWalk(search, 0, &taken), expected) << search.masks;
        EXPECT_EQ(taken, 0u);
        EXPECT_EQ(indexedWalk(search, 10000, &taken), expected) << search.masks;
        EXPECT_EQ(indexedWalk(search, 10000, &taken), expected) << search.masks;
        // All four folders (one for a walk without subfolders, two below "b"), but none with threads ahead on
        // the first of the two walks... which recorded them again, so the second takes them.
        const std::size_t folders = !search.subfolders ? 1 : search.base.ends_with("/b") ? 2 : 4;
        EXPECT_EQ(taken, folders) << search.base << " " << search.masks;
    }
    EXPECT_EQ(m_store.Trees().size(), 1u);
    EXPECT_EQ(m_store.Trees()[0].Root, tree.root() + "/");
}

TEST_F(IndexedWalkTest, AChangedFolderIsListedAgainAndItsEntryReplaced)
{
    TempTree tree;
    fill(tree, { item("a/"), item("a/one.txt", 10), item("b/"), item("b/two.txt", 2) });
    const Search search { tree.root() };
    indexedWalk(search, 10000);
    nextTick();
    tree.add(item("a/new.txt", 7));
    fs::resize_file(tree.path("b/two.txt"), 99);
    nextTick();
    std::size_t taken = 0;
    const auto expected = plainWalk(search);
    EXPECT_EQ(indexedWalk(search, 10000, &taken), expected);
    // The root and "b" unchanged (a size is read from the disk); "a" listed again.
    EXPECT_EQ(taken, 2u);
    // The size comes from the disk, not from what the index held.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                  [&](const std::string& call) {
                      return call.find("size=99 ") != std::string::npos && call.find("b/two.txt") != std::string::npos;
                  }),
        1);
    EXPECT_EQ(indexedWalk(search, 10000, &taken), expected);
    EXPECT_EQ(taken, 3u);
}

// A walk that lists every folder itself (as a text search does) writes the index again only when a listing differs
// from what it holds: the same listings leave its file as it was, a changed one replaces it.
TEST_F(IndexedWalkTest, ListingsAsTheIndexHoldsThemLeaveItsFileAsItWas)
{
    TempTree tree;
    fill(tree, { item("a/"), item("a/one.txt", 10), item("a/in/"), item("b/"), item("b/two.txt", 2) });
    const Search search { tree.root() };
    indexedWalk(search, 10000);
    const std::string root = fs::canonical(tree.root()).string() + "/";
    const std::string file = m_store.Folder() + "/" + TIndexStore::FileNameFor(root);
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0) << file;
    const auto listAll = [&] {
        TracingSearcher listing;
        listing.Index = &m_store;
        listing.ReadFromIndex = false;
        listing.IndexClock = [] { return realNowNs() + 10000 * std::int64_t { 1000000 }; };
        listing.Walk(search.base, search.masks, search.subfolders, ';');
        return listing.calls;
    };
    const std::size_t before = m_store.Trees().at(0).Entries;
    EXPECT_EQ(listAll(), plainWalk(search));
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, written.st_ino) << "the same listings wrote the index again";

    nextTick();
    tree.add(item("a/in/new.txt", 3));
    nextTick();
    EXPECT_EQ(listAll(), plainWalk(search));
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, written.st_ino) << "a changed listing did not reach the index";
    EXPECT_EQ(m_store.Trees().at(0).Entries, before + 1);
    std::size_t taken = 0;
    EXPECT_EQ(indexedWalk(search, 10000, &taken), plainWalk(search));
    EXPECT_EQ(taken, 4u);
}

TEST_F(IndexedWalkTest, AFolderSwappedForALinkOrAnotherFolderIsNeverTakenForTheOldOne)
{
    TempTree outside;
    fill(outside, { item("secret.txt", 1) });
    for (const std::string masks : { "*", "*.none", "x*" }) {
        TempTree tree;
        fill(tree,
            { item("a/"), item("a/inner/"), item("a/inner/x.txt", 1), item("a/inner/deeper/"),
                item("a/inner/deeper/z/"), item("b/"), item("b/y.txt", 1) });
        const Search search { tree.root(), masks };
        indexedWalk(search, 10000);
        nextTick();
        // "a/inner" becomes a link leading out of the tree; "b" another folder of the same name and entries.
        fs::remove_all(tree.path("a/inner"));
        fs::create_directory_symlink(outside.root(), tree.path("a/inner"));
        fs::rename(tree.path("b"), tree.path("old-b"));
        fs::create_directory(tree.path("b"));
        std::ofstream(tree.path("b/y.txt")) << "other";
        nextTick();
        const auto expected = plainWalk(search);
        const auto got = indexedWalk(search, 10000);
        EXPECT_EQ(got, expected) << masks;
        for (const std::string& call : got)
            EXPECT_EQ(call.find("secret"), std::string::npos) << call;
    }
}

TEST_F(IndexedWalkTest, DamagedIndexFileIsRebuiltAndNeverReadAsResults)
{
    TempTree tree;
    fill(tree, { item("a/"), item("a/one.txt", 10) });
    const Search search { tree.root() };
    indexedWalk(search, 10000);
    const fs::path file = m_cache.root() + "/kelvane/" + TIndexStore::FileNameFor(tree.root() + "/");
    ASSERT_TRUE(fs::exists(file));
    // A name changed inside a record, its checksum left as it was.
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t at = bytes.rfind("one.txt");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::size_t taken = 0;
    const auto expected = plainWalk(search);
    EXPECT_EQ(indexedWalk(search, 10000, &taken), expected);
    // The root's record is intact; the damaged one of "a" was listed again and written anew.
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(indexedWalk(search, 10000, &taken), expected);
    EXPECT_EQ(taken, 2u);
}

// The threads ahead of a first search by masks leave out the names the masks do not take; what they list is still
// recorded whole, so that a later search by any mask takes every folder from the index.
TEST_F(IndexedWalkTest, AMaskedSearchWithThreadsAheadRecordsEveryFolderWhole)
{
    TempTree tree;
    fill(tree,
        { item("a/"), item("a/one.txt", 1), item("a/two.log", 2), item("a/in/"), item("a/in/deep.log", 3), item("b/"),
            item("b/three.log", 4), item("top.txt", 5) });
    // Older than the coarse clock the threads compare with, so that their listings are used as they are.
    const std::int64_t made = realNowNs();
    timespec coarse {};
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    } while (std::int64_t { coarse.tv_sec } * 1000000000 + coarse.tv_nsec <= made);
    for (const int threads : { 0, 2, 3 }) {
        ASSERT_TRUE(m_store.Forget());
        TracingSearcher first;
        first.ListingThreads = threads;
        first.IndexedListingThreads = threads;
        first.SettledAfterMs = 0;
        first.ListedAheadMaxAgeMs = 3600000;
        first.Index = &m_store;
        first.IndexClock = [] { return realNowNs() + 10000 * std::int64_t { 1000000 }; };
        first.Walk(tree.root(), "*.txt", true, ';');
        EXPECT_EQ(first.calls, plainWalk({ tree.root(), "*.txt", true, threads })) << threads;
        if (threads > 0) {
            EXPECT_GT(first.FoldersListedAhead(), 0u) << threads;
        }
        for (const std::string masks : { "*", "*.log" }) {
            std::size_t taken = 0;
            EXPECT_EQ(indexedWalk({ tree.root(), masks }, 10000, &taken), plainWalk({ tree.root(), masks }))
                << threads << " " << masks;
            EXPECT_EQ(taken, 4u) << "every folder kept whole, threads " << threads << " " << masks;
        }
    }
}

// In a tree the index holds, threads read the statuses of the folders it keeps ahead of the walk, in batches of many
// folders: the walk takes each folder so prepared that it finds unchanged, with the calls of a walk without them.
TEST_F(IndexedWalkTest, ThreadsReadingKeptFoldersAheadGiveTheCallsOfAWalk)
{
    TempTree tree;
    // Enough folders and files for several batches, some deep, some empty, some with links.
    for (int f = 0; f < 40; ++f) {
        const std::string folder = "f" + std::to_string(f) + (f % 5 == 0 ? "/deep/er" : "");
        tree.add(item(folder + "/"));
        for (int n = 0; n < 25 * (f % 3); ++n)
            tree.add(item(folder + "/n" + std::to_string(n) + (n % 2 ? ".txt" : ".log"), n));
        if (f % 7 == 0)
            tree.add(item("f" + std::to_string(f) + "/link", 0, "../f1"));
    }
    const std::size_t folders = 1 + 40 + 2 * 8;
    const auto walk = [&](const Search& search, std::size_t& ahead, std::size_t& taken) {
        TracingSearcher indexed;
        indexed.ListingThreads = search.threads;
        indexed.IndexedListingThreads = search.threads;
        indexed.ListedAheadMaxAgeMs = 3600000;
        indexed.Index = &m_store;
        indexed.IndexClock = [] { return realNowNs() + 10000 * std::int64_t { 1000000 }; };
        indexed.Walk(search.base, search.masks, search.subfolders, ';');
        ahead = indexed.FoldersListedAhead();
        taken = indexed.FoldersFromIndex();
        return indexed.calls;
    };
    std::size_t ahead = 0;
    std::size_t taken = 0;
    walk({ tree.root() }, ahead, taken);
    for (const int threads : { 1, 2, 3 }) {
        for (const std::string masks : { "*", "*.txt", "" }) {
            const Search search { tree.root(), masks, true, threads };
            EXPECT_EQ(walk(search, ahead, taken), plainWalk(search)) << threads << " " << masks;
            EXPECT_EQ(ahead, folders) << threads << " " << masks;
            EXPECT_EQ(taken, folders) << threads << " " << masks;
        }
    }
    // A folder changed since, and a file: the folder is listed by the walk, the file's new size read.
    nextTick();
    tree.add(item("f4/new.txt", 7));
    fs::resize_file(tree.path("f2/n3.txt"), 333);
    nextTick();
    const Search search { tree.root(), "*", true, 2 };
    EXPECT_EQ(walk(search, ahead, taken), plainWalk(search));
    EXPECT_EQ(ahead, folders - 1);
    EXPECT_EQ(walk(search, ahead, taken), plainWalk(search));
    EXPECT_EQ(ahead, folders);
}

// A folder named as an untrusted mount (here one below the base, which names the whole mount the temporary folders
// lie on) makes every folder on that mount listed again, even where the index holds a settled listing of it, and
// keeps nothing of them; named no longer, the index serves again.
TEST_F(IndexedWalkTest, FoldersOnAMountNamedUntrustedAreAlwaysListedAndNeverKept)
{
    TWatchedFolders watched;
    TempTree tree;
    fill(tree, { item("a/"), item("a/one.txt", 10), item("b/"), item("b/c/"), item("b/c/two.log", 2) });
    const std::vector<Search> searches = { { tree.root() }, { tree.root(), "*.txt" }, { tree.root(), "*", true, 2 } };
    std::size_t taken = 0;
    std::size_t quiet = 0;
    for (TWatchedFolders* watching : { static_cast<TWatchedFolders*>(nullptr), &watched }) {
        m_watched = watching;
        for (const Search& search : searches) {
            SCOPED_TRACE(search.masks + " threads " + std::to_string(search.threads) + (watching ? " watched" : ""));
            ASSERT_TRUE(m_store.Forget());
            m_untrusted = { tree.path("b/c"), tree.root() + "/gone" };
            const auto expected = plainWalk(search);
            for (int walk = 0; walk < 3; ++walk) {
                EXPECT_EQ(indexedWalk(search, 10000, &taken, &quiet), expected);
                EXPECT_EQ(taken, 0u);
                EXPECT_EQ(quiet, 0u);
            }
            EXPECT_TRUE(m_store.Trees().empty()) << "nothing was kept of the untrusted mount";

            // Trusted again, the index keeps the tree and stands for its folders...
            m_untrusted.clear();
            indexedWalk(search, 10000);
            EXPECT_EQ(indexedWalk(search, 10000, &taken), expected);
            EXPECT_EQ(taken, 4u);
            ASSERT_EQ(m_store.Trees().size(), 1u);
            // ... until the mount is named again: the listings it keeps are not read, whatever they say.
            m_untrusted = { tree.root() };
            nextTick();
            tree.add(item("b/c/new.txt", 1));
            EXPECT_EQ(indexedWalk(search, 10000, &taken, &quiet), plainWalk(search));
            EXPECT_EQ(taken, 0u);
            EXPECT_EQ(quiet, 0u);
            fs::remove(tree.path("b/c/new.txt"));
        }
    }
}

// A large folder taken from the index gives the walk its chances to let events run, as one listed does, and a
// stop given there ends it with none of its entries reported.
TEST_F(IndexedWalkTest, ALargeFolderTakenFromTheIndexLetsEventsRunAndStops)
{
    struct ListingSearcher : TracingSearcher {
        int beingListed = 0;
        bool stopAtFirst = false;

    protected:
        void FolderBeingListed() override
        {
            ++beingListed;
            if (stopAtFirst)
                StopWalk();
        }
    };
    TempTree tree;
    const std::size_t files = 3 * TWalkIndex::kEntriesBetweenChecks;
    for (std::size_t i = 0; i < files; ++i)
        tree.add(item("f" + std::to_string(i)));
    const Search search { tree.root(), "*.none" };
    indexedWalk(search, 10000);
    for (const bool stop : { false, true }) {
        ListingSearcher searcher;
        searcher.stopAtFirst = stop;
        searcher.Index = &m_store;
        searcher.IndexClock = [] { return realNowNs() + 10000 * std::int64_t { 1000000 }; };
        searcher.Walk(search.base, search.masks, true, ';');
        EXPECT_EQ(searcher.FoldersFromIndex(), 1u) << stop;
        if (stop) {
            EXPECT_EQ(searcher.beingListed, 1);
            EXPECT_TRUE(searcher.calls.empty()) << searcher.calls.front();
        } else {
            EXPECT_GE(searcher.beingListed, 2);
            EXPECT_EQ(searcher.calls.size(), files);
        }
    }
}

// Random changes between searches, each search compared with a walk without the index: with the folders watched
// between the searches or not, and with the tree's own mount named untrusted (watched too), where nothing is ever
// taken from the index.
enum class Trust { Unwatched, Watched, UntrustedMount };

class RandomChangesTest : public IndexedWalkTest, public ::testing::WithParamInterface<Trust> { };

TEST_P(RandomChangesTest, RandomChangesBetweenSearchesNeverChangeWhatTheWalkReports)
{
    TWatchedFolders watched;
    if (GetParam() != Trust::Unwatched)
        m_watched = &watched;
    TempTree outside;
    fill(outside, { item("out/"), item("out/far.txt", 1) });
    TempTree tree;
    std::mt19937 random(std::getenv("KELVANE_INDEX_SEED") ? std::atoi(std::getenv("KELVANE_INDEX_SEED")) : 26);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> names = { "a", "b", "c.txt", "D.txt", "e.log", "f", "file-1", "file-10", "g h" };
    // Every folder and entry below the root, made fresh for each change.
    const auto entries = [&](bool foldersOnly) {
        std::vector<fs::path> found;
        if (!foldersOnly)
            found.push_back(tree.root());
        std::error_code error;
        for (auto it
             = fs::recursive_directory_iterator(tree.root(), fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (!foldersOnly || fs::is_directory(it->symlink_status()))
                found.push_back(it->path());
        if (foldersOnly)
            found.push_back(tree.root());
        return found;
    };
    const auto anyFolder = [&] {
        const auto folders = entries(true);
        return folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
    };
    const auto anyEntry = [&]() -> std::optional<fs::path> {
        auto all = entries(false);
        all.erase(all.begin());
        if (all.empty())
            return std::nullopt;
        return all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
    };
    const auto name = [&] { return names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))]; };
    std::error_code ignored;
    const auto change = [&] {
        const fs::path folder = anyFolder();
        const auto entry = anyEntry();
        switch (pick(11)) {
        case 0:
        case 1:
            std::ofstream(folder / name()) << std::string(static_cast<std::size_t>(pick(50)), 'x');
            break;
        case 2:
            fs::create_directory(folder / name(), ignored);
            break;
        case 3:
            if (entry)
                fs::remove_all(*entry, ignored);
            break;
        case 4:
            if (entry)
                fs::rename(*entry, folder / name(), ignored);
            break;
        case 5:
            if (entry) {
                fs::remove_all(*entry, ignored);
                fs::create_directory_symlink(pick(2) ? outside.root() + "/out" : folder.string(), *entry, ignored);
            }
            break;
        case 6:
            if (entry && fs::is_regular_file(fs::symlink_status(*entry)))
                fs::resize_file(*entry, static_cast<std::uintmax_t>(pick(1000)), ignored);
            break;
        case 7:
            if (entry) {
                // Times set back, folders included: a folder's change time still moves.
                const struct timespec times[2] = { { 1000000 + pick(100), 0 }, { 1000000 + pick(100), 0 } };
                ::utimensat(AT_FDCWD, entry->c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
            break;
        case 8:
            if (entry && fs::is_directory(fs::symlink_status(*entry))) {
                // Another folder under the same name, with the same names in it.
                const fs::path moved = entry->parent_path() / ".swap";
                fs::remove_all(moved, ignored);
                fs::rename(*entry, moved, ignored);
                fs::create_directory(*entry, ignored);
                for (const auto& inside : fs::directory_iterator(moved, ignored))
                    std::ofstream(*entry / inside.path().filename()) << "swapped";
                fs::remove_all(moved, ignored);
            }
            break;
        case 9:
            if (entry)
                fs::remove_all(*entry, ignored);
            fs::create_directory(folder / name(), ignored);
            break;
        default:
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read, ignored);
            break;
        }
    };
    for (int i = 0; i < 40; ++i)
        fs::create_directories(tree.root() + "/" + name() + "/" + name() + (pick(2) ? "/" + name() : ""));
    if (GetParam() == Trust::UntrustedMount)
        m_untrusted = { tree.root() };
    std::size_t changes = 0;
    std::size_t taken = 0;
    std::size_t quiet = 0;
    for (int round = 0; round < 400; ++round) {
        const int count = 1 + pick(12);
        for (int i = 0; i < count; ++i)
            change();
        changes += static_cast<std::size_t>(count);
        // Half the rounds search at once, within the window (nothing recorded is taken then), half as if later.
        const bool later = pick(2) == 0;
        if (later)
            nextTick();
        // Masks that leave many folders without a candidate, whose listings the walk takes without opening them.
        const char* const masks[] = { "*.txt;file-1*", "e*", "*", "*" };
        Search search { tree.root(), masks[pick(4)], pick(8) != 0, pick(4) == 0 ? 2 : 0 };
        if (pick(5) == 0) {
            const fs::path below = anyFolder();
            search.base = below.string();
        }
        const auto expected = plainWalk(search);
        std::size_t walkTaken = 0;
        std::size_t walkQuiet = 0;
        ASSERT_EQ(indexedWalk(search, later ? 10000 : 0, &walkTaken, &walkQuiet), expected)
            << "round " << round << " base " << search.base << " masks " << search.masks;
        taken += walkTaken;
        quiet += walkQuiet;
        // Searched again unchanged: what was just recorded as settled stands for its folders.
        if (later) {
            ASSERT_EQ(indexedWalk(search, 10000, &walkTaken, &walkQuiet), expected) << "round " << round << " again";
            taken += walkTaken;
            quiet += walkQuiet;
        }
    }
    EXPECT_GE(changes, 2000u);
    if (GetParam() == Trust::UntrustedMount) {
        // Every folder was listed, none kept.
        EXPECT_EQ(taken, 0u);
        EXPECT_EQ(quiet, 0u);
        EXPECT_TRUE(m_store.Trees().empty());
        return;
    }
    // The index did stand for folders: the comparisons were not of two plain walks.
    EXPECT_GT(taken, 500u);
    // Watched, many folders were taken as quiet, without their status; never without watching.
    if (GetParam() == Trust::Watched)
        EXPECT_GT(quiet, 500u);
    else
        EXPECT_EQ(quiet, 0u);
}

INSTANTIATE_TEST_SUITE_P(Watching, RandomChangesTest,
    ::testing::Values(Trust::Unwatched, Trust::Watched, Trust::UntrustedMount),
    [](const ::testing::TestParamInfo<Trust>& info) {
        return info.param == Trust::Unwatched ? "Unwatched"
            : info.param == Trust::Watched    ? "Watched"
                                              : "UntrustedMount";
    });

} // namespace
} // namespace kelvane
