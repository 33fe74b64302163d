#include "engine/file_searcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_set>

#include "content/upper_case.h"
#include "engine/file_attribute.h"
#include "engine/kv_error.h"
#include "engine/mask_list.h"

namespace kelvane {

namespace {

// Beyond this depth folders are opened by their whole path, so that a deep tree cannot use up descriptors.
constexpr int kMaxHeldDescriptors = 200;
constexpr std::size_t kListingBufferSize = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

bool isDotOrEmpty(const char* name)
{
    return name[0] == '\0' || (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')));
}

// File systems whose folders the walk lists only when asked for them directly.
bool isVirtualMagic(long magic)
{
    switch (static_cast<unsigned long>(magic)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// devtmpfs reports the tmpfs magic number, so its mounts are told apart by device number.
std::set<dev_t> devtmpfsDevices()
{
    std::set<dev_t> devices;
    FILE* file = std::fopen("/proc/self/mountinfo", "re");
    if (file == nullptr)
        return devices;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, file) > 0) {
        unsigned major = 0;
        unsigned minor = 0;
        if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2)
            continue;
        const char* separator = std::strstr(line, " - ");
        if (separator != nullptr && std::strncmp(separator + 3, "devtmpfs ", 9) == 0)
            devices.insert(makedev(major, minor));
    }
    std::free(line);
    std::fclose(file);
    return devices;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;

TFileTime toFileTime(const struct statx_timestamp& t) { return UnixTimeToFileTime(t.tv_sec, t.tv_nsec); }

} // namespace

struct TFileSearcher::WalkContext {
    std::unique_ptr<TMaskList> masks;
    std::unordered_set<std::string> excluded;
    bool subfolders = false;
    std::set<dev_t> devtmpfs;
    std::unique_ptr<char[]> buffer;
    std::string upperName;
    // Scratch space for finding out the kind of a link or of an entry the listing did not type.
    struct statx probe {};
};

TFileSearcher::TFileSearcher() = default;
TFileSearcher::~TFileSearcher() = default;

void TFileSearcher::Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders, char separator)
{
    Walk(baseFolder, maskText, subfolders, {}, separator);
}

void TFileSearcher::Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders,
    std::vector<std::string> excluded, char separator)
{
    if (m_running)
        throw TKvError("EFileSearcherError", "The file searcher is already searching!");

    WalkContext context;
    context.subfolders = subfolders;
    context.excluded.insert(std::make_move_iterator(excluded.begin()), std::make_move_iterator(excluded.end()));
    // Bytes that are not UTF-8 stay as they are; every other letter is upper-cased.
    std::string upperMasks;
    Utf8UpperCase(maskText, upperMasks);
    auto masks = std::make_unique<TMaskList>(upperMasks, separator);
    if (!masks->Empty())
        context.masks = std::move(masks);
    context.devtmpfs = devtmpfsDevices();
    context.buffer = std::make_unique_for_overwrite<char[]>(kListingBufferSize);

    std::string base = baseFolder;
    if (!base.empty() && base.back() != '/')
        base.push_back('/');

    m_running = true;
    m_folderPath = base;
    m_level = 0;
    m_findData = TFindData();
    try {
        visitFolder(context, -1, std::string(), base, 0, true);
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
}

bool TFileSearcher::fillFindData(int dirFd, std::string_view name, bool isLink)
{
    // Called with the name NUL-terminated in the listing buffer.
    struct statx sx {};
    const char* cname = name.data();
    bool ok = false;
    if (isLink) {
        ok = statx(dirFd, cname, AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) == 0;
        if (!ok) // a dangling link describes itself
            ok = statx(dirFd, cname, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) == 0;
    } else {
        ok = statx(dirFd, cname, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) == 0;
    }
    if (!ok)
        return false;

    m_findData.Name.assign(name);
    m_findData.IsSymLink = isLink;
    std::uint32_t attr = 0;
    const mode_t mode = sx.stx_mode;
    if (S_ISDIR(mode))
        attr |= faDirectory;
    if (!name.empty() && name.front() == '.')
        attr |= faHidden;
    if ((mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode))
        attr |= faSysFile;
    m_findData.Attr = attr;
    m_findData.Size = sx.stx_size;
    m_findData.LastWriteTime = toFileTime(sx.stx_mtime);
    m_findData.LastAccessTime = toFileTime(sx.stx_atime);
    // A birth time of 0 is how some file systems say they never recorded one (stat prints it so too).
    const bool hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0 && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    m_findData.CreationTime = hasBirthTime ? toFileTime(sx.stx_btime) : toFileTime(sx.stx_ctime);
    return true;
}

void TFileSearcher::visitFolder(
    WalkContext& context, int parentFd, const std::string& name, const std::string& folderPath, int level, bool isBase)
{
    int fd = -1;
    if (isBase) {
        fd = ::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (parentFd >= 0) {
        fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
        fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return; // a folder that cannot be listed contributes nothing
    FileDescriptor folder(fd);

    if (!isBase) {
        struct statfs fs {};
        if (::fstatfs(fd, &fs) == 0) {
            if (isVirtualMagic(fs.f_type))
                return;
            if (static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC && !context.devtmpfs.empty()) {
                struct stat st {};
                if (::fstat(fd, &st) == 0 && context.devtmpfs.contains(st.st_dev))
                    return;
            }
        }
    }

    std::vector<std::string> subfolders;
    bool stoppedInFirstPass = false;

    // First pass: the folder's own entries.
    char* const buffer = context.buffer.get();
    for (;;) {
        const ssize_t bytes = ::getdents64(fd, buffer, kListingBufferSize);
        if (bytes <= 0)
            break;
        for (ssize_t offset = 0; offset < bytes;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* entryName = entry->d_name;
            if (isDotOrEmpty(entryName))
                continue;
            const std::string_view nameView(entryName);

            if (stoppedInFirstPass) {
                // Stopped: the second pass only needs the next folder to end at.
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isFolder = ::fstatat(fd, entryName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (isFolder) {
                    subfolders.emplace_back(nameView);
                    goto listingDone;
                }
                continue;
            }

            bool isFolder = false;
            bool isLink = false;
            switch (entry->d_type) {
            case DT_DIR:
                isFolder = true;
                break;
            case DT_LNK:
            case DT_UNKNOWN: {
                struct statx& sx = context.probe;
                int flags = AT_STATX_SYNC_AS_STAT | (entry->d_type == DT_UNKNOWN ? AT_SYMLINK_NOFOLLOW : 0);
                bool ok = statx(fd, entryName, flags, STATX_TYPE | STATX_MODE, &sx) == 0;
                if (ok && entry->d_type == DT_UNKNOWN && S_ISLNK(sx.stx_mode)) {
                    ok = statx(fd, entryName, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MODE, &sx) == 0;
                    isLink = true;
                } else if (entry->d_type == DT_LNK) {
                    isLink = true;
                }
                isFolder = ok && S_ISDIR(sx.stx_mode);
                break;
            }
            default:
                break;
            }

            if (isFolder && !isLink && context.subfolders)
                subfolders.emplace_back(nameView);

            const bool reported = isFolder ? ReportFolders : ReportFiles;
            bool candidate = reported;
            if (candidate && context.masks) {
                Utf8UpperCase(nameView, context.upperName);
                candidate = context.masks->MatchesAnyUpper(context.upperName);
            }
            if (candidate && fillFindData(fd, nameView, isLink)) {
                m_folderPath = folderPath;
                m_level = level;
                EntryMatched();
            }
            EntryVisited();
            if (!m_running) {
                stoppedInFirstPass = true;
                if (!context.subfolders || !subfolders.empty())
                    goto listingDone;
            }
        }
    }
listingDone:
    if (!context.subfolders)
        return;

    // Second pass: descend into each subfolder in listing order.
    const bool holdDescriptor = level + 1 < kMaxHeldDescriptors;
    if (!holdDescriptor)
        folder.reset();
    for (const std::string& subfolder : subfolders) {
        std::string path = folderPath;
        path.append(subfolder);
        path.push_back('/');
        if (!context.excluded.empty() && context.excluded.contains(path))
            continue;
        m_folderPath = folderPath;
        m_level = level;
        m_findData = TFindData();
        m_findData.Name = subfolder;
        m_findData.Attr = faDirectory;
        if (subfolder.front() == '.')
            m_findData.Attr |= faHidden;
        FolderEnter();
        if (!m_running)
            break;
        visitFolder(context, holdDescriptor ? folder.get() : -1, subfolder, path, level + 1, false);
    }
}

} // namespace kelvane
