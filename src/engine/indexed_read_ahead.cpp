#include "engine/indexed_read_ahead.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/walk_index.h"
#include "index/index_store.h"

namespace kelvane {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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
    m_batchFolders = std::clamp<std::size_t>(m_setup.MaxHandles / m_maxBatches, 1, kBatchFolders);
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

std::unique_ptr<TScoutedFolder> TIndexedReadAhead::TakeFolder(
    const std::string& walkPath, UniqueFd& fd, const std::function<bool()>& whileWaiting, int waitMs)
{
    std::unique_lock lock(m_mutex);
    for (std::unique_ptr<TScoutedFolder>& folder : m_givenBack) {
        if (m_pool.size() < m_maxBatches * m_batchFolders)
            m_pool.push_back(std::move(folder));
    }
    m_givenBack.clear();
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
    auto found = m_planIndex.find(walkPath);
    // Not planned yet, while the plan has not got that far: everything planned lies before it, and is let go so
    // that the threads have room to plan on.
    while (found == m_planIndex.end() && !m_planDone && (!m_planStarted || WalkOrderLess(m_lastPlanned, walkPath))) {
        const std::size_t end = m_released + m_plan.size();
        m_walkIndex = std::max(m_walkIndex, end);
        releaseBefore(end);
        if (!waitOnce())
            return nullptr;
        found = m_planIndex.find(walkPath);
    }
    if (found == m_planIndex.end() || found->second < m_released)
        return nullptr;
    const std::size_t index = found->second;
    m_walkIndex = std::max(m_walkIndex, index);
    releaseBefore(index);
    const std::size_t batch = m_plan[index - m_released].batch;
    while (m_batches[batch - m_firstBatch].state != BatchState::Done) {
        if (!waitOnce())
            return nullptr;
    }
    Planned& planned = m_plan[index - m_released];
    fd = std::move(planned.fd);
    return std::move(planned.folder);
}

void TIndexedReadAhead::GiveBack(std::unique_ptr<TScoutedFolder> folder)
{
    // Kept by the walk until its next TakeFolder, which holds the lock anyway.
    if (folder && m_givenBack.size() < m_batchFolders)
        m_givenBack.push_back(std::move(folder));
}

void TIndexedReadAhead::releaseBefore(std::size_t index)
{
    // Only batches that are done: the thread of a batch still being read writes into its folders.
    bool released = false;
    while (!m_batches.empty() && m_batches.front().state == BatchState::Done && m_batches.front().end <= index) {
        for (std::size_t k = m_batches.front().begin; k < m_batches.front().end; ++k) {
            m_planIndex.erase(m_plan.front().walkPath);
            m_plan.pop_front();
            ++m_released;
        }
        m_batches.pop_front();
        ++m_firstBatch;
        released = true;
    }
    if (released)
        m_work.notify_all();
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

bool TIndexedReadAhead::planBatch(Batch& batch)
{
    batch.begin = m_released + m_plan.size();
    // The first batches are small, so that the walk soon has its first folders.
    const std::size_t entryLimit = std::min(kBatchEntries, std::size_t { 256 } << std::min<std::size_t>(m_planned, 4));
    std::size_t entries = 0;
    std::string walkPath;
    while (m_plan.size() + m_released - batch.begin < m_batchFolders && entries < entryLimit) {
        std::size_t folderEntries = 0;
        if (!planNext(walkPath, folderEntries))
            break;
        entries += folderEntries;
        Planned& planned = m_plan.emplace_back();
        planned.walkPath = walkPath;
        m_lastPlanned = walkPath;
        m_planStarted = true;
        planned.batch = m_firstBatch + m_batches.size();
        m_planIndex.emplace(walkPath, m_released + m_plan.size() - 1);
    }
    batch.end = m_released + m_plan.size();
    ++m_planned;
    return batch.end > batch.begin;
}

void TIndexedReadAhead::run()
{
    Worker worker;
    if (m_setup.Masks != nullptr || !m_setup.ReportFiles)
        worker.filter.emplace(m_setup.Masks, m_setup.ReportFiles);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_quit || (!m_planDone && m_batches.size() < m_maxBatches); });
        if (m_quit)
            return;
        Batch batch;
        const bool planned = planBatch(batch);
        // The walk may be waiting for the plan to reach its folder.
        m_ready.notify_all();
        if (!planned) {
            m_planDone = true;
            continue;
        }
        m_batches.push_back(batch);
        const std::size_t number = m_firstBatch + m_batches.size() - 1;
        // The folders of the batch stay where they are until it is done: their places are taken under the lock.
        std::vector<Planned*> folders;
        folders.reserve(batch.end - batch.begin);
        for (std::size_t k = batch.begin; k < batch.end; ++k)
            folders.push_back(&m_plan[k - m_released]);
        // A batch the walk has passed already is of no use.
        const bool passed = m_walkIndex >= batch.end;
        std::vector<std::unique_ptr<TScoutedFolder>> spares;
        while (!m_pool.empty() && spares.size() < folders.size()) {
            spares.push_back(std::move(m_pool.back()));
            m_pool.pop_back();
        }
        m_work.notify_one();
        lock.unlock();
        if (!passed) {
            try {
                read(folders, spares, worker);
            } catch (...) {
                // What was not prepared the walk reads itself, and meets the failure there.
            }
        }
        lock.lock();
        for (std::unique_ptr<TScoutedFolder>& spare : spares)
            m_pool.push_back(std::move(spare));
        m_batches[number - m_firstBatch].state = BatchState::Done;
        releaseBefore(m_walkIndex);
        m_ready.notify_all();
    }
}

