#include "engine/file_searcher.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "base/unique_fd.h"
#include "content/upper_case.h"
#include "engine/file_attribute.h"
#include "engine/folder_access.h"
#include "engine/folder_scout.h"
#include "engine/kv_error.h"
#include "engine/mask_list.h"
#include "engine/walk_index.h"

namespace kelvane {

namespace {

constexpr std::size_t kListingBufferSize = 64 * 1024;
// How often the walk lets events run while it waits for a folder being listed ahead.
constexpr int kScoutWaitMs = 5;

// How many levels below the folder in hand keep their scratch for the next folders at those depths. Past them it
// is released as the walk comes back up, so that a deep chain walked once does not keep its memory to the end.
constexpr std::size_t kSpareLevels = 16;

// Handles the walk may open besides its folders: the file it reads, a shortcut's target, a listing of its own.
constexpr long kWalkSpareHandles = 8;

// In a text search, how many folders whose files wait to be read the threads ahead may hold when the walk holds
// `share` folders at most: more where handles are plenty, for each time they reach the limit every thread stops.
long textFoldersWithin(long share)
{
    return std::clamp<long>(share / 16, static_cast<long>(TFolderScout::kMaxFolders),
        static_cast<long>(TFolderScout::kMaxTextFolders));
}

// How many threads may work ahead of the walk when `filesLeft` handles are left to open (negative: no limit) and the
// walk holds `share` folders at most: the threads hold as many for the folders still to list, two for their copies
// of the base and of the walk's folder, one folder and one file each, as many again for the folders prepared for the
// walk to take, and in a text search the folders whose files wait to be read (textFoldersWithin). Whatever they
// take, the walk keeps what it needs: its opens never fail for want of a handle the threads hold. 0 when not even
// one thread fits.
int threadsWithinLimit(int wanted, long filesLeft, long share, bool readsFiles)
{
    if (filesLeft < 0)
        return wanted;
    const long fixed = 2 + share + std::min(share, static_cast<long>(TFolderScout::kMaxNamesFolders))
        + (readsFiles ? textFoldersWithin(share) : 0);
    const long room = filesLeft - share - kWalkSpareHandles - fixed;
    return static_cast<int>(std::clamp<long>(room / 2, 0, wanted));
}

// What the walk keeps of each folder it is in: the sorted listing and the subfolders still to walk, one frame of
// the walk's stack. Kept from folder to folder at the same depth, so that their memory is reused.
struct LevelScratch {
    // The folder's listing: `own`, or that of `scouted` while the entries of a folder listed ahead are handled.
    const TFolderListing* listing = nullptr;
    TFolderListing own;
    std::unique_ptr<TScoutedFolder> scouted;
    // The threads ahead were asked for the folder already, as it was entered; `scoutedByName`: its handle was
    // taken from what they prepared, the name seen to lead to that very folder, unchanged.
    bool askedAhead = false;
    bool scoutedByName = false;
    struct stat statusByName { };
    std::vector<std::uint32_t> subfolders;
    // The next of `subfolders` to walk.
    std::size_t nextSubfolder = 0;
};

// After a stop the descent only announces the next subfolder: the first plain folder of the listing from `from` on.
void keepFirstPlainFolder(
    int fd, const TFolderListing& listing, std::size_t from, std::vector<std::uint32_t>& subfolders)
{
    for (std::size_t index = from; index < listing.Count(); ++index) {
        if (IsPlainFolder(fd, listing.CName(index), listing.Type(index))) {
            subfolders.push_back(static_cast<std::uint32_t>(index));
            return;
        }
    }
}

} // namespace

// The folders the walk is in, from the base (level 0) down to the one it lists, with the open handles of some of
// them. The base's handle is held for the whole walk; below it at most `limit` handles are: those of the deepest
// folders, and of folders spread above them at distances that grow with the height, so that coming back up a deep
// chain, a folder whose handle was let go is never far below one still held. Such a folder is opened again from
// the nearest ancestor still held, one name at a time, without following links, and must turn out to be the same
// folder (device and inode) as before.
class TFileSearcher::FolderChain {
public:
    // `watchedFd` is cleared whenever the handle it holds is closed here; `reopened` counts the folders opened again.
    FolderChain(int limit, int& watchedFd, std::size_t& reopened)
        : m_limit(static_cast<std::size_t>(std::max(limit, 1)))
        , m_window(m_limit > 2 * kSpread ? m_limit - kSpread : std::max<std::size_t>(m_limit / 2, 1))
        , m_watchedFd(watchedFd)
        , m_reopened(reopened)
    {
    }

