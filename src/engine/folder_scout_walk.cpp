#include "engine/folder_scout_state.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/resource.h>
#include <functional>
#include <iterator>
#include <pthread.h>
#include <thread>
#include <unistd.h>

// The walk's side of the threads ahead of it: starting and ending them, taking what they prepared.

namespace kelvane {

namespace {

// The threads of scouts that ended while the thread was still in a read (one that hangs, or only a slow one): each
// is joined once it is done, at the latest when the program ends, so that none outlives what it uses. A new scout
// joins those done by then, and so does a fork: the child has none of its parent's threads, so it neither asks
// after those still running (their state's lock may have been held at the fork) nor joins them, which would wait for
// ever, and those done are joined before it is made.
class LingeringThreads {
public:
    static LingeringThreads& Instance()
    {
        static LingeringThreads threads;
        return threads;
    }

    LingeringThreads() { ::pthread_atfork([] { Instance().JoinFinished(); }, nullptr, nullptr); }

    void Add(std::thread thread, std::function<bool()> finished)
    {
        const std::lock_guard lock(m_mutex);
        forgetParentsThreads();
        m_threads.push_back({ std::move(thread), std::move(finished) });
    }

    void JoinFinished()
    {
        std::vector<Lingering> done;
        {
            const std::lock_guard lock(m_mutex);
            forgetParentsThreads();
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

    void JoinAll()
    {
        std::vector<Lingering> all;
        {
            const std::lock_guard lock(m_mutex);
            forgetParentsThreads();
            all = std::move(m_threads);
            m_threads.clear();
        }
        for (Lingering& thread : all)
            thread.thread.join();
    }

    ~LingeringThreads()
    {
        forgetParentsThreads();
        for (Lingering& thread : m_threads)
            thread.thread.join();
    }

private:
    struct Lingering {
        std::thread thread;
        std::function<bool()> finished;
    };

    // In a child made by fork, the threads listed are its parent's: they are left as they are, never destroyed (a
    // joinable thread that is destroyed ends the program).
    void forgetParentsThreads()
    {
        if (m_process == ::getpid())
            return;
        m_process = ::getpid();
        if (!m_threads.empty())
            new std::vector<Lingering>(std::move(m_threads));
        m_threads.clear();
    }

    std::mutex m_mutex;
    std::vector<Lingering> m_threads;
    pid_t m_process = ::getpid();
};

} // namespace

void TFolderScout::JoinEndedThreads()
{
    LingeringThreads::Instance().JoinAll();
}

TFolderScout::TFolderScout(int threads, TSetup setup)
    : m_state(std::make_shared<State>(std::move(setup)))
{
    State& state = *m_state;
    // Opened anew rather than duplicated: a duplicate would share the walk's place in the listing.
    auto base = std::make_shared<ScoutHandle>(
        UniqueFd(::openat(state.setup.BaseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), state.handles);
    state.setup.BaseFd = -1;
    const int count = std::max(threads, 1);
    // What the threads may hold: the folders whose subfolders wait, those kept for the walk, a folder and a file
    // each.
    if (base->fd.valid())
        GrowHandleTable(base->fd.get(),
            state.setup.MaxHandles + state.setup.MaxHandedHandles + 2 * static_cast<std::size_t>(count) + 16);
    if (base->fd.valid() && state.setup.BasePath.size() <= kMaxPathBytes)
        state.addPending(state.setup.BasePath, State::Pending { std::move(base), {} });
    LingeringThreads::Instance().JoinFinished();
    state.threadExited.assign(static_cast<std::size_t>(count), 0);
    state.threadInIo.assign(static_cast<std::size_t>(count), 0);
    // Each thread holds the state it works on, so that one still in a read when the scout ends (a read that hangs)
    // can finish it on its own.
    m_threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([held = m_state, i] {
                held->run(static_cast<std::size_t>(i));
                held->markExited(static_cast<std::size_t>(i));
            });
        } catch (...) {
            if (i == 0)
                throw;
            state.threadExited.resize(static_cast<std::size_t>(i));
            state.threadInIo.resize(static_cast<std::size_t>(i));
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
    // A thread that is not listing or reading ends within moments: it is waited for. One in the middle of a listing
    // or a file may be held there by a slow file system: it gets kEndWaitMs, and is then let finish on its own.
    const auto ended = [&state](bool orInIo) {
        for (std::size_t i = 0; i < state.threadExited.size(); ++i) {
            if (state.threadExited[i] == 0 && !(orInIo && state.threadInIo[i] != 0))
                return false;
        }
        return true;
    };
    state.exited.wait(lock, [&] { return ended(true); });
    state.exited.wait_for(lock, std::chrono::milliseconds(kEndWaitMs), [&] { return ended(false); });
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

std::unique_ptr<TScoutedFolder> TFolderScout::Take(
    const std::string& path, const std::function<bool()>& whileWaiting, int waitMs)
{
    State& state = *m_state;
    // The folders handed over with an earlier one, in the walk's order: those before `path` were passed.
    while (!m_ready.empty() && WalkOrderLess(m_ready.front()->Path, path)) {
        GiveBack(std::move(m_ready.front()));
        m_ready.pop_front();
    }
    if (!m_ready.empty() && m_ready.front()->Path == path) {
        std::unique_ptr<TScoutedFolder> folder = std::move(m_ready.front());
        m_ready.pop_front();
        // What the walk gave back goes over now and then rather than at every folder.
        if (m_givenBack.size() >= kMaxFolders / 2 || m_toClose.size() >= kMaxClosesWaiting / 2) {
            const std::lock_guard lock(state.mutex);
            handOverGivenBack();
        }
        return folder;
    }
    std::unique_lock lock(state.mutex);
    handOverGivenBack();
    state.walkAt = path;
    while (!state.prepared.empty() && WalkOrderLess(state.prepared.begin()->first, path)) {
        State::Prepared& passed = *state.prepared.begin()->second;
        state.preparedEntries -= passed.folder->Listing.Count();
        state.forget(passed);
        // Threads still reading its files keep the folder itself, but not the handle kept for the walk.
        if (passed.runsLeft == 0)
            state.recycle(std::move(passed.folder));
        else
            state.dropHandle(*passed.folder);
        state.prepared.erase(state.prepared.begin());
    }
    while (!state.pending.empty() && WalkOrderLess(state.pending.begin()->first, path))
        state.takeFirstPending();
    while (!state.runs.empty() && WalkOrderLess(state.runs.begin()->first.path, path))
        state.runs.erase(state.runs.begin());
    state.resumeListingWhenHalfTaken();
    bool waited = false;
    for (;;) {
        const auto found = state.prepared.find(path);
        if (found != state.prepared.end() && found->second->runsLeft == 0) {
            std::unique_ptr<TScoutedFolder> folder = std::move(found->second->folder);
            state.preparedEntries -= folder->Listing.Count();
            // The handle is the walk's from now on.
            if (folder->Handle.valid())
                --state.handedHandles;
            state.prepared.erase(found);
            takeReadyAfter(path);
            // Room for more folders ahead, once half of them are taken.
            state.resumeListingWhenHalfTaken();
            const bool wake = state.workWantsWaking();
            lock.unlock();
            if (wake)
                state.work.notify_one();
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
        state.walkWaiting = true;
        state.walkWoken = false;
        if (state.workWantsWaking()) {
            lock.unlock();
            state.work.notify_one();
            lock.lock();
        }
        state.ready.wait_for(
            lock, std::chrono::milliseconds(std::max(waitMs, 1)), [&state] { return state.walkMayGoOn(); });
        state.walkWaiting = false;
        waited = true;
    }
}

void TFolderScout::handOverGivenBack()
{
    State& state = *m_state;
    while (!m_givenBack.empty() && state.pool.size() < kMaxFolders) {
        state.pool.push_back(std::move(m_givenBack.back()));
        m_givenBack.pop_back();
    }
    // While the threads are busy elsewhere (reading files), the walk closes its own.
    if (!m_toClose.empty() && state.toClose.size() < kMaxClosesWaiting) {
        if (state.toClose.empty())
            std::swap(state.toClose, m_toClose);
        else
            std::move(m_toClose.begin(), m_toClose.end(), std::back_inserter(state.toClose));
        m_toClose.clear();
    }
}

void TFolderScout::takeReadyAfter(const std::string& path)
{
    State& state = *m_state;
    // The folders ready right after `path`, with none still to be listed between them, which the walk will want
    // next: it takes them without the lock.
    const std::string* before = nullptr;
    if (!state.pending.empty())
        before = &state.pending.begin()->first;
    if (!state.listing.empty() && (before == nullptr || WalkOrderLess(*state.listing.begin(), *before)))
        before = &*state.listing.begin();
    auto next = state.prepared.begin();
    while (next != state.prepared.end() && m_ready.size() < kReadyBatch && next->second->runsLeft == 0
        && (before == nullptr || WalkOrderLess(next->first, *before)) && WalkOrderLess(path, next->first)) {
        std::unique_ptr<TScoutedFolder> folder = std::move(next->second->folder);
        state.preparedEntries -= folder->Listing.Count();
        if (folder->Handle.valid())
            --state.handedHandles;
        m_ready.push_back(std::move(folder));
        next = state.prepared.erase(next);
    }
}

void TFolderScout::CloseLater(UniqueFd handle)
{
    // The threads take them at their next batch; past the limit, the walk closes its own.
    if (m_toClose.size() < kMaxClosesWaiting)
        m_toClose.push_back(std::move(handle));
}

void TFolderScout::GiveBack(std::unique_ptr<TScoutedFolder> folder)
{
    if (!folder)
        return;
    // Counted no more since Take.
    if (folder->Handle.valid())
        CloseLater(std::move(folder->Handle));
    folder->Handle.reset();
    // Kept by the walk until its next Take, which holds the lock anyway.
    if (m_givenBack.size() < kMaxFolders)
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
        if (folder->listing.Type(i) == DT_DIR)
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
    std::unique_lock lock(state.mutex);
    state.own = std::move(folder);
    const bool wake = state.workWantsWaking();
    lock.unlock();
    if (wake)
        state.work.notify_one();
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
    const auto done = [&run] { return run.state == State::OwnFolder::RunState::Done; };
    while (!done()) {
        // The thread of the run wakes the walk as it hands the run over; a walk with nothing to do meanwhile
        // sleeps until then.
        state.walkWaiting = true;
        if (waitMs < 0)
            state.ready.wait(lock, done);
        else
            state.ready.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 1)), done);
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
