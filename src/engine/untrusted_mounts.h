#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kelvane {

// The mounts the user names as untrusted: their folders' times are not taken to say that nothing changed in them,
// so a walk lists every folder on them and the listing index neither reads nor keeps them. Network and FUSE mounts
// are untrusted by their type already (TVirtualFileSystems); this names others, such as a local disk that a
// program writes to with its folders' times set back.

/// The folders of a list such as "/mnt/nas;/media/user/phone": the runs between ";", each without the blanks and
/// TABs at its ends, empty runs left out, in order. Every name is kept as written: no pattern, no "~", no
/// variable; a relative name is taken from the working folder when it is resolved.
std::vector<std::string> SplitUntrustedMounts(std::string_view list);

/// The mount of a mount table that holds a folder.
struct TMountHolding {
    /// As the table writes it, its escapes resolved.
    std::string MountPoint;
    dev_t Device = 0;
};

/// The mount of `mountInfo` (the text of /proc/self/mountinfo) on which the lookup of `folder`, an absolute path
/// with its links resolved, ends: from the root mount down, each step to the mount on the longest mount point that
/// `folder` is or lies below, a mount over another on the same point hiding the lower one and all that was mounted
/// on it. Nothing when the table holds no root mount ("/") or `folder` is not absolute. Malformed lines are skipped.
std::optional<TMountHolding> MountHolding(std::string_view mountInfo, std::string_view folder);

/// What one named folder stands for.
struct TUntrustedMount {
    enum class Outcome {
        /// It is a folder on the mount `Mount`.
        Found,
        /// There is nothing of that name (or it cannot be reached).
        NotFound,
        /// It names something that is no folder.
        NotAFolder,
    };
    /// As named.
    std::string Name;
    Outcome Result = Outcome::NotFound;
    /// Found: the folder's mount.
    TMountHolding Mount;
    /// Found: the device of its mount, and the folder's own when that differs (a btrfs subvolume has a device the
    /// mount table does not show).
    std::vector<dev_t> Devices;
};

/// Resolves each of `names` (links followed, relative names from the working folder) and finds its mount in
/// `mountInfo`. A name that leads nowhere or to no folder is reported so and stands for no device; a folder whose
/// mount the table does not hold stands for its own device alone.
std::vector<TUntrustedMount> ResolveUntrustedMounts(std::string_view mountInfo, const std::vector<std::string>& names);

/// The text of this process's mount table (/proc/self/mountinfo); empty when it cannot be read.
std::string ReadMountTable();

} // namespace kelvane
