// A folder quiet since its listing was confirmed is walked without any status call about it. This program stands
// in for the C library's status calls (fstat, fstatat, statx, fstatfs and their 64-bit names) to write down what
// each was about, so it is a program of its own: no other test pays for it.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/file_searcher.h"
#include "engine/watched_folders.h"
#include "index/index_store.h"
#include "temp_tree.h"

namespace {

std::mutex g_mutex;
bool g_noting = false;
std::vector<std::string> g_noted;

// What the call at `dirFd` and `path` was about, as an absolute path.
void note(int dirFd, const char* path)
{
    std::lock_guard lock(g_mutex);
    if (!g_noting)
        return;
    std::string about;
    if (path == nullptr || path[0] != '/') {
        char link[PATH_MAX];
        const std::string name = dirFd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(dirFd);
        const ssize_t length = ::readlink(name.c_str(), link, sizeof link - 1);
        about.assign(link, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    if (path != nullptr && path[0] != '\0')
        about += (path[0] == '/' ? "" : "/") + std::string(path);
    while (about.size() > 1 && about.back() == '/')
        about.pop_back();
    g_noted.push_back(about);
}

int result(long value) { return static_cast<int>(value); }

} // namespace

extern "C" {

int fstat(int fd, struct stat* status)
{
    note(fd, nullptr);
    return result(::syscall(SYS_newfstatat, fd, "", status, AT_EMPTY_PATH));
}

int fstat64(int fd, struct stat64* status)
{
    note(fd, nullptr);
    return result(::syscall(SYS_newfstatat, fd, "", status, AT_EMPTY_PATH));
}

int fstatat(int dirFd, const char* path, struct stat* status, int flags)
{
    note(dirFd, path);
    return result(::syscall(SYS_newfstatat, dirFd, path, status, flags));
}

int fstatat64(int dirFd, const char* path, struct stat64* status, int flags)
{
    note(dirFd, path);
    return result(::syscall(SYS_newfstatat, dirFd, path, status, flags));
}

int statx(int dirFd, const char* path, int flags, unsigned int mask, struct statx* status)
{
    note(dirFd, path);
    return result(::syscall(SYS_statx, dirFd, path, flags, mask, status));
}

int fstatfs(int fd, struct statfs* status)
{
    note(fd, nullptr);
    return result(::syscall(SYS_fstatfs, fd, status));
}

int fstatfs64(int fd, struct statfs64* status)
{
    note(fd, nullptr);
    return result(::syscall(SYS_fstatfs, fd, status));
}

} // extern "C"

namespace kelvane {
namespace {

using testing::TempTree;

class QuietStatusTest : public ::testing::Test {
protected:
    QuietStatusTest()
        : m_store(m_cache.root() + "/kelvane")
    {
        for (const char* path : { "a/", "a/b/", "a/b/c/", "d/", "top.txt", "a/one.txt", "a/b/c/three.txt" }) {
            testing::TreeItem item;
            item.path = path;
            m_tree.add(item);
        }
    }

    // The status calls about the folders below the base in a walk for "*.txt" (no folder's name ends so, so no
    // folder is a candidate whose status is read for its row), and the rows.
    std::vector<std::string> walk(std::vector<std::string>& rows)
    {
        struct Rows : TFileSearcher {
            std::vector<std::string>* rows = nullptr;
            void EntryMatched() override { rows->push_back(EntryPath()); }
        } searcher;
        searcher.rows = &rows;
        searcher.Index = &m_store;
        searcher.QuietFolders = &m_watched;
        searcher.IndexClock = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch() + std::chrono::seconds(100))
                .count();
        };
        {
            std::lock_guard lock(g_mutex);
            g_noted.clear();
            g_noting = true;
        }
        searcher.Walk(m_tree.root(), "*.txt", true, ';');
        std::lock_guard lock(g_mutex);
        g_noting = false;
        std::vector<std::string> aboutFolders;
        for (const std::string& about : g_noted)
            for (const char* folder : { "/a", "/a/b", "/a/b/c", "/d" })
                if (about == m_tree.root() + folder)
                    aboutFolders.push_back(about);
        return aboutFolders;
    }

    TempTree m_cache;
    TIndexStore m_store;
    TempTree m_tree;
    TWatchedFolders m_watched;
};

TEST_F(QuietStatusTest, AQuietWatchedFolderGetsNoStatusCall)
{
    std::vector<std::string> firstRows;
    // The first walk reads each folder's status (the calls are seen here), watches and confirms them.
    EXPECT_GE(walk(firstRows).size(), 4u);
    ASSERT_EQ(firstRows.size(), 3u);
    for (int again = 0; again < 2; ++again) {
        std::vector<std::string> rows;
        const std::vector<std::string> calls = walk(rows);
        EXPECT_TRUE(calls.empty()) << calls.front();
        EXPECT_EQ(rows, firstRows);
    }
    // A change in "a/b" makes that folder alone need its status again.
    testing::TreeItem item;
    item.path = "a/b/new.txt";
    m_tree.add(item);
    std::vector<std::string> rows;
    const std::vector<std::string> calls = walk(rows);
    EXPECT_FALSE(calls.empty());
    for (const std::string& about : calls)
        EXPECT_EQ(about, m_tree.root() + "/a/b");
    EXPECT_EQ(rows.size(), 4u);
}

} // namespace
} // namespace kelvane
