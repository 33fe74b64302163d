#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/unique_fd.h"
#include "engine/folder_access.h"
#include "engine/folder_scout.h"
#include "engine/mask_list.h"
#include "index/listing_index.h"

namespace kelvane {

struct TIndexForThreads;

/// Threads that read, ahead of a names search of a tree the index holds, the statuses of the candidates of the
/// folders it keeps. The listings being known, the folders the walk will list are known in its order before it
/// reaches them: the threads take them in batches of many folders, each batch opening its folders one name at a time
/// from the base and never through a link, checking each against the index's record (the same device, inode and
/// times, settled), and reading the kinds of its entries and the statuses of its candidates. The walk takes a folder
/// prepared so only while its own check of the folder finds the same status (TakeFolder), so what it reports is what
/// it would have read itself; the handle the batch opened the folder with goes with it.
class TIndexedReadAhead {
public:
    static constexpr std::size_t kMaxHandles = 4096;
    struct TSetup : TReadAheadWalk {
        /// The folder handles the prepared folders may hold at most, all batches together (kMaxHandles, or fewer
        /// under a low limit on open files).
        std::size_t MaxHandles = kMaxHandles;
    };

    /// A batch ends after this many folders or entries (what its folders' records hold).
    static constexpr std::size_t kBatchFolders = 128;
    static constexpr std::size_t kBatchEntries = 4096;
    /// A folder whose record holds more entries is read in parts of this many, each in a batch of its own, so that
    /// the threads share it out rather than the walk waiting for one of them to read it all.
    static constexpr std::size_t kPartEntries = 1024;
    /// A thread keeps at most this many of the folders it opens on the way to those of a batch.
    static constexpr std::size_t kKeptOnTheWay = 16;

    /// Starts `threads` threads (at least 1).
    TIndexedReadAhead(int threads, TSetup setup);
    /// Asks the threads to end (each ends after the folder in hand) and joins them.
    ~TIndexedReadAhead();
    TIndexedReadAhead(const TIndexedReadAhead&) = delete;
    TIndexedReadAhead& operator=(const TIndexedReadAhead&) = delete;

    /// The folder `walkPath` (the walk's path) prepared, with the handle it was read through in `fd`; everything
    /// before it in the walk's order is let go. Waits while its batch is being read, running `whileWaiting` every
    /// `waitMs` milliseconds: when that returns false, gives up. Null when the folder was not prepared (not kept by
    /// the index, changed since, or not in the walk's order as the index has it).
    /// `walkEvents` is the walk's count of the events that may have changed files; `eventsAtCheck` receives the
    /// count the threads knew of when they began to open and check the folder: when it equals the walk's count
    /// still, nothing the walk ran came after their check, which then stands for the walk's own. `row` receives the
    /// folder's row in the index's table (kNoRow when not known).
    std::unique_ptr<TScoutedFolder> TakeFolder(const std::string& walkPath, UniqueFd& fd,
        const std::function<bool()>& whileWaiting, int waitMs, std::uint64_t walkEvents, std::uint64_t& eventsAtCheck,
        std::size_t& row);
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    /// Closes the handle `fd` of a folder the walk is done with on one of the threads, off the walk's way; at most
    /// a few hundred wait at a time (past that the walk closes them itself).
    void CloseLater(UniqueFd fd);

    /// Hands a folder back once the walk is done with it, for its memory to serve again.
    void GiveBack(std::unique_ptr<TScoutedFolder> folder);

private:
    // What the thread of a later part of a folder read: the kinds and statuses of the entries of the listing from
    // `first` on, of the folder it found with the status it found.
    struct Part {
        bool read = false;
        std::size_t first = 0;
        std::vector<TEntryKind> kinds;
        std::vector<TEntryStatus> statuses;
        std::vector<unsigned char> hasStatus;
        dev_t device = 0;
        ino_t inode = 0;
        struct timespec modified {};
        struct timespec changed {};
        std::uint64_t events = 0;
        std::chrono::steady_clock::time_point readyAt;
    };
    struct Planned {
        std::string walkPath;
        // The batches its parts are read in, the first and the last.
        std::size_t batch = 0;
        std::size_t lastBatch = 0;
        // Filled by the batch's thread: null when the folder could not be prepared.
        std::unique_ptr<TScoutedFolder> folder;
        UniqueFd fd;
        // The walk's count of events that the batch's thread knew of before it opened anything.
        std::uint64_t events = 0;
        // Its row in the index's table, found by the thread that read it.
        std::size_t row = kNoRow;
        // The parts after the first, each filled by the thread of its batch; made as the folder is planned.
        std::vector<Part> parts;
        // Its parts not read yet (planned or not).
        std::size_t partsLeft = 1;
    };
    // The entries [from, to) of the record of the folder planned at `planned` (its part `part`, 0 for the first);
    // `fresh`: `planned` is the folder's place among those of the batch just made, not yet in the plan.
    struct Item {
        std::size_t planned = 0;
        std::size_t part = 0;
        std::size_t from = 0;
        std::size_t to = 0;
        bool fresh = false;
    };
    // A batch as planned, before it is added to the plan: its new folders and their parts.
    struct MadeFolder {
        std::string walkPath;
        std::size_t parts = 1;
    };
    struct MadeBatch {
        std::vector<MadeFolder> folders;
        std::vector<Item> items;
    };
    enum class BatchState { Running, Done };
    struct Batch {
        // The folders planned that its items are of: [begin, end).
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<Item> items;
        BatchState state = BatchState::Running;
    };
    // The folder whose parts are still to plan, after the one planned last (`fresh` as for Item).
    struct PendingParts {
        std::size_t planned = 0;
        std::size_t part = 0;
        std::size_t from = 0;
        std::size_t entries = 0;
        bool fresh = false;
    };
    struct Work {
        Planned* planned;
        Item item;
    };
    // One folder of the depth-first plan with the subfolders still to plan.
    struct PlanFrame {
        std::string walkPath;
        // Their names one after the other, and where each ends: a folder of a million subfolders holds no million
        // strings.
        std::string names;
        std::vector<std::uint32_t> ends;
        std::size_t next = 0;
    };
    // What one thread keeps from batch to batch.
    struct Worker {
        std::optional<TCandidateFilter> filter;
        std::string upperName;
        std::vector<TIndexedEntry> entries;
        std::string names;
        std::string name;
        std::string relative;
    };

