#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

#include "engine/quiet_folders.h"
#include "index/listing_index.h"

namespace kelvane {

class TFolderListing;
class TIndexStore;
class TListingFilter;
class TMappedIndex;
class TVirtualFileSystems;

/// True when the record of `path` in `view` stands for the folder whose status is `status`: the same device, inode
/// and times, settled when it was kept, on a file system whose times can be trusted. The one rule by which a kept
/// listing may stand for a folder; the record's checksum is looked at only when its entries are read.
bool KeptListingStands(const TListingIndexView& view, const std::string& path, const struct stat& status,
    const TVirtualFileSystems& virtualFs);

/// Fills `entries` (their names in `names`) from the record of `path` in `view` when it stands for the folder whose
/// status is `status` (KeptListingStands) and is intact. False otherwise.
bool ReadKeptListing(const TListingIndexView& view, const std::string& path, const struct stat& status,
    const TVirtualFileSystems& virtualFs, std::vector<TIndexedEntry>& entries, std::string& names);

/// What the threads working ahead of a walk need to take listings from the index themselves: the tree, and where
/// the walk's base lies in it. Shared with them, as a thread may outlive the walk.
struct TIndexForThreads {
    std::shared_ptr<const TMappedIndex> Tree;
    std::string Base;
    std::string Prefix;
    /// The path below the root of the folder `walkPath` (the walk's path, ending in "/").
    std::string Relative(const std::string& walkPath) const;
    /// True when the index may keep the folder `walkPath` (as TWalkIndex::Covers).
    bool Covers(const std::string& walkPath) const;
};

/// A walk's dealings with the listing index: it offers the listings kept of folders that did not change since, and
/// records what the walk listed, written out when the walk is over.
class TWalkIndex {
public:
    /// `store`: where the trees are kept; `readListings`: whether kept listings may stand for the folders (else the
    /// walk only records); `nowNs`: the time of the listings, to tell whether the folders' times had settled;
    /// `settledNs`: how far behind that their times must lie.
    TWalkIndex(const TIndexStore& store, bool readListings, std::int64_t nowNs, std::int64_t settledNs);
    ~TWalkIndex();

    /// Starts with the walk of the folder at `basePath` (as the walk was given it, ending in "/"), open as
    /// `baseFd`. False when the base's own path cannot be told: the walk goes on without the index.
    bool Begin(const std::string& basePath, int baseFd);
    /// True when the folder `walkPath` (the walk's path) may be kept: its path below the root is not too long.
    /// A chain of folders deeper than that is always listed, so that what is kept grows with the entries, not
    /// with the square of the depth.
    bool Covers(const std::string& walkPath) const
    {
        return walkPath.size() - m_base.size() + m_prefix.size() <= kMaxPathBytes;
    }
    static constexpr std::size_t kMaxPathBytes = 4096;
    /// True when a tree holding the base was found.
    bool HasTree() const { return m_tree != nullptr; }

    /// Whether the listing kept of the folder `walkPath` (the walk's path, ending in "/"), whose status is `status`,
    /// stands for it (KeptListingStands), so that the folder need not be listed: every folder the walk takes from
    /// the index passes here.
    bool Stands(const std::string& walkPath, const struct stat& status, const TVirtualFileSystems& virtualFs) const;

    /// The same for the folder `walkPath` not opened, reached by the path `relative` from the open folder `atFd`:
    /// one status call there (into `status`) stands for opening it, reading its status and looking at its file
    /// system, when it is a folder (not a link) on a device whose file system was looked at already
    /// (TVirtualFileSystems::KnownPlain) and the kept listing stands for it. The one check of a folder the walk
    /// enters without opening it.
    bool StandsUnopened(const std::string& walkPath, int atFd, const char* relative,
        const TVirtualFileSystems& virtualFs, struct stat& status) const;

