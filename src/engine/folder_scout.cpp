#include "engine/folder_scout.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sort_text.h"
#include "content/text_in_file.h"
#include "engine/mask_list.h"

namespace kelvane {

namespace {

constexpr std::size_t kListingBufferSize = 64 * 1024;

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// `t` + `span` is before `limit`.
bool olderBy(const struct timespec& t, std::chrono::milliseconds span, const struct timespec& limit)
{
    const std::int64_t ms = span.count();
    std::int64_t sec = static_cast<std::int64_t>(t.tv_sec) + ms / 1000;
    std::int64_t nsec = static_cast<std::int64_t>(t.tv_nsec) + (ms % 1000) * 1'000'000;
    if (nsec >= 1'000'000'000) {
        ++sec;
        nsec -= 1'000'000'000;
    }
    return sec < limit.tv_sec || (sec == limit.tv_sec && nsec < limit.tv_nsec);
}

// Where the first `count` bytes of `a` and `b` first differ (`count` when they do not), eight bytes at a time: the
// paths kept in the walk's order share most of their length.
std::size_t firstDifference(const char* a, const char* b, std::size_t count)
{
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= count; at += sizeof(std::uint64_t)) {
        std::uint64_t wordA = 0;
        std::uint64_t wordB = 0;
        std::memcpy(&wordA, a + at, sizeof wordA);
        std::memcpy(&wordB, b + at, sizeof wordB);
        if (wordA != wordB)
            break;
    }
    while (at < count && a[at] == b[at])
        ++at;
    return at;
}

constexpr unsigned char kStatusRead = TScoutedFolder::kStatusRead;
constexpr unsigned char kStatusOnOpening = TScoutedFolder::kStatusOnOpening;

// A candidate file of a listed folder, there when its status was read (or is read on opening): the text search
// reads it.
bool isFileToRead(const TScoutedFolder& folder, std::size_t index)
{
    return folder.HasStatus[index] != 0 && !folder.Kinds[index].Folder
        && folder.Statuses[index].Result != TEntryStatus::Outcome::Vanished;
}

} // namespace

bool SearchAhead(const TTextInFileFinder& finder, const std::atomic<bool>& cancel, TPreparedText& text,
    const std::function<TextHit(const std::function<void()>&, const std::function<bool()>&)>& search)
{
    bool opened = false;
    bool pastFirstBlock = false;
    TextHit hit = search([&opened] { opened = true; },
        [&cancel, &pastFirstBlock] {
            pastFirstBlock = true;
            return !cancel.load(std::memory_order_relaxed);
        });
    if (cancel.load())
        return false;
    text.Opened = opened;
    text.AccessedBefore = opened ? finder.AccessedBeforeReading() : timespec {};
    text.PastFirstBlock = pastFirstBlock;
    text.Hit = std::move(hit);
    return true;
}

bool TCandidateFilter::Keeps(std::string_view name, unsigned char type)
{
    if (MayBeFolder(type))
        return true;
    if (!m_reportFiles)
        return false;
    return m_masks == nullptr || m_masks->MatchesAny(name, m_upperName);
}

bool PassesMasksAfterListing(const TMaskList* masks, std::string_view name, unsigned char type, std::string& scratch)
{
    return masks == nullptr || !MayBeFolder(type) || masks->MatchesAny(name, scratch);
}

bool WalkOrderLess(std::string_view a, std::string_view b)
{
    // The names before the first difference are the same; the order is that of the two names it falls in.
    const std::size_t common = std::min(a.size(), b.size());
    const std::size_t at = firstDifference(a.data(), b.data(), common);
    if (at == common) // one holds the other (or they are the same): the folder comes before what is below it
        return a.size() < b.size();
    const std::size_t slash = at == 0 ? std::string_view::npos : a.rfind('/', at - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t endA = std::min(a.find('/', at), a.size());
    const std::size_t endB = std::min(b.find('/', at), b.size());
    return SortsBeforeName(a.substr(start, endA - start), b.substr(start, endB - start));
}

bool TScoutedFolder::Matches(int fd, std::chrono::milliseconds settled) const
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == Device && st.st_ino == Inode && sameTime(st.st_mtim, Modified)
        && sameTime(st.st_ctim, Changed) && olderBy(Modified, settled, ClockBefore)
        && olderBy(Changed, settled, ClockBefore);
}

