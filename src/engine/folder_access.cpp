#include "engine/folder_access.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

#include "base/path_text.h"
#include "base/sort_text.h"
#include "base/split_text.h"
#include "engine/file_attribute.h"
#include "engine/untrusted_mounts.h"

namespace kelvane {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// How many of a name's first bytes its sort key holds, in two words.
constexpr std::size_t kPrefixBytes = 16;

bool isDotOrEmpty(const char* name)
{
    return name[0] == '\0' || (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')));
}

// File systems whose folders the walk lists only when asked for them directly.
// The file systems whose folder times may stay as they were when names change in them (network file systems,
// whose clients cache, and FUSE, whose times are what the program behind it says). `type` is the mount table's
// field, ended by a space.
bool untrustedTimesType(const char* type)
{
    static constexpr const char* kTypes[] = { "nfs", "nfs4", "cifs", "smb3", "smbfs", "afs", "ceph", "glusterfs", "9p",
        "virtiofs", "davfs", "sshfs", "fuse", "fuseblk", "ncpfs", "coda", "lustre", "gfs2", "ocfs2" };
    const char* end = std::strchr(type, ' ');
    if (end == nullptr)
        return false;
    const std::string_view name(type, static_cast<std::size_t>(end - type));
    if (name.starts_with("fuse."))
        return true;
    return std::any_of(std::begin(kTypes), std::end(kTypes), [name](const char* known) { return name == known; });
}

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

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;

TFileTime toFileTime(const struct statx_timestamp& t) { return UnixTimeToFileTime(t.tv_sec, t.tv_nsec); }

// The first eight bytes of a name with a-z upper-cased, the first one highest, zeros past its end: names hold no NUL
// byte, so one that ends within the prefix comes before every longer name that begins with it, as the whole
// comparison has it. The eight bytes are read at once, also past the name's end (the listing buffer has room for
// that), and folded together. A name's second prefix is that of its part from the ninth byte on.
std::uint64_t sortPrefix(const char* name, std::size_t length)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    if (length == 0)
        return 0;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, name, 8);
    if constexpr (std::endian::native == std::endian::big)
        bytes = __builtin_bswap64(bytes);
    if (length < 8)
        bytes &= (std::uint64_t { 1 } << (8 * length)) - 1;
    // A byte from 'a' to 'z': its low seven bits reach 'a' but not past 'z', and its high bit is clear.
    const std::uint64_t low = bytes & (0x7F * kOnes);
    const std::uint64_t fromA = low + (0x80 - 'a') * kOnes;
    const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
    const std::uint64_t lower = fromA & ~pastZ & ~bytes & (0x80 * kOnes);
    return __builtin_bswap64(bytes - (lower >> 2));
}

bool isSpecialType(unsigned char type)
{
    return type == DT_CHR || type == DT_BLK || type == DT_FIFO || type == DT_SOCK;
}

// The status that `sx` (every field of kStatxMask) tells of an entry.
TEntryStatus statusFromStatx(const struct statx& sx, bool hidden)
{
    TEntryStatus status;
    status.Result = TEntryStatus::Outcome::Read;
    const mode_t mode = sx.stx_mode;
    status.Folder = S_ISDIR(mode);
    std::uint32_t attr = 0;
    if (S_ISDIR(mode))
        attr |= faDirectory;
    if (hidden)
        attr |= faHidden;
    if ((mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode))
        attr |= faSysFile;
    status.Attr = attr;
    status.Size = sx.stx_size;
    status.Regular = S_ISREG(mode);
    status.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status.Inode = sx.stx_ino;
    status.LastWriteTime = toFileTime(sx.stx_mtime);
    status.LastAccessTime = toFileTime(sx.stx_atime);
    // A birth time of 0 is how some file systems say they never recorded one (stat prints it so too).
    const bool hasBirthTime
        = (sx.stx_mask & STATX_BTIME) != 0 && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    status.CreationTime = hasBirthTime ? toFileTime(sx.stx_btime) : toFileTime(sx.stx_ctime);
    return status;
}

} // namespace

TVirtualFileSystems TVirtualFileSystems::FromMountTable(const std::vector<std::string>& untrustedMounts)
{
    return FromMountInfo(ReadMountTable(), untrustedMounts);
}

