#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/date_time.h"
#include "engine/file_attribute.h"

namespace kelvane {

class TFolderListing;
class TFolderScout;
class TIndexStore;
class TQuietFolders;
class TMaskList;
class TTextInFileFinder;
struct TEntryKind;
struct TEntryStatus;
struct TPreparedText;
struct TScoutedFolder;
struct TOpenedFolder;

/// What the listing tells about the current entry. For a symbolic link, kind, size and times are those of its
/// target (a dangling link describes itself, as a file). An entry whose status could not be read (listed in a
/// folder that may be listed but not entered) has `StatusUnknown` set: its kind comes from the listing, its
/// attributes hold only what its name and kind tell (directory, hidden, system), its size and times are 0.
struct TFindData {
    std::string Name;
    std::uint32_t Attr = 0;
    std::uint64_t Size = 0;
    TFileTime CreationTime = 0;
    TFileTime LastAccessTime = 0;
    TFileTime LastWriteTime = 0;
    bool IsSymLink = false;
    bool StatusUnknown = false;
};

/// Fills `data` for the entry `name` of kind `kind` from the status read of it (not a vanished one), as the walk
/// describes a candidate.
void SetFindData(TFindData& data, std::string_view name, const TEntryKind& kind, const TEntryStatus& status);

/// The walk's position: the folder being listed and the entry in hand.
class TFileIterator {
public:
    virtual ~TFileIterator() = default;

    /// The folder of the current entry, ending in "/" (empty when the walk started from an empty base).
    const std::string& FolderPath() const { return m_folderPath; }
    /// 0 for entries of the base folder, one more for each folder descended into.
    int Level() const { return m_level; }
    const TFindData& FindData() const { return m_findData; }
    /// Folder path + name of the current entry.
    std::string EntryPath() const { return m_folderPath + m_findData.Name; }
    bool EntryIsFolder() const { return (m_findData.Attr & faDirectory) != 0; }
    /// On while a walk runs.
    bool Running() const { return m_running; }
    /// The open handle of the current entry's folder, to open the entry by its name (FindData().Name) rather than
    /// by its path: good in EntryMatched and FolderEnter, -1 once the walk has let that folder go (and in
    /// FolderEnter, when the walk took the folder's listing from the index without opening it). Owned by the walk.
    int EntryFolderHandle() const { return m_entryFolderFd; }
    /// Where the entry last listed (the one EntryVisited hears about, and in EntryMatched the candidate) stands in
    /// its folder's listing, from 0.
    std::size_t ListedIndex() const { return m_listedIndex; }

protected:
    std::size_t m_listedIndex = 0;
    std::string m_folderPath;
    int m_level = 0;
    TFindData m_findData;
    int m_entryFolderFd = -1;
    bool m_running = false;
};

/// The directory walker. Each folder's own entries are handled first, in the order of their names (compared as
/// the grid compares texts: only a-z folded), candidates going to EntryMatched and every entry to EntryVisited
/// (the files that cannot be candidates, by the masks or ReportFiles, are counted after the folder's other
/// entries); then, with subfolders on, each subfolder is entered depth-first in the same order. Linked folders
/// and folders on virtual file systems (proc, sysfs, ...) are listed but never descended into.
///
/// Every folder below the base and every entry is reached from the open handle of its own folder, one name at a
/// time and never through a link, so that no path is too long to search and a link swapped into the tree during
/// the walk cannot lead it outside. The walk holds the handles of the folders it is in, at most MaxHeldFolders
/// of them besides the base's; a folder whose handle it let go is opened again, name by name, from the nearest
/// one it still holds, and must be the very folder it was.
class TFileSearcher : public TFileIterator {
public:
    TFileSearcher();
    ~TFileSearcher() override;

    /// A folder entry can become a candidate only while this is on.
    bool ReportFolders = true;
    /// A file entry can become a candidate only while this is on.
    bool ReportFiles = true;
    /// How many folder handles below the base a walk keeps open at most (at least 1 is used); 0: a quarter of the
    /// files this process may still open (ulimit -n), at most kMaxHeldFolders. Never more than that quarter.
    int MaxHeldFolders = 0;
    static constexpr int kMaxHeldFolders = 64 * 1024;
    /// Grows this process's table of open files at once to hold, besides the files open now, the handles that the
    /// threads ahead of a walk keep (never past the limit on open files); does nothing when it cannot. The system
    /// grows the table by doubling it, and while threads share it each growth holds the thread that opens the file
    /// until all of them have passed a quiet point: tens of milliseconds on a busy machine. A front end whose process
    /// runs threads of its own before its first walk (the window's) calls this on a thread of its own, so that the
    /// first walk does not wait for it.
    static void ReserveHandleTable();
    /// How many threads list folders, read their entries' statuses and (with ReadAheadFinder) search their files
    /// ahead of the walk (0: the walk does it all itself). The walk uses what they prepared only for a folder that
    /// is still the one they listed, unchanged since (TScoutedFolder::Matches, and again after events ran); the
    /// rows, their order and the hooks' calls are the same either way.
    int ListingThreads = 0;
    /// A folder listed ahead is used only when its last change was at least this long before the listing: a
    /// change in the same tick of the file system's clock would leave its times as they were.
    int SettledAfterMs = 2000;
    /// ... and only when it was listed at most this long before the walk reaches it.
    int ListedAheadMaxAgeMs = 1000;