bool TScoutedFolder::Unchanged(int fd) const
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && sameTime(st.st_mtim, Modified) && sameTime(st.st_ctim, Changed);
}

// An open folder whose subfolders are still to be listed, or whose files are still to be read; counted while it
// lives.
struct ScoutHandle {
    ScoutHandle(UniqueFd handle, std::atomic<std::size_t>& counter)
        : fd(std::move(handle))
        , count(counter)
    {
        ++count;
    }
    ~ScoutHandle() { --count; }
    ScoutHandle(const ScoutHandle&) = delete;
    ScoutHandle& operator=(const ScoutHandle&) = delete;
    UniqueFd fd;
    std::atomic<std::size_t>& count;
};

// What one thread keeps from folder to folder.
struct ScoutWorker {
    std::vector<char> buffer = std::vector<char>(kListingBufferSize + 16);
    std::string upperName;
    std::vector<std::uint32_t> subfolders;
    std::optional<TCandidateFilter> filter;
    std::unique_ptr<TTextInFileFinder> finder;
};

struct TFolderScout::State {
    struct Pending {
        std::shared_ptr<ScoutHandle> parent;
        // Empty for the base, which is `parent` itself.
        std::string name;
    };
    // A folder listed, with the runs of its files still being read.
    struct Prepared {
        std::unique_ptr<TScoutedFolder> folder;
        std::shared_ptr<ScoutHandle> handle;
        std::size_t runsLeft = 0;
        // All of it is ready (no run is left): stamps the time and lets the folder's handle go.
        void markReady()
        {
            folder->ReadyAt = std::chrono::steady_clock::now();
            handle.reset();
        }
    };
    // A run of files of one folder, by listing index.
    struct RunKey {
        std::string path;
        std::size_t begin = 0;
    };
    struct RunOrder {
        bool operator()(const RunKey& a, const RunKey& b) const
        {
            if (a.path != b.path)
                return WalkOrderLess(a.path, b.path);
            return a.begin < b.begin;
        }
    };
    struct Run {
        std::shared_ptr<Prepared> prepared;
        std::size_t end = 0;
    };
    // The folder the walk lists itself, whose files the threads search while the walk is in it.
    struct OwnFolder {
        enum class RunState { Waiting, Running, Done };
        struct OwnRun {
            std::size_t begin = 0;
            std::size_t end = 0;
            RunState state = RunState::Waiting;
        };
        static constexpr std::uint32_t kNoRun = static_cast<std::uint32_t>(-1);
        TFolderListing listing;
        std::shared_ptr<ScoutHandle> handle;
        // One per listed entry; written by the thread of its run, read by the walk once the run is Done.
        std::vector<TPreparedText> texts;
        std::vector<unsigned char> searched;
        std::vector<unsigned char> followLink;
        std::vector<std::uint32_t> runOf;
        std::vector<OwnRun> runs;
        // The next run to hand out.
        std::size_t nextRun = 0;
        std::atomic<bool> cancel { false };
    };
    enum class Listed { No, SubfoldersOnly, Whole };

    explicit State(TSetup given)
        : setup(std::move(given))
    {
        // The walk's own masks, exclusions and mount table live only as long as the walk: the threads keep copies,
        // for a thread may outlive the walk.
        if (setup.Masks != nullptr)
            masks.emplace(*setup.Masks);
        if (setup.Excluded != nullptr)
            excluded = *setup.Excluded;
        if (setup.VirtualFs != nullptr)
            virtualFs = *setup.VirtualFs;
        setup.Masks = masks ? &*masks : nullptr;
        setup.Excluded = nullptr;
        setup.VirtualFs = nullptr;
    }

