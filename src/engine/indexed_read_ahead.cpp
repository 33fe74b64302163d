#include "engine/indexed_read_ahead.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/walk_index.h"
#include "index/index_store.h"

namespace kelvane {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The last part of a folder reads its record to the end.
constexpr std::size_t kToTheEnd = std::numeric_limits<std::size_t>::max();

} // namespace

TIndexedReadAhead::TIndexedReadAhead(int threads, TSetup setup)
    : m_setup(std::move(setup))
{
    // The walk's own masks, exclusions and mount table live only as long as the walk: copies are kept here.
    if (m_setup.Masks != nullptr)
        m_masks.emplace(*m_setup.Masks);
    if (m_setup.Excluded != nullptr)
        m_excluded = *m_setup.Excluded;
    if (m_setup.VirtualFs != nullptr)
        m_virtualFs = *m_setup.VirtualFs;
    m_setup.Masks = m_masks ? &*m_masks : nullptr;
    m_setup.Excluded = nullptr;
    m_setup.VirtualFs = nullptr;
    // Opened anew rather than duplicated: a duplicate would share the walk's place in the listing.
    m_base.reset(::openat(m_setup.BaseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_setup.BaseFd = -1;
    const int count = std::max(threads, 1);
    // Room for each thread's batch and as many again ready, within the handles the folders prepared may hold.
    m_maxBatches = 2 * static_cast<std::size_t>(count) + 2;
    // An eighth of the handles (at most 256) may wait for a thread to close them, and each thread may keep a few of
    // the folders on its way to those of its batch.
    m_maxClosing = std::min<std::size_t>(m_setup.MaxHandles / 8, 256);
    m_keptOnTheWay = std::min<std::size_t>(m_setup.MaxHandles / (8 * static_cast<std::size_t>(count)), kKeptOnTheWay);
    const std::size_t forBatches
        = m_setup.MaxHandles - m_maxClosing - m_keptOnTheWay * static_cast<std::size_t>(count);
    m_batchFolders = std::clamp<std::size_t>(forBatches / m_maxBatches, 1, kBatchFolders);
    // What the threads may hold: the folders prepared, those waiting to be closed, and a few each on the way.
    if (m_base.valid())
        GrowHandleTable(m_base.get(), m_setup.MaxHandles + 4 * static_cast<std::size_t>(count) + 16);
    if (!m_base.valid() || !m_setup.Index || !m_setup.Index->Tree)
        m_planDone = true;
    m_threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] { run(); });
        } catch (...) {
            if (i == 0) {
                // No thread at all: the walk reads everything itself.
                const std::lock_guard lock(m_mutex);
                m_planDone = true;
            }
            break;
        }
    }
}

TIndexedReadAhead::~TIndexedReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_quitting = true;
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::size_t TIndexedReadAhead::findPlanned(const std::string& walkPath) const
{
    // The walk mostly asks for the folder planned after the one it took last.
    for (const std::size_t guess : { m_walkIndex + 1, m_walkIndex }) {
        if (guess >= m_released && guess - m_released < m_plan.size() && m_plan[guess - m_released].walkPath == walkPath)
            return guess;
    }
    const auto found = m_planIndex.find(walkPath);
    return found == m_planIndex.end() || found->second < m_released ? kNoRow : found->second;
}