    // The length of the walk's folder path at `level`.
    std::size_t pathLength(int level) const { return m_levels[static_cast<std::size_t>(level)].pathLength; }

    // Adds the next folder down, letting go of a handle held higher up when there are too many. `name` must stay
    // valid until the folder is left.
    void push(const char* name, TOpenedFolder folder, std::size_t pathLength)
    {
        Level& level = m_levels.emplace_back();
        level.name = name;
        level.fd = std::move(folder.Fd);
        level.pathLength = pathLength;
        if (m_levels.size() > 1 && level.fd.valid()) {
            m_held.push_back(m_levels.size() - 1);
            if (!m_tableGrown && m_held.size() > kSpread && m_limit > m_held.size()) {
                m_tableGrown = true;
                growHandleTable(level.fd.get(), level.fd.get() + static_cast<int>(m_limit - m_held.size()) + 1);
            }
        }
        trim(0);
    }

    // The threads ahead, which close the handles the walk lets go (null: the walk closes them).
    void setCloser(TFolderScout* closer) { m_closer = closer; }

    // Leaves the deepest folder.
    void pop()
    {
        Level& level = m_levels.back();
        if (level.fd.valid() && m_levels.size() > 1)
            m_held.pop_back();
        close(level.fd);
        m_levels.pop_back();
    }

    // The handle of the folder at `level`, the deepest, opened again when it was let go; -1 with `error` set when
    // that folder cannot be reached any more (removed, or something else put in its place).
    int handle(int level, int& error)
    {
        error = 0;
        Level& target = m_levels[static_cast<std::size_t>(level)];
        if (target.fd.valid())
            return target.fd.get();
        // The nearest ancestor held: the deepest handle held lies above `level` (the base's, if none).
        const std::size_t from = m_held.empty() ? 0 : m_held.back();
        // Each folder from there down is opened and kept as if the walk came down to it now; those it would let go
        // are closed on the way.
        int at = m_levels[from].fd.get();
        for (std::size_t step = from + 1; step <= static_cast<std::size_t>(level); ++step) {
            Level& next = m_levels[step];
            UniqueFd fd(::openat(at, next.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ++m_reopened;
            if (!fd.valid()) {
                error = errno;
                return -1;
            }
            if (!next.identified || !next.identity.Is(fd.get())) {
                // Another folder under the same name: the one the walk was in is no longer there.
                error = ENOENT;
                return -1;
            }
            next.fd = std::move(fd);
            at = next.fd.get();
            m_held.push_back(step);
            trim(static_cast<std::size_t>(level) - step);
        }
        return target.fd.get();
    }

private:
    struct Level {
        // NUL-terminated, in the listing of the folder above, which stays as it is while its subfolders are walked.
        const char* name = "";
        UniqueFd fd;
        // Which folder it is, taken when its handle is let go.
        FolderIdentity identity;
        bool identified = false;
        std::size_t pathLength = 0;
    };

    // The system grows a process's table of open files by doubling it, and while threads share the table each
    // growth waits for them all to pass a quiet point (some 20 ms): a walk going down thousands of levels would wait
    // at every doubling. Once it is deeper than a few dozen levels the table is grown at once to hold `highest`, by a
    // copy of the open handle `fd` there.
    static void growHandleTable(int fd, int highest)
    {
        const int probe = ::fcntl(fd, F_DUPFD_CLOEXEC, highest);
        if (probe >= 0)
            ::close(probe);
    }

    void close(UniqueFd& fd)
    {
        if (fd.valid() && fd.get() == m_watchedFd)
            m_watchedFd = -1;
        if (m_closer != nullptr && fd.valid())
            m_closer->CloseLater(std::move(fd));
        fd.reset();
    }

    // Closes handles (the base's and the deepest ones' excepted, and the one opened last) while more than the
    // limit are held, noting first which folders they are. The handle let go is the one whose loss leaves the
    // smallest gap between the handles around it for its height above the deepest folder, so that the gaps grow
    // with the height: the walk coming back up then opens few folders again at each step. `below` is how far
    // the deepest folder the walk is in lies below the deepest one held (while it is being reached again).
    void trim(std::size_t below)
    {
        while (m_held.size() > m_limit) {
            const std::size_t deepest = m_held.back() + below;
            std::size_t victim = m_held.size();
            double smallest = 0;
            // The last one held is the one opened last, in the window of the deepest or not.
            for (std::size_t k = 0; k + 1 < m_held.size(); ++k) {
                if (deepest - m_held[k] < m_window)
                    break;
                const std::size_t above = k == 0 ? 0 : m_held[k - 1];
                const std::size_t next = m_held[k + 1];
                const double gap = static_cast<double>(next - above) / static_cast<double>(deepest - next + 1);
                if (victim == m_held.size() || gap < smallest) {
                    victim = k;
                    smallest = gap;
                }
            }
            if (victim == m_held.size())
                return;
            Level& level = m_levels[m_held[victim]];
            if (!level.identified)
                level.identified = level.identity.Read(level.fd.get());
            close(level.fd);
            m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(victim));
        }
    }

    std::vector<Level> m_levels;
    // The levels below the base whose handles are held, from the highest down.
    // A deque: the handles let go are among the highest, and erasing one moves only those above it.
    std::deque<std::size_t> m_held;
    std::size_t m_limit;
    // The deepest levels of the walk whose handles are never let go: all but kSpread of the handles, or half of
    // them when there are few. Each folder entered looks for a handle to let go among the others only, so that
    // holding thousands of handles costs no more per folder than holding a hundred.
    static constexpr std::size_t kSpread = 64;
    std::size_t m_window;
    bool m_tableGrown = false;
    TFolderScout* m_closer = nullptr;
    int& m_watchedFd;
    std::size_t& m_reopened;
};

struct TFileSearcher::WalkContext {
    WalkContext(int heldLimit, int& entryFolderFd, std::size_t& reopened)
        : chain(heldLimit, entryFolderFd, reopened)
    {
    }