    void run();
    // Lists `pending` into `prepared` without the lock: No when it could not be opened or listed, or the scout is
    // ending; SubfoldersOnly when it changed too lately to be of use but for its subfolders. The folder's plain
    // subfolders go to the worker's `subfolders` (indices into its listing).
    Listed list(const Pending& pending, Prepared& prepared, ScoutWorker& worker);
    // Searches the files [begin, end) of `prepared`'s folder without the lock.
    void read(Prepared& prepared, std::size_t begin, std::size_t end, ScoutWorker& worker);
    // Searches the files [begin, end) of the walk's own folder without the lock.
    void readOwn(OwnFolder& own, std::size_t begin, std::size_t end, ScoutWorker& worker);
    // Files out the runs of a freshly listed folder; returns how many.
    std::size_t addRuns(const std::shared_ptr<Prepared>& prepared);
    bool mayList() const;
    void pauseListingWhenFull();
    void resumeListingWhenHalfTaken();
    bool hasOwnWork() const { return own && own->nextRun < own->runs.size(); }
    bool hasWork() const { return hasOwnWork() || !runs.empty() || mayList(); }
    // True when the walk waiting for walkAt has enough to go on with.
    bool walkMayGoOn() const;
    // Wakes one thread waiting for work when there is some: each thread woken wakes the next when more is left,
    // so that no hand-off wakes them all.
    void wakeOneForWork()
    {
        if (threadsWaiting > 0 && hasWork())
            work.notify_one();
    }
    std::unique_ptr<TScoutedFolder> fromPool();

    TSetup setup;
    std::optional<TMaskList> masks;
    std::unordered_set<std::string> excluded;
    TVirtualFileSystems virtualFs;

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable ready;
    bool quit = false;
    // quit, read without the lock while a folder is listed or a file read.
    std::atomic<bool> quitting { false };
    bool walkWaiting = false;
    int threadsWaiting = 0;
    // Folders known and not yet listed, listed now, and listed; runs of files to read; each in the walk's order.
    std::map<std::string, Pending, TWalkOrder> pending;
    std::set<std::string, TWalkOrder> listing;
    std::map<std::string, std::shared_ptr<Prepared>, TWalkOrder> prepared;
    std::map<RunKey, Run, RunOrder> runs;
    std::size_t preparedEntries = 0;
    // Set when the limits were reached, until the walk has taken half of what waits.
    bool listingPaused = false;
    std::atomic<std::size_t> handles { 0 };
    // Where the walk is: folders before it are of no use any more.
    std::string walkAt;
    std::vector<std::unique_ptr<TScoutedFolder>> pool;
    std::shared_ptr<OwnFolder> own;
    // One per thread: it has left run() (and everything it kept there is gone).
    std::vector<char> threadExited;
    std::condition_variable exited;

    void markExited(std::size_t thread)
    {
        const std::lock_guard lock(mutex);
        threadExited[thread] = 1;
        exited.notify_all();
    }
};

namespace {

// The threads of scouts that ended while the thread was still in a read (one that hangs, or only a slow one): each
// is joined once it is done, at the latest when the program ends, so that none outlives what it uses. A new scout
// joins those done by then.
class LingeringThreads {
public:
    static LingeringThreads& Instance()
    {
        static LingeringThreads threads;
        return threads;
    }

    void Add(std::thread thread, std::function<bool()> finished)
    {
        const std::lock_guard lock(m_mutex);
        m_threads.push_back({ std::move(thread), std::move(finished) });
    }

    void JoinFinished()
    {
        std::vector<Lingering> done;
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                if (it->finished()) {
                    done.push_back(std::move(*it));
                    it = m_threads.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Lingering& thread : done)
            thread.thread.join();
    }

    ~LingeringThreads()
    {
        for (Lingering& thread : m_threads)
            thread.thread.join();
    }

private:
    struct Lingering {
        std::thread thread;
        std::function<bool()> finished;
    };
    std::mutex m_mutex;
    std::vector<Lingering> m_threads;
};

} // namespace