std::unique_ptr<TScoutedFolder> TIndexedReadAhead::TakeFolder(const std::string& walkPath, UniqueFd& fd,
    const std::function<bool()>& whileWaiting, int waitMs, std::uint64_t walkEvents, std::uint64_t& eventsAtCheck,
    std::size_t& row)
{
    row = kNoRow;
    // Told before any batch begun from now on can look at it.
    m_walkEvents.store(walkEvents, std::memory_order_release);
    std::unique_lock lock(m_mutex);
    for (std::unique_ptr<TScoutedFolder>& folder : m_givenBack) {
        // A folder of many entries is let go rather than kept: what it holds would stay held by every batch after.
        if (m_pool.size() < m_maxBatches * m_batchFolders && folder->Statuses.capacity() <= kPartEntries)
            m_pool.push_back(std::move(folder));
    }
    m_givenBack.clear();
    for (UniqueFd& handle : m_toClose)
        m_closing.push_back(std::move(handle));
    m_toClose.clear();
    m_closingSeen = m_closing.size();
    const auto waitOnce = [&] {
        if (m_ready.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 1))) == std::cv_status::timeout
            && whileWaiting) {
            lock.unlock();
            const bool goOn = whileWaiting();
            lock.lock();
            return goOn;
        }
        return true;
    };
    std::size_t index = findPlanned(walkPath);
    // Not planned yet, while the plan has not got that far: everything planned lies before it, and is let go so
    // that the threads have room to plan on.
    while (index == kNoRow && !m_planDone && (!m_planStarted || WalkOrderLess(m_lastPlanned, walkPath))) {
        const std::size_t end = m_released + m_plan.size();
        m_walkIndex = std::max(m_walkIndex, end);
        releaseBefore(end);
        if (!waitOnce())
            return nullptr;
        index = findPlanned(walkPath);
    }
    if (index == kNoRow)
        return nullptr;
    m_walkIndex = std::max(m_walkIndex, index);
    releaseBefore(index);
    // Nothing from `index` on is let go meanwhile.
    Planned& planned = m_plan[index - m_released];
    while (planned.partsLeft > 0) {
        if (!waitOnce())
            return nullptr;
    }
    std::unique_ptr<TScoutedFolder> folder = std::move(planned.folder);
    UniqueFd handle = std::move(planned.fd);
    std::vector<Part> parts = std::move(planned.parts);
    std::uint64_t events = planned.events;
    const std::size_t folderRow = planned.row;
    lock.unlock();
    if (!folder)
        return nullptr;
    // The parts read by other threads must have found the very folder the first did, as it was then.
    for (Part& part : parts) {
        if (!part.read || part.device != folder->Device || part.inode != folder->Inode
            || part.modified.tv_sec != folder->Modified.tv_sec || part.modified.tv_nsec != folder->Modified.tv_nsec
            || part.changed.tv_sec != folder->Changed.tv_sec || part.changed.tv_nsec != folder->Changed.tv_nsec
            || part.first + part.kinds.size() > folder->Kinds.size())
            return nullptr;
        std::copy(part.kinds.begin(), part.kinds.end(), folder->Kinds.begin() + static_cast<std::ptrdiff_t>(part.first));
        std::copy(part.statuses.begin(), part.statuses.end(),
            folder->Statuses.begin() + static_cast<std::ptrdiff_t>(part.first));
        std::copy(part.hasStatus.begin(), part.hasStatus.end(),
            folder->HasStatus.begin() + static_cast<std::ptrdiff_t>(part.first));
        events = std::min(events, part.events);
        folder->ReadyAt = std::min(folder->ReadyAt, part.readyAt);
    }
    fd = std::move(handle);
    eventsAtCheck = events;
    row = folderRow;
    return folder;
}

void TIndexedReadAhead::CloseLater(UniqueFd fd)
{
    // Handed over with the next TakeFolder, which holds the lock anyway; the threads close them as they take a
    // batch. While the threads lag behind, the walk closes what is past the limit itself.
    if (m_toClose.size() + m_closingSeen >= m_maxClosing) {
        fd.reset();
        return;
    }
    m_toClose.push_back(std::move(fd));
}

void TIndexedReadAhead::GiveBack(std::unique_ptr<TScoutedFolder> folder)
{
    // Kept by the walk until its next TakeFolder, which holds the lock anyway.
    if (folder && m_givenBack.size() < m_batchFolders)
        m_givenBack.push_back(std::move(folder));
}

