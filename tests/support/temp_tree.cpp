#include "temp_tree.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace kelvane::testing {

namespace {

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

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

void restoreAccess(const std::string& path)
{
    // Give every folder back its owner's rights so that the tree can be removed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    ::chmod(path.c_str(), 0755);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
        restoreAccess(entry.path().string());
}

} // namespace

TempTree::TempTree()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvane-test-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_root = pattern;
}

TempTree::TempTree(std::initializer_list<TreeItem> items)
    : TempTree()
{
    for (const TreeItem& item : items)
        add(item);
}

TempTree::~TempTree()
{
    restoreAccess(m_root);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void TempTree::add(const TreeItem& item)
{
    std::string full = path(item.path);
    const bool isFolder = !full.empty() && full.back() == '/';
    if (isFolder)
        full.pop_back();
    makeParents(full);
    if (!item.linkTarget.empty()) {
        check(::symlink(item.linkTarget.c_str(), full.c_str()) == 0, "symlink " + full);
        return;
    }
    if (isFolder) {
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

} // namespace kelvane::testing