TFolderScout::TFolderScout(int threads, TSetup setup)
    : m_state(std::make_shared<State>(std::move(setup)))
{
    State& state = *m_state;
    // Opened anew rather than duplicated: a duplicate would share the walk's place in the listing.
    auto base = std::make_shared<ScoutHandle>(
        UniqueFd(::openat(state.setup.BaseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), state.handles);
    state.setup.BaseFd = -1;
    if (base->fd.valid() && state.setup.BasePath.size() <= kMaxPathBytes)
        state.pending.emplace(state.setup.BasePath, State::Pending { std::move(base), {} });
    LingeringThreads::Instance().JoinFinished();
    const int count = std::max(threads, 1);
    state.threadExited.assign(static_cast<std::size_t>(count), 0);
    // Each thread holds the state it works on, so that one still in a read when the scout ends (a read that hangs)
    // can finish it on its own.
    m_threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([held = m_state, i] {
                held->run();
                held->markExited(static_cast<std::size_t>(i));
            });
        } catch (...) {
            if (i == 0)
                throw;
            state.threadExited.resize(static_cast<std::size_t>(i));
            break; // fewer threads than asked for: the walk does the rest
        }
    }
}

TFolderScout::~TFolderScout()
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    state.quit = true;
    state.quitting = true;
    if (state.own)
        state.own->cancel = true;
    state.own.reset();
    state.work.notify_all();
    state.exited.wait_for(lock, std::chrono::milliseconds(kEndWaitMs), [&state] {
        return std::all_of(
            state.threadExited.begin(), state.threadExited.end(), [](char exited) { return exited != 0; });
    });
    const std::vector<char> exited = state.threadExited;
    lock.unlock();
    for (std::size_t i = 0; i < m_threads.size(); ++i) {
        if (exited[i] != 0) {
            m_threads[i].join();
        } else {
            const std::shared_ptr<State> held = m_state;
            LingeringThreads::Instance().Add(std::move(m_threads[i]), [held, i] {
                const std::lock_guard threadLock(held->mutex);
                return held->threadExited[i] != 0;
            });
        }
    }
}

bool TFolderScout::State::mayList() const
{
    if (pending.empty())
        return false;
    if (prepared.empty() || pending.begin()->first == walkAt)
        return true;
    // Once the limits are reached only the folder the walk waits for is listed, until the walk has taken half of
    // what waits: then the threads fill up again, all in one go rather than one folder each time the walk takes one.
    return !listingPaused && prepared.size() < kMaxFolders && preparedEntries < kMaxEntries;
}

void TFolderScout::State::pauseListingWhenFull()
{
    if (prepared.size() >= kMaxFolders || preparedEntries >= kMaxEntries)
        listingPaused = true;
}