void TIndexedReadAhead::releaseBefore(std::size_t index)
{
    // Only batches that are done: the thread of a batch still being read writes into its folders. A batch may end
    // with a part of the folder at `index`: what it read is kept with the folder.
    std::size_t released = 0;
    while (!m_batches.empty() && m_batches.front().state == BatchState::Done && m_batches.front().end <= index + 1) {
        m_batches.pop_front();
        ++m_firstBatch;
        ++released;
    }
    const std::size_t keep = m_batches.empty() ? index : std::min(index, m_batches.front().begin);
    while (m_released < keep && !m_plan.empty()) {
        m_plan.pop_front();
        ++m_released;
    }
    // The folders let go are left in the map (findPlanned passes over them) until they are most of it.
    if (m_planIndex.size() > 2 * m_plan.size() + 4096) {
        m_planIndex.clear();
        for (std::size_t k = 0; k < m_plan.size(); ++k)
            m_planIndex.emplace(m_plan[k].walkPath, m_released + k);
    }
    // Each batch let go makes room for one thread to plan another: waking them all would have them wait on the lock.
    for (std::size_t i = 0; i < released; ++i)
        m_work.notify_one();
}

bool TIndexedReadAhead::planNext(std::string& walkPath, std::size_t& entries)
{
    const TIndexForThreads& index = *m_setup.Index;
    const auto enter = [&](const std::string& path) {
        PlanFrame frame;
        frame.walkPath = path;
        TIndexedFolderStamp stamp;
        entries = 0;
        if (index.Tree->View().Read(index.Relative(path), stamp, m_planEntries, m_planNames)) {
            entries = m_planEntries.size();
            if (m_setup.Subfolders) {
                for (const TIndexedEntry& entry : m_planEntries) {
                    if (entry.Type == DT_DIR) {
                        frame.names.append(entry.Name);
                        frame.ends.push_back(static_cast<std::uint32_t>(frame.names.size()));
                    }
                }
            }
        }
        m_frames.push_back(std::move(frame));
        walkPath = path;
    };
    if (!m_baseStarted) {
        m_baseStarted = true;
        if (!index.Covers(index.Base))
            return false;
        enter(index.Base);
        return true;
    }
    while (!m_frames.empty()) {
        PlanFrame& top = m_frames.back();
        if (top.next >= top.ends.size()) {
            m_frames.pop_back();
            continue;
        }
        const std::size_t start = top.next == 0 ? 0 : top.ends[top.next - 1];
        std::string path = top.walkPath;
        path.append(top.names, start, top.ends[top.next] - start);
        path.push_back('/');
        ++top.next;
        if ((!m_excluded.empty() && m_excluded.contains(path)) || !index.Covers(path))
            continue;
        enter(path);
        return true;
    }
    return false;
}

bool TIndexedReadAhead::planBatch(MadeBatch& made)
{
    // The first batches are small, so that the walk soon has its first folders.
    const std::size_t entryLimit = std::min(kBatchEntries, std::size_t { 256 } << std::min<std::size_t>(m_planned, 4));
    std::size_t entries = 0;
    while (made.items.size() < m_batchFolders && entries < entryLimit) {
        if (m_pending) {
            PendingParts& pending = *m_pending;
            const bool last = pending.from + kPartEntries >= pending.entries;
            const std::size_t to = last ? kToTheEnd : pending.from + kPartEntries;
            made.items.push_back({ pending.planned, pending.part, pending.from, to, pending.fresh });
            entries += std::min(to, pending.entries) - pending.from;
            pending.from = to;
            ++pending.part;
            if (last)
                m_pending.reset();
            continue;
        }
        std::size_t folderEntries = 0;
        std::string walkPath;
        if (!planNext(walkPath, folderEntries))
            break;
        const std::size_t parts = std::max<std::size_t>((folderEntries + kPartEntries - 1) / kPartEntries, 1);
        const std::size_t local = made.folders.size();
        made.folders.push_back({ std::move(walkPath), parts });
        made.items.push_back({ local, 0, 0, parts == 1 ? kToTheEnd : kPartEntries, true });
        entries += std::min(folderEntries, kPartEntries);
        if (parts > 1)
            m_pending = PendingParts { local, 1, kPartEntries, folderEntries, true };
    }
    ++m_planned;
    return !made.items.empty();
}