    /// The listing index the walk records its listings in, and takes them from for the folders unchanged since
    /// (ReadFromIndex); null: none. With threads ahead, they take the kept listings and read the statuses of their
    /// candidates. Must outlive the walk.
    const TIndexStore* Index = nullptr;
    /// In a names search of a tree the index holds, where listing costs nothing and the statuses are all that is
    /// left, this many threads (instead of ListingThreads) take the kept listings and read the statuses ahead of
    /// the walk.
    int IndexedListingThreads = 0;
    /// Whether listings kept in the index may stand for folders unchanged since; off, the walk only records.
    bool ReadFromIndex = true;
    /// A folder's kept listing is used only when both its times lay at least this long before that listing.
    int IndexSettledAfterMs = 3000;
    /// Folders whose mounts' folder times are not to be trusted, besides the network and FUSE mounts
    /// (SplitUntrustedMounts): every folder on them is listed, never taken from the index nor kept in it. Resolved
    /// as each walk starts; a name that leads to no folder is left out.
    std::vector<std::string> UntrustedMounts;
    /// The time the index takes for now, in nanoseconds since 1970; unset: the system's clock.
    std::function<std::int64_t()> IndexClock;
    /// How many folders of the last walk were taken from the index.
    std::size_t FoldersFromIndex() const { return m_foldersFromIndex; }
    /// The watched folders, when the walks are watched (null: none): with the index read, a folder quiet since
    /// its kept listing was confirmed is taken without reading its status, and each folder the walk reads the
    /// status of is watched from then on. Folders are taken as quiet only while no threads work ahead of the walk
    /// (IndexedListingThreads 0 in a names search of a tree the index holds). Must outlive the walk.
    TQuietFolders* QuietFolders = nullptr;
    /// How many of FoldersFromIndex were taken as quiet, without their status.
    std::size_t FoldersQuiet() const { return m_foldersQuiet; }

    /// While the walk waits for a folder being prepared ahead, it looks this often (milliseconds, at least 1)
    /// whether to go on (FolderBeingListed).
    int ScoutWaitMs = kScoutWaitMs;
    static constexpr int kScoutWaitMs = 5;

    /// Set for a text search: the threads preparing folders ahead also search their files, each with a finder
    /// made by this.
    std::function<std::unique_ptr<TTextInFileFinder>()> ReadAheadFinder;

    /// How many folders of the last walk were taken from the threads listing ahead.
    std::size_t FoldersListedAhead() const { return m_foldersListedAhead; }
    /// How many times the last walk opened again a folder whose handle it had let go, to come back to it or to a
    /// folder below it.
    std::size_t FoldersReopened() const { return m_foldersReopened; }

    /// Walks `baseFolder` with the masks of `maskText` (cut at `separator`, upper-cased first). Throws TKvError
    /// when a walk is already running or a mask is invalid (before any entry is listed); folders that cannot
    /// be listed are skipped silently; an exception from a hook ends the walk and propagates.
    void Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders, char separator);

    /// The same, never descending into a folder whose path with a trailing "/" is in `excluded` (exact
    /// comparison). An empty list acts as none.
    void Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders,
        std::vector<std::string> excluded, char separator);

    /// Clears the running flag: the walk ends at its next check.
    void StopWalk() { m_running = false; }

protected:
    /// Called before the walk descends into a subfolder (the current entry is that folder).
    virtual void FolderEnter() { }
    /// Called after each listed entry; the current entry is the most recent one made current.
    virtual void EntryVisited() { }
    /// Called for the `count` files of a folder that could not be candidates, counted after its other entries
    /// (the current entry stays the last one made current): EntryVisited once for each, ending at a stop. A
    /// searcher may count them at once, as long as it stops where EntryVisited would.
    virtual void EntriesCounted(std::size_t count)
    {
        for (; count > 0 && m_running; --count)
            EntryVisited();
    }
    /// Called for each candidate (the current entry), with find data filled.
    virtual void EntryMatched() { }
    /// Called for a folder (path ending in "/") that the walk could not open or list to its end, with the
    /// system's error number; the walk goes on without it. Not called for the folders of virtual file systems,
    /// which the walk leaves out on purpose.
    virtual void FolderNotListed(const std::string& folderPath, int error)
    {
        static_cast<void>(folderPath);
        static_cast<void>(error);
    }
    /// Called now and then while a folder is listed and put in order (after each buffer of names), before its
    /// entries are handled: in a folder of a million names, the walker's chance to let events run. A stop given
    /// there ends the listing, and no entry of the folder is reported.
    virtual void FolderBeingListed() { }
    /// Tells the walk that code outside it ran (the window's events), which may have changed the file system:
    /// what was listed ahead for the folder in hand is checked against the folder again before more of it is used.
    void EventsRan() { ++m_eventsRan; }
    /// True while the entries in hand come from a folder prepared ahead (so far unchanged).
    bool EntriesPreparedAhead() const { return m_entriesAhead != nullptr; }
    /// What ReadAheadFinder's search found in the current entry ahead of the walk, if it was searched to its end.
    TPreparedText* TextPreparedAhead();
    /// In a folder the walk listed itself, what the threads ahead found in the current entry, reached as a link or
    /// not as `followLink` says: waits for the thread searching it, running `whileWaiting` every `waitMs`
    /// milliseconds (never when negative), and gives up when that returns false. Nothing when the entry was not
    /// searched ahead: the walk searches it itself.
    std::optional<TPreparedText> TextSearchedAhead(bool followLink, const std::function<bool()>& whileWaiting, int waitMs);

