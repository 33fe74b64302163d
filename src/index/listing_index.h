#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvane {

// The listing index: for one tree (a folder and what lies below it), what its walks last listed of each folder,
// so that a folder still as it was can be taken from here instead of being listed again.
//
// The image of a tree, all numbers little-endian:
//   header (kHeaderBytes): magic, version, header size, file size, root length, folder count, entry count,
//     offset of the folder table, time of recording, checksum of the header, root and table
//   the root path (absolute, ending in "/")
//   the folder table: per folder {record offset u64, record size u32, path length u32, record checksum u64}
//   the records: per folder its path below the root (no trailing "/", empty for the root), device u64, inode u64,
//     modification and change times (ns, i64 each), flags u32, entry count u32, then its entries in the walk's
//     name order, each: bytes shared with the previous name (varint), bytes of its own (varint), those bytes, the
//     type the listing gave (one byte).
// The table is checked as a whole when an image is opened; a record is checked (bounds, names, checksum) when
// it is read.

/// A checksum of `size` bytes (not cryptographic: it tells damage, not intent).
std::uint64_t IndexChecksum(const void* data, std::size_t size, std::uint64_t seed = 0);

/// What a folder looked like when it was listed.
struct TIndexedFolderStamp {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    /// Both times lay far enough behind the time of the listing that a change made in the same tick of the file
    /// system's clock would have moved them.
    bool Settled = false;
};

/// One listed entry: its name and the type the listing gave (DT_DIR, DT_REG, ...).
struct TIndexedEntry {
    std::string_view Name;
    unsigned char Type = 0;
};

/// Builds the image of a tree, folder after folder.
class TListingIndexBuilder {
public:
    /// `root`: the tree's absolute path, ending in "/"; `recordedAtNs`: when the walk recording it ran.
    TListingIndexBuilder(std::string root, std::int64_t recordedAtNs);

    /// Starts the record of the folder `path` (below the root, without a trailing "/").
    void BeginFolder(std::string_view path, const TIndexedFolderStamp& stamp);
    /// Adds the next entry of the folder begun last (names in the walk's order; never "/" or NUL inside).
    void AddEntry(std::string_view name, unsigned char type);
    /// Ends the record begun last.
    void EndFolder();
    /// Drops the record begun last (the folder could not be listed to its end).
    void AbandonFolder();
    /// Adds the record of `path` whose part after the stamp (its entry count, then its entries) is `body` as it
    /// is, checksum and all right: for the fuzzing harness, to reach the reader of the entries with any bytes.
    void AddRawFolder(std::string_view path, const TIndexedFolderStamp& stamp, std::string_view body);

    std::size_t FolderCount() const { return m_table.size(); }
    std::size_t EntryCount() const { return m_entries; }
    /// True when a record of `path` was added.
    bool Holds(std::string_view path) const { return m_paths.contains(std::string(path)); }

    /// The checksum of the record ended last (as RecordChecksum gives it once the image is read).
    std::uint64_t LastRecordChecksum() const { return m_lastChecksum; }
    /// The bytes of the record ended last (empty while one is open, or before any): each record is whole in
    /// itself, so the same bytes are the same folder, stamp and entries.
    std::string_view LastRecord() const;

    /// The finished image.
    std::string Finish() const;
    /// The finished image in two parts, which written one after the other are Finish's bytes: the head (header,
    /// root and folder table), and the records as the builder holds them, not copied.
    std::string FinishHead() const;
    std::string_view Records() const { return m_records; }

private:
    struct TableRow {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t pathLength;
        std::uint64_t checksum;
    };
    std::string m_root;
    std::int64_t m_recordedAt;
    std::string m_records;
    std::vector<TableRow> m_table;
    std::unordered_map<std::string, std::size_t> m_paths;
    std::size_t m_entries = 0;
    std::size_t m_folderStart = 0;
    std::size_t m_countAt = 0;
    std::uint32_t m_folderEntries = 0;
    std::uint64_t m_lastChecksum = 0;
    std::string m_previous;
    bool m_open = false;
};

