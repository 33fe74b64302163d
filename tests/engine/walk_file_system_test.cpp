// The walk on what a Linux file system can hold: links, special files, folders it may not read, names that are
// not UTF-8, entries that vanish while it runs, very large folders and virtual file systems.
#include "engine/kv_file_searcher.h"
#include "engine/search_request.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "child_process.h"
#include "engine/folder_access.h"
#include "engine/result_row.h"
#include "recording_searcher.h"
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
using testing::RecordingSearcher;
using testing::RunCaptured;
using testing::SocketItem;
using testing::TempTree;
using testing::WithMode;

TPreparedSearch request(const std::string& base, const std::string& masks = "", bool subfolders = true)
{
    return testing::MakeSearch(base, masks, subfolders);
}

std::map<std::string, const TKvFindElement*> resultsByPath(const TKvFileSearcher& searcher, const std::string& root)
{
    return testing::ResultsByPath(searcher, root);
}

std::multiset<std::string> foundPaths(const TKvFileSearcher& searcher, const std::string& root)
{
    std::multiset<std::string> paths;
    for (const TKvFindElement* record : searcher.Results().Items())
        paths.insert(record->FullPath().substr(root.size() + 1));
    return paths;
}

TEST(WalkLinks, LinksTakeTheirTargetsKindAndAreNeverDescended)
{
    TempTree tree { FileItem("target.bin", 1000), FileItem("dir/inner.txt", 10), LinkItem("file-link", "target.bin"),
        LinkItem("dir-link", "dir"), LinkItem("dangling", "nowhere"), LinkItem("loop-a", "loop-b"),
        LinkItem("loop-b", "loop-a"), LinkItem("self", "self"), LinkItem("dir/up", ".."),
        LinkItem("dir/root-link", "/"), LinkItem(".hidden-link", "target.bin") };

    TKvFileSearcher searcher;
    searcher.RunWalk(request(tree.root()));
    const std::multiset<std::string> paths = foundPaths(searcher, tree.root());
    // Every entry once; nothing below a linked folder.
    EXPECT_EQ(paths,
        (std::multiset<std::string> { "target.bin", "dir", "dir/inner.txt", "file-link", "dir-link", "dangling", "loop-a",
            "loop-b", "self", "dir/up", "dir/root-link", ".hidden-link" }));

    const auto found = resultsByPath(searcher, tree.root());
    struct Expected {
        const char* path;
        bool isDir;
        const char* size;
        const char* attr;
    };
    const Expected rows[] = {
        { "file-link", false, "1 000", "" },
        { ".hidden-link", false, "1 000", "H" },
        { "dir-link", true, "<Dir>", "D" },
        { "dir/up", true, "<Dir>", "D" },
        { "dir/root-link", true, "<Dir>", "D" },
        // Links that lead nowhere describe themselves: a file the size of the link's text.
        { "dangling", false, "7", "" },
        { "loop-a", false, "6", "" },
        { "loop-b", false, "6", "" },
        { "self", false, "4", "" },
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.path);
        const auto it = found.find(row.path);
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->second->IsDir, row.isDir);
        EXPECT_EQ(ResultCellText(*it->second, colSize, ColumnSet::Normal), row.size);
        EXPECT_EQ(ResultCellText(*it->second, colAttr, ColumnSet::Normal), row.attr);
    }

    // A link's times are its target's; a dangling link's are its own.
    struct stat target {};
    struct stat link {};
    ASSERT_EQ(::stat(tree.path("target.bin").c_str(), &target), 0);
    ASSERT_EQ(::lstat(tree.path("dangling").c_str(), &link), 0);
    EXPECT_EQ(found.at("file-link")->ModifiedTime, UnixTimeToFileTime(target.st_mtim.tv_sec, target.st_mtim.tv_nsec));
    EXPECT_EQ(found.at("dangling")->ModifiedTime, UnixTimeToFileTime(link.st_mtim.tv_sec, link.st_mtim.tv_nsec));
}