bool TIndexedReadAhead::addBatch(MadeBatch& made, Batch& batch)
{
    const std::size_t number = m_firstBatch + m_batches.size();
    std::vector<std::size_t> placed(made.folders.size());
    for (std::size_t k = 0; k < made.folders.size(); ++k) {
        placed[k] = m_released + m_plan.size();
        Planned& planned = m_plan.emplace_back();
        planned.walkPath = std::move(made.folders[k].walkPath);
        planned.batch = number;
        planned.parts.resize(made.folders[k].parts - 1);
        planned.partsLeft = made.folders[k].parts;
        m_planIndex.emplace(planned.walkPath, placed[k]);
        m_lastPlanned = planned.walkPath;
        m_planStarted = true;
    }
    if (m_pending && m_pending->fresh) {
        m_pending->planned = placed[m_pending->planned];
        m_pending->fresh = false;
    }
    batch.begin = m_released + m_plan.size();
    batch.end = 0;
    for (Item item : made.items) {
        if (item.fresh)
            item.planned = placed[item.planned];
        item.fresh = false;
        // A later part of a folder the walk has passed meanwhile is of no use.
        if (item.planned < m_released)
            continue;
        m_plan[item.planned - m_released].lastBatch = number;
        batch.begin = std::min(batch.begin, item.planned);
        batch.end = std::max(batch.end, item.planned + 1);
        batch.items.push_back(item);
    }
    if (m_pending && m_pending->planned < m_released)
        m_pending.reset();
    return !batch.items.empty();
}

void TIndexedReadAhead::run()
{
    Worker worker;
    if (m_setup.Masks != nullptr || !m_setup.ReportFiles)
        worker.filter.emplace(m_setup.Masks, m_setup.ReportFiles);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(
            lock, [this] { return m_quit || (!m_planDone && m_batches.size() + m_planning < m_maxBatches); });
        if (m_quit)
            return;
        // Planned under the planner's own lock, which the walk never takes: reading the records of the folders it
        // plans holds no one else up. The batch is added to the plan before the next one is planned.
        ++m_planning;
        lock.unlock();
        std::unique_lock planLock(m_planMutex);
        MadeBatch made;
        const bool planned = planBatch(made);
        lock.lock();
        --m_planning;
        Batch batch;
        const bool added = planned && addBatch(made, batch);
        planLock.unlock();
        // The walk may be waiting for the plan to reach its folder.
        m_ready.notify_all();
        if (!planned) {
            m_planDone = true;
            continue;
        }
        if (!added) {
            m_work.notify_one();
            continue;
        }
        m_batches.push_back(batch);
        const std::size_t number = m_firstBatch + m_batches.size() - 1;
        // The folders of the batch stay where they are until it is done: their places are taken under the lock.
        std::vector<Work> items;
        items.reserve(batch.items.size());
        std::size_t folders = 0;
        for (const Item& item : batch.items) {
            items.push_back({ &m_plan[item.planned - m_released], item });
            folders += item.part == 0 ? 1 : 0;
        }
        // A batch the walk has passed already is of no use.
        const bool passed = m_walkIndex >= batch.end;
        std::vector<std::unique_ptr<TScoutedFolder>> spares;
        while (!m_pool.empty() && spares.size() < folders) {
            spares.push_back(std::move(m_pool.back()));
            m_pool.pop_back();
        }
        std::vector<UniqueFd> closing = std::move(m_closing);
        m_closing.clear();
        m_work.notify_one();
        lock.unlock();
        closing.clear();
        if (!passed) {
            try {
                read(items, spares, worker);
            } catch (...) {
                // What was not prepared the walk reads itself, and meets the failure there.
            }
        }
        lock.lock();
        for (std::unique_ptr<TScoutedFolder>& spare : spares)
            m_pool.push_back(std::move(spare));
        m_batches[number - m_firstBatch].state = BatchState::Done;
        for (const Work& work : items)
            --work.planned->partsLeft;
        releaseBefore(m_walkIndex);
        m_ready.notify_all();
    }
}

