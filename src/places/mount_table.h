#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

/// The kind of a mounted file system; the values are the glyph indexes of the drive buttons.
enum class TDriveKind : int {
    dkFixed = 0,
    dkCD = 1,
    dkNetwork = 2,
    dkRemovable = 3,
    dkSystem = 4,
};

/// A mounted file system that gets a drive button.
struct TMountedDrive {
    std::string mountPoint;
    TDriveKind kind = TDriveKind::dkFixed;

    bool operator==(const TMountedDrive&) const = default;
};

/// What parsing needs to know beyond the mount table's text. Tests give their own answers.
struct MountProbe {
    /// True when the mount point is a folder (false for a bind mount of a single file or a point that is gone).
    std::function<bool(const std::string& mountPoint)> isFolder;
    /// True when the block device major:minor, or the disk it is a partition of, is removable.
    std::function<bool(unsigned major, unsigned minor)> isRemovableDevice;
};

/// The probe that asks the system: statx without automounting or syncing with a server, and
/// /sys/dev/block/<major>:<minor>/removable (or its disk's).
MountProbe SystemMountProbe();

/// A mount table field with its octal escapes (\040 blank, \011 TAB, \012 line feed, \134 backslash) resolved.
std::string UnescapeMountField(std::string_view field);

/// The file systems that get a drive button, in the order of `mountInfo` (the text of /proc/self/mountinfo).
/// Left out: virtual file systems (proc, sysfs, devtmpfs, devpts, cgroup, cgroup2, debugfs, tracefs,
/// securityfs, pstore, bpf, configfs, fusectl, mqueue, hugetlbfs, autofs, binfmt_misc, efivarfs, nsfs,
/// rpc_pipefs, selinuxfs), squashfs, tmpfs other than /tmp, everything below /proc, /sys, /dev and /run but
/// /run/media, a mount point that is not a folder (a bind mount of one file), a second mount of the same point,
/// and malformed lines. Kinds, the first that applies: network (nfs, nfs4, cifs, smb3, smbfs, sshfs, fuse.sshfs,
/// afs, ceph, glusterfs, and a FUSE mount whose source names a host or a URL), CD (iso9660, udf), removable
/// (below /media or /run/media, or on a removable block device), system (the file system that holds /usr),
/// fixed.
std::vector<TMountedDrive> ParseMountInfo(std::string_view mountInfo, const MountProbe& probe);

/// ParseMountInfo over this process's /proc/self/mountinfo with SystemMountProbe; empty when it cannot be read.
std::vector<TMountedDrive> MountedDrives();

} // namespace kelvane