TEST(WalkLinks, LinkedFolderIsNotEnteredEvenWhenTheMasksMissIt)
{
    TempTree tree { FileItem("real/a.txt"), LinkItem("alias", "real") };
    RecordingSearcher searcher;
    searcher.Walk(tree.root(), "*.txt", true, ';');
    EXPECT_EQ(searcher.paths(RecordingSearcher::Hook::EntryMatched), std::vector<std::string> { tree.path("real/a.txt") });
    EXPECT_EQ(searcher.paths(RecordingSearcher::Hook::FolderEnter), std::vector<std::string> { tree.path("real") });
}

TEST(WalkSpecialFiles, FifoSocketAndDeviceAreListedNeverOpened)
{
    TempTree tree { FifoItem("pipe"), FifoItem("sub/pipe.txt"), SocketItem("sock.txt"), LinkItem("null.txt", "/dev/null"),
        LinkItem("zero", "/dev/zero"), FileItem("plain.txt", 2) };
    // A FIFO without a writer blocks whoever opens it; the watchdog turns such a hang into a failure.
    const ChildResult child = RunCaptured(
        [&] {
            TKvFileSearcher searcher;
            searcher.RunWalk(request(tree.root()));
            for (const TKvFindElement* record : searcher.Results().Items())
                std::printf("%s\t%s\n", record->FullPath().substr(tree.root().size() + 1).c_str(), record->AttrText().c_str());
            return 0;
        },
        120);
    ASSERT_EQ(child.signal, 0) << "the walk hung or crashed";
    ASSERT_EQ(child.exitCode, 0) << child.err;
    std::set<std::string> lines;
    std::istringstream in(child.out);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    EXPECT_EQ(lines,
        (std::set<std::string> { "pipe\tS", "sub\tD", "sub/pipe.txt\tS", "sock.txt\tS", "null.txt\tS", "zero\tS",
            "plain.txt\t" }));
}

/// Runs a walk as the unprivileged user and returns the paths found, relative to `root`, one per line.
ChildResult walkAsNobody(const std::string& base, const std::string& root)
{
    return RunCaptured([&] {
        if (!testing::DropPrivileges())
            return 3;
        TKvFileSearcher searcher;
        searcher.RunWalk(request(base));
        for (const TKvFindElement* record : searcher.Results().Items()) {
            std::string path = record->FullPath();
            std::printf("%s\n", path.size() > root.size() ? path.substr(root.size() + 1).c_str() : path.c_str());
        }
        return 0;
    });
}

