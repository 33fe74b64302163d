#pragma once

// What the threads of a TFolderScout share with it and with each other: for folder_scout.cpp and
// folder_scout_walk.cpp alone.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/unique_fd.h"
#include "content/text_in_file.h"
#include "engine/folder_scout.h"
#include "engine/mask_list.h"
#include "index/listing_index.h"

namespace kelvane {

inline constexpr std::size_t kScoutListingBufferSize = 64 * 1024;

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
    // The folder's device, once `checked`: found not to be on a virtual file system (the base may be one).
    dev_t device = 0;
    bool checked = false;
};

// What one thread keeps from folder to folder.
struct ScoutWorker {
    std::vector<char> buffer = std::vector<char>(kScoutListingBufferSize + 16);
    std::string upperName;
    std::vector<std::uint32_t> subfolders;
    std::optional<TCandidateFilter> filter;
    std::unique_ptr<TTextInFileFinder> finder;
    // A listing taken from the index, before it is filtered.
    std::vector<TIndexedEntry> keptEntries;
    std::string keptNames;
    // The walk's handles this thread closes.
    std::vector<UniqueFd> toClose;
    // Handles let go under the lock, closed once the lock is let go.
    std::vector<std::shared_ptr<ScoutHandle>> released;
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
        // Counted in State::unreadyFolders: in `prepared` with runs left.
        bool unready = false;
        // All of it is ready (no run is left): stamps the time and lets the folder's handle go, into `released`,
        // which the caller empties once it has let the lock go (the last close of a folder is a system call).
        void markReady(std::vector<std::shared_ptr<ScoutHandle>>& released)
        {
            folder->ReadyAt = std::chrono::steady_clock::now();
            if (handle)
                released.push_back(std::move(handle));
        }
    };
    // A run of files of one folder, by listing index.
    struct RunKey {
        // The Path of the folder of the run's Prepared, which the run holds: a folder of a hundred thousand runs
        // keeps one copy of its path, not one per run.
        std::string_view path;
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
    // One run of a batch that a thread reads without the lock.
    struct BatchedRun {
        std::shared_ptr<Prepared> prepared;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // One folder of a batch that a thread lists without the lock: what it found, and the subfolders to add.
    struct BatchItem {
        std::map<std::string, Pending, TWalkOrder>::node_type node;
        std::shared_ptr<Prepared> prepared;
        Listed listed = Listed::No;
        // The subfolders to add, with their paths; then those whose paths are still to be made (indices into the
        // listing).
        std::vector<std::pair<std::string, Pending>> subfolders;
        std::vector<std::uint32_t> later;
    };

    explicit State(TSetup given)
        : setup(std::move(given))
        // The folders of a names search hold no handle once listed, and are often small: many more may wait.
        // In a text search each folder whose files are still to be read holds a handle: half the handles at most,
        // the rest is for the folders whose subfolders wait to be listed.
        , maxFolders(setup.MakeFinder ? std::min(std::clamp(setup.MaxTextFolders, kMaxFolders, kMaxTextFolders),
                         std::max<std::size_t>(setup.MaxHandles / 2, 1))
                                      : kMaxNamesFolders)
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

    // The work of thread `thread` (its index among the scout's), until the scout ends.
    void run(std::size_t thread);
    // Lists `pending` into `prepared` without the lock: No when it could not be opened or listed, or the scout is
    // ending; SubfoldersOnly when it changed too lately to be of use but for its subfolders. The folder's plain
    // subfolders go to the worker's `subfolders` (indices into its listing).
    Listed list(const Pending& pending, Prepared& prepared, ScoutWorker& worker);
    // Lists the folder of `item` without the lock, and makes the paths of its subfolders while they take less
    // than `buildBudget` bytes (which they use up).
    void listBatched(BatchItem& item, std::size_t& buildBudget, ScoutWorker& worker);
    // Keeps the handle of the folder of `item` for the walk to take, within setup.MaxHandedHandles.
    void keepHandleForWalk(BatchItem& item);
    // Under the lock: hands over what `item` found, its folder ready for the walk, its subfolders to list.
    void publish(BatchItem& item, ScoutWorker& worker);
    // Under the lock: a run of `held` is done.
    void runDone(Prepared& held, ScoutWorker& worker)
    {
        if (--held.runsLeft > 0)
            return;
        held.markReady(worker.released);
        if (held.unready) {
            held.unready = false;
            --unreadyFolders;
            resumeListingWhenHalfTaken();
        }
    }
    // Under the lock: `held` leaves `prepared`.
    void forget(Prepared& held)
    {
        if (held.unready) {
            held.unready = false;
            --unreadyFolders;
        }
    }
    // How many folders a thread takes at once.
    std::size_t listingBatchSize() const;
    // Fills the listing of `folder`, open as `fd` with the status `status`, from the index when it keeps that
    // folder unchanged; false when it does not.
    bool takeKept(TScoutedFolder& folder, const struct stat& status, ScoutWorker& worker);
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
    // True, once per wait of the walk in Take, when it waits and may go on: the one thread that finds so wakes it.
    bool walkMayGoOnNow()
    {
        if (!walkWaiting || walkWoken || !walkMayGoOn())
            return false;
        walkWoken = true;
        return true;
    }
    // Wakes one thread waiting for work when there is enough of it for one more: each thread woken wakes the next
    // when more is left, so that no hand-off wakes them all, and a little work left while other threads are busy
    // waits for one of them to come back rather than waking a sleeping one. Any work wakes one when the walk waits
    // or every thread sleeps.
    // Decided under the lock (workWantsWaking) and sent once it is let go: a thread woken while the lock is still
    // held would only wake to wait for it.
    bool workWantsWaking() const
    {
        if (threadsWaiting == 0 || !hasWork())
            return false;
        const std::size_t units = runs.size() + (mayList() ? pending.size() : 0);
        const bool allAsleep = static_cast<std::size_t>(threadsWaiting) >= threadExited.size();
        return units >= kWakeWork || hasOwnWork() || walkWaiting || allAsleep;
    }
    static constexpr std::size_t kWakeWork = 8;
    std::unique_ptr<TScoutedFolder> fromPool();
    // What one folder waiting to be listed takes: its path, its name and about what a node of the map costs.
    static std::size_t pendingCost(const std::string& path, const Pending& folder)
    {
        return path.size() + folder.name.size() + 128;
    }
    // Adds a folder to list; false, and nothing added, when that would take `pending` past kMaxPendingBytes.
    bool addPending(std::string path, Pending folder)
    {
        const std::size_t cost = pendingCost(path, folder);
        if (pendingBytes + cost > kMaxPendingBytes && !pending.empty())
            return false;
        if (pending.emplace(std::move(path), std::move(folder)).second)
            pendingBytes += cost;
        return true;
    }
    // Takes the first folder to list out of `pending`.
    std::map<std::string, Pending, TWalkOrder>::node_type takeFirstPending()
    {
        auto node = pending.extract(pending.begin());
        pendingBytes -= pendingCost(node.key(), node.mapped());
        return node;
    }

    TSetup setup;
    // The folders that may wait for the walk at most.
    std::size_t maxFolders;
    std::optional<TMaskList> masks;
    std::unordered_set<std::string> excluded;
    TVirtualFileSystems virtualFs;

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable ready;
    bool quit = false;
    // quit, read without the lock while a folder is listed or a file read.
    std::atomic<bool> quitting { false };
    // Written under the lock; read without it by a thread in the middle of a batch.
    std::atomic<bool> walkWaiting { false };
    // Under the lock: a thread is about to wake the walk waiting in Take (walkMayGoOnNow).
    bool walkWoken = false;
    int threadsWaiting = 0;
    // Folders known and not yet listed, listed now, and listed; runs of files to read; each in the walk's order.
    std::map<std::string, Pending, TWalkOrder> pending;
    // What `pending` takes, kept within kMaxPendingBytes by addPending.
    std::size_t pendingBytes = 0;
    std::set<std::string, TWalkOrder> listing;
    std::map<std::string, std::shared_ptr<Prepared>, TWalkOrder> prepared;
    std::map<RunKey, Run, RunOrder> runs;
    std::size_t preparedEntries = 0;
    // The folders in `prepared` whose files are still being read, each holding its handle until then: at most
    // maxFolders. Those ready hold no handle, and wait within kMaxNamesFolders and kMaxEntries, so that the threads
    // go on while the walk waits for a folder of long files.
    std::size_t unreadyFolders = 0;
    // Set when the limits were reached, until the walk has taken half of what waits.
    bool listingPaused = false;
    std::atomic<std::size_t> handles { 0 };
    // `handles` as a thread last read it under the lock: what mayList goes by, so that it answers the same for as
    // long as the lock is held (handles are opened and closed without it).
    std::size_t handlesSeen = 0;
    // The handles kept in prepared folders for the walk to take (TScoutedFolder::Handle), at most
    // setup.MaxHandedHandles.
    std::atomic<std::size_t> handedHandles { 0 };
    // Closes the handle kept for the walk in `folder`, if any.
    void dropHandle(TScoutedFolder& folder)
    {
        if (folder.Handle.valid()) {
            folder.Handle.reset();
            --handedHandles;
        }
    }
    // Keeps `folder` for a later listing, when the pool has room.
    void recycle(std::unique_ptr<TScoutedFolder> folder)
    {
        dropHandle(*folder);
        if (pool.size() < kMaxFolders)
            pool.push_back(std::move(folder));
    }
    // Where the walk is: folders before it are of no use any more.
    std::string walkAt;
    std::vector<std::unique_ptr<TScoutedFolder>> pool;
    // Handles of the walk's for a thread to close.
    std::vector<UniqueFd> toClose;
    std::shared_ptr<OwnFolder> own;
    // One per thread: it has left run() (and everything it kept there is gone).
    std::vector<char> threadExited;
    // One per thread: it is listing a folder or reading files, without the lock, where a slow file system may hold
    // it for long; everywhere else it comes back to the lock, and ends once told to, within moments.
    std::vector<char> threadInIo;
    std::condition_variable exited;

    // Takes `lock` again, spinning a little first: the lock is held for moments, while sleeping on it and being
    // woken costs two system calls and a switch each time two threads meet there.
    static void relock(std::unique_lock<std::mutex>& lock)
    {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (lock.try_lock())
                return;
            for (int pause = 0; pause < (1 << std::min(spin, 6)); ++pause)
                pauseBriefly();
        }
        lock.lock();
    }
    static constexpr int kSpins = 16;
    static void pauseBriefly()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    void markExited(std::size_t thread)
    {
        const std::lock_guard lock(mutex);
        threadExited[thread] = 1;
        exited.notify_all();
    }
};

} // namespace kelvane