TVirtualFileSystems TVirtualFileSystems::FromMountInfo(
    std::string_view mountInfo, const std::vector<std::string>& untrustedMounts)
{
    TVirtualFileSystems result;
    // "36 35 98:0 /root /mount/point options - fstype source options": the device is that of st_dev.
    ForEachNonEmptyPart(mountInfo, '\n', [&result](std::string_view text) {
        const std::string line(text);
        unsigned major = 0;
        unsigned minor = 0;
        if (std::sscanf(line.c_str(), "%*u %*u %u:%u", &major, &minor) != 2)
            return;
        const char* separator = std::strstr(line.c_str(), " - ");
        if (separator == nullptr)
            return;
        // The type is ended by a blank: a line cut short after it has none.
        const std::string type = std::string(separator + 3) + " ";
        if (type.starts_with("devtmpfs "))
            result.m_devtmpfs.push_back(makedev(major, minor));
        if (untrustedTimesType(type.c_str()))
            result.m_untrusted.push_back(makedev(major, minor));
    });
    for (const TUntrustedMount& mount : ResolveUntrustedMounts(mountInfo, untrustedMounts))
        result.m_untrusted.insert(result.m_untrusted.end(), mount.Devices.begin(), mount.Devices.end());
    return result;
}

bool TVirtualFileSystems::Holds(int fd) const
{
    // A status costs far less than the file system's (which sums counters over every processor on ext4).
    struct stat st {};
    const bool hasStatus = ::fstat(fd, &st) == 0;
    if (hasStatus && KnownPlain(st.st_dev))
        return false;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    if (isVirtualMagic(fs.f_type))
        return true;
    // devtmpfs reports the tmpfs magic number, so its mounts are told apart by device number.
    if (static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC && !m_devtmpfs.empty()) {
        if (!hasStatus)
            return false;
        if (std::find(m_devtmpfs.begin(), m_devtmpfs.end(), st.st_dev) != m_devtmpfs.end())
            return true;
    }
    if (hasStatus)
        rememberPlain(st.st_dev);
    return false;
}

void TVirtualFileSystems::rememberPlain(dev_t device) const
{
    for (std::atomic<dev_t>& known : m_plain->devices) {
        dev_t value = kNoDevice;
        if (known.compare_exchange_strong(value, device, std::memory_order_acq_rel) || value == device)
            return;
    }
    // Past the slots, a device is looked at each time, as before.
}

TOpenedFolder OpenBaseFolder(const std::string& path)
{
    TOpenedFolder folder;
    folder.Fd.reset(::open(path.empty() ? "." : path.c_str(), kFolderFlags));
    if (!folder.Fd.valid() && errno == ENAMETOOLONG) {
        // One name at a time, as the system would have gone, links and ".." included.
        UniqueFd at;
        int dirFd = AT_FDCWD;
        if (path.front() == '/') {
            at.reset(::open("/", kFolderFlags));
            dirFd = at.get();
        }
        std::size_t start = 0;
        while (dirFd != -1 && start < path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            if (end > start) {
                const std::string name = path.substr(start, end - start);
                at.reset(::openat(dirFd, name.c_str(), kFolderFlags));
                dirFd = at.get();
            }
            start = end + 1;
        }
        folder.Fd = std::move(at);
    }
    if (!folder.Fd.valid())
        folder.Error = errno;
    return folder;
}

bool StatusOfPath(const std::string& path, struct stat& status)
{
    if (::stat(path.c_str(), &status) == 0)
        return true;
    if (errno != ENAMETOOLONG)
        return false;
    // The last name is looked up in its folder; a path ending in "/" names that folder itself.
    std::string folderPath = WithoutTrailingSlash(path);
    const std::size_t slash = folderPath.rfind('/');
    const std::string name = slash == std::string::npos ? folderPath : folderPath.substr(slash + 1);
    folderPath.resize(slash == std::string::npos ? 0 : slash + 1);
    const TOpenedFolder folder = OpenBaseFolder(folderPath);
    if (!folder.Fd.valid()) {
        errno = folder.Error;
        return false;
    }
    return ::fstatat(folder.Fd.get(), name.c_str(), &status, 0) == 0;
}

TOpenedFolder OpenFolderAt(int dirFd, const char* name, const TVirtualFileSystems& virtualFs)
{
    TOpenedFolder folder;
    folder.Fd.reset(::openat(dirFd, name, kFolderFlags | O_NOFOLLOW));
    if (!folder.Fd.valid())
        folder.Error = errno;
    else if (virtualFs.Holds(folder.Fd.get()))
        folder.Fd.reset();
    return folder;
}

bool FolderIdentity::Read(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    Device = st.st_dev;
    Inode = st.st_ino;
    return true;
}

bool FolderIdentity::Is(int fd) const
{
    FolderIdentity other;
    return other.Read(fd) && other.Device == Device && other.Inode == Inode;
}