private:
    std::uint64_t m_eventsRan = 0;
    // The folder prepared ahead whose entries are in hand, while it may be used.
    TScoutedFolder* m_entriesAhead = nullptr;
    // The threads working ahead of the running walk, if it has them.
    TFolderScout* m_scout = nullptr;
    // Their search of the files of the folder in hand, when the walk lists it itself.
    bool m_ownFolderAhead = false;
    std::size_t m_foldersListedAhead = 0;
    std::size_t m_foldersReopened = 0;
    std::size_t m_foldersFromIndex = 0;
    std::size_t m_foldersQuiet = 0;

    struct WalkContext;
    class FolderChain;

    /// Walks the tree from the base, on top of the chain: each folder listed, then (with subfolders on) its
    /// subfolders walked one after the other, the folders the walk is in kept as a stack of frames.
    void walkTree(WalkContext& context);
    /// Lists the folder on top of the chain, at `level`, and handles its entries; writes down the subfolders to
    /// walk in its frame.
    void listLevel(WalkContext& context, int level);
    /// The first pass over the sorted listing of the folder at `level` (open as `fd`): reports every entry to the
    /// hooks and writes down the subfolders to descend into (after a stop, at most the next one).
    void listFolder(WalkContext& context, int fd, int level);
    /// Makes the candidate current, unless it vanished since the listing, and calls EntryMatched.
    void offerCandidate(
        WalkContext& context, int dirFd, const TFolderListing& listing, std::size_t index, TEntryKind kind, int level);
    /// One step of the second pass of the folder at `level`: announces its next subfolder and opens it onto the
    /// chain (true), or finds that its descent is over (false): no subfolder is left or the walk was stopped.
    bool enterNextSubfolder(WalkContext& context, int level);
    /// Opens the subfolder `name` of `parentFd` (its path context.path) for the frame at `level`: asks the threads
    /// ahead for it first, and takes the handle they kept when the name still leads to that very folder, unchanged.
    TOpenedFolder openSubfolder(WalkContext& context, int level, int parentFd, const char* name);
    /// Goes back from the folder at `level`, whose descent is over, to the one above it.
    void leaveLevel(WalkContext& context, int level);
    /// Fills the frame at `level` with the listing of its folder (open as `fd`, or `unopened` and opened into `fd`
    /// only when its kept listing fails): taken from the index, from the threads ahead, or listed now (and
    /// recorded). Returns the error that ended the listing, or 0.
    int fillListing(WalkContext& context, int& fd, int level, const std::function<bool()>& goOn, bool unopened);
    /// Fills the frame at `level` with its folder prepared by the threads reading the index's folders ahead, when
    /// they did and it is unchanged since; a folder `unopened` gets the handle they read it through, in `fd`.
    bool takeReadAhead(WalkContext& context, int& fd, int level, const std::function<bool()>& goOn, bool unopened);
    /// Enters the subfolder `name` of the folder at `level` (the walk's path already its own) without opening it,
    /// when the index keeps its listing and it is the very folder kept, unchanged; false otherwise. With threads
    /// reading the index's folders ahead, takes what they prepared of it first: a folder they checked after all
    /// the walk ran is entered with the handle they opened, without a status call of the walk's.
    bool enterUnopened(WalkContext& context, int level, const char* name);
    /// The same by one status call on the folder's name, which the kept listing must stand for.
    bool enterChecked(WalkContext& context, int level, const char* name);
    /// True when the entries kept of a folder entered without opening it need its handle: their statuses (the
    /// candidates') or their kinds (links, entries of unknown type).
    bool needsHandle(WalkContext& context, const TFolderListing& listing);
    /// The walk's path becomes the current entry's folder path.
    void makeFolderPathCurrent(WalkContext& context);
};

} // namespace kelvane
