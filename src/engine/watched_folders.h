#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"
#include "engine/folder_watch.h"
#include "engine/quiet_folders.h"

namespace kelvane {

/// The folders the window's walks went through, watched for changes while the window runs (inotify, through
/// FolderWatch), so that the next walk takes the kept listing of a folder quiet since without reading its status.
/// A thread of its own reads the reports as they come, so that the system's queue seldom overflows between
/// searches; every call here and that thread take one lock. A folder's watch and its place (its parent's slot and
/// its name there) are kept until something puts either in doubt, then the folder counts as changed until a walk
/// confirms it again.
class TWatchedFolders : public TQuietFolders {
public:
    TWatchedFolders();
    ~TWatchedFolders() override;
    TWatchedFolders(const TWatchedFolders&) = delete;
    TWatchedFolders& operator=(const TWatchedFolders&) = delete;

    /// Takes in every report pending, and a change of the mount table since the last call.
    void CatchUp() override;
    /// Watches the open folder `fd` as the entry `name` of the slot `parent`.
    TQuietTicket Watch(std::uint32_t parent, std::string_view name, int fd) override;
    /// Notes the folder's identity and, when `confirmed` and nothing was reported since `ticket`, its listing.
    void Confirm(
        const TQuietTicket& ticket, const TFolderId& folder, bool confirmed, std::uint64_t listingHash) override;
    /// The slot of the folder when it is bound to its place and quiet since its listing was confirmed; 0 otherwise.
    std::uint32_t QuietSince(
        std::uint32_t parent, std::string_view name, const TFolderId& folder, std::uint64_t listingHash) override;

    /// Handles `events` as the reader does those the system reports: the seam through which a test gives an
    /// overflowed queue or a removed watch at a moment of its choosing.
    void Deliver(const std::vector<FolderEvent>& events);
    /// Takes `watches` as the limit of watched folders (0: the system's alone), as a fuller table would.
    void SetWatchLimit(std::size_t watches);
    /// How many folders are watched now.
    std::size_t WatchCount() const;
    /// How many times everything was put in doubt at once (an overflowed queue, a change of the mount table).
    std::size_t Resets() const;

private:
    struct Slot {
        std::uint32_t parent = 0;
        std::string name;
        std::unordered_map<std::string, std::uint32_t> children;
        TFolderId id;
        // Bound: the slot's place is known to lead to the folder `id` (its parent's binding holding too).
        bool bound = false;
        // Watched: the system reports about it (its watch was added and has not gone since).
        bool watched = false;
        // Confirmed: its listing of checksum `hash` was read after the watch's clock stood at `confirmedAt`.
        bool confirmed = false;
        std::uint64_t hash = 0;
        std::uint64_t confirmedAt = 0;
        // Since when the walk that took the slot relies on it: its children's places hold only if nothing was
        // reported in it after that.
        std::uint64_t reliedOnFrom = 0;
        // The watch's clock at the last report about the folder's own entries or status.
        std::uint64_t lastEvent = 0;
    };

    Slot* slotAt(std::uint32_t id);
    std::uint32_t slotFor(std::uint32_t parent, std::string_view name);
    void unbind(std::uint32_t slot);
    void forget(std::uint32_t slot);
    void resetAll();
    void handle(const std::vector<FolderEvent>& events);
    void drain();
    void readLoop();
    void wakeReader();

    mutable std::mutex m_mutex;
    FolderWatch m_watch;
    // The slots by id (0 is none). Ids are never given again, so that neither a tag the system still reports
    // under nor a slot a walk holds can name another folder once its own is forgotten.
    std::unordered_map<std::uint32_t, Slot> m_slots;
    std::uint32_t m_nextId = 1;
    // The bases of walks, by absolute path.
    std::unordered_map<std::string, std::uint32_t> m_bases;
    std::uint64_t m_clock = 0;
    std::size_t m_resets = 0;
    std::vector<FolderEvent> m_events;
    // The mount table as the walks see it (CatchUp) and as the reader sees it: one handle each, as each handle
    // reports a change once.
    UniqueFd m_mountsForWalks;
    UniqueFd m_mountsForReader;
    UniqueFd m_wake;
    std::atomic<bool> m_stop { false };
    std::thread m_reader;
};

} // namespace kelvane