void TIndexedReadAhead::read(
    const std::vector<Planned*>& folders, std::vector<std::unique_ptr<TScoutedFolder>>& spares, Worker& worker)
{
    const auto spare = [&spares] {
        if (spares.empty())
            return std::make_unique<TScoutedFolder>();
        std::unique_ptr<TScoutedFolder> folder = std::move(spares.back());
        spares.pop_back();
        return folder;
    };
    // The folders prepared in this batch that the next ones lie in, from the base down: each folder is opened from
    // the nearest of them by its names, one at a time, holding only the one in hand on the way (a thread holds two
    // handles at most besides the folders it prepared).
    struct Level {
        std::string walkPath;
        int fd = -1;
    };
    std::vector<Level> chain;
    chain.push_back({ m_setup.Index->Base, m_base.get() });
    for (Planned* planned : folders) {
        if (m_quitting.load(std::memory_order_relaxed))
            return;
        const std::string& path = planned->walkPath;
        while (chain.size() > 1 && !path.starts_with(chain.back().walkPath))
            chain.pop_back();
        if (!path.starts_with(chain.back().walkPath))
            continue;
        std::unique_ptr<TScoutedFolder> folder = spare();
        if (path.size() == chain.back().walkPath.size()) {
            // The base, which the walk holds open itself.
            if (prepare(path, chain.back().fd, *folder, worker))
                planned->folder = std::move(folder);
            else
                spares.push_back(std::move(folder));
            continue;
        }
        UniqueFd at;
        int atFd = chain.back().fd;
        std::size_t from = chain.back().walkPath.size();
        bool reached = true;
        while (reached && from < path.size()) {
            const std::size_t slash = path.find('/', from);
            const std::string name = path.substr(from, slash - from);
            UniqueFd next(::openat(atFd, name.c_str(), kFolderFlags));
            reached = next.valid();
            // The one before is let go once this one is open.
            at = std::move(next);
            atFd = at.get();
            from = slash + 1;
        }
        if (reached && prepare(path, atFd, *folder, worker)) {
            planned->folder = std::move(folder);
            planned->fd = std::move(at);
            chain.push_back({ path, atFd });
        } else {
            spares.push_back(std::move(folder));
        }
    }
}

bool TIndexedReadAhead::prepare(const std::string& walkPath, int fd, TScoutedFolder& folder, Worker& worker)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return false;
    // A folder on a virtual file system is never descended into: the walk finds that out itself.
    if (!m_virtualFs.KnownPlain(st.st_dev) && m_virtualFs.Holds(fd))
        return false;
    const TIndexForThreads& index = *m_setup.Index;
    if (!ReadKeptListing(index.Tree->View(), index.Relative(walkPath), st, m_virtualFs, worker.entries, worker.names))
        return false;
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
    for (const TIndexedEntry& entry : worker.entries) {
        if (filter == nullptr || filter->Keeps(entry.Name, entry.Type))
            folder.Listing.Append(entry.Name, entry.Type);
        else
            folder.Listing.AddSkipped();
    }
    const std::size_t count = folder.Listing.Count();
    folder.Kinds.assign(count, TEntryKind());
    folder.Statuses.assign(count, TEntryStatus());
    folder.HasStatus.assign(count, 0);
    folder.Texts.clear();
    folder.HasText.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & 255) == 255 && m_quitting.load(std::memory_order_relaxed))
            return false;
        const char* name = folder.Listing.CName(i);
        const unsigned char type = folder.Listing.Type(i);
        const TEntryKind kind = ClassifyEntry(fd, name, type);
        folder.Kinds[i] = kind;
        if (!(kind.Folder ? m_setup.ReportFolders : m_setup.ReportFiles))
            continue;
        if (!PassesMasksAfterListing(m_setup.Masks, folder.Listing.Name(i), type, worker.upperName))
            continue;
        folder.Statuses[i] = ReadEntryStatus(fd, name, kind, type);
        folder.HasStatus[i] = TScoutedFolder::kStatusRead;
    }
    folder.ReadyAt = std::chrono::steady_clock::now();
    return true;
}

} // namespace kelvane
