#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "base/unique_fd.h"
#include "engine/date_time.h"

namespace kelvane {

// The walk's dealings with the file system, each one call on an open folder handle and a name, returning plain
// data: nothing here is reached through a path of more than one name, so no path length is too long and no link
// swapped into the middle of a path can lead anywhere.

/// The folders of virtual file systems (proc, sysfs, devtmpfs, ...), which the walk lists only when asked for
/// them directly.
class TVirtualFileSystems {
public:
    /// Reads the mount table for the devtmpfs mounts (which give no magic number of their own) and the mounts whose
    /// folders' times cannot be trusted: network and FUSE mounts, and those of the folders `untrustedMounts` names
    /// (as ResolveUntrustedMounts finds them; a name that leads to no folder is left out).
    static TVirtualFileSystems FromMountTable(const std::vector<std::string>& untrustedMounts = {});
    /// The same from `mountInfo`, the text of a mount table.
    static TVirtualFileSystems FromMountInfo(
        std::string_view mountInfo, const std::vector<std::string>& untrustedMounts);
    /// True when the open folder `fd` lies on one of those file systems. The file systems found to be none of them
    /// are remembered by device, in this object and its copies alike (safe from any thread), so that only the first
    /// folder of each device needs a look at its file system.
    bool Holds(int fd) const;
    /// True when Holds has found the device `device` to be none of those file systems: a folder there may be
    /// descended into without opening it first.
    bool KnownPlain(dev_t device) const
    {
        for (const std::atomic<dev_t>& known : m_plain->devices) {
            const dev_t value = known.load(std::memory_order_acquire);
            if (value == device)
                return true;
            if (value == kNoDevice)
                return false;
        }
        return false;
    }
    /// True when the device `device` is a network or FUSE mount, whose folders' times may not move when their
    /// names change, or a mount named untrusted: a listing of them kept from an earlier walk cannot be trusted.
    bool UntrustedTimes(dev_t device) const
    {
        return std::find(m_untrusted.begin(), m_untrusted.end(), device) != m_untrusted.end();
    }

private:
    static constexpr dev_t kNoDevice = static_cast<dev_t>(-1);
    struct PlainDevices {
        PlainDevices()
        {
            for (std::atomic<dev_t>& device : devices)
                device.store(kNoDevice, std::memory_order_relaxed);
        }
        std::array<std::atomic<dev_t>, 32> devices;
    };
    void rememberPlain(dev_t device) const;

    std::vector<dev_t> m_devtmpfs;
    std::vector<dev_t> m_untrusted;
    std::shared_ptr<PlainDevices> m_plain = std::make_shared<PlainDevices>();
};

/// A folder opened for listing.
struct TOpenedFolder {
    UniqueFd Fd;
    /// The error number when it could not be opened; 0 when it was opened, or left out as a virtual file system.
    int Error = 0;
};

/// Which folder an open handle stands for, to tell whether a folder opened again by its name is still the same.
struct FolderIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    /// Takes the identity of the open folder `fd`; false when its status cannot be read.
    bool Read(int fd);
    /// True when the open folder `fd` is this one.
    bool Is(int fd) const;
};

/// Opens the base of a walk by its path, links followed all along it; a path longer than the system takes in one
/// call is opened one name after the other. An empty path is the working folder.
TOpenedFolder OpenBaseFolder(const std::string& path);

/// Reads the status of what `path` names, links followed, as stat does; a path longer than the system takes in one
/// call is reached through its folder, opened as OpenBaseFolder opens it. False (errno set) when it cannot be read.
bool StatusOfPath(const std::string& path, struct stat& status);

/// How many more files this process may open: its limit on open files (ulimit -n) less the files open now; -1 when
/// there is no limit.
long OpenFilesLeft();

/// Grows the process's table of open files at once to hold `handles` more than are open now (within the limit on
/// open files), by a copy of the open `fd` at the highest of them. The system grows the table by doubling it, and
/// while threads share it each growth waits for all of them to pass a quiet point (tens of milliseconds on a busy
/// machine, every thread that opens a file held meanwhile): done before threads that open many files start. Does
/// nothing when it cannot.
void GrowHandleTable(int fd, std::size_t handles);

/// Opens the folder `name` of the open folder `dirFd`, never through a link: when `name` is no folder (a link to
/// one included) the result holds the error number. A folder on a virtual file system of `virtualFs` comes back
/// closed with error 0.
TOpenedFolder OpenFolderAt(int dirFd, const char* name, const TVirtualFileSystems& virtualFs);

/// Chooses, by name and listed type, the entries a listing keeps.
class TListingFilter {
public:
    virtual bool Keeps(std::string_view name, unsigned char type) = 0;
    /// The same for the next entry of a run of names, `shared` being how many first bytes its name shares with
    /// the name of the entry before (which this filter was asked about last): a filter may rule it out as it ruled
    /// that one out, without looking at it again.
    virtual bool KeepsNext(std::string_view name, unsigned char type, std::size_t shared)
    {
        static_cast<void>(shared);
        return Keeps(name, type);
    }
    /// True when the next entry of such a run is surely left out, as told by its type and by how many bytes its
    /// name shares with the one before alone: its name need not be looked at (nor KeepsNext asked).
    virtual bool RulesOutNext(unsigned char type, std::size_t shared)
    {
        static_cast<void>(type);
        static_cast<void>(shared);
        return false;
    }

protected:
    ~TListingFilter() = default;
};