    // Cuts the walk's path back to `length` bytes.
    void cutPath(std::size_t length)
    {
        path.resize(length);
        pathShared = std::min(pathShared, length);
    }

    std::unique_ptr<TMaskList> masks;
    std::unordered_set<std::string> excluded;
    // The lengths of the excluded paths: only a path of one of them needs to be looked up.
    std::unordered_set<std::size_t> excludedLengths;
    bool subfolders = false;
    TVirtualFileSystems virtualFs;
    FolderChain chain;
    // The path of the folder being walked, ending in "/" (or empty for an empty base).
    std::string path;
    // How many bytes at the start of `path` the current entry's folder path (m_folderPath) still shares with it.
    std::size_t pathShared = 0;
    std::unique_ptr<char[]> buffer;
    // The walk's stack: one frame per depth, from the base down to the folder in hand, and a few spare ones below
    // it. A deque, so that a deeper level never moves the ones above it.
    std::deque<LevelScratch> levels;
    std::string upperName;
    // Set when the listings need not keep every entry.
    std::optional<TCandidateFilter> filter;
    // The threads preparing folders ahead, if any.
    std::unique_ptr<TFolderScout> scout;
    // The listing index, when the walk has one.
    std::unique_ptr<TWalkIndex> index;
    // EventsRan's count when the folder listed ahead whose entries are handled (m_entriesAhead) was last checked.
    std::uint64_t eventsSeen = 0;
};

void SetFindData(TFindData& data, std::string_view name, const TEntryKind& kind, const TEntryStatus& status)
{
    data.Name.assign(name);
    data.IsSymLink = kind.Link;
    data.StatusUnknown = status.Result == TEntryStatus::Outcome::Unknown;
    data.Attr = status.Attr;
    data.Size = status.Size;
    data.CreationTime = status.CreationTime;
    data.LastAccessTime = status.LastAccessTime;
    data.LastWriteTime = status.LastWriteTime;
}

TFileSearcher::TFileSearcher() = default;

TFileSearcher::~TFileSearcher() = default;

TPreparedText* TFileSearcher::TextPreparedAhead()
{
    if (m_entriesAhead == nullptr || m_listedIndex >= m_entriesAhead->HasText.size()
        || !m_entriesAhead->HasText[m_listedIndex])
        return nullptr;
    return &m_entriesAhead->Texts[m_listedIndex];
}

std::optional<TPreparedText> TFileSearcher::TextSearchedAhead(
    bool followLink, const std::function<bool()>& whileWaiting, int waitMs)
{
    if (!m_ownFolderAhead)
        return std::nullopt;
    return m_scout->TakeText(m_listedIndex, followLink, whileWaiting, waitMs);
}

void TFileSearcher::Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders, char separator)
{
    Walk(baseFolder, maskText, subfolders, {}, separator);
}

void TFileSearcher::Walk(const std::string& baseFolder, const std::string& maskText, bool subfolders,
    std::vector<std::string> excluded, char separator)
{
    if (m_running)
        throw TKvError("EFileSearcherError", "The file searcher is already searching!");

    // Under a low limit on open files (ulimit -n) the walk, and the threads ahead of it, each hold at most a quarter
    // of the files still left to open: the walk opens the folders it let go again when it comes back to them, and
    // lists itself those the threads could not open, so no folder is lost for want of a handle.
    const long filesLeft = OpenFilesLeft();
    const long share = filesLeft < 0 ? std::numeric_limits<long>::max() : std::max(1L, filesLeft / 4);
    // The more handles held, the fewer folders opened again on the way back up: a chain with a folder beside each
    // level costs a few opens per level at 64 handles, and none while the chain is shallower than what is held.
    const long held = std::min<long>(MaxHeldFolders > 0 ? MaxHeldFolders : kMaxHeldFolders, share);
    m_foldersReopened = 0;
    WalkContext context(static_cast<int>(held), m_entryFolderFd, m_foldersReopened);
    context.subfolders = subfolders;
    for (std::string& path : excluded) {
        context.excludedLengths.insert(path.size());
        context.excluded.insert(std::move(path));
    }
    // Bytes that are not UTF-8 stay as they are; every other letter is upper-cased.
    std::string upperMasks;
    Utf8UpperCase(maskText, upperMasks);
    auto masks = std::make_unique<TMaskList>(upperMasks, separator);
    if (!masks->Empty())
        context.masks = std::move(masks);
    if (context.masks || !ReportFiles)
        context.filter.emplace(context.masks.get(), ReportFiles);
    context.virtualFs = TVirtualFileSystems::FromMountTable();
    // 16 bytes more: the first 16 bytes of a listed name are read at once.
    context.buffer = std::make_unique<char[]>(kListingBufferSize + 16);

    std::string base = baseFolder;
    if (!base.empty() && base.back() != '/')
        base.push_back('/');

    m_running = true;
    m_listedIndex = 0;
    m_foldersListedAhead = 0;
    m_folderPath = base;
    m_level = 0;
    m_findData = TFindData();
    m_entryFolderFd = -1;
    struct EndWalk {
        TFileSearcher& searcher;
        ~EndWalk()
        {
            searcher.m_running = false;
            searcher.m_entryFolderFd = -1;
            searcher.m_scout = nullptr;
            searcher.m_ownFolderAhead = false;
        }
    } end { *this };

    // The base is walked whatever it is and however it is reached, links included.
    TOpenedFolder folder = OpenBaseFolder(base);
    if (!folder.Fd.valid()) {
        // A folder that cannot be listed contributes nothing; whoever walks may want to say so.
        if (folder.Error != 0)
            FolderNotListed(base, folder.Error);
        return;
    }
    context.path = base;
    context.pathShared = base.size();
    m_foldersFromIndex = 0;
    int wantedThreads = ListingThreads;
    if (Index != nullptr) {
        const std::int64_t now = IndexClock
            ? IndexClock()
            : std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        context.index
            = std::make_unique<TWalkIndex>(*Index, ReadFromIndex, now, std::int64_t { IndexSettledAfterMs } * 1000000);
        if (!context.index->Begin(base, folder.Fd.get()))
            context.index.reset();
        else if (!ReadAheadFinder && ReadFromIndex && context.index->HasTree())
            wantedThreads = IndexedListingThreads;
    }
    const int threads = threadsWithinLimit(wantedThreads, filesLeft, share, static_cast<bool>(ReadAheadFinder));
    if (threads > 0 && base.size() <= TFolderScout::kMaxPathBytes) {
        TFolderScout::TSetup setup;
        setup.BasePath = base;
        setup.BaseFd = folder.Fd.get();
        setup.Masks = context.masks.get();
        setup.ReportFiles = ReportFiles;
        setup.ReportFolders = ReportFolders;
        setup.Subfolders = subfolders;
        setup.Excluded = &context.excluded;
        setup.VirtualFs = &context.virtualFs;
        setup.MakeFinder = ReadAheadFinder;
        if (context.index)
            setup.Index = context.index->ForThreads();
        setup.Settled = std::chrono::milliseconds(SettledAfterMs);
        setup.MaxHandles = static_cast<std::size_t>(std::min<long>(TFolderScout::kMaxHandles, share));
        setup.MaxHandedHandles = static_cast<std::size_t>(std::min<long>(TFolderScout::kMaxNamesFolders, share));
        setup.MaxTextFolders = static_cast<std::size_t>(textFoldersWithin(share));
        context.scout = std::make_unique<TFolderScout>(threads, std::move(setup));
        m_scout = context.scout.get();
    }
    context.chain.push("", std::move(folder), base.size());
    context.chain.setCloser(context.scout.get());
    walkTree(context);
    context.chain.setCloser(nullptr);
    if (context.index) {
        context.index->End(m_running && subfolders && context.excluded.empty());
        m_foldersFromIndex = context.index->FoldersTaken();
    }
}

void TFileSearcher::walkTree(WalkContext& context)
{
    // The walk keeps its own stack of the folders it is in (context.levels and the chain), never the thread's: a
    // chain of folders as deep as the file system lets anyone make is walked in the memory of its listings.
    int level = 0;
    listLevel(context, level);
    for (;;) {
        if (enterNextSubfolder(context, level)) {
            ++level;
            listLevel(context, level);
        } else if (level > 0) {
            leaveLevel(context, level);
            --level;
        } else {
            return;
        }
    }
}

void TFileSearcher::listLevel(WalkContext& context, int level)
{
    if (context.levels.size() <= static_cast<std::size_t>(level))
        context.levels.emplace_back();
    int error = 0;
    // The deepest folder's handle is always held.
    const int fd = context.chain.handle(level, error);
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    const auto goOn = [this] {
        FolderBeingListed();
        return m_running;
    };
    const int listingError = fillListing(context, fd, level, goOn);
    {
        struct Handled {
            TFileSearcher& searcher;
            ~Handled()
            {
                searcher.m_entriesAhead = nullptr;
                if (searcher.m_ownFolderAhead) {
                    searcher.m_scout->EndOwnFolder();
                    searcher.m_ownFolderAhead = false;
                }
            }
        } handled { *this };
        listFolder(context, fd, level);
    }
    scratch.nextSubfolder = 0;
    if (scratch.scouted) {
        // Only the names of the subfolders are needed from here on: the listing stays with the frame, the rest
        // of what was prepared goes back at once rather than being held by every folder the walk is in.
        std::swap(scratch.own, scratch.scouted->Listing);
        scratch.listing = &scratch.own;
        context.scout->GiveBack(std::move(scratch.scouted));
    }
    if (listingError != 0)
        FolderNotListed(context.path, listingError);
}

int TFileSearcher::fillListing(WalkContext& context, int fd, int level, const std::function<bool()>& goOn)
{
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    TListingFilter* filter = context.filter ? &*context.filter : nullptr;
    // A folder entered with the handle the threads ahead kept has its status read already, from its name.
    struct stat status { };
    if (scratch.scoutedByName)
        status = scratch.statusByName;
    const bool indexed = context.index && fd >= 0 && context.index->Covers(context.path)
        && (scratch.scoutedByName || ::fstat(fd, &status) == 0);
    if (indexed && !context.scout
        && context.index->Take(context.path, status, context.virtualFs, scratch.own, filter, goOn)) {
        scratch.listing = &scratch.own;
        return 0;
    }
    int listingError = 0;
    // The threads ahead leave the folders of the longest paths to the walk.
    if (context.scout && context.path.size() <= TFolderScout::kMaxPathBytes) {
        if (!scratch.askedAhead)
            scratch.scouted = context.scout->Take(context.path, goOn, kScoutWaitMs);
        // Used only when the folder in hand is still the one listed, unchanged since, and that not long ago.
        const bool same = scratch.scouted && (scratch.scoutedByName || scratch.scouted->Same(fd));
        if (scratch.scouted
            && (!same
                || !(scratch.scouted->FromIndex
                    || scratch.scouted->SettledFor(std::chrono::milliseconds(SettledAfterMs)))
                || std::chrono::steady_clock::now() - scratch.scouted->ReadyAt
                    > std::chrono::milliseconds(ListedAheadMaxAgeMs)))
            context.scout->GiveBack(std::move(scratch.scouted));
    }
    scratch.askedAhead = false;
    scratch.scoutedByName = false;
    if (scratch.scouted) {
        scratch.listing = &scratch.scouted->Listing;
        listingError = scratch.scouted->ListingError;
        // Complete only when the filter left nothing out.
        if (indexed && scratch.scouted->FromIndex)
            context.index->TakenAhead(context.path);
        else if (indexed && listingError == 0 && scratch.listing->Skipped() == 0)
            context.index->Record(context.path, status, context.virtualFs, *scratch.listing);
        context.eventsSeen = m_eventsRan;
        m_entriesAhead = scratch.scouted.get();
        ++m_foldersListedAhead;
    } else {
        scratch.listing = &scratch.own;
        // What is recorded is the whole listing; the filter is applied to it afterwards.
        listingError = scratch.own.Read(fd, context.buffer.get(), kListingBufferSize, indexed ? nullptr : filter, goOn);
        if (indexed && listingError == 0 && m_running)
            context.index->Record(context.path, status, context.virtualFs, scratch.own);
        if (indexed && filter != nullptr)
            scratch.own.KeepOnly(*filter);
        // In a text search the threads ahead search the files of this folder while the walk is in it.
        if (m_scout != nullptr && ReadAheadFinder && m_running) {
            m_scout->ReadOwnFolder(fd, scratch.own);
            m_ownFolderAhead = true;
        }
    }
    return listingError;
}

void TFileSearcher::leaveLevel(WalkContext& context, int level)
{
    context.chain.pop();
    context.cutPath(context.chain.pathLength(level - 1));
    // Spare frames far below the folder the walk is back in are let go, one each step up.
    while (context.levels.size() > static_cast<std::size_t>(level) + kSpareLevels)
        context.levels.pop_back();
}

void TFileSearcher::makeFolderPathCurrent(WalkContext& context)
{
    // Only the part that differs is copied: in a deep tree an entry made current costs its own names, not the
    // whole path down to it again.
    m_folderPath.resize(std::min(m_folderPath.size(), context.pathShared));
    m_folderPath.append(context.path, m_folderPath.size());
    context.pathShared = context.path.size();
}

void TFileSearcher::listFolder(WalkContext& context, int fd, int level)
{
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    const TFolderListing& listing = *scratch.listing;
    std::vector<std::uint32_t>& subfolders = scratch.subfolders;
    subfolders.clear();
    const std::size_t count = listing.Count();
    // Stopped while the folder was listed: no entry of it is reported.
    if (!m_running) {
        if (context.subfolders)
            keepFirstPlainFolder(fd, listing, 0, subfolders);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (m_entriesAhead != nullptr && context.eventsSeen != m_eventsRan) {
            // Events ran: the folder may have changed since it was listed ahead. If it did, the walk reads what
            // it needs of the remaining entries itself (the listing stays: the walk alone would have it).
            context.eventsSeen = m_eventsRan;
            if (!m_entriesAhead->Unchanged(fd))
                m_entriesAhead = nullptr;
        }
        const TEntryKind kind
            = m_entriesAhead ? m_entriesAhead->Kinds[i] : ClassifyEntry(fd, listing.CName(i), listing.Type(i));
        if (kind.Folder && !kind.Link && context.subfolders)
            subfolders.push_back(static_cast<std::uint32_t>(i));
        m_listedIndex = i;
        if (kind.Folder ? ReportFolders : ReportFiles)
            offerCandidate(context, fd, listing, i, kind, level);
        EntryVisited();
        if (!m_running) {
            // Stopped: no further entry is reported. The descent still announces the next subfolder and ends
            // there, so when none has been seen yet the rest of the listing is searched for one.
            if (context.subfolders && subfolders.empty())
                keepFirstPlainFolder(fd, listing, i + 1, subfolders);
            return;
        }
    }
    // The files that could not be candidates, all counted after the others.
    if (listing.Skipped() > 0 && m_running)
        EntriesCounted(listing.Skipped());
}

void TFileSearcher::offerCandidate(
    WalkContext& context, int dirFd, const TFolderListing& listing, std::size_t index, TEntryKind kind, int level)
{
    const std::string_view name = listing.Name(index);
    const unsigned char type = listing.Type(index);
    if (!PassesMasksAfterListing(context.masks.get(), name, type, context.upperName))
        return;
    const char* cname = listing.CName(index);
    const TEntryStatus status = m_entriesAhead && m_entriesAhead->HasStatus[index] == TScoutedFolder::kStatusRead
        ? m_entriesAhead->Statuses[index]
        : ReadEntryStatus(dirFd, cname, kind, type);
    if (status.Result == TEntryStatus::Outcome::Vanished)
        return;

    SetFindData(m_findData, name, kind, status);
    makeFolderPathCurrent(context);
    m_level = level;
    m_entryFolderFd = dirFd;
    EntryMatched();
}

TOpenedFolder TFileSearcher::openSubfolder(WalkContext& context, int level, int parentFd, const char* name)
{
    if (context.levels.size() <= static_cast<std::size_t>(level))
        context.levels.emplace_back();
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    if (scratch.scouted)
        context.scout->GiveBack(std::move(scratch.scouted));
    scratch.askedAhead = false;
    scratch.scoutedByName = false;
    if (context.scout && context.path.size() <= TFolderScout::kMaxPathBytes) {
        const auto goOn = [this] {
            FolderBeingListed();
            return m_running;
        };
        scratch.scouted = context.scout->Take(context.path, goOn, kScoutWaitMs);
        scratch.askedAhead = true;
        if (scratch.scouted && scratch.scouted->Handle.valid()) {
            // The name must lead to the folder prepared, unchanged since: then its handle is the one the walk's
            // own open would give, and two calls of the walk's (the open and its check) become one.
            struct stat status { };
            if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && scratch.scouted->SameAs(status)) {
                scratch.scoutedByName = true;
                scratch.statusByName = status;
                TOpenedFolder folder;
                folder.Fd = std::move(scratch.scouted->Handle);
                return folder;
            }
            context.scout->CloseLater(std::move(scratch.scouted->Handle));
        }
    }
    return OpenFolderAt(parentFd, name, context.virtualFs);
}