    /// For the folder `walkPath` (the walk's path, ending in "/"), whose status is `status`: fills
    /// `listing` from the index, keeping the entries `filter` keeps (all without one), when the folder is still the
    /// one listed then, unchanged and settled, on a file system whose times can be trusted. False otherwise.
    /// `goOn`, when given, runs every kEntriesBetweenChecks entries, as while a large folder is listed; when it
    /// returns false the listing ends there (the walk has been stopped).
    bool Take(const std::string& walkPath, const struct stat& status, const TVirtualFileSystems& virtualFs,
        TFolderListing& listing, TListingFilter* filter, const std::function<bool()>& goOn = {});
    static constexpr std::size_t kEntriesBetweenChecks = 4096;

    /// What the threads ahead of the walk need to take the kept listings themselves; null when none may be taken.
    std::shared_ptr<const TIndexForThreads> ForThreads() const;
    /// The walk takes the listing of the folder `walkPath` that a thread ahead of it took from the index (and the
    /// walk found unchanged since): its record stays as it is. `row`: the record's row in the tree's table, when the
    /// thread found it (kUnknownRow: it is looked up here).
    void TakenAhead(const std::string& walkPath, std::size_t row = kUnknownRow);
    static constexpr std::size_t kUnknownRow = static_cast<std::size_t>(-1);

    /// Records the whole listing `listing` of the folder `walkPath` whose status was `status` before it was listed.
    void Record(const std::string& walkPath, const struct stat& status, const TVirtualFileSystems& virtualFs,
        const TFolderListing& listing);

    /// Ends with the walk: its records, and those kept of folders it did not list (but, after a walk of the whole
    /// base with its subfolders, not the ones below the base: those are gone), are written as the tree's new file,
    /// when anything changed.
    void End(bool completeDescent);

    /// How many folders were taken from the index.
    std::size_t FoldersTaken() const { return m_taken; }

    /// The absolute path of the walk's base, ending in "/" (after Begin).
    std::string AbsoluteBase() const { return m_root + m_prefix; }
    /// From now on Take notes the checksum of the record it took (LastListingHash), for the watched folders.
    void HashListings() { m_hashListings = true; }
    /// The checksum of the record last taken by Take (with HashListings) or written by Record.
    std::uint64_t LastListingHash() const { return m_lastHash; }
    /// Asks `quiet` whether the folder `walkPath`, the entry `name` of the folder in slot `parent`, has been
    /// quiet since the listing the index keeps of it was confirmed: its slot when so (then TakeQuiet takes that
    /// listing without the folder's status), 0 otherwise.
    /// `kept` receives the folder the kept listing is of.
    std::uint32_t QuietKept(const std::string& walkPath, TQuietFolders& quiet, std::uint32_t parent,
        std::string_view name, const TVirtualFileSystems& virtualFs, TFolderId& kept);
    /// Fills `listing` as Take does from the listing QuietKept found quiet. False when its record turns out
    /// malformed: the folder is then to be opened and listed.
    bool TakeQuiet(const std::string& walkPath, TFolderListing& listing, TListingFilter* filter,
        const std::function<bool()>& goOn = {});
    /// How many of the folders taken were taken without their status, as quiet.
    std::size_t FoldersQuiet() const { return m_quiet; }

private:
    std::string relative(const std::string& walkPath) const;
    TIndexedFolderStamp stampOf(const struct stat& status) const;
    bool fillFromKept(
        TIndexedEntryReader& reader, TFolderListing& listing, TListingFilter* filter, const std::function<bool()>& goOn);

    const TIndexStore& m_store;
    bool m_read;
    std::int64_t m_now;
    std::int64_t m_settled;
    std::shared_ptr<TMappedIndex> m_tree;
    std::unique_ptr<TListingIndexBuilder> m_builder;
    // The walk's base path, and where the base lies below the tree's root.
    std::string m_base;
    std::string m_prefix;
    std::string m_root;
    std::size_t m_taken = 0;
    std::size_t m_quiet = 0;
    bool m_hashListings = false;
    std::uint64_t m_lastHash = 0;
    bool m_changed = false;
    // The folders taken from the tree as they were kept, by their rows in its table.
    std::vector<char> m_kept;
    void keep(std::string_view path);
    std::vector<TIndexedEntry> m_entries;
    std::string m_names;
};

} // namespace kelvane