// The rest of the comparison, for names whose prefixes are the same: the texts from the 17th byte on as the grid
// compares them, then the bytes themselves (SortsBeforeName, without going over the prefix again). Kept out of line
// so that the sort's own loop stays small.
[[gnu::noinline]] bool TFolderListing::sortsBeforeWhole(const char* names, const Entry& a, const Entry& b)
{
    // Equal prefixes: equal lengths below 16 bytes, and the same first 16 bytes but for letter case.
    if (a.length > kPrefixBytes && b.length > kPrefixBytes) {
        const int order = CompareSortTexts({ names + a.offset + kPrefixBytes, a.length - kPrefixBytes },
            { names + b.offset + kPrefixBytes, b.length - kPrefixBytes });
        if (order != 0)
            return order < 0;
    } else if (a.length != b.length) {
        return a.length < b.length;
    }
    return std::memcmp(names + a.offset, names + b.offset, std::min(a.length, b.length)) < 0;
}

int TFolderListing::Read(
    int fd, char* buffer, std::size_t bufferSize, TListingFilter* filter, const std::function<bool()>& goOn)
{
    m_used = 0;
    m_skipped = 0;
    m_entries.clear();
    int error = 0;
    bool first = true;
    while (error == 0) {
        const ssize_t bytes = ::getdents64(fd, buffer, bufferSize);
        if (bytes < 0 && errno == EINTR)
            continue;
        if (bytes <= 0) {
            if (bytes < 0)
                error = errno;
            break;
        }
        // A folder that does not fit in one buffer may be huge.
        if (first && static_cast<std::size_t>(bytes) + 1024 > bufferSize)
            reserveForLargeFolder(fd);
        first = false;
        for (ssize_t offset = 0; offset < bytes;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            if (isDotOrEmpty(entry->d_name))
                continue;
            const std::size_t length = std::strlen(entry->d_name);
            if (filter != nullptr && !filter->Keeps({ entry->d_name, length }, entry->d_type)) {
                ++m_skipped;
                continue;
            }
            if (m_used + length + 1 > m_capacity)
                growNames(std::max(m_used + length + 1, 2 * m_capacity));
            std::memcpy(m_names.get() + m_used, entry->d_name, length + 1);
            m_entries.push_back({ sortPrefix(entry->d_name, length),
                length > 8 ? sortPrefix(entry->d_name + 8, length - 8) : 0, static_cast<std::uint32_t>(m_used),
                static_cast<std::uint16_t>(length), entry->d_type });
            m_used += length + 1;
        }
        if (goOn && !goOn())
            return 0;
    }
    if (!sortEntries(goOn))
        return 0;
    return error;
}

void TFolderListing::KeepOnly(TListingFilter& filter)
{
    const char* names = m_names.get();
    const auto end = std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return !filter.Keeps({ names + entry.offset, entry.length }, entry.type);
    });
    m_skipped += static_cast<std::size_t>(m_entries.end() - end);
    m_entries.erase(end, m_entries.end());
}

void TFolderListing::Clear()
{
    m_used = 0;
    m_skipped = 0;
    m_entries.clear();
}

void TFolderListing::Append(std::string_view name, unsigned char type)
{
    const std::size_t length = name.size();
    // sortPrefix reads eight bytes at once, past a short name's end too.
    if (m_used + length + 1 + 16 > m_capacity)
        growNames(std::max(m_used + length + 1 + 16, 2 * m_capacity + 512));
    std::memcpy(m_names.get() + m_used, name.data(), length);
    m_names[m_used + length] = '\0';
    const char* stored = m_names.get() + m_used;
    m_entries.push_back({ sortPrefix(stored, length), length > 8 ? sortPrefix(stored + 8, length - 8) : 0,
        static_cast<std::uint32_t>(m_used), static_cast<std::uint16_t>(length), type });
    m_used += length + 1;
}

void TFolderListing::CopyFrom(const TFolderListing& other)
{
    if (m_capacity < other.m_used)
        growNames(other.m_used);
    if (other.m_used > 0)
        std::memcpy(m_names.get(), other.m_names.get(), other.m_used);
    m_used = other.m_used;
    m_skipped = other.m_skipped;
    m_entries = other.m_entries;
}

void TFolderListing::growNames(std::size_t capacity)
{
    auto names = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_used > 0)
        std::memcpy(names.get(), m_names.get(), m_used);
    m_names = std::move(names);
    m_capacity = capacity;
}

void TFolderListing::reserveForLargeFolder(int fd)
{
    // The size the system gives a folder is, on the usual file systems, at least the bytes of its names, and every
    // listed entry takes 12 bytes of it at least. Room set aside is not touched until it is used. Beyond the caps
    // the store grows as it goes.
    constexpr std::size_t kMaxNameBytes = std::size_t { 64 } << 20;
    constexpr std::size_t kMaxEntries = std::size_t { 4 } << 20;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return;
    const std::size_t size = std::min(static_cast<std::size_t>(st.st_size), kMaxNameBytes);
    if (size > m_capacity)
        growNames(size);
    m_entries.reserve(std::min(size / 12, kMaxEntries));
}

