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

bool isDotOrEmpty(const char* name)
{
    return name[0] == '\0' || (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')));
}

// The entries of an open folder one at a time, without "." and "..", read in large steps into `buffer`. A read
// error ends the listing like its end does.
class FolderListing {
public:
    FolderListing(int fd, char* buffer)
        : m_fd(fd)
        , m_buffer(buffer)
    {
    }

    // The next entry (its name NUL-terminated in the buffer), or nullptr at the end.
    const struct dirent64* next()
    {
        for (;;) {
            if (m_offset >= m_bytes) {
                if (m_ended)
                    return nullptr;
                m_bytes = ::getdents64(m_fd, m_buffer, kListingBufferSize);
                m_offset = 0;
                if (m_bytes <= 0) {
                    if (m_bytes < 0)
                        m_error = errno;
                    m_ended = true;
                    return nullptr;
                }
            }
            const auto* entry = reinterpret_cast<const struct dirent64*>(m_buffer + m_offset);
            m_offset += entry->d_reclen;
            if (!isDotOrEmpty(entry->d_name))
                return entry;
        }
    }

    // The error number that ended the listing early, or 0.
    int error() const { return m_error; }

private:
    int m_fd;
    char* m_buffer;
    int m_error = 0;
    ssize_t m_bytes = 0;
    ssize_t m_offset = 0;
    bool m_ended = false;
};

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

// True when the open folder `fd` lies on one of those file systems or on devtmpfs.
bool onVirtualFileSystem(int fd, const std::set<dev_t>& devtmpfs)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    if (isVirtualMagic(fs.f_type))
        return true;
    if (static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC && !devtmpfs.empty()) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && devtmpfs.contains(st.st_dev);
    }
    return false;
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
    int error = 0;
    UniqueFd folder = openFolder(context, parentFd, name, folderPath, isBase, error);
    if (!folder.valid()) {
        // A folder that cannot be listed contributes nothing; whoever walks may want to say so.
        if (error != 0)
            FolderNotListed(folderPath, error);
        return;
    }
    const std::vector<std::string> subfolders = listFolder(context, folder.get(), folderPath, level);
    if (context.subfolders)
        descend(context, std::move(folder), folderPath, level, subfolders);
}

UniqueFd TFileSearcher::openFolder(const WalkContext& context, int parentFd, const std::string& name,
    const std::string& folderPath, bool isBase, int& error)
{
    error = 0;
    // The base is walked whatever it is and however it is reached; below it, links are never followed.
    if (isBase) {
        UniqueFd base(::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!base.valid())
            error = errno;
        return base;
    }
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd folder(parentFd >= 0 ? ::openat(parentFd, name.c_str(), flags) : ::open(folderPath.c_str(), flags));
    if (!folder.valid())
        error = errno;
    else if (onVirtualFileSystem(folder.get(), context.devtmpfs))
        folder.reset();
    return folder;
}

TFileSearcher::EntryKind TFileSearcher::classifyEntry(
    WalkContext& context, int dirFd, const char* name, unsigned char type)
{
    EntryKind kind;
    switch (type) {
    case DT_DIR:
        kind.folder = true;
        break;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct statx& sx = context.probe;
        const int flags = AT_STATX_SYNC_AS_STAT | (type == DT_UNKNOWN ? AT_SYMLINK_NOFOLLOW : 0);
        bool ok = statx(dirFd, name, flags, STATX_TYPE | STATX_MODE, &sx) == 0;
        if (ok && type == DT_UNKNOWN && S_ISLNK(sx.stx_mode)) {
            ok = statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MODE, &sx) == 0;
            kind.link = true;
        } else if (type == DT_LNK) {
            kind.link = true;
        }
        kind.folder = ok && S_ISDIR(sx.stx_mode);
        break;
    }
    default:
        break;
    }
    return kind;
}

bool TFileSearcher::isPlainFolder(int dirFd, const char* name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> TFileSearcher::listFolder(
    WalkContext& context, int fd, const std::string& folderPath, int level)
{
    std::vector<std::string> subfolders;
    FolderListing listing(fd, context.buffer.get());
    while (const struct dirent64* entry = listing.next()) {
        const std::string_view name(entry->d_name);
        const EntryKind kind = classifyEntry(context, fd, entry->d_name, entry->d_type);
        if (kind.folder && !kind.link && context.subfolders)
            subfolders.emplace_back(name);
        offerCandidate(context, fd, name, kind, folderPath, level);
        EntryVisited();
        if (!m_running) {
            // Stopped: no further entry is reported. The descent still announces the next subfolder and ends
            // there, so when none has been seen yet the rest of the listing is searched for one.
            if (context.subfolders && subfolders.empty()) {
                while (const struct dirent64* rest = listing.next()) {
                    if (isPlainFolder(fd, rest->d_name, rest->d_type)) {
                        subfolders.emplace_back(rest->d_name);
                        break;
                    }
                }
            }
            break;
        }
    }
    if (listing.error() != 0)
        FolderNotListed(folderPath, listing.error());
    return subfolders;
}

void TFileSearcher::offerCandidate(
    WalkContext& context, int dirFd, std::string_view name, EntryKind kind, const std::string& folderPath, int level)
{
    bool candidate = kind.folder ? ReportFolders : ReportFiles;
    if (candidate && context.masks) {
        Utf8UpperCase(name, context.upperName);
        candidate = context.masks->MatchesAnyUpper(context.upperName);
    }
    if (candidate && fillFindData(dirFd, name, kind.link)) {
        m_folderPath = folderPath;
        m_level = level;
        EntryMatched();
    }
}

void TFileSearcher::descend(WalkContext& context, UniqueFd folder, const std::string& folderPath, int level,
    const std::vector<std::string>& subfolders)
{
    const bool holdDescriptor = level + 1 < kMaxHeldDescriptors;
    if (!holdDescriptor)
        folder.reset(); // the subfolders are opened by their whole path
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
        visitFolder(context, folder.get(), subfolder, path, level + 1, false);
    }
}

} // namespace kelvane