std::set<std::string> lineSet(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

TEST(WalkPermissions, FolderThatCannotBeListedIsSkipped)
{
    TempTree tree { FileItem("open/a.txt"), FileItem("open/deeper/b.txt"), WithMode(FolderItem("closed"), 0700),
        FileItem("after/z.txt"), FileItem("noread/hidden.txt"), FileItem("closed/secret.txt") };
    // The folder without any rights for others, and one others may pass through but not list.
    ASSERT_EQ(::chmod(tree.path("noread").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);

    const ChildResult child = walkAsNobody(tree.root(), tree.root());
    ASSERT_EQ(child.exitCode, 0) << "could not drop privileges, or the walk failed: " << child.err;
    EXPECT_EQ(lineSet(child.out),
        (std::set<std::string> { "open", "open/a.txt", "open/deeper", "open/deeper/b.txt", "closed", "after",
            "after/z.txt", "noread" }));
    EXPECT_EQ(child.err, "");
}

TEST(WalkPermissions, BaseThatCannotBeListedGivesNothing)
{
    TempTree tree { FileItem("closed/a.txt") };
    ASSERT_EQ(::chmod(tree.path("closed").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    const ChildResult child = walkAsNobody(tree.path("closed"), tree.root());
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_EQ(child.out, "");
}

TEST(WalkBase, MissingBaseOrFileBaseGivesNoResultAndNoError)
{
    TempTree tree { FileItem("file.txt") };
    for (const std::string& base : { tree.path("missing"), tree.path("file.txt"), tree.path("file.txt/") }) {
        TKvFileSearcher searcher;
        EXPECT_NO_THROW(searcher.RunWalk(request(base))) << base;
        EXPECT_EQ(searcher.ResultCount(), 0u) << base;
        EXPECT_EQ(searcher.EntryCount(), 0) << base;
    }
}

TEST(WalkNames, NamesThatAreNotUtf8AreFoundAndKeptAsBytes)
{
    const std::string badFile = "bad\xFF.txt";
    const std::string badFolder = "dir\xFE\xC3";
    TempTree tree { ContentItem(badFile, "hello"), FileItem(badFolder + "/inner.txt"), FileItem("\xC3\x28.doc"),
        FileItem("ok.txt") };

    TKvFileSearcher searcher;
    searcher.RunWalk(request(tree.root(), "*.txt"));
    const auto found = resultsByPath(searcher, tree.root());
    std::set<std::string> names;
    for (const auto& [path, record] : found)
        names.insert(path);
    EXPECT_EQ(names, (std::set<std::string> { badFile, badFolder + "/inner.txt", "ok.txt" }));

    ASSERT_TRUE(found.contains(badFile));
    const TKvFindElement& record = *found.at(badFile);
    EXPECT_EQ(record.Name(), "bad\xFF");
    EXPECT_EQ(record.Ext(), ".txt");
    // The stored path reaches the file.
    const int fd = ::open(record.FullPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char buffer[16] = {};
    EXPECT_EQ(::read(fd, buffer, sizeof buffer), 5);
    ::close(fd);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(found.at(badFolder + "/inner.txt")->Folder(), tree.root() + "/" + badFolder + "/");

    // "?" takes the bad byte as one byte.
    TKvFileSearcher byByte;
    byByte.RunWalk(request(tree.root(), "BAD?.TXT"));
    ASSERT_EQ(byByte.ResultCount(), 1u);
    EXPECT_EQ(byByte.Results()[0].FileName(), badFile);
}

/// Deletes entries of the tree from inside the walk.
class VanishingSearcher : public TKvFileSearcher {
public:
    std::function<void()> onFirstVisit;

protected:
    void EntryVisited() override
    {
        TKvFileSearcher::EntryVisited();
        if (EntryCount() == 1 && onFirstVisit)
            onFirstVisit();
    }
};

TEST(WalkVanishing, EntriesDeletedAfterTheListingAreSkipped)
{
    TempTree tree;
    for (int i = 0; i < 20; ++i)
        tree.add(FileItem("f" + std::to_string(i) + ".txt", 3));
    tree.add(FileItem("sub/inner.txt"));
    tree.add(FileItem("sub/deeper/x.txt"));

    VanishingSearcher searcher;
    std::string survivor;
    // The folder was listed in one go; removing the rest now leaves names whose details can no longer be read.
    searcher.onFirstVisit = [&] {
        survivor = searcher.EntryPath();
        for (const auto& entry : std::filesystem::directory_iterator(tree.root())) {
            if (entry.path().string() != survivor)
                std::filesystem::remove_all(entry.path());
        }
    };
    ASSERT_NO_THROW(searcher.RunWalk(request(tree.root())));
    ASSERT_EQ(searcher.ResultCount(), 1u);
    EXPECT_EQ(searcher.Results()[0].FullPath(), survivor);
    EXPECT_GE(searcher.EntryCount(), 1);
    EXPECT_LE(searcher.EntryCount(), 21);
}

TEST(WalkLargeFolder, StopFromTheEventHookEndsWithinAFewHundredEntries)
{
    // 200 000 empty files in four folders.
    TempTree tree;
    constexpr int kFolders = 4;
    constexpr int kFilesPerFolder = 50000;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = tree.path("d" + std::to_string(f));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirFd, 0);
        char name[32];
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::snprintf(name, sizeof name, "file%06d.dat", i);
            const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ::close(fd);
        }
        ::close(dirFd);
    }

    // The whole walk lists every entry.
    TKvFileSearcher full;
    full.RunWalk(request(tree.root(), "*.none"));
    EXPECT_EQ(full.EntryCount(), kFolders * kFilesPerFolder + kFolders);
    EXPECT_EQ(full.ResultCount(), 0u);

    // Stopped at the first chance to handle events.
    TKvFileSearcher searcher;
    int calls = 0;
    testing::ObserverFunctions observer;
    observer.onEvents = [&] {
        ++calls;
        searcher.StopSearch();
    };
    searcher.SetObserver(&observer);
    searcher.RunWalk(request(tree.root()));
    EXPECT_EQ(calls, 1);
    EXPECT_GE(searcher.EntryCount(), 100);
    EXPECT_LE(searcher.EntryCount(), 400);
    EXPECT_LE(searcher.ResultCount(), static_cast<std::size_t>(searcher.EntryCount()));
    EXPECT_FALSE(searcher.Running());

    // A large folder is read and put in order in steps, each followed by a chance to breathe, and in the same
    // order as in one go.
    const std::string first = tree.path("d0");
    const UniqueFd folder(::open(first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    std::vector<char> buffer(64 * 1024 + 16);
    TFolderListing inOneGo;
    ASSERT_EQ(inOneGo.Read(folder.get(), buffer.data(), 64 * 1024), 0);
    TFolderListing inSteps;
    int steps = 0;
    ASSERT_EQ(::lseek(folder.get(), 0, SEEK_SET), 0);
    ASSERT_EQ(inSteps.Read(folder.get(), buffer.data(), 64 * 1024, nullptr, [&] { return ++steps > 0; }), 0);
    ASSERT_EQ(inSteps.Count(), static_cast<std::size_t>(kFilesPerFolder));
    ASSERT_EQ(inOneGo.Count(), inSteps.Count());
    for (std::size_t i = 0; i < inSteps.Count(); ++i) {
        ASSERT_EQ(inSteps.Name(i), inOneGo.Name(i)) << i;
        if (i > 0) {
            ASSERT_LT(inSteps.Name(i - 1), inSteps.Name(i)) << i;
        }
    }
    // 50,000 names of 13 bytes take over twenty 64 KB buffers, and the order two pieces and their merge.
    EXPECT_GE(steps, 20 + 3);

    // With a point at every check, the first comes while the first folder is listed: a stop there ends the walk
    // before any of its entries is reported.
    struct EveryCheckObserver : testing::ObserverFunctions {
        int EventIntervalMs() const override { return 0; }
    };
    TKvFileSearcher stoppedWhileListing;
    EveryCheckObserver everyCheck;
    int points = 0;
    everyCheck.onEvents = [&] {
        ++points;
        stoppedWhileListing.StopSearch();
    };
    stoppedWhileListing.SetObserver(&everyCheck);
    stoppedWhileListing.RunWalk(request(tree.root() + "/d0"));
    EXPECT_EQ(points, 1);
    EXPECT_EQ(stoppedWhileListing.EntryCount(), 0);
    EXPECT_EQ(stoppedWhileListing.ResultCount(), 0u);
    EXPECT_TRUE(stoppedWhileListing.Stopped());
}

TEST(WalkVirtualFileSystems, ProcFolderIsListedButNotDescended)
{
    // Also with threads listing ahead, which take the folders below a virtual base for the walk to enter.
    for (const int threads : { 0, 4 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads ahead");
        RecordingSearcher searcher;
        searcher.ListingThreads = threads;
        searcher.SettledAfterMs = 0;
        searcher.Walk("/proc/self/", "", true, ';');
        const auto matched = searcher.paths(RecordingSearcher::Hook::EntryMatched);
        const std::set<std::string> paths(matched.begin(), matched.end());
        // The base itself is listed, subfolders such as fd/ and task/ are entries...
        EXPECT_TRUE(paths.contains("/proc/self/fd"));
        EXPECT_TRUE(paths.contains("/proc/self/status"));
        // ...but nothing below them is.
        for (const auto& call : searcher.calls)
            EXPECT_EQ(call.level, 0) << call.path;
    }
}

} // namespace
} // namespace kelvane