bool TFolderListing::sortEntries(const std::function<bool()>& goOn)
{
    const char* names = m_names.get();
    const auto sortsBefore = [names](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (a.prefix2 != b.prefix2)
            return a.prefix2 < b.prefix2;
        return sortsBeforeWhole(names, a, b);
    };
    // A large folder is put in order piece by piece, then the pieces merged, with a chance to breathe between.
    constexpr std::size_t kPiece = 32768;
    const std::size_t count = m_entries.size();
    if (!goOn || count <= kPiece) {
        std::sort(m_entries.begin(), m_entries.end(), sortsBefore);
        return true;
    }
    const auto at = [this](std::size_t index) { return m_entries.begin() + static_cast<std::ptrdiff_t>(index); };
    for (std::size_t start = 0; start < count; start += kPiece) {
        std::sort(at(start), at(std::min(start + kPiece, count)), sortsBefore);
        if (!goOn())
            return false;
    }
    for (std::size_t width = kPiece; width < count; width *= 2) {
        for (std::size_t low = 0; low + width < count; low += 2 * width) {
            std::inplace_merge(at(low), at(low + width), at(std::min(low + 2 * width, count)), sortsBefore);
            if (!goOn())
                return false;
        }
    }
    return true;
}

TEntryKind ClassifyEntry(int dirFd, const char* name, unsigned char type)
{
    TEntryKind kind;
    switch (type) {
    case DT_DIR:
        kind.Folder = true;
        break;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct statx sx {};
        const int flags = AT_STATX_SYNC_AS_STAT | (type == DT_UNKNOWN ? AT_SYMLINK_NOFOLLOW : 0);
        bool ok = statx(dirFd, name, flags, STATX_TYPE | STATX_MODE, &sx) == 0;
        if (ok && type == DT_UNKNOWN && S_ISLNK(sx.stx_mode)) {
            ok = statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MODE, &sx) == 0;
            kind.Link = true;
        } else if (type == DT_LNK) {
            kind.Link = true;
        }
        kind.Folder = ok && S_ISDIR(sx.stx_mode);
        break;
    }
    default:
        break;
    }
    return kind;
}

bool IsPlainFolder(int dirFd, const char* name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

TEntryStatus ReadEntryStatus(int dirFd, const char* name, TEntryKind kind, unsigned char type)
{
    TEntryStatus status;
    struct statx sx {};
    int result = -1;
    if (kind.Link) {
        result = statx(dirFd, name, AT_STATX_SYNC_AS_STAT, kStatxMask, &sx);
        if (result != 0) // a link that leads nowhere describes itself
            result = statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx);
    } else {
        result = statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx);
    }
    const bool hidden = name[0] == '.';
    if (result != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            status.Result = TEntryStatus::Outcome::Vanished;
            return status;
        }
        // Listed but not to be examined: what the name and the listing tell is all there is.
        status.Result = TEntryStatus::Outcome::Unknown;
        status.Folder = kind.Folder;
        status.Attr = (kind.Folder ? faDirectory : 0u) | (hidden ? faHidden : 0u)
            | (!kind.Link && isSpecialType(type) ? faSysFile : 0u);
        return status;
    }

    return statusFromStatx(sx, hidden);
}

TEntryStatus ReadUnlistedEntry(int dirFd, const char* name, TEntryKind& kind)
{
    struct statx sx {};
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) == 0 && !S_ISLNK(sx.stx_mode)) {
        kind = TEntryKind { S_ISDIR(sx.stx_mode), false };
        return statusFromStatx(sx, name[0] == '.');
    }
    // A link is described by its target; an entry that cannot be read is described as the listing would.
    kind = ClassifyEntry(dirFd, name, DT_UNKNOWN);
    return ReadEntryStatus(dirFd, name, kind, DT_UNKNOWN);
}

bool ReadOpenedStatus(int fd, const char* name, TEntryStatus& status, struct timespec& accessed)
{
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) != 0)
        return false;
    status = statusFromStatx(sx, name[0] == '.');
    accessed = { sx.stx_atime.tv_sec, static_cast<long>(sx.stx_atime.tv_nsec) };
    return true;
}

void GrowHandleTable(int fd, std::size_t handles)
{
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const int lowest = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lowest < 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(lowest) + handles;
    const rlim_t highest = limit.rlim_cur == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_cur - 1);
    const int probe = highest > static_cast<rlim_t>(lowest)
        ? ::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(std::min<rlim_t>(highest, INT_MAX)))
        : -1;
    if (probe >= 0)
        ::close(probe);
    ::close(lowest);
}

long OpenFilesLeft()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    long open = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] != '.')
                ++open;
        }
        ::closedir(folder);
        // The listing's own handle was counted too.
        --open;
    }
    const auto room = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, LONG_MAX));
    return std::max(0L, room - open);
}

} // namespace kelvane