void TFolderScout::State::resumeListingWhenHalfTaken()
{
    if (listingPaused && prepared.size() <= kMaxFolders / 2 && preparedEntries <= kMaxEntries / 2)
        listingPaused = false;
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

void TFolderScout::State::run()
{
    ScoutWorker worker;
    if (setup.Masks != nullptr || !setup.ReportFiles)
        worker.filter.emplace(setup.Masks, setup.ReportFiles);
    if (setup.MakeFinder)
        worker.finder = setup.MakeFinder();

    std::unique_lock lock(mutex);
    for (;;) {
        if (!quit && !hasWork()) {
            ++threadsWaiting;
            work.wait(lock, [this] { return quit || hasWork(); });
            --threadsWaiting;
        }
        if (quit)
            return;
        // More work than this thread takes: the next one waiting goes for it.
        const auto wakeNext = [this] { wakeOneForWork(); };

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
            lock.unlock();
            try {
                readOwn(*folder, begin, end, worker);
            } catch (...) {
                // The files not searched to their end are searched by the walk, which meets the failure itself.
            }
            lock.lock();
            ownRun.state = OwnFolder::RunState::Done;
            if (walkWaiting)
                ready.notify_one();
            continue;
        }

        // The earliest work in the walk's order: the files of a folder come before the folders after it.
        const bool listNext
            = mayList() && (runs.empty() || WalkOrderLess(pending.begin()->first, runs.begin()->first.path));
        if (!listNext) {
            auto node = runs.extract(runs.begin());
            const std::shared_ptr<Prepared> held = node.mapped().prepared;
            wakeNext();
            lock.unlock();
            try {
                read(*held, node.key().begin, node.mapped().end, worker);
            } catch (...) {
                // The files not searched to their end are searched by the walk, which meets the failure itself.
            }
            lock.lock();
            if (--held->runsLeft == 0) {
                held->markReady();
                if (walkWaiting && walkMayGoOn())
                    ready.notify_one();
            }
            continue;
        }

        auto node = pending.extract(pending.begin());
        listing.insert(node.key());
        auto folderPrepared = std::make_shared<Prepared>();
        folderPrepared->folder = fromPool();
        wakeNext();
        lock.unlock();

        folderPrepared->folder->Path = node.key();
        worker.subfolders.clear();
        Listed listed = Listed::No;
        try {
            listed = list(node.mapped(), *folderPrepared, worker);
        } catch (...) {
            // Not prepared: the walk lists the folder itself, and meets the failure there.
            worker.subfolders.clear();
        }
        node.mapped().parent.reset();

        lock.lock();
        listing.erase(node.key());
        // A folder the walk has passed meanwhile is of no use any more, nor are its subfolders.
        if (listed != Listed::No && !quit && !WalkOrderLess(node.key(), walkAt)) {
            const TScoutedFolder& folder = *folderPrepared->folder;
            if (handles.load() <= setup.MaxHandles) {
                for (const std::uint32_t index : worker.subfolders) {
                    if (folder.Path.size() + folder.Listing.Name(index).size() + 1 > kMaxPathBytes)
                        continue;
                    std::string subPath = folder.Path;
                    subPath.append(folder.Listing.Name(index));
                    subPath.push_back('/');
                    if (!excluded.empty() && excluded.contains(subPath))
                        continue;
                    pending.emplace(std::move(subPath), Pending { folderPrepared->handle, folder.Listing.CName(index) });
                }
            }
            if (listed == Listed::Whole) {
                folderPrepared->runsLeft = addRuns(folderPrepared);
                if (folderPrepared->runsLeft == 0)
                    folderPrepared->markReady();
                preparedEntries += folder.Listing.Count();
                prepared.emplace(node.key(), folderPrepared);
                pauseListingWhenFull();
            } else if (pool.size() < kMaxFolders) {
                pool.push_back(std::move(folderPrepared->folder));
            }
        } else if (pool.size() < kMaxFolders) {
            pool.push_back(std::move(folderPrepared->folder));
        }
        if (walkWaiting && walkMayGoOn())
            ready.notify_one();
        // New work, for a thread that found none.
        wakeNext();
    }
}

