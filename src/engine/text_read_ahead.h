#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/folder_scout.h"

namespace kelvane {

class TFolderListing;
class TMaskList;
class TTextInFileFinder;

/// The text search of a folder's files, done by worker threads ahead of the walk. The walk keeps its own order and
/// handles every entry itself, on its own thread: when it reaches a file it takes what a worker found there instead
/// of reading the file then. Workers take the entries of the folder being listed one after the other, in the
/// walk's order, at most `window` entries ahead of it, each with a finder of its own; they never leave that folder,
/// whose handle and listing stay put until End.
class TTextReadAhead {
public:
    /// What a worker found in one file.
    using TPrepared = TPreparedText;

    /// Starts `workers` threads (at least 1), each searching with a finder made by `makeFinder`.
    TTextReadAhead(int workers, const std::function<std::unique_ptr<TTextInFileFinder>()>& makeFinder);
    /// Ends and joins the workers; a folder still open is ended first.
    ~TTextReadAhead();
    TTextReadAhead(const TTextReadAhead&) = delete;
    TTextReadAhead& operator=(const TTextReadAhead&) = delete;

    /// Starts on the folder open as `dirFd`, listed in `listing`: its files that pass `masks` (upper case; null:
    /// all) are searched in listing order; only the links and entries of unknown type are matched here, the
    /// walk's listing keeping no other entry that fails them. `dirFd` and `listing` must stay as they are until End.
    /// A listing of folders alone starts nothing: Take then finds nothing prepared.
    void Begin(int dirFd, const TFolderListing& listing, const TMaskList* masks);
    /// The walk has handled the entry `index`: the workers may go one entry further.
    void Passed(std::size_t index);
    /// What was found in the entry `index`, reached as a link or not as `followLink` says; waits for the worker
    /// searching it, running `whileWaiting` every `waitMs` milliseconds (never when negative): when that returns
    /// false, the worker gives up. Nothing when the entry was not searched ahead, or not to its end, or not as
    /// the walk reaches it now: the walk then searches it itself.
    std::optional<TPrepared> Take(std::size_t index, bool followLink, const std::function<bool()>& whileWaiting,
        int waitMs);
    /// Ends the folder: the files being read are given up, the others not started; returns once no worker uses
    /// the folder's handle or listing any more.
    void End() noexcept;

    /// The look-ahead, in listed entries.
    std::size_t Window() const { return m_slots.size(); }

    /// For tests: run by a worker that has searched the entry `index`, before it hands the outcome over and after
    /// (`handedOver`), without the lock, so that a test can hold a worker back. Set before Begin.
    std::function<void(std::size_t index, bool handedOver)> WorkerStep;

private:
    struct Slot {
        std::size_t index = static_cast<std::size_t>(-1);
        bool done = false;
        // Searched to its end, as a file reached (or not) through a link as followLink says.
        bool complete = false;
        bool followLink = false;
        TPrepared prepared;
    };

    void work(TTextInFileFinder& finder);
    void prepare(TTextInFileFinder& finder, int dirFd, const TFolderListing& listing, const TMaskList* masks,
        std::size_t index, Slot& slot);

    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_workDone;
    bool m_quit = false;
    bool m_active = false;
    int m_dirFd = -1;
    const TFolderListing* m_listing = nullptr;
    const TMaskList* m_masks = nullptr;
    // The next entry to take, and how far the walk has got (entries before it are handled).
    std::size_t m_next = 0;
    std::size_t m_passed = 0;
    int m_busy = 0;
    std::vector<Slot> m_slots;
    // Set to make the files being read give up.
    std::atomic<bool> m_cancel { false };
    std::vector<std::unique_ptr<TTextInFileFinder>> m_finders;
    std::vector<std::thread> m_threads;
};

} // namespace kelvane