void TIndexedReadAhead::read(
    const std::vector<Work>& items, std::vector<std::unique_ptr<TScoutedFolder>>& spares, Worker& worker)
{
    const auto spare = [&spares] {
        if (spares.empty())
            return std::make_unique<TScoutedFolder>();
        std::unique_ptr<TScoutedFolder> folder = std::move(spares.back());
        spares.pop_back();
        return folder;
    };
    // The folders prepared in this batch that the next ones lie in, from the base down: each folder is opened from
    // the nearest of them by its names, one at a time. Of the folders on the way, the first few are kept for the
    // batch too (its folders lie mostly in the same few folders, which would otherwise be opened again for each);
    // past those only the one in hand is held.
    struct Level {
        std::string walkPath;
        int fd = -1;
    };
    std::vector<Level> chain;
    chain.push_back({ m_setup.Index->Base, m_base.get() });
    // The handles of the folders of which only later parts were read, and of those kept on the way, closed once the
    // batch is read.
    std::vector<UniqueFd> partHandles;
    std::size_t keptOnTheWay = 0;
    // Whatever the walk ran after this may have changed what the batch opens.
    const std::uint64_t events = m_walkEvents.load(std::memory_order_acquire);
    for (const Work& work : items) {
        if (m_quitting.load(std::memory_order_relaxed))
            return;
        Planned* planned = work.planned;
        const std::string& path = planned->walkPath;
        while (chain.size() > 1 && !path.starts_with(chain.back().walkPath))
            chain.pop_back();
        if (!path.starts_with(chain.back().walkPath))
            continue;
        UniqueFd at;
        int atFd = chain.back().fd;
        // The base, which the walk holds open itself, or a folder of which this batch read a part already.
        const bool held = path.size() == chain.back().walkPath.size();
        std::size_t from = chain.back().walkPath.size();
        bool reached = true;
        while (reached && from < path.size()) {
            const std::size_t slash = path.find('/', from);
            const std::string name = path.substr(from, slash - from);
            UniqueFd next(::openat(atFd, name.c_str(), kFolderFlags));
            reached = next.valid();
            from = slash + 1;
            if (reached && from < path.size() && keptOnTheWay < m_keptOnTheWay) {
                ++keptOnTheWay;
                chain.push_back({ path.substr(0, from), next.get() });
                atFd = next.get();
                partHandles.push_back(std::move(next));
                at.reset();
                continue;
            }
            // The one before is let go once this one is open.
            at = std::move(next);
            atFd = at.get();
        }
        if (!reached)
            continue;
        if (work.item.part > 0) {
            Part& part = planned->parts[work.item.part - 1];
            part.events = events;
            if (preparePart(path, atFd, work.item.from, work.item.to, part, worker) && !held) {
                chain.push_back({ path, atFd });
                partHandles.push_back(std::move(at));
            }
            continue;
        }
        planned->events = events;
        std::unique_ptr<TScoutedFolder> folder = spare();
        if (!prepare(path, atFd, work.item.to, *folder, planned->row, worker)) {
            spares.push_back(std::move(folder));
            continue;
        }
        planned->folder = std::move(folder);
        if (!held) {
            planned->fd = std::move(at);
            chain.push_back({ path, atFd });
        }
    }
}

void TIndexedReadAhead::readEntry(int fd, const char* name, std::string_view view, unsigned char type,
    TEntryKind& kind, TEntryStatus& status, unsigned char& hasStatus, Worker& worker) const
{
    if (type == DT_LNK) {
        // One status call, through the link, tells both what the link leads to and what the walk reports of it
        // (a link that leads nowhere describes itself, as no folder).
        kind.Link = true;
        const TEntryStatus read = ReadEntryStatus(fd, name, kind, type);
        kind.Folder = read.Result == TEntryStatus::Outcome::Read && read.Folder;
        if (!(kind.Folder ? m_setup.ReportFolders : m_setup.ReportFiles))
            return;
        if (!PassesMasksAfterListing(m_setup.Masks, view, type, worker.upperName))
            return;
        status = read;
        hasStatus = TScoutedFolder::kStatusRead;
        return;
    }
    kind = ClassifyEntry(fd, name, type);
    if (!(kind.Folder ? m_setup.ReportFolders : m_setup.ReportFiles))
        return;
    if (!PassesMasksAfterListing(m_setup.Masks, view, type, worker.upperName))
        return;
    status = ReadEntryStatus(fd, name, kind, type);
    hasStatus = TScoutedFolder::kStatusRead;
}