TFolderScout::State::Listed TFolderScout::State::list(const Pending& from, Prepared& into, ScoutWorker& worker)
{
    TScoutedFolder& folder = *into.folder;
    int fd = from.parent->fd.get();
    if (!from.name.empty()) {
        TOpenedFolder opened = OpenFolderAt(fd, from.name.c_str(), virtualFs);
        if (!opened.Fd.valid())
            return Listed::No;
        into.handle = std::make_shared<ScoutHandle>(std::move(opened.Fd), handles);
        fd = into.handle->fd.get();
    } else {
        into.handle = from.parent;
    }

    ::clock_gettime(CLOCK_REALTIME_COARSE, &folder.ClockBefore);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Listed::No;
    folder.Device = st.st_dev;
    folder.Inode = st.st_ino;
    folder.Modified = st.st_mtim;
    folder.Changed = st.st_ctim;

    const auto goOn = [this] { return !quitting.load(std::memory_order_relaxed); };
    folder.ListingError = folder.Listing.Read(
        fd, worker.buffer.data(), kListingBufferSize, worker.filter ? &*worker.filter : nullptr, goOn);
    const std::size_t count = folder.Listing.Count();
    folder.Kinds.resize(count);
    folder.Statuses.resize(count);
    folder.HasStatus.assign(count, 0);
    if (worker.finder) {
        folder.Texts.resize(count);
        folder.HasText.assign(count, 0);
    }
    const bool settled = olderBy(folder.Modified, setup.Settled, folder.ClockBefore)
        && olderBy(folder.Changed, setup.Settled, folder.ClockBefore);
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
            folder.HasStatus[i] = kStatusOnOpening;
            continue;
        }
        folder.Statuses[i] = ReadEntryStatus(fd, name, kind, type);
        folder.HasStatus[i] = kStatusRead;
    }
    if (!goOn())
        return Listed::No;
    return settled ? Listed::Whole : Listed::SubfoldersOnly;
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
        if (!isFileToRead(folder, i))
            continue;
        if (files == 0)
            begin = i;
        ++files;
        // A size not read yet counts as an eighth of a run's bytes.
        bytes += folder.HasStatus[i] == kStatusRead ? folder.Statuses[i].Size : kRunBytes / 8;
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
        if (!isFileToRead(folder, i))
            continue;
        TEntryStatus& status = folder.Statuses[i];
        const char* name = folder.Listing.CName(i);
        const bool link = folder.Kinds[i].Link;
        TTextInFileFinder& finder = *worker.finder;
        const auto search = [&](const std::function<void()>& onOpened, const std::function<bool()>& keepReading) {
            if (folder.HasStatus[i] == kStatusOnOpening) {
                // A regular file when listed: opened at once, its status read from the handle (what was opened is
                // what the row describes), and searched when it is still a regular file. One that cannot be
                // opened is described by its name.
                const UniqueFd file(TTextInFileFinder::OpenForReading(fd, name, false));
                struct timespec accessed {};
                const bool fromHandle = file.valid() && ReadOpenedStatus(file.get(), name, status, accessed);
                if (!fromHandle)
                    status = ReadEntryStatus(fd, name, folder.Kinds[i], DT_REG);
                folder.HasStatus[i] = kStatusRead;
                return fromHandle && status.Regular
                    ? finder.FindInOpenedFile(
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
        folder.HasText[i] = 1;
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
        folder.searched[i] = 1;
        if (setup.OwnFolderStep)
            setup.OwnFolderStep(i);
    }
}

std::unique_ptr<TScoutedFolder> TFolderScout::Take(
    const std::string& path, const std::function<bool()>& whileWaiting, int waitMs)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    while (!m_givenBack.empty()) {
        if (state.pool.size() < kMaxFolders)
            state.pool.push_back(std::move(m_givenBack.back()));
        m_givenBack.pop_back();
    }
    state.walkAt = path;
    while (!state.prepared.empty() && WalkOrderLess(state.prepared.begin()->first, path)) {
        State::Prepared& passed = *state.prepared.begin()->second;
        state.preparedEntries -= passed.folder->Listing.Count();
        if (passed.runsLeft == 0 && state.pool.size() < kMaxFolders)
            state.pool.push_back(std::move(passed.folder));
        state.prepared.erase(state.prepared.begin());
    }
    while (!state.pending.empty() && WalkOrderLess(state.pending.begin()->first, path))
        state.pending.erase(state.pending.begin());
    while (!state.runs.empty() && WalkOrderLess(state.runs.begin()->first.path, path))
        state.runs.erase(state.runs.begin());
    state.resumeListingWhenHalfTaken();
    bool waited = false;
    for (;;) {
        const auto found = state.prepared.find(path);
        if (found != state.prepared.end() && found->second->runsLeft == 0) {
            std::unique_ptr<TScoutedFolder> folder = std::move(found->second->folder);
            state.preparedEntries -= folder->Listing.Count();
            state.prepared.erase(found);
            // Room for more folders ahead, once half of them are taken.
            state.resumeListingWhenHalfTaken();
            state.wakeOneForWork();
            return folder;
        }
        if (found == state.prepared.end() && !state.listing.contains(path) && !state.pending.contains(path))
            return nullptr;
        if (waited) {
            lock.unlock();
            const bool goOn = whileWaiting ? whileWaiting() : true;
            lock.lock();
            if (!goOn)
                return nullptr;
        }
        // The folder may have been held back by the limits, behind folders the walk will need later.
        state.wakeOneForWork();
        state.walkWaiting = true;
        state.ready.wait_for(
            lock, std::chrono::milliseconds(std::max(waitMs, 1)), [&state] { return state.walkMayGoOn(); });
        state.walkWaiting = false;
        waited = true;
    }
}

