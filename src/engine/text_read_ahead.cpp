#include "engine/text_read_ahead.h"

#include <algorithm>
#include <chrono>

#include "content/text_in_file.h"
#include "engine/folder_access.h"

namespace kelvane {

namespace {

// Listed entries the workers may run ahead of the walk, per worker. What waits in the window is a preview of a
// few hundred bytes at most per entry.
constexpr std::size_t kWindowPerWorker = 16;

} // namespace

TTextReadAhead::TTextReadAhead(int workers, const std::function<std::unique_ptr<TTextInFileFinder>()>& makeFinder)
{
    const int count = std::max(workers, 1);
    m_slots.resize(kWindowPerWorker * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_finders.push_back(makeFinder());
    try {
        for (const auto& finder : m_finders)
            m_threads.emplace_back([this, &finder] { work(*finder); });
    } catch (...) {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_workReady.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        throw;
    }
}

TTextReadAhead::~TTextReadAhead()
{
    End();
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_workReady.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void TTextReadAhead::Begin(int dirFd, const TFolderListing& listing, const TMaskList* masks)
{
    // A folder of folders alone has nothing to read: the workers are not woken for it, which in a deep tree of
    // such folders would cost a round of every thread per folder.
    bool mayHoldFiles = false;
    for (std::size_t i = 0; i < listing.Count() && !mayHoldFiles; ++i)
        mayHoldFiles = listing.Type(i) != DT_DIR;
    if (!mayHoldFiles)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_dirFd = dirFd;
        m_listing = &listing;
        m_masks = masks;
        m_next = 0;
        m_passed = 0;
        for (Slot& slot : m_slots)
            slot = Slot();
        m_cancel.store(false);
        m_active = true;
    }
    m_workReady.notify_all();
}

void TTextReadAhead::Passed(std::size_t index)
{
    bool more = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_active || index < m_passed)
            return;
        m_passed = index + 1;
        more = m_next < m_listing->Count();
    }
    if (more)
        m_workReady.notify_one();
}

std::optional<TTextReadAhead::TPrepared> TTextReadAhead::Take(
    std::size_t index, bool followLink, const std::function<bool()>& whileWaiting, int waitMs)
{
    std::unique_lock lock(m_mutex);
    if (!m_active)
        return std::nullopt;
    if (index >= m_next) {
        // The walk has caught up with the workers: it searches this entry itself, and they go on after it.
        m_next = index + 1;
        return std::nullopt;
    }
    // The slot cannot be taken by a later entry before the walk has passed this one.
    Slot& slot = m_slots[index % m_slots.size()];
    while (slot.index != index || !slot.done) {
        if (waitMs < 0) {
            m_workDone.wait(lock);
            continue;
        }
        m_workDone.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 1)));
        if (slot.index == index && slot.done)
            break;
        lock.unlock();
        const bool goOn = whileWaiting();
        lock.lock();
        if (!goOn)
            m_cancel.store(true);
    }
    if (!slot.complete || slot.followLink != followLink)
        return std::nullopt;
    return std::move(slot.prepared);
}

void TTextReadAhead::End() noexcept
{
    std::unique_lock lock(m_mutex);
    if (!m_active)
        return;
    m_active = false;
    m_cancel.store(true);
    m_workDone.wait(lock, [this] { return m_busy == 0; });
    m_listing = nullptr;
    m_masks = nullptr;
    m_dirFd = -1;
}

void TTextReadAhead::work(TTextInFileFinder& finder)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workReady.wait(lock, [this] {
            return m_quit
                || (m_active && m_next < m_listing->Count() && m_next < m_passed + m_slots.size());
        });
        if (m_quit)
            return;
        const std::size_t index = m_next++;
        const int dirFd = m_dirFd;
        const TFolderListing& listing = *m_listing;
        const TMaskList* masks = m_masks;
        ++m_busy;
        lock.unlock();

        Slot slot;
        slot.index = index;
        try {
            prepare(finder, dirFd, listing, masks, index, slot);
        } catch (...) {
            // Not searched to its end: the walk searches the file itself, and meets the failure there.
            slot.done = true;
            slot.complete = false;
        }
        if (WorkerStep)
            WorkerStep(index, false);

        lock.lock();
        --m_busy;
        // An entry the walk has already passed without asking for it is dropped: its slot may belong to a later
        // entry by now.
        if (m_active && index >= m_passed)
            m_slots[index % m_slots.size()] = std::move(slot);
        m_workDone.notify_all();
        if (WorkerStep) {
            lock.unlock();
            WorkerStep(index, true);
            lock.lock();
        }
    }
}

void TTextReadAhead::prepare(TTextInFileFinder& finder, int dirFd, const TFolderListing& listing,
    const TMaskList* masks, std::size_t index, Slot& slot)
{
    slot.done = true;
    const char* name = listing.CName(index);
    const unsigned char type = listing.Type(index);
    std::string upper;
    if (!PassesMasksAfterListing(masks, listing.Name(index), type, upper))
        return;
    const TEntryKind kind = ClassifyEntry(dirFd, name, type);
    if (kind.Folder)
        return;
    slot.followLink = kind.Link;
    slot.complete = SearchAhead(finder, m_cancel, slot.prepared,
        [&](const std::function<void()>& onOpened, const std::function<bool()>& keepReading) {
            return finder.Find(dirFd, name, kind.Link, onOpened, keepReading);
        });
}

} // namespace kelvane
