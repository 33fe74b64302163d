#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/unique_fd.h"
#include "content/text_hit.h"
#include "engine/folder_access.h"

namespace kelvane {

class TMaskList;
class TTextInFileFinder;
struct TIndexForThreads;

/// What the threads ahead of a walk know of it, whichever kind they are: where it starts and which entries it
/// reports.
struct TReadAheadWalk {
    /// The walk's open base (each thread opens it again).
    int BaseFd = -1;
    /// Upper case; null: every name. Copied, as the exclusions and the file systems.
    const TMaskList* Masks = nullptr;
    bool ReportFiles = true;
    bool ReportFolders = true;
    bool Subfolders = true;
    const std::unordered_set<std::string>* Excluded = nullptr;
    const TVirtualFileSystems* VirtualFs = nullptr;
    /// Set when the walk has the listing index: a folder it keeps unchanged is taken from there, not listed.
    std::shared_ptr<const TIndexForThreads> Index;
};

/// Keeps the entries that may be folders and the files that may become candidates: what the walk does with the
/// other files is count them, so they are neither stored nor put in order.
class TCandidateFilter final : public TListingFilter {
public:
    /// `masks` upper case; null: every name.
    TCandidateFilter(const TMaskList* masks, bool reportFiles)
        : m_masks(masks)
        , m_reportFiles(reportFiles)
    {
    }
    bool Keeps(std::string_view name, unsigned char type) override;
    bool KeepsNext(std::string_view name, unsigned char type, std::size_t shared) override;
    bool RulesOutNext(unsigned char type, std::size_t shared) override;

private:
    const TMaskList* m_masks;
    bool m_reportFiles;
    std::string m_upperName;
    // How many first bytes of the name asked about last ruled it out by the masks (none: SIZE_MAX).
    std::size_t m_ruledOutBy = static_cast<std::size_t>(-1);
};

/// True when an entry of a listing made with TCandidateFilter passes `masks` (upper case; null: every name): the
/// filter has matched the names of the types that cannot be folders already, so only the others are matched here
/// (upper-cased into `scratch`).
bool PassesMasksAfterListing(const TMaskList* masks, std::string_view name, unsigned char type, std::string& scratch);

/// True when the folder path `a` comes before `b` in the walk's order: a folder before everything below it, and
/// the subfolders of one folder in the order of their names (SortsBeforeName). Both paths end in "/" and begin
/// with the same base.
bool WalkOrderLess(std::string_view a, std::string_view b);

/// WalkOrderLess for ordered containers.
struct TWalkOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return WalkOrderLess(a, b); }
};

/// What the text search found in one file read ahead of the walk.
struct TPreparedText {
    /// The file could be opened (the walk's per-file event point belongs to it).
    bool Opened = false;
    /// The file was read past its first block (the walk alone would have had a chance to give up on it).
    bool PastFirstBlock = false;
    /// The preview and its hit; no preview: no hit.
    TextHit Hit;
    /// The file's last access time before it was read (set only when Opened): what the walk reading the status
    /// first would have seen.
    struct timespec AccessedBefore {};
};

/// Searches one file ahead of the walk with `finder`: `search` runs the finder's search with the two callbacks it
/// is given (the file was opened; a block after the first is about to be read, given up once `cancel` is set) and
/// returns what it found. Fills `text` and returns true, or returns false when `cancel` was set meanwhile: what was
/// found is then of no use.
bool SearchAhead(const TTextInFileFinder& finder, const std::atomic<bool>& cancel, TPreparedText& text,
    const std::function<TextHit(const std::function<void()>&, const std::function<bool()>&)>& search);

/// One folder listed ahead of the walk: its sorted listing, the kind of each entry, the status of each candidate
/// and, in a text search, what each candidate file holds; with the folder's own status from before the listing,
/// so that the walk can tell whether the folder changed since.
struct TScoutedFolder {
    std::string Path;
    TFolderListing Listing;
    /// 0, or the error number that ended the listing early.
    int ListingError = 0;
    /// The listing is the one the index kept of the folder, which was unchanged since.
    bool FromIndex = false;
    /// Listed from the disk with TSetup::KeepWholeListings: Whole holds every entry, before the masks.
    bool HasWhole = false;
    TFolderListing Whole;
    /// One per listed entry.
    std::vector<TEntryKind> Kinds;
    /// One per listed entry; read for the candidates only: those whose HasStatus is kStatusRead. In a text search
    /// a candidate listed as a regular file has the status of what was opened to search it (kStatusOnOpening until
    /// then, and for good when its reading failed: the walk then reads the status itself).
    std::vector<TEntryStatus> Statuses;
    std::vector<unsigned char> HasStatus;
    static constexpr unsigned char kStatusRead = 1;
    static constexpr unsigned char kStatusOnOpening = 2;
    /// In a text search, one per listed entry; searched to its end for the candidate files that HasText says (never
    /// for a file the thread could not open: the walk opens that one itself).
    std::vector<TPreparedText> Texts;
    std::vector<unsigned char> HasText;

