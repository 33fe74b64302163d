#include "engine/file_searcher.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <limits>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "base/processor_count.h"
#include "base/unique_fd.h"
#include "content/upper_case.h"
#include "engine/file_attribute.h"
#include "engine/folder_access.h"
#include "engine/folder_chain.h"
#include "engine/walk_context.h"
#include "engine/folder_scout.h"
#include "engine/indexed_read_ahead.h"
#include "engine/kv_error.h"
#include "engine/mask_list.h"
#include "engine/quiet_folders.h"
#include "engine/walk_index.h"

namespace kelvane {

namespace {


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

void TFileSearcher::ReserveHandleTable()
{
    // As many as the threads ahead keep at most (those of a names search: their folders to list, the handles kept
    // for the walk, a folder and a file each; those of an indexed walk: the folders they prepared), and the walk's
    // spare ones. Short of the indexed walk's, its threads' own growth of the table would wait as told above.
    const long scouts = static_cast<long>(TFolderScout::kMaxHandles + TFolderScout::kMaxNamesFolders) + 16
        + 2L * UsableProcessorCount();
    const long indexed = static_cast<long>(TIndexedReadAhead::kMaxHandles) + 16 + 4L * UsableProcessorCount();
    const long wanted = std::max(scouts, indexed) + kWalkSpareHandles;
    const UniqueFd probe(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (probe.valid())
        GrowHandleTable(probe.get(), static_cast<std::size_t>(wanted));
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
    context.virtualFs = TVirtualFileSystems::FromMountTable(UntrustedMounts);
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
    m_foldersQuiet = 0;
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
        if (context.index && QuietFolders != nullptr && ReadFromIndex) {
            QuietFolders->CatchUp();
            context.quiet = QuietFolders;
            context.index->HashListings();
        }
    }
    const int threads = threadsWithinLimit(wantedThreads, filesLeft, share, static_cast<bool>(ReadAheadFinder));
    TReadAheadWalk walk;
    walk.BaseFd = folder.Fd.get();
    walk.Masks = context.masks.get();
    walk.ReportFiles = ReportFiles;
    walk.ReportFolders = ReportFolders;
    walk.Subfolders = subfolders;
    walk.Excluded = &context.excluded;
    walk.VirtualFs = &context.virtualFs;
    if (context.index)
        walk.Index = context.index->ForThreads();
    if (threads > 0 && context.index && !ReadAheadFinder && ReadFromIndex && context.index->HasTree()) {
        TIndexedReadAhead::TSetup setup;
        static_cast<TReadAheadWalk&>(setup) = std::move(walk);
        setup.MaxHandles = static_cast<std::size_t>(std::min<long>(TIndexedReadAhead::kMaxHandles, share));
        context.readAhead = std::make_unique<TIndexedReadAhead>(threads, std::move(setup));
    } else if (threads > 0 && base.size() <= TFolderScout::kMaxPathBytes) {
        TFolderScout::TSetup setup;
        static_cast<TReadAheadWalk&>(setup) = std::move(walk);
        setup.BasePath = base;
        setup.MakeFinder = ReadAheadFinder;
        setup.KeepWholeListings = static_cast<bool>(context.index);
        setup.Settled = std::chrono::milliseconds(SettledAfterMs);
        setup.MaxHandles = static_cast<std::size_t>(std::min<long>(TFolderScout::kMaxHandles, share));
        setup.MaxHandedHandles = static_cast<std::size_t>(std::min<long>(TFolderScout::kMaxNamesFolders, share));
        setup.MaxTextFolders = static_cast<std::size_t>(textFoldersWithin(share));
        context.scout = std::make_unique<TFolderScout>(threads, std::move(setup));
        m_scout = context.scout.get();
    }
    // The threads of the scout check the folders they prepare with handles the walk compares with its own.
    context.enterUnopened = context.index && !context.scout && ReadFromIndex && context.index->HasTree();
    context.chain.push("", std::move(folder), base.size());
    context.chain.setCloser(context.scout.get());
    context.chain.setIndexedCloser(context.readAhead.get());
    walkTree(context);
    context.chain.setCloser(nullptr);
    context.chain.setIndexedCloser(nullptr);
    if (context.index) {
        context.index->End(m_running && subfolders && context.excluded.empty());
        m_foldersFromIndex = context.index->FoldersTaken();
        m_foldersQuiet = context.index->FoldersQuiet();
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
    // The deepest folder's handle is always held, but for one entered without opening it.
    const bool unopened = context.enteredUnopened;
    context.enteredUnopened = false;
    int fd = unopened ? -1 : context.chain.handle(level, error);
    LevelScratch& scratch = context.levels[static_cast<std::size_t>(level)];
    const auto goOn = [this] {
        FolderBeingListed();
        return m_running;
    };
    const int listingError = fillListing(context, fd, level, goOn, unopened);
    if (fd < 0 && unopened && needsHandle(context, *scratch.listing)) {
        // Its entries' statuses are needed: the folder is opened after all, and must be the one checked.
        fd = context.chain.handle(level, error);
        if (fd < 0) {
            // Gone from its place since: as a folder that could not be opened, it contributes nothing.
            scratch.subfolders.clear();
            scratch.nextSubfolder = 0;
            FolderNotListed(context.path, error);
            return;
        }
    }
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
        if (context.scout)
            context.scout->GiveBack(std::move(scratch.scouted));
        else
            context.readAhead->GiveBack(std::move(scratch.scouted));
    }
    if (listingError != 0)
        FolderNotListed(context.path, listingError);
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
        scratch.scouted = context.scout->Take(context.path, goOn, std::max(ScoutWaitMs, 1));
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
        // After a stop the walk only announces this subfolder; it reaches for no folder any more. A folder entered
        // without opening it is opened only when its subfolder cannot be entered so too.
        const bool parentMayStayUnopened = context.enterUnopened && !context.chain.held(level);
        int error = 0;
        const int parentFd = m_running && !parentMayStayUnopened ? context.chain.handle(level, error) : -1;
        if (m_running && !parentMayStayUnopened && parentFd < 0) {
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
        // Watched folders are taken as quiet only while no threads work ahead of the walk; a folder not quiet is
        // opened, so that it is watched from now on.
        const bool watching = context.quiet != nullptr && !context.scout && !context.readAhead && m_running;
        context.quietSlot = 0;
        if (watching && scratch.slot != 0) {
            context.path.append(name);
            context.path.push_back('/');
            TFolderId kept;
            context.quietSlot
                = context.index->QuietKept(context.path, *context.quiet, scratch.slot, name, context.virtualFs, kept);
            if (context.quietSlot != 0) {
                // Quiet since its kept listing was confirmed, a folder of a real file system then and the mount table
                // unchanged since: entered without a status call, and opened only when its entries need it.
                FolderIdentity identity;
                identity.Device = static_cast<dev_t>(kept.Device);
                identity.Inode = static_cast<ino_t>(kept.Inode);
                context.chain.pushUnopened(cname, identity, context.path.size(), true);
                context.enteredUnopened = true;
                return true;
            }
            context.cutPath(pathLength);
        }
        if (context.enterUnopened && !watching) {
            context.path.append(name);
            context.path.push_back('/');
            if (enterUnopened(context, level, cname))
                return true;
            context.cutPath(pathLength);
        }
        int fd = parentFd;
        if (fd < 0) {
            fd = context.chain.handle(level, error);
            if (fd < 0) {
                scratch.nextSubfolder = scratch.subfolders.size();
                FolderNotListed(context.path, error);
                return false;
            }
        }
        context.path.append(name);
        context.path.push_back('/');
        TOpenedFolder folder = openSubfolder(context, level + 1, fd, cname);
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
