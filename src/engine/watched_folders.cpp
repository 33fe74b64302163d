#include "engine/watched_folders.h"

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
    : m_slots(1)
    , m_mountsForWalks(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
    , m_mountsForReader(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_watch.SetWatchLimit(watchLimit());
    m_reader = std::thread([this] { readLoop(); });
}

TWatchedFolders::~TWatchedFolders()
{
    m_stop = true;
    const std::uint64_t one = 1;
    if (m_wake.valid()) [[maybe_unused]]
        const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    m_reader.join();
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

std::uint32_t TWatchedFolders::slotFor(std::uint32_t parent, std::string_view name)
{
    std::uint32_t* place = nullptr;
    if (parent == 0)
        place = &m_bases[std::string(name)];
    else
        place = &m_slots[parent].children[std::string(name)];
    if (*place == 0) {
        if (m_slots.size() >= std::numeric_limits<std::uint32_t>::max())
            return 0;
        *place = static_cast<std::uint32_t>(m_slots.size());
        Slot& made = m_slots.emplace_back();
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
    if (parent >= m_slots.size() || (parent != 0 && !m_slots[parent].bound))
        return ticket;
    const std::uint32_t slot = slotFor(parent, name);
    if (slot == 0)
        return ticket;
    const bool hadHandle = m_watch.Handle() >= 0;
    // Through the handle: the watch is on the very folder the walk opened, whatever its path leads to now.
    const FolderWatch::AddOutcome added = m_watch.Add("/proc/self/fd/" + std::to_string(fd), slot);
    Slot& watched = m_slots[slot];
    if (added != FolderWatch::AddOutcome::Added) {
        unbind(slot);
        watched.watched = false;
        return ticket;
    }
    watched.watched = true;
    watched.reliedOnFrom = m_clock;
    if (!hadHandle && m_wake.valid()) {
        // The reader waits on the new handle from now on.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    }
    ticket.Slot = slot;
    return ticket;
}

void TWatchedFolders::Confirm(
    const TQuietTicket& ticket, const TFolderId& folder, bool confirmed, std::uint64_t listingHash)
{
    std::lock_guard lock(m_mutex);
    if (ticket.Slot == 0 || ticket.Slot >= m_slots.size())
        return;
    Slot& slot = m_slots[ticket.Slot];
    if (slot.bound && !(slot.id == folder))
        unbind(ticket.Slot);
    // The place leads to the folder opened there only while nothing was reported in the parent since the walk
    // relied on it (the name may have been given to another folder), nor in the folder since its watch began.
    bool placeHolds = slot.watched && slot.lastEvent <= ticket.Clock;
    if (slot.parent != 0) {
        const Slot& parent = m_slots[slot.parent];
        placeHolds = placeHolds && parent.bound && parent.lastEvent <= parent.reliedOnFrom;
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
    if (parent == 0 || parent >= m_slots.size() || !m_slots[parent].bound)
        return 0;
    const auto& children = m_slots[parent].children;
    const auto found = children.find(std::string(name));
    if (found == children.end())
        return 0;
    Slot& slot = m_slots[found->second];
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
        Slot& each = m_slots[pending.back()];
        pending.pop_back();
        if (!each.bound && !each.confirmed && each.children.empty())
            continue;
        each.bound = false;
        each.confirmed = false;
        for (const auto& [name, child] : each.children)
            if (m_slots[child].bound || m_slots[child].confirmed)
                pending.push_back(child);
    }
}

void TWatchedFolders::resetAll()
{
    ++m_resets;
    ++m_clock;
    for (Slot& slot : m_slots) {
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
        if (event.Tag == 0 || event.Tag >= m_slots.size())
            continue;
        Slot& slot = m_slots[event.Tag];
        slot.lastEvent = ++m_clock;
        if (event.What == FolderEvent::Kind::FolderGone) {
            slot.watched = false;
            unbind(event.Tag);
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