    /// The folder's own status before it was listed, and the file system's clock (the coarse one it stamps
    /// changes with) just before that.
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Modified {};
    struct timespec Changed {};
    struct timespec ClockBefore {};
    /// When all of it was ready.
    std::chrono::steady_clock::time_point ReadyAt;
    /// A handle of the folder itself, opened as the walk would open it, for the walk to take in place of opening
    /// the folder again once the name is seen to lead to this very folder still (SameAs). May be closed (past the
    /// handles the threads may keep): the walk then opens the folder itself.
    UniqueFd Handle;

    /// True when the open folder `fd` is this very folder, its entries unchanged since it was listed: the same
    /// device and inode, the same change and modification times, and those times older than the listing by at
    /// least `settled` (a change within the same tick of the file system's clock would leave them as they are).
    bool Matches(int fd, std::chrono::milliseconds settled) const;
    /// True when the open folder `fd` is this very folder with the times it had when listed (for a listing taken
    /// from the index, whose own rule has told that its times had settled).
    bool Same(int fd) const;
    /// The same for the status `status` of the folder, read from its name.
    bool SameAs(const struct stat& status) const;
    /// True when the open folder `fd` still has the modification and change times it had when listed.
    bool Unchanged(int fd) const;
    /// True when the folder's last change lies at least `settled` before its listing.
    bool SettledFor(std::chrono::milliseconds settled) const;
    /// True for a candidate file whose status was read (or is read on opening): the text search reads it.
    bool IsFileToRead(std::size_t index) const;
};

/// The one engine that works ahead of the walk, for a names search and for a text search alike: threads that list
/// folders, read the statuses of their candidates and, in a text search, search the candidate files, all in the
/// walk's order: the earliest work known is always taken first, the files of a large folder shared out in runs, so
/// that every thread has work while one folder is read. What they prepare is held until the walk takes it or passes
/// it; no new folder is listed while MaxTextFolders folders wait with files still to be read (each holding its
/// handle), kMaxNamesFolders folders wait in all or kMaxEntries entries do (but the one the walk waits for). A thread
/// takes the earliest folders a batch at a time (at most kBatchFolders, and no more than its share of those waiting)
/// and hands them over together, at once when the walk waits: in a tree of small folders one hand-off per folder costs
/// more than reading its statuses. Every folder is opened from the handle of the folder that holds it, one name at a
/// time and never through a link, as the walk opens it; the walk compares what it finds with what was prepared before
/// using it.
///
/// A folder the walk lists itself (one changed too lately to be taken as listed ahead) has its files searched by
/// the same threads while the walk is in it (ReadOwnFolder), before anything after it.
///
/// Nothing here ever waits for a thread in the middle of a file: a read that hangs (a network file system, a
/// device) holds only its own thread, which finishes on its own with what it needs kept alive until then.
class TFolderScout {
public:
    static constexpr std::size_t kMaxFolders = 64;
    /// In a text search, where each folder waiting holds a handle until its files are read, up to this many may
    /// wait with files still to be read where handles are plenty (TSetup::MaxTextFolders); those whose files are
    /// all read count only within kMaxNamesFolders, so that the threads go on while the walk waits for a long file.
    static constexpr std::size_t kMaxTextFolders = 256;
    /// In a names search, whose folders hold no handle once listed, this many may wait.
    static constexpr std::size_t kMaxNamesFolders = 2048;
    /// A thread lists at most this many folders between two hand-offs.
    static constexpr std::size_t kBatchFolders = 16;
    static constexpr std::size_t kMaxEntries = 64 * 1024;
    /// The folder handles held for the folders still to be listed; past it, subfolders are left to the walk.
    static constexpr std::size_t kMaxHandles = 256;
    /// The memory the folders known and not yet listed may take (their paths, names and bookkeeping); the
    /// subfolders found past it are left to the walk. Without it a folder of a million subfolders at a long path
    /// would hold a million copies of that path.
    static constexpr std::size_t kMaxPendingBytes = 8 * 1024 * 1024;
    /// A run of files read by one thread ends after this many bytes (by their sizes) or files.
    static constexpr std::uint64_t kRunBytes = 1024 * 1024;
    static constexpr std::size_t kRunFiles = 32;
    /// A thread takes at most this many runs at once (and no more than its share of those waiting).
    static constexpr std::size_t kBatchRuns = 8;
    /// The runs of the folder the walk lists itself are shorter: the walk waits for the run of its next file.
    static constexpr std::size_t kOwnRunFiles = 4;
    /// A walk that has to wait is woken once its folder and this many more are ready (or no more will be).
    static constexpr std::size_t kWakeBatch = 8;
    /// Folders whose paths are longer than a path the system takes in one call are left to the walk, as is all
    /// below them: every step that keeps the folders in the walk's order compares their paths, which in a chain of
    /// folders nested a hundred thousand deep would cost far more than the listing they save.
    static constexpr std::size_t kMaxPathBytes = 4096;

