#pragma once

#include <cstdint>
#include <string_view>

namespace kelvane {

/// Which folder a handle or a kept listing stands for.
struct TFolderId {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFolderId&) const = default;
};

/// What a walk got back when it began to watch a folder: the folder's place among the watched ones (0: not
/// watched) and the watch's clock at that moment, which a confirmation of its listing is measured against.
struct TQuietTicket {
    std::uint32_t Slot = 0;
    std::uint64_t Clock = 0;
};

/// The folders watched for changes, as the walk with the listing index asks about them: a folder watched since
/// its kept listing was confirmed, under the same name in the same folder, and quiet since, needs no status call.
/// A folder is known by its slot: the base of a walk by its absolute path, any other by its parent's slot and its
/// name there. Anything that leaves a folder's place or listing in doubt (a change reported in it or in its
/// parent under its name, its removal or move, an overflowed queue, a change of the mount table, a full watch
/// table) makes the answer no, never a stale yes.
class TQuietFolders {
public:
    virtual ~TQuietFolders() = default;

    /// Takes in every change reported so far; called as a walk starts.
    virtual void CatchUp() = 0;

    /// Starts (or goes on) watching the folder open as `fd`, the entry `name` of the folder in slot `parent`
    /// (for the base of a walk: parent 0, `name` its absolute path). Called before the folder's status is read,
    /// so that any change after it is reported. Slot 0 in the ticket: the folder cannot be watched.
    virtual TQuietTicket Watch(std::uint32_t parent, std::string_view name, int fd) = 0;

    /// Says which folder the watched one turned out to be, and, with `confirmed`, that its listing as the index
    /// keeps it now (whose checksum is `listingHash`) was read or checked after `ticket` was taken. Without, an
    /// earlier confirmation stands as long as nothing was reported since.
    virtual void Confirm(const TQuietTicket& ticket, const TFolderId& folder, bool confirmed, std::uint64_t listingHash)
        = 0;

    /// Has the folder `folder`, the entry `name` of the folder in slot `parent` (which the walk took in this walk),
    /// been quiet since its listing of checksum `listingHash` was confirmed? Its slot when so, 0 otherwise.
    virtual std::uint32_t QuietSince(
        std::uint32_t parent, std::string_view name, const TFolderId& folder, std::uint64_t listingHash)
        = 0;
};

} // namespace kelvane