    void run();
    // Plans the next batch under the planner's lock (m_planMutex); false when every folder is planned.
    bool planBatch(MadeBatch& made);
    // Adds the batch planned to the plan, under both locks; false when nothing of it is left to read.
    bool addBatch(MadeBatch& made, Batch& batch);
    // The next folder of the walk's order, as the index has it; false when there is none.
    bool planNext(std::string& walkPath, std::size_t& entries);
    // Reads the folders of a batch without the lock, their records made in `spares` first.
    void read(const std::vector<Work>& items, std::vector<std::unique_ptr<TScoutedFolder>>& spares, Worker& worker);
    // Prepares the folder `walkPath`, open as `fd`, reading the statuses of the entries of its record before `to`,
    // and finds its `row` in the index's table: false when it is not the one the index keeps.
    // The status of the folder open at `fd` and its kept listing (into the worker's entries and names), when it is a
    // plain folder whose listing the index holds unchanged.
    bool readKept(const std::string& walkPath, int fd, struct stat& st, Worker& worker);
    bool prepare(const std::string& walkPath, int fd, std::size_t to, TScoutedFolder& folder, std::size_t& row,
        Worker& worker);
    // Reads the part of the folder `walkPath`, open as `fd`, of the entries [from, to) of its record.
    bool preparePart(const std::string& walkPath, int fd, std::size_t from, std::size_t to, Part& part, Worker& worker);
    // Fills the kind and, for a candidate, the status of the entry `name` of type `type` of the folder `fd`.
    void readEntry(int fd, const char* name, std::string_view view, unsigned char type, TEntryKind& kind,
        TEntryStatus& status, unsigned char& hasStatus, Worker& worker) const;
    void releaseBefore(std::size_t index);
    // Where the folder `walkPath` lies in the plan; kNoRow when it is not in what is left of it.
    std::size_t findPlanned(const std::string& walkPath) const;

    TSetup m_setup;
    std::optional<TMaskList> m_masks;
    std::unordered_set<std::string> m_excluded;
    TVirtualFileSystems m_virtualFs;
    UniqueFd m_base;
    std::size_t m_batchFolders;
    std::size_t m_maxBatches;

    std::mutex m_mutex;
    // Held while a batch is planned (m_frames, m_pending, m_planned, the planner's scratch); taken before m_mutex.
    std::mutex m_planMutex;
    // How many threads are planning a batch, counted with the batches in hand.
    std::size_t m_planning = 0;
    std::condition_variable m_work;
    std::condition_variable m_ready;
    bool m_quit = false;
    // m_quit, read without the lock while a batch is read.
    std::atomic<bool> m_quitting { false };
    // The furthest folder of the plan the walk has asked for.
    std::size_t m_walkIndex = 0;
    // The plan, in the walk's order; the folders before m_released are let go.
    std::deque<Planned> m_plan;
    std::size_t m_released = 0;
    // Where each folder planned lies in the plan, those let go included until there are many of them.
    std::unordered_map<std::string, std::size_t> m_planIndex;
    std::vector<PlanFrame> m_frames;
    bool m_baseStarted = false;
    // The last folder planned, once one was.
    std::string m_lastPlanned;
    bool m_planStarted = false;
    bool m_planDone = false;
    // How many batches were planned.
    std::size_t m_planned = 0;
    // The planner's scratch.
    std::vector<TIndexedEntry> m_planEntries;
    std::string m_planNames;
    std::deque<Batch> m_batches;
    std::optional<PendingParts> m_pending;
    std::size_t m_firstBatch = 0;
    // The walk's count of events, as it last told it (TakeFolder).
    std::atomic<std::uint64_t> m_walkEvents { 0 };
    // Handles to close: the walk's own until its next TakeFolder, then the threads'.
    std::vector<UniqueFd> m_toClose;
    std::vector<UniqueFd> m_closing;
    std::size_t m_maxClosing = 0;
    std::size_t m_keptOnTheWay = 0;
    // How many of m_closing the walk saw at its last TakeFolder (the walk's alone).
    std::size_t m_closingSeen = 0;
    // Folders handed back, to serve again: the walk's until its next TakeFolder, then the threads'.
    std::vector<std::unique_ptr<TScoutedFolder>> m_givenBack;
    std::vector<std::unique_ptr<TScoutedFolder>> m_pool;
    std::vector<std::thread> m_threads;
};

} // namespace kelvane
