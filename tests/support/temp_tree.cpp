#include "temp_tree.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace kelvane::testing {

namespace {

// Throws when `ok` is false. The text comes from errno at that moment, so it describes the most
// recent failed call.
void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Creates the missing folders above `path`, the outermost first, but not its last name: for
// "/r/a/b/c" it makes "/r/a" and then "/r/a/b". The recursion ends at the first folder that
// exists.
void makeParents(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string parent = path.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0)
        return;
    makeParents(parent);
    check(::mkdir(parent.c_str(), 0755) == 0 || errno == EEXIST, "mkdir " + parent);
}

// One folder being emptied: its name in the folder above, and the subfolders it still holds.
struct FolderToEmpty {
    std::string name;
    std::vector<std::string> folders;
};

// Removes every entry of the open folder `fd` but its subfolders, which go to `folders`. A subfolder gets its
// owner's rights back first, so that it can be entered and emptied in turn.
void removeAllButFolders(int fd, std::vector<std::string>& folders)
{
    DIR* folder = ::fdopendir(::dup(fd));
    if (folder == nullptr)
        return;
    std::vector<std::string> others;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        (isFolder ? folders : others).push_back(name);
    }
    ::closedir(folder);
    for (const std::string& name : others)
        ::unlinkat(fd, name.c_str(), 0);
    for (const std::string& name : folders)
        ::fchmodat(fd, name.c_str(), 0755, 0);
}

} // namespace

void RemoveTree(int parentFd, const std::string& name)
{
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parentFd, name.c_str(), 0);
        return;
    }
    ::fchmodat(parentFd, name.c_str(), 0755, 0);
    // The folders from `name` down to the one being emptied, whose handle alone is held: the way back up is its
    // "..", so that a chain of any depth is removed with two handles open and no recursion.
    std::vector<FolderToEmpty> stack;
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
        return;
    }
    stack.push_back({ name, {} });
    removeAllButFolders(fd, stack.back().folders);
    while (!stack.empty()) {
        std::vector<std::string>& folders = stack.back().folders;
        if (!folders.empty()) {
            std::string next = std::move(folders.back());
            folders.pop_back();
            const int nextFd = ::openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (nextFd < 0) {
                ::unlinkat(fd, next.c_str(), AT_REMOVEDIR);
                continue;
            }
            ::close(fd);
            fd = nextFd;
            stack.push_back({ std::move(next), {} });
            removeAllButFolders(fd, stack.back().folders);
            continue;
        }
        // Emptied: removed from the folder above, which is emptied on.
        const bool top = stack.size() == 1;
        const int upFd = top ? parentFd : ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (upFd < 0)
            return;
        ::unlinkat(upFd, stack.back().name.c_str(), AT_REMOVEDIR);
        stack.pop_back();
        fd = upFd;
    }
}

TempTree::TempTree()
{
    // mkdtemp() replaces the X characters in place, so the string afterwards holds the name of the
    // folder made.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvane-test-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_root = pattern;
}

TempTree::TempTree(InMemory)
{
    const char* memory = "/dev/shm";
    struct statfs fs {};
    const bool inMemory = ::statfs(memory, &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access(memory, W_OK) == 0;
    std::string pattern
        = (inMemory ? std::string(memory) : std::filesystem::temp_directory_path().string()) + "/kelvane-test-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_root = pattern;
}

// Delegating first means the object counts as constructed before items are added: if add() throws,
// the destructor still runs and removes what was made.
TempTree::TempTree(std::initializer_list<TreeItem> items)
    : TempTree()
{
    for (const TreeItem& item : items)
        add(item);
}

TempTree::~TempTree()
{
    const std::size_t slash = m_root.rfind('/');
    const std::string parent = slash == 0 ? "/" : m_root.substr(0, slash);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    RemoveTree(parentFd, m_root.substr(slash + 1));
    ::close(parentFd);
}

void TempTree::add(const TreeItem& item)
{
    // An empty item path gives the root with a trailing "/", so such an item can set the root's
    // own mode or times.
    std::string full = path(item.path);
    const bool isFolder = !full.empty() && full.back() == '/';
    if (isFolder)
        full.pop_back();
    makeParents(full);
    // Links return early: mode and times are not applied, since the calls below would follow the
    // link to its target.
    if (!item.linkTarget.empty()) {
        check(::symlink(item.linkTarget.c_str(), full.c_str()) == 0, "symlink " + full);
        return;
    }
    if (isFolder) {
        // EEXIST is accepted because the folder may already have been made as the parent of an
        // earlier item.
        check(::mkdir(full.c_str(), 0755) == 0 || errno == EEXIST, "mkdir " + full);
    } else if (item.kind == TreeItem::Kind::Fifo) {
        check(::mkfifo(full.c_str(), 0644) == 0, "mkfifo " + full);
    } else if (item.kind == TreeItem::Kind::Socket) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        check(fd >= 0, "socket");
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        check(full.size() < sizeof address.sun_path, "socket path too long " + full);
        std::memcpy(address.sun_path, full.c_str(), full.size() + 1);
        const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
        check(bound == 0, "bind " + full);
    } else {
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        check(fd >= 0, "create " + full);
        if (!item.content.empty()) {
            check(::write(fd, item.content.data(), item.content.size()) == static_cast<ssize_t>(item.content.size()),
                "write " + full);
        } else if (item.size > 0) {
            check(::ftruncate(fd, static_cast<off_t>(item.size)) == 0, "truncate " + full);
        }
        ::close(fd);
    }
    // Set after the content, since writing moves the last-write time. utimensat() takes both
    // times, so the one not given is filled from stat().
    if (item.mtime || item.atime) {
        struct stat st {};
        check(::stat(full.c_str(), &st) == 0, "stat " + full);
        timespec times[2];
        times[0] = item.atime ? timespec { static_cast<time_t>(*item.atime), 0 } : st.st_atim;
        times[1] = item.mtime ? timespec { static_cast<time_t>(*item.mtime), 0 } : st.st_mtim;
        check(::utimensat(AT_FDCWD, full.c_str(), times, 0) == 0, "utimensat " + full);
    }
    if (item.mode)
        check(::chmod(full.c_str(), *item.mode) == 0, "chmod " + full);
}

void TempTree::addChain(const std::string& under, const std::vector<std::string>& chain,
    const std::map<std::size_t, std::vector<ChainEntry>>& entries)
{
    const std::string start = under.empty() ? m_root : path(under);
    int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(fd >= 0, "open " + start);
    for (std::size_t depth = 1; depth <= chain.size(); ++depth) {
        const std::string& name = chain[depth - 1];
        check(::mkdirat(fd, name.c_str(), 0755) == 0 || errno == EEXIST, "mkdirat " + name);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        check(next >= 0, "openat " + name);
        fd = next;
        const auto here = entries.find(depth);
        if (here == entries.end())
            continue;
        for (const ChainEntry& entry : here->second) {
            if (!entry.name.empty() && entry.name.back() == '/') {
                const std::string folder = entry.name.substr(0, entry.name.size() - 1);
                check(::mkdirat(fd, folder.c_str(), 0755) == 0, "mkdirat " + folder);
                continue;
            }
            // O_EXCL makes a name that already exists fail, where add() would truncate the file.
            const int file = ::openat(fd, entry.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            check(file >= 0, "create " + entry.name);
            const bool written = ::write(file, entry.content.data(), entry.content.size())
                == static_cast<ssize_t>(entry.content.size());
            ::close(file);
            check(written, "write " + entry.name);
        }
    }
    ::close(fd);
}

} // namespace kelvane::testing