bool TIndexedReadAhead::readKept(const std::string& walkPath, int fd, struct stat& st, Worker& worker)
{
    if (::fstat(fd, &st) != 0)
        return false;
    // A folder on a virtual file system is never descended into: the walk finds that out itself.
    if (!m_virtualFs.KnownPlain(st.st_dev) && m_virtualFs.Holds(fd))
        return false;
    const TIndexForThreads& index = *m_setup.Index;
    worker.relative = index.Relative(walkPath);
    return ReadKeptListing(index.Tree->View(), worker.relative, st, m_virtualFs, worker.entries, worker.names);
}

bool TIndexedReadAhead::prepare(
    const std::string& walkPath, int fd, std::size_t to, TScoutedFolder& folder, std::size_t& row, Worker& worker)
{
    struct stat st { };
    if (!readKept(walkPath, fd, st, worker))
        return false;
    if (!m_setup.Index->Tree->View().RowOf(worker.relative, row))
        row = kNoRow;
    folder.Path = walkPath;
    folder.Device = st.st_dev;
    folder.Inode = st.st_ino;
    folder.Modified = st.st_mtim;
    folder.Changed = st.st_ctim;
    folder.FromIndex = true;
    folder.HasWhole = false;
    folder.ListingError = 0;
    folder.Listing.Clear();
    TListingFilter* filter = worker.filter ? &*worker.filter : nullptr;
    // The entries of the record before `to` are this part's; the threads of the later parts read the others.
    std::size_t ownEntries = 0;
    for (std::size_t k = 0; k < worker.entries.size(); ++k) {
        const TIndexedEntry& entry = worker.entries[k];
        if (filter == nullptr || filter->Keeps(entry.Name, entry.Type))
            folder.Listing.Append(entry.Name, entry.Type);
        else
            folder.Listing.AddSkipped();
        if (k < to)
            ownEntries = folder.Listing.Count();
    }
    const std::size_t count = folder.Listing.Count();
    folder.Kinds.assign(count, TEntryKind());
    folder.Statuses.assign(count, TEntryStatus());
    folder.HasStatus.assign(count, 0);
    folder.Texts.clear();
    folder.HasText.clear();
    for (std::size_t i = 0; i < ownEntries; ++i) {
        if ((i & 255) == 255 && m_quitting.load(std::memory_order_relaxed))
            return false;
        readEntry(fd, folder.Listing.CName(i), folder.Listing.Name(i), folder.Listing.Type(i), folder.Kinds[i],
            folder.Statuses[i], folder.HasStatus[i], worker);
    }
    folder.ReadyAt = std::chrono::steady_clock::now();
    return true;
}

bool TIndexedReadAhead::preparePart(
    const std::string& walkPath, int fd, std::size_t from, std::size_t to, Part& part, Worker& worker)
{
    struct stat st { };
    if (!readKept(walkPath, fd, st, worker))
        return false;
    part.device = st.st_dev;
    part.inode = st.st_ino;
    part.modified = st.st_mtim;
    part.changed = st.st_ctim;
    part.kinds.clear();
    part.statuses.clear();
    part.hasStatus.clear();
    TListingFilter* filter = worker.filter ? &*worker.filter : nullptr;
    // Where the part's entries lie in the listing: after those of the record before `from` that the masks keep.
    std::size_t listed = 0;
    const std::size_t end = std::min(to, worker.entries.size());
    for (std::size_t k = 0; k < end; ++k) {
        const TIndexedEntry& entry = worker.entries[k];
        if (filter != nullptr && !filter->Keeps(entry.Name, entry.Type))
            continue;
        if (k < from) {
            ++listed;
            continue;
        }
        if (part.kinds.empty())
            part.first = listed;
        if ((part.kinds.size() & 255) == 255 && m_quitting.load(std::memory_order_relaxed))
            return false;
        worker.name.assign(entry.Name);
        readEntry(fd, worker.name.c_str(), entry.Name, entry.Type, part.kinds.emplace_back(),
            part.statuses.emplace_back(), part.hasStatus.emplace_back(0), worker);
    }
    if (part.kinds.empty())
        part.first = listed;
    part.readyAt = std::chrono::steady_clock::now();
    part.read = true;
    return true;
}

} // namespace kelvane
