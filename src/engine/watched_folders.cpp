#include "engine/watched_folders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>

namespace kelvane {

namespace {

// The share of the user's watches (fs.inotify.max_user_watches) taken here: the rest is left to the other
// programs of the session, and to the window's watching of its result rows.
std::size_t watchLimit()
{
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::size_t most = 0;
    if (!(in >> most) || most == 0)
        most = 8192;
    return std::max<std::size_t>(most / 2, 1);
}

// A change of the mount table: a folder mounted over or unmounted leads elsewhere without any report about it.
bool mountTableChanged(int fd, int timeoutMs)
{
    if (fd < 0)
        return false;
    pollfd watched { fd, POLLPRI, 0 };
    return ::poll(&watched, 1, timeoutMs) > 0 && (watched.revents & (POLLPRI | POLLERR)) != 0;
}

} // namespace

TWatchedFolders::TWatchedFolders()
    : m_mountsForWalks(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
    , m_mountsForReader(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_watch.SetWatchLimit(watchLimit());
    m_reader = std::thread([this] { readLoop(); });
}

TWatchedFolders::~TWatchedFolders()
{
    m_stop = true;
    wakeReader();
    m_reader.join();
}

void TWatchedFolders::wakeReader()
{
    if (!m_wake.valid())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

void TWatchedFolders::readLoop()
{
    while (!m_stop) {
        int handle = -1;
        {
            std::lock_guard lock(m_mutex);
            handle = m_watch.Handle();
        }
        pollfd fds[3] = { { m_wake.get(), POLLIN, 0 }, { m_mountsForReader.get(), POLLPRI, 0 }, { handle, POLLIN, 0 } };
        const nfds_t count = handle >= 0 ? 3 : 2;
        if (::poll(fds, count, m_wake.valid() ? -1 : 100) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &value, sizeof value);
        }
        std::lock_guard lock(m_mutex);
        if (fds[1].revents & (POLLPRI | POLLERR))
            resetAll();
        if (count == 3 && fds[2].revents != 0)
            drain();
    }
}

void TWatchedFolders::drain()
{
    m_events.clear();
    m_watch.ReadEvents(m_events);
    handle(m_events);
}

void TWatchedFolders::CatchUp()
{
    std::lock_guard lock(m_mutex);
    if (mountTableChanged(m_mountsForWalks.get(), 0))
        resetAll();
    drain();
}

TWatchedFolders::Slot* TWatchedFolders::slotAt(std::uint32_t id)
{
    const auto found = m_slots.find(id);
    return found == m_slots.end() ? nullptr : &found->second;
}

std::uint32_t TWatchedFolders::slotFor(std::uint32_t parent, std::string_view name)
{
    std::uint32_t* place = nullptr;
    if (parent == 0)
        place = &m_bases[std::string(name)];
    else
        place = &slotAt(parent)->children[std::string(name)];
    if (*place == 0) {
        if (m_nextId == std::numeric_limits<std::uint32_t>::max())
            return 0;
        *place = m_nextId++;
        Slot& made = m_slots[*place];
        made.parent = parent;
        made.name.assign(name);
    }
    return *place;
}

TQuietTicket TWatchedFolders::Watch(std::uint32_t parent, std::string_view name, int fd)
{
    std::lock_guard lock(m_mutex);
    TQuietTicket ticket;
    ticket.Clock = m_clock;
    if (parent != 0 && (slotAt(parent) == nullptr || !slotAt(parent)->bound))
        return ticket;
    const std::uint32_t slot = slotFor(parent, name);
    if (slot == 0)
        return ticket;
    const bool hadHandle = m_watch.Handle() >= 0;
    // Through the handle: the watch is on the very folder the walk opened, whatever its path leads to now.
    const FolderWatch::AddOutcome added = m_watch.Add("/proc/self/fd/" + std::to_string(fd), slot);
    Slot& watched = *slotAt(slot);
    if (added != FolderWatch::AddOutcome::Added) {
        unbind(slot);
        watched.watched = false;
        return ticket;
    }
    watched.watched = true;
    watched.reliedOnFrom = m_clock;
    // The reader waits on the new handle from now on.
    if (!hadHandle)
        wakeReader();
    ticket.Slot = slot;
    return ticket;
}

void TWatchedFolders::Confirm(
    const TQuietTicket& ticket, const TFolderId& folder, bool confirmed, std::uint64_t listingHash)
{
    std::lock_guard lock(m_mutex);
    Slot* const found = slotAt(ticket.Slot);
    if (found == nullptr)
        return;
    Slot& slot = *found;
    if (slot.bound && !(slot.id == folder))
        unbind(ticket.Slot);
    // The place leads to the folder opened there only while nothing was reported in the parent since the walk
    // relied on it (the name may have been given to another folder), nor in the folder since its watch began.
    bool placeHolds = slot.watched && slot.lastEvent <= ticket.Clock;
    if (slot.parent != 0) {
        const Slot* parent = slotAt(slot.parent);
        placeHolds = placeHolds && parent != nullptr && parent->bound && parent->lastEvent <= parent->reliedOnFrom;
    }
    if (!placeHolds) {
        unbind(ticket.Slot);
        slot.id = folder;
        return;
    }
    slot.id = folder;
    slot.bound = true;
    // Unconfirmed (listed before it was watched, say), an earlier confirmation stands while nothing is reported
    // since; a listing kept anew has another checksum.
    if (confirmed) {
        slot.confirmed = true;
        slot.hash = listingHash;
        slot.confirmedAt = ticket.Clock;
    }
}

std::uint32_t TWatchedFolders::QuietSince(
    std::uint32_t parent, std::string_view name, const TFolderId& folder, std::uint64_t listingHash)
{
    std::lock_guard lock(m_mutex);
    const Slot* parentSlot = slotAt(parent);
    if (parentSlot == nullptr || !parentSlot->bound)
        return 0;
    const auto found = parentSlot->children.find(std::string(name));
    if (found == parentSlot->children.end() || slotAt(found->second) == nullptr)
        return 0;
    Slot& slot = *slotAt(found->second);
    if (!slot.bound || !slot.watched || !slot.confirmed || !(slot.id == folder) || slot.hash != listingHash
        || slot.lastEvent > slot.confirmedAt)
        return 0;
    slot.reliedOnFrom = slot.confirmedAt;
    return found->second;
}

void TWatchedFolders::unbind(std::uint32_t slot)
{
    std::vector<std::uint32_t> pending { slot };
    while (!pending.empty()) {
        Slot* const at = slotAt(pending.back());
        pending.pop_back();
        if (at == nullptr)
            continue;
        Slot& each = *at;
        // A folder unbound has its whole subtree unbound: none is bound but under a bound parent.
        if (!each.bound && !each.confirmed)
            continue;
        each.bound = false;
        each.confirmed = false;
        for (const auto& [name, child] : each.children)
            pending.push_back(child);
    }
}

void TWatchedFolders::forget(std::uint32_t id)
{
    const Slot* top = slotAt(id);
    if (top == nullptr)
        return;
    if (top->parent == 0)
        m_bases.erase(top->name);
    else if (Slot* parent = slotAt(top->parent))
        parent->children.erase(top->name);
    std::vector<std::uint32_t> pending { id };
    while (!pending.empty()) {
        const auto found = m_slots.find(pending.back());
        pending.pop_back();
        if (found == m_slots.end())
            continue;
        for (const auto& [name, child] : found->second.children)
            pending.push_back(child);
        m_slots.erase(found);
    }
}

void TWatchedFolders::resetAll()
{
    ++m_resets;
    ++m_clock;
    for (auto& [id, slot] : m_slots) {
        slot.bound = false;
        slot.confirmed = false;
        // A walk under way confirms nothing it began to watch before.
        slot.lastEvent = m_clock;
    }
}

void TWatchedFolders::handle(const std::vector<FolderEvent>& events)
{
    for (const FolderEvent& event : events) {
        if (event.What == FolderEvent::Kind::Overflow) {
            resetAll();
            continue;
        }
        Slot* const found = slotAt(event.Tag);
        if (found == nullptr)
            continue;
        Slot& slot = *found;
        slot.lastEvent = ++m_clock;
        if (event.What == FolderEvent::Kind::FolderGone) {
            // Its watch is gone: the slot, and those below it, are let go (their ids are never given again).
            forget(event.Tag);
            continue;
        }
        if (event.Name.empty())
            continue;
        const auto child = slot.children.find(event.Name);
        if (child != slot.children.end())
            unbind(child->second);
    }
}

void TWatchedFolders::Deliver(const std::vector<FolderEvent>& events)
{
    std::lock_guard lock(m_mutex);
    handle(events);
}

void TWatchedFolders::SetWatchLimit(std::size_t watches)
{
    std::lock_guard lock(m_mutex);
    m_watch.SetWatchLimit(watches);
}

std::size_t TWatchedFolders::WatchCount() const
{
    std::lock_guard lock(m_mutex);
    return m_watch.WatchCount();
}

std::size_t TWatchedFolders::Resets() const
{
    std::lock_guard lock(m_mutex);
    return m_resets;
}

} // namespace kelvane
