#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"

namespace kelvane {

/// What happened in a watched folder.
struct FolderEvent {
    enum class Kind {
        /// The entry `Name` was created, written to, or had its status changed.
        Changed,
        /// The entry `Name` was removed.
        Removed,
        /// The entry `Name` was moved away; a MovedTo with the same `Cookie` follows when it was moved into a
        /// watched folder.
        MovedFrom,
        /// An entry was moved in under `Name`.
        MovedTo,
        /// The folder itself was removed, moved or unmounted: it is watched no more, and its path may now name
        /// another folder, or nothing.
        FolderGone,
        /// The system lost events (its queue was full): anything in any watched folder may have changed.
        Overflow,
    };
    Kind What = Kind::Changed;
    /// The tag the folder was added with (0 for Overflow).
    std::uint32_t Tag = 0;
    /// The entry's name, as the system gives its bytes.
    std::string Name;
    /// Pairs a MovedFrom with its MovedTo.
    std::uint32_t Cookie = 0;
};

/// Watches folders for changes of the entries in them, through the kernel's inotify: the entries themselves are
/// never opened. Each folder is added with a tag of the caller's that comes back with its events. The system limits
/// how many folders one user may watch at once (fs.inotify.max_user_watches); once that limit is met no more folders
/// are added, and the folders added so far stay watched.
class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    enum class AddOutcome {
        Added,
        /// The path names no folder (any more).
        Missing,
        /// The folder cannot be watched (no permission to search it, or the system refused).
        Failed,
        /// The limit of watched folders is reached: this folder, and every one after it, stays unwatched.
        LimitReached,
    };
    /// Starts watching the folder `folder` (ending in "/"; empty: the working folder), links in the path followed as
    /// the walk's base is opened; a path too long for one call is reached through an open handle. A folder watched
    /// already under another path or tag is watched once, and reports its events under each of its tags.
    AddOutcome Add(const std::string& folder, std::uint32_t tag);

    /// The handle that becomes readable when events are pending; -1 while no folder has been added.
    int Handle() const { return m_fd.get(); }
    /// Appends every pending event to `events` in the order they happened, without waiting. A folder that is gone
    /// (FolderGone) is no longer counted among the watched ones.
    void ReadEvents(std::vector<FolderEvent>& events);

    /// Stops watching every folder; the limit may be met again by the next Add.
    void Release();
    /// Release, but the handle is handed over rather than closed: its close ends every watch, which for many
    /// thousands of them takes tens of milliseconds. Holds nothing when no folder was added.
    UniqueFd ReleaseHandle();
    /// How many folders are watched now.
    std::size_t WatchCount() const { return m_tags.size(); }
    /// True once an Add met the limit of watched folders (until Release).
    bool LimitReached() const { return m_limitReached; }
    /// Takes `watches` as the limit of watched folders instead of the system's (0: the system's alone), as the system
    /// would set it lower: the limit is met when that many are watched.
    void SetWatchLimit(std::size_t watches) { m_watchLimit = watches; }

private:
    UniqueFd m_fd;
    // The tags of every watch descriptor.
    std::unordered_map<int, std::vector<std::uint32_t>> m_tags;
    std::size_t m_watchLimit = 0;
    bool m_limitReached = false;
    std::vector<char> m_buffer;
};

} // namespace kelvane