    struct TSetup : TReadAheadWalk {
        /// The walk's base path, ending in "/" (or empty).
        std::string BasePath;
        /// A folder changed less than this long before it was listed is listed only to find its subfolders: the
        /// walk will not take it (TScoutedFolder::Matches), so its entries are not examined, nor its files read.
        std::chrono::milliseconds Settled { 2000 };
        /// Set when the walk records what it lists in the index: a folder listed from the disk keeps its whole
        /// listing too (TScoutedFolder::Whole), not only the entries the masks leave.
        bool KeepWholeListings = false;
        /// Set for a text search: makes each thread's finder.
        std::function<std::unique_ptr<TTextInFileFinder>()> MakeFinder;
        /// The folder handles held for the folders still to be listed, at most (kMaxHandles, or fewer under a low
        /// limit on open files).
        std::size_t MaxHandles = kMaxHandles;
        /// In a text search, the folders that may wait (at least kMaxFolders, at most kMaxTextFolders).
        std::size_t MaxTextFolders = kMaxFolders;
        /// The handles kept in prepared folders for the walk to take (TScoutedFolder::Handle), at most.
        std::size_t MaxHandedHandles = kMaxHandles;
        /// For tests: run by a thread without the lock once it has searched the entry `index` of the folder the
        /// walk lists itself, before it hands the run over, so that a test can hold a thread back there.
        std::function<void(std::size_t index)> OwnFolderStep;
    };

    /// Starts `threads` threads (at least 1) on the walk of `setup`.
    TFolderScout(int threads, TSetup setup);
    /// Asks the threads to end and returns once they have; a thread in the middle of a listing or a file (which a
    /// slow file system may hold there for long) is given kEndWaitMs at most, then let finish on its own, and joined
    /// once done (at the latest as the program ends).
    ~TFolderScout();
    /// Waits for the threads of ended scouts that were left to finish a read on their own, and joins them: for a
    /// process about to end without running its destructors (a child that calls _exit), which would otherwise
    /// leave them unjoined. Waits for ever on a read that never ends.
    static void JoinEndedThreads();
    static constexpr int kEndWaitMs = 20;
    TFolderScout(const TFolderScout&) = delete;
    TFolderScout& operator=(const TFolderScout&) = delete;

    /// The folder `path`, prepared ahead; everything before it in the walk's order is let go. Waits while the
    /// folder is being prepared or is about to be, running `whileWaiting` every `waitMs` milliseconds: when that
    /// returns false, gives up. Null when the folder was not prepared ahead: the walk lists it itself.
    std::unique_ptr<TScoutedFolder> Take(const std::string& path, const std::function<bool()>& whileWaiting,
        int waitMs);
    /// Hands a folder back once the walk is done with it, for its memory to serve again (its Handle, if the walk
    /// has not taken it, is closed).
    void GiveBack(std::unique_ptr<TScoutedFolder> folder);

    /// Closes `handle`, one of the walk's folders, on one of the threads: the last close of a folder costs about as
    /// much as its opening, which the walk need not wait for. Closed at once when many wait already.
    void CloseLater(UniqueFd handle);
    static constexpr std::size_t kMaxClosesWaiting = 64;

    /// In a text search, the walk lists the folder open as `fd` itself, into `listing`: the threads search
    /// its candidate files (those that pass the masks, the links and entries of unknown type examined first) in
    /// listing order, before anything after it. The handle is duplicated and the listing copied: both are the
    /// walk's again at once. Ends the folder given before, if any.
    void ReadOwnFolder(int fd, const TFolderListing& listing);
    /// What the threads found in the entry `index` of that folder, reached as a link or not as `followLink` says;
    /// waits for the thread searching it, running `whileWaiting` every `waitMs` milliseconds: when that returns
    /// false, gives up. Nothing when the entry was not searched ahead, or not to its end, or not as the walk reaches
    /// it now, or could not be opened by the thread: the walk then searches it itself (and the threads go on after
    /// it).
    std::optional<TPreparedText> TakeText(
        std::size_t index, bool followLink, const std::function<bool()>& whileWaiting, int waitMs);
    /// The walk is done with its own folder: the files not started are left, those being read are given up.
    void EndOwnFolder() noexcept;

private:
    struct State;
    // Shared with the threads, which keep it alive for as long as one of them runs.
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
    // Under the lock: hands what the walk gave back and the handles it let go over to the threads.
    void handOverGivenBack();
    // Under the lock, once `path` is taken: moves the folders ready right after it to m_ready.
    void takeReadyAfter(const std::string& path);
    static constexpr std::size_t kReadyBatch = 64;

    // What the walk gave back, and the handles it let go, since its last Take; the walk's alone.
    std::vector<std::unique_ptr<TScoutedFolder>> m_givenBack;
    std::vector<UniqueFd> m_toClose;
    // Folders taken together with an earlier one, in the walk's order; the walk's alone.
    std::deque<std::unique_ptr<TScoutedFolder>> m_ready;
};

} // namespace kelvane
