#pragma once

#include <atomic>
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
    struct TSetup {
        std::shared_ptr<const TIndexForThreads> Index;
        /// The walk's open base (opened anew here).
        int BaseFd = -1;
        /// Upper case; null: every name. Copied, as the exclusions and the file systems.
        const TMaskList* Masks = nullptr;
        bool ReportFiles = true;
        bool ReportFolders = true;
        bool Subfolders = true;
        const std::unordered_set<std::string>* Excluded = nullptr;
        const TVirtualFileSystems* VirtualFs = nullptr;
        /// The folder handles the prepared folders may hold at most, all batches together (kMaxHandles, or fewer
        /// under a low limit on open files).
        std::size_t MaxHandles = kMaxHandles;
    };

    /// A batch ends after this many folders or entries (what its folders' records hold).
    static constexpr std::size_t kBatchFolders = 128;
    static constexpr std::size_t kBatchEntries = 4096;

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
    std::unique_ptr<TScoutedFolder> TakeFolder(
        const std::string& walkPath, UniqueFd& fd, const std::function<bool()>& whileWaiting, int waitMs);

    /// Hands a folder back once the walk is done with it, for its memory to serve again.
    void GiveBack(std::unique_ptr<TScoutedFolder> folder);

private:
    struct Planned {
        std::string walkPath;
        std::size_t batch = 0;
        // Filled by the batch's thread: null when the folder could not be prepared.
        std::unique_ptr<TScoutedFolder> folder;
        UniqueFd fd;
    };
    enum class BatchState { Running, Done };
    struct Batch {
        std::size_t begin = 0;
        std::size_t end = 0;
        BatchState state = BatchState::Running;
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
    };

    void run();
    // Plans the next batch under the lock; false when every folder is planned.
    bool planBatch(Batch& batch);
    // The next folder of the walk's order, as the index has it; false when there is none.
    bool planNext(std::string& walkPath, std::size_t& entries);
    // Reads the folders of a batch without the lock, their records made in `spares` first.
    void read(
        const std::vector<Planned*>& folders, std::vector<std::unique_ptr<TScoutedFolder>>& spares, Worker& worker);
    // Prepares the folder `walkPath`, open as `fd`: false when it is not the one the index keeps.
    bool prepare(const std::string& walkPath, int fd, TScoutedFolder& folder, Worker& worker);
    void releaseBefore(std::size_t index);

    TSetup m_setup;
    std::optional<TMaskList> m_masks;
    std::unordered_set<std::string> m_excluded;
    TVirtualFileSystems m_virtualFs;
    UniqueFd m_base;
    std::size_t m_batchFolders;
    std::size_t m_maxBatches;

    std::mutex m_mutex;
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
    std::size_t m_firstBatch = 0;
    // Folders handed back, to serve again: the walk's until its next TakeFolder, then the threads'.
    std::vector<std::unique_ptr<TScoutedFolder>> m_givenBack;
    std::vector<std::unique_ptr<TScoutedFolder>> m_pool;
    std::vector<std::thread> m_threads;
};

} // namespace kelvane