void TFolderScout::GiveBack(std::unique_ptr<TScoutedFolder> folder)
{
    // Kept by the walk until its next Take, which holds the lock anyway.
    if (folder && m_givenBack.size() < kMaxFolders)
        m_givenBack.push_back(std::move(folder));
}

void TFolderScout::ReadOwnFolder(int fd, const TFolderListing& listing)
{
    EndOwnFolder();
    State& state = *m_state;
    if (!state.setup.MakeFinder)
        return;
    // A folder of folders alone has nothing to read: the threads are not woken for it, which in a deep tree of such
    // folders would cost a round of every thread per folder.
    bool mayHoldFiles = false;
    for (std::size_t i = 0; i < listing.Count() && !mayHoldFiles; ++i)
        mayHoldFiles = listing.Type(i) != DT_DIR;
    if (!mayHoldFiles || !state.setup.ReportFiles)
        return;
    auto folder = std::make_shared<State::OwnFolder>();
    // A handle of its own: a thread may still be in one of the folder's files when the walk has let the folder go.
    UniqueFd handle(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!handle.valid())
        return;
    folder->handle = std::make_shared<ScoutHandle>(std::move(handle), state.handles);
    folder->listing.CopyFrom(listing);
    const std::size_t count = folder->listing.Count();
    folder->texts.resize(count);
    folder->searched.assign(count, 0);
    folder->followLink.assign(count, 0);
    folder->runOf.assign(count, State::OwnFolder::kNoRun);
    // Runs of the entries that may be files to search; folders have no text.
    std::size_t files = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (folder->listing.Type(i) == DT_DIR || !state.setup.ReportFiles)
            continue;
        if (files == 0)
            folder->runs.push_back({ i, i, State::OwnFolder::RunState::Waiting });
        folder->runs.back().end = i + 1;
        folder->runOf[i] = static_cast<std::uint32_t>(folder->runs.size() - 1);
        if (++files == kOwnRunFiles)
            files = 0;
    }
    if (folder->runs.empty())
        return;
    const std::lock_guard lock(state.mutex);
    state.own = std::move(folder);
    state.wakeOneForWork();
}

std::optional<TPreparedText> TFolderScout::TakeText(
    std::size_t index, bool followLink, const std::function<bool()>& whileWaiting, int waitMs)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    const std::shared_ptr<State::OwnFolder> folder = state.own;
    if (!folder || index >= folder->runOf.size() || folder->runOf[index] == State::OwnFolder::kNoRun)
        return std::nullopt;
    State::OwnFolder::OwnRun& run = folder->runs[folder->runOf[index]];
    folder->runOf[index] = State::OwnFolder::kNoRun;
    if (run.state == State::OwnFolder::RunState::Waiting) {
        // The walk has caught up with the threads: it searches this entry itself, and they go on after it.
        run.begin = std::max(run.begin, index + 1);
        return std::nullopt;
    }
    while (run.state != State::OwnFolder::RunState::Done) {
        state.walkWaiting = true;
        state.ready.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 1)));
        state.walkWaiting = false;
        if (run.state == State::OwnFolder::RunState::Done)
            break;
        if (waitMs >= 0 && whileWaiting) {
            lock.unlock();
            const bool goOn = whileWaiting();
            lock.lock();
            if (!goOn) {
                // Given up: the thread ends its reading, and the walk no longer asks for what it found.
                folder->cancel = true;
                return std::nullopt;
            }
        }
    }
    if (!folder->searched[index] || (folder->followLink[index] != 0) != followLink)
        return std::nullopt;
    return std::move(folder->texts[index]);
}

void TFolderScout::EndOwnFolder() noexcept
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->own) {
        m_state->own->cancel = true;
        m_state->own.reset();
    }
}

} // namespace kelvane