/// A view of a tree's image (memory-mapped or in memory), which must outlive it. Open checks the header and the
/// folder table; a record is checked when it is read, and a damaged one reads as absent.
class TListingIndexView {
public:
    /// Takes `size` bytes at `data`. False (and the view holds nothing) when they are no image of this version:
    /// a foreign or truncated file, a bad checksum, an offset out of bounds.
    bool Open(const void* data, std::size_t size);

    bool Valid() const { return m_data != nullptr; }
    const std::string& Root() const { return m_root; }
    std::size_t FolderCount() const { return m_folders.size(); }
    std::uint64_t EntryCount() const { return m_entryCount; }
    std::int64_t RecordedAtNs() const { return m_recordedAt; }

    /// The record of the folder `path` (below the root, without a trailing "/"): its stamp and entries. False when
    /// it holds none, or the record is damaged.
    bool Read(std::string_view path, TIndexedFolderStamp& stamp, std::vector<TIndexedEntry>& entries,
        std::string& names) const;

    /// The checksum of the record of `path` as the table gives it (0 when none is held): the same for the same
    /// bytes, whatever image holds them. Read checks a record against it.
    std::uint64_t RecordChecksum(std::string_view path) const;

    /// True when the record of `path` is intact and holds exactly `record` (the bytes of a builder's record).
    bool HoldsRecord(std::string_view path, std::string_view record, std::uint64_t checksum) const;

    /// The stamp the record of `path` holds, its checksum not looked at: enough to tell that a folder changed since
    /// (a damaged stamp tells so too), never to take its entries. False when none is held.
    bool PeekStamp(std::string_view path, TIndexedFolderStamp& stamp) const;

    /// The folder paths held, in the order of the table.
    std::vector<std::string_view> Paths() const;
    /// Where the record of `path` stands in that order; false when none is held.
    bool RowOf(std::string_view path, std::size_t& row) const;

    /// Copies the record of `path`, checked, into `builder` as it is; false when none is held or it is damaged.
    bool CopyTo(std::string_view path, TListingIndexBuilder& builder) const;

private:
    friend class TIndexedEntryReader;
    struct Folder {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t pathLength;
        std::uint64_t checksum;
    };
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::string m_root;
    std::uint64_t m_entryCount = 0;
    std::int64_t m_recordedAt = 0;
    std::vector<Folder> m_table;
    std::unordered_map<std::string_view, std::size_t> m_folders;
};

/// Reads the entries of one folder's record one after the other, each name made in a buffer of its own from the
/// bytes it shares with the one before: a folder's entries are never all copied out before they are used, and the
/// name of an entry left out need not be made at all.
class TIndexedEntryReader {
public:
    /// Starts on the record of `path` in `view` (which must outlive the reader), filling `stamp`. False when the
    /// view holds none or its checksum is wrong.
    bool Open(const TListingIndexView& view, std::string_view path, TIndexedFolderStamp& stamp);
    /// Steps to the next entry: its type, and how many first bytes its name shares with the name before (0 for the
    /// first). False at the end of the record, or when it turns out malformed (Failed).
    bool Step(unsigned char& type, std::size_t& shared);
    /// The name of the entry stepped to, valid until the next step. The bytes an entry whose name was not made
    /// has of its own are not read: a later name made of them cannot be made, and fails the record. (A reader that
    /// leaves out only entries sharing at least as many bytes as the last name made needed never meets that.)
    bool Name(std::string_view& name);
    /// Step and Name at once.
    bool Next(TIndexedEntry& entry, std::size_t& shared);
    /// The record was malformed: what was read of it must not be used.
    bool Failed() const { return m_failed; }
    /// How many entries the record says it holds.
    std::uint32_t Count() const { return m_count; }

private:
    const unsigned char* m_at = nullptr;
    const unsigned char* m_end = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_left = 0;
    // The entry stepped to: its bytes of its own, how many it shares, its whole length.
    const unsigned char* m_own = nullptr;
    std::size_t m_ownLength = 0;
    std::size_t m_shared = 0;
    std::size_t m_length = 0;
    // How many first bytes of m_name are those of the entry stepped to.
    std::size_t m_valid = 0;
    bool m_failed = false;
    char m_name[256] {};
};

} // namespace kelvane