bool TFileSearcher::enterNextSubfolder(WalkContext& context, int level)
{
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    const TFolderListing& listing = *scratch.listing;
    const std::size_t pathLength = context.chain.pathLength(level);
    while (scratch.nextSubfolder < scratch.subfolders.size()) {
        const std::uint32_t index = scratch.subfolders[scratch.nextSubfolder++];
        const std::string_view name = listing.Name(index);
        if (context.excludedLengths.contains(pathLength + name.size() + 1)) {
            context.path.append(name);
            context.path.push_back('/');
            const bool excluded = context.excluded.contains(context.path);
            context.cutPath(pathLength);
            if (excluded)
                continue;
        }
        // After a stop the walk only announces this subfolder; it reaches for no folder any more.
        int error = 0;
        const int parentFd = m_running ? context.chain.handle(level, error) : -1;
        if (m_running && parentFd < 0) {
            // The folder is gone from its place since it was listed: what it still held cannot be reached.
            scratch.nextSubfolder = scratch.subfolders.size();
            FolderNotListed(context.path, error);
            return false;
        }
        makeFolderPathCurrent(context);
        m_level = level;
        m_findData.Name.assign(name);
        m_findData.Attr = faDirectory | (name.front() == '.' ? faHidden : 0u);
        m_findData.Size = 0;
        m_findData.CreationTime = m_findData.LastAccessTime = m_findData.LastWriteTime = 0;
        m_findData.IsSymLink = false;
        m_findData.StatusUnknown = false;
        m_entryFolderFd = parentFd;
        FolderEnter();
        if (!m_running) {
            scratch.nextSubfolder = scratch.subfolders.size();
            return false;
        }

        const char* cname = listing.CName(index);
        context.path.append(name);
        context.path.push_back('/');
        TOpenedFolder folder = openSubfolder(context, level + 1, parentFd, cname);
        if (folder.Fd.valid()) {
            context.chain.push(cname, std::move(folder), context.path.size());
            return true;
        }
        if (folder.Error != 0)
            FolderNotListed(context.path, folder.Error);
        context.cutPath(pathLength);
    }
    return false;
}

} // namespace kelvane
