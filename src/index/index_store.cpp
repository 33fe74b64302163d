#include "index/index_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cache_folder.h"

namespace kelvane {

namespace {

constexpr const char* kPrefix = "index-";
constexpr const char* kSuffix = ".kvx";

bool isIndexFile(const std::string& name) { return name.starts_with(kPrefix) && name.ends_with(kSuffix); }

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool writeAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string DefaultIndexFolder() { return DefaultCacheFolder(); }

TMappedIndex::~TMappedIndex()
{
    if (m_map != nullptr)
        ::munmap(m_map, m_size);
}

TIndexStore::TIndexStore(std::string folder, std::uint64_t capBytes)
    : m_folder(std::move(folder))
    , m_cap(capBytes)
{
}

std::string TIndexStore::FileNameFor(const std::string& root)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
        static_cast<unsigned long long>(IndexChecksum(root.data(), root.size(), 0x6b656c76616e65ULL)));
    return std::string(kPrefix) + hex + kSuffix;
}

std::unique_ptr<TMappedIndex> TIndexStore::map(const std::string& name, bool touch) const
{
    if (m_folder.empty())
        return nullptr;
    const std::string path = m_folder + "/" + name;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return nullptr;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return nullptr;
    std::unique_ptr<TMappedIndex> mapped(new TMappedIndex);
    mapped->m_size = static_cast<std::size_t>(st.st_size);
    // Read whole by the search that maps it: its pages mapped at once rather than one fault at a time.
    void* data = ::mmap(nullptr, mapped->m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (data == MAP_FAILED)
        return nullptr;
    mapped->m_map = data;
    if (!mapped->m_view.Open(data, mapped->m_size))
        return nullptr;
    if (touch) {
        // The file's modification time tells when its tree was last used: the cap lets go of the oldest first.
        const int writable = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (writable >= 0) {
            ::futimens(writable, nullptr);
            ::close(writable);
        }
    }
    return mapped;
}

std::unique_ptr<TMappedIndex> TIndexStore::OpenTreeFor(const std::string& path) const
{
    if (path.empty() || path.front() != '/')
        return nullptr;
    std::string root = path;
    if (root.back() != '/')
        root.push_back('/');
    for (;;) {
        if (auto mapped = map(FileNameFor(root), true); mapped && mapped->View().Root() == root)
            return mapped;
        if (root == "/")
            return nullptr;
        root.pop_back();
        root.resize(root.find_last_of('/') + 1);
    }
}

bool TIndexStore::ensureFolder() const { return !m_folder.empty() && MakePrivateFolder(m_folder); }

std::vector<TIndexStore::FileInfo> TIndexStore::files() const
{
    std::vector<FileInfo> found;
    DIR* dir = ::opendir(m_folder.c_str());
    if (dir == nullptr)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st { };
        if (!isIndexFile(name) || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        found.push_back({ name, static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec });
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const FileInfo& a, const FileInfo& b) {
        return a.usedNs != b.usedNs ? a.usedNs > b.usedNs : a.name < b.name;
    });
    return found;
}

bool TIndexStore::Save(const std::string& image, const std::string& root) const
{
    return Save(image, std::string_view(), root);
}

bool TIndexStore::Save(std::string_view head, std::string_view records, const std::string& root) const
{
    if (!ensureFolder())
        return false;
    Fd dir(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return false;
    const std::string target = FileNameFor(root);
    std::random_device random;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".new-%08x%08x", random(), random());
        temporary = name;
        fd = ::openat(dir.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    {
        Fd file(fd);
        if (!writeAll(file.get(), head) || !writeAll(file.get(), records)) {
            ::unlinkat(dir.get(), temporary.c_str(), 0);
            return false;
        }
    }
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), target.c_str()) != 0) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return false;
    }
    // Trees below the new root are held by it now; damaged files are of no use to anyone.
    std::uint64_t total = 0;
    std::vector<FileInfo> kept;
    for (const FileInfo& file : files()) {
        if (file.name == target) {
            total += file.bytes;
            continue;
        }
        auto mapped = map(file.name, false);
        if (!mapped || mapped->View().Root().starts_with(root)) {
            ::unlinkat(dir.get(), file.name.c_str(), 0);
            continue;
        }
        total += file.bytes;
        kept.push_back(file);
    }
    // Most recently used first: the cap takes from the back.
    while (total > m_cap && !kept.empty()) {
        ::unlinkat(dir.get(), kept.back().name.c_str(), 0);
        total -= kept.back().bytes;
        kept.pop_back();
    }
    return true;
}

std::vector<TIndexedTree> TIndexStore::Trees() const
{
    std::vector<TIndexedTree> trees;
    for (const FileInfo& file : files()) {
        auto mapped = map(file.name, false);
        if (!mapped)
            continue;
        trees.push_back(
            { mapped->View().Root(), mapped->View().FolderCount(), mapped->View().EntryCount(), file.bytes });
    }
    return trees;
}

bool TIndexStore::Forget() const
{
    bool ok = true;
    DIR* dir = ::opendir(m_folder.c_str());
    if (dir == nullptr)
        return errno == ENOENT;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (isIndexFile(name) || name.starts_with(".new-"))
            names.push_back(name);
    }
    for (const std::string& name : names)
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) != 0 && errno != ENOENT)
            ok = false;
    ::closedir(dir);
    return ok;
}

} // namespace kelvane