/// The entries of one folder, read in full and put in the order of their names (SortsBeforeName: only a-z are
/// folded, as the grid sorts texts), without "." and "..". One object serves folder after folder.
class TFolderListing {
public:
    /// Reads the freshly opened folder `fd` through `buffer` (of `bufferSize` bytes and 16 more that may be
    /// read but are never written, shared by the listings of a walk). Returns 0, or the error number that ended
    /// the listing early (the entries read until then are kept, in order). With a `filter`, only the entries it
    /// keeps are stored and put in order; the others are only counted (Skipped). `goOn`, when given, runs after
    /// each buffer of names and between the steps of putting a large folder in order, so that a walk can let
    /// its window breathe in a folder of a million names; when it returns false the listing ends at once, with
    /// the entries read so far, perhaps out of order (the walk has been stopped).
    int Read(int fd, char* buffer, std::size_t bufferSize, TListingFilter* filter = nullptr,
        const std::function<bool()>& goOn = {});

    /// Leaves out the entries `filter` does not keep (counted as Skipped), the others staying in their order.
    void KeepOnly(TListingFilter& filter);
    /// Clears the listing for Append.
    void Clear();
    /// Adds an entry after the others: for a listing whose names come in order already. `name` holds no NUL.
    void Append(std::string_view name, unsigned char type);
    /// Counts an entry left out.
    void AddSkipped() { ++m_skipped; }

    /// Becomes a copy of `other` (its entries, in its order, and its count of entries left out), reusing its own
    /// memory where it can.
    void CopyFrom(const TFolderListing& other);

    std::size_t Count() const { return m_entries.size(); }
    /// How many entries the filter of the last Read left out.
    std::size_t Skipped() const { return m_skipped; }
    std::string_view Name(std::size_t index) const
    {
        const Entry& entry = m_entries[index];
        return { m_names.get() + entry.offset, entry.length };
    }
    /// The same name, NUL-terminated, for the system calls.
    const char* CName(std::size_t index) const { return m_names.get() + m_entries[index].offset; }
    /// The type the listing gave (DT_DIR, DT_LNK, DT_UNKNOWN, ...).
    unsigned char Type(std::size_t index) const { return m_entries[index].type; }

private:
    struct Entry {
        // The first 16 bytes of the name with a-z folded, the first one highest: most names are ordered by them
        // alone.
        std::uint64_t prefix;
        std::uint64_t prefix2;
        std::uint32_t offset;
        std::uint16_t length;
        unsigned char type;
    };
    static bool sortsBeforeWhole(const char* names, const Entry& a, const Entry& b);
    void growNames(std::size_t capacity);
    // Sets room aside for the whole of a large folder at once (from its size), so that the stores do not grow by
    // copying megabytes, and touching all their pages, between two of the walk's chances to breathe.
    void reserveForLargeFolder(int fd);
    // False when `goOn` ended it early.
    bool sortEntries(const std::function<bool()>& goOn);

    // The names one after the other, each NUL-terminated.
    std::unique_ptr<char[]> m_names;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::size_t m_skipped = 0;
    std::vector<Entry> m_entries;
};

/// What a listed entry is; for a link, `Folder` tells whether its target is a folder.
struct TEntryKind {
    bool Folder = false;
    bool Link = false;
};

/// True for a listed type that may stand for a folder: a folder, or a link or an entry of unknown type, which
/// have to be looked at first.
inline bool MayBeFolder(unsigned char type)
{
    return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
}

/// The kind of the entry `name` of `dirFd`, from the listing's `type` or, where that says link or nothing, from
/// the file system (an entry that cannot be examined is no folder).
TEntryKind ClassifyEntry(int dirFd, const char* name, unsigned char type);

/// True for an entry that is a folder itself (not a link to one).
bool IsPlainFolder(int dirFd, const char* name, unsigned char type);

/// What the status call told about an entry. For a link, kind, size and times are those of its target; a link
/// that leads nowhere describes itself, as a file.
struct TEntryStatus {
    enum class Outcome {
        /// Every value was read.
        Read,
        /// The entry is listed but its status cannot be read (a folder that may be listed but not entered):
        /// only its kind, from the listing, and the attributes that follow from its name and kind are known.
        Unknown,
        /// The entry is gone since the listing.
        Vanished,
    };
    Outcome Result = Outcome::Unknown;
    bool Folder = false;
    std::uint32_t Attr = 0;
    std::uint64_t Size = 0;
    TFileTime CreationTime = 0;
    TFileTime LastAccessTime = 0;
    TFileTime LastWriteTime = 0;
    /// Set when it was read: a regular file (behind the link, for a link followed), and where it lies.
    bool Regular = false;
    dev_t Device = 0;
    ino_t Inode = 0;
};

/// Reads the status of the entry `name` of `dirFd`, whose kind `kind` and listing type `type` are known.
TEntryStatus ReadEntryStatus(int dirFd, const char* name, TEntryKind kind, unsigned char type);

/// For an entry known by its name alone (no listing's type at hand): sets `kind` and reads the status, as
/// ClassifyEntry with DT_UNKNOWN followed by ReadEntryStatus would, in one call of the system for an entry that is no
/// link.
TEntryStatus ReadUnlistedEntry(int dirFd, const char* name, TEntryKind& kind);

/// The status of what the open handle `fd` stands for, the entry `name` (not a link) having been opened: the
/// same as ReadEntryStatus would read of the entry as long as it stays what was opened, with the last access time
/// to the nanosecond in `accessed`. False when the handle's status cannot be read.
bool ReadOpenedStatus(int fd, const char* name, TEntryStatus& status, struct timespec& accessed);

} // namespace kelvane
