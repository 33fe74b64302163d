#include "engine/folder_scout_state.h"
#include "engine/walk_index.h"
#include "index/index_store.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The work of the threads ahead of the walk: listing folders, reading statuses, searching files.

namespace kelvane {

bool TFolderScout::State::mayList() const
{
    if (pending.empty())
        return false;
    if (prepared.empty() || pending.begin()->first == walkAt)
        return true;
    // Once the limits are reached only the folder the walk waits for is listed, until the walk has taken half of
    // what waits: then the threads fill up again, all in one go rather than one folder each time the walk takes one.
    // Nor while the handles held, with one for each folder being listed, come near their limit: past it the
    // subfolders found would be left to the walk, which would then list all below them itself.
    return !listingPaused && unreadyFolders < maxFolders && prepared.size() < kMaxNamesFolders
        && preparedEntries < kMaxEntries
        && handlesSeen + listing.size() < setup.MaxHandles / 4 * 3;
}

void TFolderScout::State::pauseListingWhenFull()
{
    if (unreadyFolders >= maxFolders || prepared.size() >= kMaxNamesFolders || preparedEntries >= kMaxEntries)
        listingPaused = true;
}

void TFolderScout::State::resumeListingWhenHalfTaken()
{
    if (listingPaused && unreadyFolders <= maxFolders / 2 && prepared.size() <= kMaxNamesFolders / 2
        && preparedEntries <= kMaxEntries / 2)
        listingPaused = false;
}

std::size_t TFolderScout::State::listingBatchSize() const
{
    // The folders waiting are shared out among the threads: a batch never takes work that another thread, idle
    // meanwhile, could have done at the same time.
    const std::size_t share = pending.size() / std::max<std::size_t>(threadExited.size(), 1);
    return std::clamp<std::size_t>(share, 1, kBatchFolders);
}

bool TFolderScout::State::walkMayGoOn() const
{
    const auto found = prepared.find(walkAt);
    if (found == prepared.end())
        return !listing.contains(walkAt) && !pending.contains(walkAt);
    if (found->second->runsLeft > 0)
        return false;
    // Every wake-up costs both threads a switch: the walk goes on when several folders are ready, or no more are
    // on their way.
    return prepared.size() > kWakeBatch || !hasWork();
}

std::unique_ptr<TScoutedFolder> TFolderScout::State::fromPool()
{
    if (pool.empty())
        return std::make_unique<TScoutedFolder>();
    std::unique_ptr<TScoutedFolder> folder = std::move(pool.back());
    pool.pop_back();
    return folder;
}

void TFolderScout::State::run(std::size_t thread)
{
    ScoutWorker worker;
    if (setup.Masks != nullptr || !setup.ReportFiles)
        worker.filter.emplace(setup.Masks, setup.ReportFiles);
    if (setup.MakeFinder)
        worker.finder = setup.MakeFinder();

    std::vector<BatchItem> batch;
    std::vector<BatchedRun> runBatch;
    std::unique_lock lock(mutex);
    // The wake-ups this thread owes, for other threads and for the walk, decided under the lock and sent as soon as
    // it lets the lock go.
    bool wakeWork = false;
    bool wakeWalk = false;
    const auto unlockAndWake = [&] {
        lock.unlock();
        if (wakeWork)
            work.notify_one();
        if (wakeWalk)
            ready.notify_one();
        wakeWork = false;
        wakeWalk = false;
        worker.released.clear();
    };
    for (;;) {
        handlesSeen = handles.load();
        if (!quit && !hasWork()) {
            if (wakeWork || wakeWalk) {
                unlockAndWake();
                relock(lock);
            }
            ++threadsWaiting;
            work.wait(lock, [this] {
                handlesSeen = handles.load();
                return quit || hasWork();
            });
            --threadsWaiting;
        }
        if (quit)
            return;
        // More work than this thread takes: the next one waiting goes for it.
        const auto wakeNext = [&] { wakeWork = wakeWork || workWantsWaking(); };

        // The files of the folder the walk is in come first: the walk is waiting for them.
        if (hasOwnWork() && worker.finder) {
            const std::shared_ptr<OwnFolder> folder = own;
            OwnFolder::OwnRun& ownRun = folder->runs[folder->nextRun++];
            wakeNext();
            if (ownRun.state != OwnFolder::RunState::Waiting || ownRun.begin >= ownRun.end) {
                ownRun.state = OwnFolder::RunState::Done;
                continue;
            }
            ownRun.state = OwnFolder::RunState::Running;
            const std::size_t begin = ownRun.begin;
            const std::size_t end = ownRun.end;
            threadInIo[thread] = 1;
            unlockAndWake();
            try {
                readOwn(*folder, begin, end, worker);
            } catch (...) {
                // The files not searched to their end are searched by the walk, which meets the failure itself.
            }
            relock(lock);
            threadInIo[thread] = 0;
            ownRun.state = OwnFolder::RunState::Done;
            wakeWalk = wakeWalk || walkWaiting;
            continue;
        }

        // The earliest work in the walk's order: the files of a folder come before the folders after it.
        const bool listNext
            = mayList() && (runs.empty() || WalkOrderLess(pending.begin()->first, runs.begin()->first.path));
        if (!listNext) {
            if (runs.empty())
                continue;
            // Several runs at once, the earliest first, as long as they are the earliest work there is: in a tree of
            // folders of a few files each a run is a few files, and one hand-off per run would cost the threads
            // more waiting on each other than reading them.
            runBatch.clear();
            const std::size_t share
                = std::clamp<std::size_t>(runs.size() / std::max<std::size_t>(threadExited.size(), 1), 1, kBatchRuns);
            do {
                auto node = runs.extract(runs.begin());
                runBatch.push_back({ std::move(node.mapped().prepared), node.key().begin, node.mapped().end });
            } while (runBatch.size() < share && !runs.empty()
                && !(mayList() && WalkOrderLess(pending.begin()->first, runs.begin()->first.path)));
            wakeNext();
            threadInIo[thread] = 1;
            unlockAndWake();
            std::size_t handedOver = 0;
            for (std::size_t at = 0; at < runBatch.size(); ++at) {
                try {
                    read(*runBatch[at].prepared, runBatch[at].begin, runBatch[at].end, worker);
                } catch (...) {
                    // The files not searched to their end are searched by the walk, which meets the failure itself.
                }
                // The walk may be waiting for one of them: what is done goes over at once.
                if (at + 1 < runBatch.size() && !walkWaiting.load(std::memory_order_relaxed)
                    && !quitting.load(std::memory_order_relaxed))
                    continue;
                relock(lock);
                threadInIo[thread] = 0;
                for (; handedOver <= at; ++handedOver)
                    runDone(*runBatch[handedOver].prepared, worker);
                wakeWalk = wakeWalk || walkMayGoOnNow();
                if (at + 1 < runBatch.size()) {
                    threadInIo[thread] = 1;
                    unlockAndWake();
                }
            }
            runBatch.clear();
            continue;
        }

        // A batch of the earliest folders: one hand-off under the lock for several small folders, which in a tree
        // of folders of a few entries each cost less to list than the hand-off itself.
        batch.clear();
        const std::size_t batchSize = listingBatchSize();
        do {
            BatchItem& item = batch.emplace_back();
            item.node = takeFirstPending();
            listing.insert(item.node.key());
            item.prepared = std::make_shared<Prepared>();
            item.prepared->folder = fromPool();
        } while (batch.size() < batchSize && mayList()
            && (runs.empty() || WalkOrderLess(pending.begin()->first, runs.begin()->first.path)));
        // What this thread may spend, outside the lock, on the paths of the subfolders it finds: its share of
        // the room left for the folders that wait.
        const std::size_t room = kMaxPendingBytes - std::min(pendingBytes, kMaxPendingBytes);
        std::size_t buildBudget = room / std::max<std::size_t>(threadExited.size(), 1);
        std::swap(worker.toClose, toClose);
        wakeNext();
        threadInIo[thread] = 1;
        unlockAndWake();
        worker.toClose.clear();

        std::size_t published = 0;
        for (std::size_t at = 0; at < batch.size(); ++at) {
            listBatched(batch[at], buildBudget, worker);
            // The rest of the batch waits, but not the walk: what it may be waiting for goes over at once.
            if (at + 1 < batch.size() && !walkWaiting.load(std::memory_order_relaxed)
                && !quitting.load(std::memory_order_relaxed))
                continue;
            relock(lock);
            threadInIo[thread] = 0;
            for (; published <= at; ++published)
                publish(batch[published], worker);
            wakeWalk = wakeWalk || walkMayGoOnNow();
            // New work, for a thread that found none.
            wakeNext();
            if (at + 1 < batch.size()) {
                threadInIo[thread] = 1;
                unlockAndWake();
            }
        }
        batch.clear();
    }
}

void TFolderScout::State::listBatched(BatchItem& item, std::size_t& buildBudget, ScoutWorker& worker)
{
    TScoutedFolder& folder = *item.prepared->folder;
    folder.Path = item.node.key();
    worker.subfolders.clear();
    item.listed = Listed::No;
    item.subfolders.clear();
    item.later.clear();
    if (quitting.load(std::memory_order_relaxed))
        return;
    try {
        item.listed = list(item.node.mapped(), *item.prepared, worker);
        // Past the handles the threads may hold, the subfolders are left to the walk.
        if (item.listed != Listed::No && handles.load() <= setup.MaxHandles) {
            // The paths of the subfolders are made here rather than under the lock, as far as this thread's share
            // of the budget of what waits allows; the rest are made under the lock, as the budget is spent.
            std::size_t at = 0;
            for (; at < worker.subfolders.size(); ++at) {
                const std::uint32_t index = worker.subfolders[at];
                const std::size_t length = folder.Path.size() + folder.Listing.Name(index).size() + 1;
                if (length > kMaxPathBytes)
                    continue;
                Pending subfolder { item.prepared->handle, folder.Listing.CName(index) };
                const std::size_t cost = length + subfolder.name.size() + 128;
                if (cost > buildBudget)
                    break;
                std::string subPath = folder.Path;
                subPath.append(folder.Listing.Name(index));
                subPath.push_back('/');
                if (!excluded.empty() && excluded.contains(subPath))
                    continue;
                buildBudget -= cost;
                item.subfolders.emplace_back(std::move(subPath), std::move(subfolder));
            }
            item.later.assign(worker.subfolders.begin() + static_cast<std::ptrdiff_t>(at), worker.subfolders.end());
        }
        if (item.listed == Listed::Whole && !item.node.mapped().name.empty())
            keepHandleForWalk(item);
    } catch (...) {
        // Not prepared: the walk lists the folder itself, and meets the failure there.
        item.listed = Listed::No;
        item.subfolders.clear();
        item.later.clear();
    }
    item.node.mapped().parent.reset();
}

void TFolderScout::State::keepHandleForWalk(BatchItem& item)
{
    if (handedHandles.fetch_add(1) >= setup.MaxHandedHandles) {
        --handedHandles;
        return;
    }
    TScoutedFolder& folder = *item.prepared->folder;
    ScoutHandle& own = *item.prepared->handle;
    // The handle itself when nothing else here needs it (no subfolder to list from it, no file to read), a copy
    // otherwise.
    if (item.subfolders.empty() && item.later.empty() && !setup.MakeFinder)
        folder.Handle = std::move(own.fd);
    else
        folder.Handle.reset(::fcntl(own.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder.Handle.valid())
        --handedHandles;
}

void TFolderScout::State::publish(BatchItem& item, ScoutWorker& worker)
{
    listing.erase(item.node.key());
    const std::shared_ptr<Prepared>& folderPrepared = item.prepared;
    // A folder the walk has passed meanwhile is of no use any more, nor are its subfolders.
    if (item.listed != Listed::No && !quit && !WalkOrderLess(item.node.key(), walkAt)) {
        const TScoutedFolder& folder = *folderPrepared->folder;
        // Past the budget the rest of the subfolders, and all below them, are listed by the walk.
        bool room = true;
        for (auto& [path, subfolder] : item.subfolders) {
            room = addPending(std::move(path), std::move(subfolder));
            if (!room)
                break;
        }
        for (std::size_t at = 0; room && at < item.later.size(); ++at) {
            const std::uint32_t index = item.later[at];
            if (folder.Path.size() + folder.Listing.Name(index).size() + 1 > kMaxPathBytes)
                continue;
            std::string subPath = folder.Path;
            subPath.append(folder.Listing.Name(index));
            subPath.push_back('/');
            if (!excluded.empty() && excluded.contains(subPath))
                continue;
            room = addPending(std::move(subPath), Pending { folderPrepared->handle, folder.Listing.CName(index) });
        }
        if (item.listed == Listed::Whole) {
            folderPrepared->runsLeft = addRuns(folderPrepared);
            if (folderPrepared->runsLeft == 0) {
                folderPrepared->markReady(worker.released);
            } else {
                folderPrepared->unready = true;
                ++unreadyFolders;
            }
            preparedEntries += folder.Listing.Count();
            prepared.emplace(item.node.key(), folderPrepared);
            pauseListingWhenFull();
        } else {
            recycle(std::move(folderPrepared->folder));
        }
    } else {
        recycle(std::move(folderPrepared->folder));
    }
    item.subfolders.clear();
    item.later.clear();
    if (item.prepared.use_count() == 1 && item.prepared->handle)
        worker.released.push_back(std::move(item.prepared->handle));
    item.prepared.reset();
}

TFolderScout::State::Listed TFolderScout::State::list(const Pending& from, Prepared& into, ScoutWorker& worker)
{
    TScoutedFolder& folder = *into.folder;
    int fd = from.parent->fd.get();
    if (!from.name.empty()) {
        // Opened as the walk opens a folder (OpenFolderAt), never through a link.
        UniqueFd opened(::openat(fd, from.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.valid())
            return Listed::No;
        into.handle = std::make_shared<ScoutHandle>(std::move(opened), handles);
        fd = into.handle->fd.get();
    } else {
        into.handle = from.parent;
    }

    ::clock_gettime(CLOCK_REALTIME_COARSE, &folder.ClockBefore);
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return Listed::No;
    if (!from.name.empty()) {
        // A folder on the file system of a folder already found not to be virtual is not virtual either: only a
        // mount point needs the file system's own status (which costs a sum over every processor on some file
        // systems). The base may be virtual: what is below it is always looked at.
        if ((!from.parent->checked || from.parent->device != st.st_dev) && virtualFs.Holds(fd))
            return Listed::No;
        into.handle->device = st.st_dev;
        into.handle->checked = true;
    }
    folder.Device = st.st_dev;
    folder.Inode = st.st_ino;
    folder.Modified = st.st_mtim;
    folder.Changed = st.st_ctim;

    const auto goOn = [this] { return !quitting.load(std::memory_order_relaxed); };
    folder.FromIndex = setup.Index && takeKept(folder, st, worker);
    folder.HasWhole = !folder.FromIndex && setup.KeepWholeListings && worker.filter;
    if (folder.HasWhole) {
        // The index records every entry; the walk takes those the masks leave.
        folder.ListingError = folder.Whole.Read(fd, worker.buffer.data(), kScoutListingBufferSize, nullptr, goOn);
        folder.Listing.CopyFrom(folder.Whole);
        folder.Listing.KeepOnly(*worker.filter);
    } else if (!folder.FromIndex) {
        folder.ListingError = folder.Listing.Read(
            fd, worker.buffer.data(), kScoutListingBufferSize, worker.filter ? &*worker.filter : nullptr, goOn);
    }
    const std::size_t count = folder.Listing.Count();
    folder.Kinds.resize(count);
    folder.Statuses.resize(count);
    folder.HasStatus.assign(count, 0);
    if (worker.finder) {
        folder.Texts.resize(count);
        folder.HasText.assign(count, 0);
    }
    // A listing the index kept was settled by the index's own rule.
    const bool settled = folder.FromIndex || folder.SettledFor(setup.Settled);
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & 1023) == 1023 && !goOn())
            return Listed::No;
        const char* name = folder.Listing.CName(i);
        const unsigned char type = folder.Listing.Type(i);
        if (!settled) {
            if (setup.Subfolders && IsPlainFolder(fd, name, type))
                worker.subfolders.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const TEntryKind kind = ClassifyEntry(fd, name, type);
        folder.Kinds[i] = kind;
        if (kind.Folder && !kind.Link && setup.Subfolders)
            worker.subfolders.push_back(static_cast<std::uint32_t>(i));
        if (!(kind.Folder ? setup.ReportFolders : setup.ReportFiles))
            continue;
        if (!PassesMasksAfterListing(setup.Masks, folder.Listing.Name(i), type, worker.upperName))
            continue;
        if (worker.finder && type == DT_REG) {
            // A file to search: its status is read from the handle that opens it, one call instead of two.
            folder.HasStatus[i] = TScoutedFolder::kStatusOnOpening;
            continue;
        }
        folder.Statuses[i] = ReadEntryStatus(fd, name, kind, type);
        folder.HasStatus[i] = TScoutedFolder::kStatusRead;
    }
    if (!goOn())
        return Listed::No;
    return settled ? Listed::Whole : Listed::SubfoldersOnly;
}

bool TFolderScout::State::takeKept(TScoutedFolder& folder, const struct stat& status, ScoutWorker& worker)
{
    const TIndexForThreads& index = *setup.Index;
    if (!index.Covers(folder.Path)
        || !ReadKeptListing(index.Tree->View(), index.Relative(folder.Path), status, virtualFs, worker.keptEntries,
            worker.keptNames))
        return false;
    folder.Listing.Clear();
    folder.ListingError = 0;
    TListingFilter* filter = worker.filter ? &*worker.filter : nullptr;
    for (const TIndexedEntry& entry : worker.keptEntries) {
        if (filter == nullptr || filter->Keeps(entry.Name, entry.Type))
            folder.Listing.Append(entry.Name, entry.Type);
        else
            folder.Listing.AddSkipped();
    }
    return true;
}

std::size_t TFolderScout::State::addRuns(const std::shared_ptr<Prepared>& held)
{
    if (!setup.MakeFinder)
        return 0;
    const TScoutedFolder& folder = *held->folder;
    std::size_t count = 0;
    std::size_t begin = 0;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    const auto close = [&](std::size_t end) {
        runs.emplace(RunKey { folder.Path, begin }, Run { held, end });
        ++count;
        files = 0;
        bytes = 0;
    };
    for (std::size_t i = 0; i < folder.Listing.Count(); ++i) {
        if (!folder.IsFileToRead(i))
            continue;
        if (files == 0)
            begin = i;
        ++files;
        // A size not read yet counts as an eighth of a run's bytes.
        bytes += folder.HasStatus[i] == TScoutedFolder::kStatusRead ? folder.Statuses[i].Size : kRunBytes / 8;
        if (files >= kRunFiles || bytes >= kRunBytes)
            close(i + 1);
    }
    if (files > 0)
        close(folder.Listing.Count());
    return count;
}

void TFolderScout::State::read(Prepared& held, std::size_t begin, std::size_t end, ScoutWorker& worker)
{
    TScoutedFolder& folder = *held.folder;
    const int fd = held.handle->fd.get();
    for (std::size_t i = begin; i < end; ++i) {
        if (quitting.load(std::memory_order_relaxed))
            return;
        if (!folder.IsFileToRead(i))
            continue;
        TEntryStatus& status = folder.Statuses[i];
        const char* name = folder.Listing.CName(i);
        const bool link = folder.Kinds[i].Link;
        TTextInFileFinder& finder = *worker.finder;
        const auto search = [&](const std::function<void()>& onOpened, const std::function<bool()>& keepReading) {
            if (folder.HasStatus[i] == TScoutedFolder::kStatusOnOpening) {
                // A regular file when listed: opened at once, its status read from the handle (what was opened is
                // what the row describes), and searched when it is still a regular file. One that cannot be
                // opened is described by its name.
                const UniqueFd file(TTextInFileFinder::OpenForReading(fd, name, false));
                struct timespec accessed { };
                const bool fromHandle = file.valid() && ReadOpenedStatus(file.get(), name, status, accessed);
                if (!fromHandle)
                    status = ReadEntryStatus(fd, name, folder.Kinds[i], DT_REG);
                folder.HasStatus[i] = TScoutedFolder::kStatusRead;
                return fromHandle && status.Regular ? finder.FindInOpenedFile(
                           file.get(), static_cast<off_t>(status.Size), accessed, onOpened, keepReading)
                                                    : TextHit();
            }
            if (status.Result == TEntryStatus::Outcome::Read) {
                // Its status was read a moment ago: a regular file is opened at once (and must still be that
                // file), anything else is never opened.
                return status.Regular
                    ? finder.FindInKnownFile(fd, name, link, { status.Device, status.Inode }, onOpened, keepReading)
                    : TextHit();
            }
            return finder.Find(fd, name, link, onOpened, keepReading);
        };
        if (!SearchAhead(finder, quitting, folder.Texts[i], search))
            return;
        // A file this thread could not open (no handle left, say) is left to the walk: only the walk's own
        // failure to open it may leave it out.
        folder.HasText[i] = folder.Texts[i].Opened ? 1 : 0;
    }
}

void TFolderScout::State::readOwn(OwnFolder& folder, std::size_t begin, std::size_t end, ScoutWorker& worker)
{
    const int fd = folder.handle->fd.get();
    for (std::size_t i = begin; i < end; ++i) {
        if (folder.cancel.load(std::memory_order_relaxed))
            return;
        const char* name = folder.listing.CName(i);
        const unsigned char type = folder.listing.Type(i);
        if (!PassesMasksAfterListing(setup.Masks, folder.listing.Name(i), type, worker.upperName))
            continue;
        const TEntryKind kind = ClassifyEntry(fd, name, type);
        if (kind.Folder)
            continue;
        folder.followLink[i] = kind.Link ? 1 : 0;
        TTextInFileFinder& finder = *worker.finder;
        const bool complete = SearchAhead(finder, folder.cancel, folder.texts[i],
            [&](const std::function<void()>& onOpened, const std::function<bool()>& keepReading) {
                return finder.Find(fd, name, kind.Link, onOpened, keepReading);
            });
        if (!complete)
            return;
        // Not opened here: the walk searches it itself.
        folder.searched[i] = folder.texts[i].Opened ? 1 : 0;
        if (setup.OwnFolderStep)
            setup.OwnFolderStep(i);
    }
}

} // namespace kelvane
