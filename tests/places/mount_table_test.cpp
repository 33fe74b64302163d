#include "places/mount_table.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

/// One mountinfo line; `point` as the kernel writes it (blanks as \040).
std::string mount(const std::string& device, const std::string& point, const std::string& type,
    const std::string& source, const std::string& root = "/")
{
    static int id = 20;
    ++id;
    return std::to_string(id) + " 1 " + device + " " + root + " " + point + " rw,relatime shared:" + std::to_string(id)
        + " - " + type + " " + source + " rw\n";
}

struct MountCase {
    const char* what;
    std::string mountInfo;
    std::vector<TMountedDrive> expected;
    std::set<std::string> notFolders = {};
    std::set<std::string> removableDevices = {};
};

constexpr TDriveKind kFixed = TDriveKind::dkFixed;
constexpr TDriveKind kCD = TDriveKind::dkCD;
constexpr TDriveKind kNetwork = TDriveKind::dkNetwork;
constexpr TDriveKind kRemovable = TDriveKind::dkRemovable;
constexpr TDriveKind kSystem = TDriveKind::dkSystem;

std::vector<MountCase> mountCases()
{
    return {
        { "a desktop machine",
            mount("0:20", "/proc", "proc", "proc") + mount("0:21", "/sys", "sysfs", "sysfs")
                + mount("0:5", "/dev", "devtmpfs", "udev") + mount("8:2", "/", "ext4", "/dev/sda2")
                + mount("0:22", "/run", "tmpfs", "tmpfs") + mount("0:23", "/dev/shm", "tmpfs", "tmpfs")
                + mount("0:24", "/tmp", "tmpfs", "tmpfs") + mount("0:25", "/run/user/1000", "tmpfs", "tmpfs")
                + mount("8:1", "/boot/efi", "vfat", "/dev/sda1") + mount("8:3", "/home", "ext4", "/dev/sda3")
                + mount("0:26", "/sys/fs/cgroup", "cgroup2", "cgroup2")
                + mount("7:1", "/snap/core22/1033", "squashfs", "/dev/loop1")
                + mount("0:27", "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse")
                + mount("8:17", "/run/media/user/stick", "vfat", "/dev/sdb1")
                + mount("0:28", "/mnt/share", "nfs4", "server:/export")
                + mount("11:0", "/media/cdrom", "iso9660", "/dev/sr0")
                + mount("0:29", "/mnt/ssh", "fuse.sshfs", "user@host:/home/user")
                + mount("0:30", "/mnt/cloud", "fuse.rclone", "gdrive:") + mount("0:31", "/mnt/ram", "tmpfs", "tmpfs")
                + mount("0:32", "/proc/sys/fs/binfmt_misc", "binfmt_misc", "binfmt_misc")
                + mount("0:33", "/mnt/smb", "cifs", "//nas/share") + mount("11:1", "/mnt/dvd", "udf", "/dev/sr1"),
            { { "/", kSystem }, { "/tmp", kFixed }, { "/boot/efi", kFixed }, { "/home", kFixed },
                { "/run/media/user/stick", kRemovable }, { "/mnt/share", kNetwork }, { "/media/cdrom", kCD },
                { "/mnt/ssh", kNetwork }, { "/mnt/cloud", kNetwork }, { "/mnt/smb", kNetwork }, { "/mnt/dvd", kCD } } },
        { "octal escapes in mount points",
            mount("8:2", "/", "ext4", "/dev/sda2") + mount("8:3", "/mnt/my\\040disk", "ext4", "/dev/sda3")
                + mount("8:4", "/mnt/tab\\011and\\134back", "ext4", "/dev/sda4")
                + mount("8:5", "/mnt/not\\escape\\9", "ext4", "/dev/sda5"),
            { { "/", kSystem }, { "/mnt/my disk", kFixed }, { "/mnt/tab\tand\\back", kFixed },
                { "/mnt/not\\escape\\9", kFixed } } },
        { "bind mounts of single files are left out, of folders kept",
            mount("8:2", "/", "ext4", "/dev/sda2") + mount("8:2", "/etc/hosts", "ext4", "/dev/sda2", "/hosts")
                + mount("8:2", "/srv/data", "ext4", "/dev/sda2", "/data"),
            { { "/", kSystem }, { "/srv/data", kFixed } }, { "/etc/hosts" } },
        { "a second mount of the same point is left out",
            mount("8:2", "/", "ext4", "/dev/sda2") + mount("8:5", "/data", "ext4", "/dev/sda5")
                + mount("8:6", "/data", "xfs", "/dev/sda6") + mount("0:24", "/tmp", "tmpfs", "tmpfs")
                + mount("0:25", "/tmp", "tmpfs", "tmpfs"),
            { { "/", kSystem }, { "/data", kFixed }, { "/tmp", kFixed } } },
        { "the file system of /usr is the system one",
            mount("8:2", "/", "ext4", "/dev/sda2") + mount("8:3", "/usr", "ext4", "/dev/sda3")
                + mount("8:4", "/usr/local", "ext4", "/dev/sda4") + mount("8:5", "/usrdata", "ext4", "/dev/sda5"),
            { { "/", kFixed }, { "/usr", kSystem }, { "/usr/local", kFixed }, { "/usrdata", kFixed } } },
        { "a /usr that gets no button leaves no system drive",
            mount("8:2", "/", "ext4", "/dev/sda2") + mount("7:0", "/usr", "squashfs", "/dev/loop0"),
            { { "/", kFixed } } },
        { "a removable block device, and a network point is never probed",
            mount("0:40", "/", "overlay", "overlay") + mount("8:33", "/mnt/usb", "exfat", "/dev/sdc1")
                + mount("8:49", "/mnt/disk", "ext4", "/dev/sdd1") + mount("0:41", "/mnt/nfs", "nfs", "host:/e"),
            { { "/", kSystem }, { "/mnt/usb", kRemovable }, { "/mnt/disk", kFixed }, { "/mnt/nfs", kNetwork } },
            { "/mnt/nfs" }, { "8:33" } },
        { "/run/media but nothing else below /run, /dev, /sys or /proc",
            mount("8:2", "/", "ext4", "/dev/sda2") + mount("8:17", "/run/mediaX", "vfat", "/dev/sdb1")
                + mount("8:18", "/run/media", "vfat", "/dev/sdb2") + mount("8:19", "/dev/disk", "vfat", "/dev/sdb3")
                + mount("8:20", "/media", "vfat", "/dev/sdb4") + mount("8:21", "/mediadata", "ext4", "/dev/sdb5")
                + mount("8:22", "/system", "ext4", "/dev/sdb6"),
            { { "/", kSystem }, { "/run/media", kRemovable }, { "/media", kRemovable }, { "/mediadata", kFixed },
                { "/system", kFixed } } },
        { "malformed lines are skipped",
            std::string("garbage\n\n21 1 8:2 / / rw - \n22 1 x / /bad rw - ext4 /dev/x rw\n")
                + "23 1 8:2 / relative rw - ext4 /dev/sda2 rw\n" + mount("8:2", "/", "ext4", "/dev/sda2")
                + "24 1 8:3 / /no-separator rw ext4 /dev/sda3 rw\n25 1 8:4 / /last rw - ext4",
            { { "/", kSystem }, { "/last", kFixed } } },
    };
}

MountProbe probeFor(const MountCase& c)
{
    return MountProbe { [&c](const std::string& point) { return !c.notFolders.count(point); },
        [&c](unsigned major, unsigned minor) {
            return c.removableDevices.count(std::to_string(major) + ":" + std::to_string(minor)) > 0;
        } };
}

std::string describe(const std::vector<TMountedDrive>& drives)
{
    std::string text;
    for (const TMountedDrive& drive : drives)
        text += drive.mountPoint + "=" + std::to_string(static_cast<int>(drive.kind)) + " ";
    return text;
}

TEST(ParseMountInfo, KeepsRealFileSystemsInTableOrderWithTheirKinds)
{
    for (const MountCase& c : mountCases()) {
        SCOPED_TRACE(c.what);
        const std::vector<TMountedDrive> drives = ParseMountInfo(c.mountInfo, probeFor(c));
        EXPECT_EQ(drives, c.expected) << describe(drives);
    }
}

TEST(ParseMountInfo, AProbeOfTheMountPointSeesTheUnescapedPath)
{
    std::vector<std::string> probed;
    const MountProbe probe { [&probed](const std::string& point) {
                                probed.push_back(point);
                                return true;
                            },
        {} };
    ParseMountInfo(mount("8:2", "/", "ext4", "/dev/sda2") + mount("8:3", "/mnt/a\\040b", "ext4", "/dev/sda3"), probe);
    EXPECT_EQ(probed, (std::vector<std::string> { "/", "/mnt/a b" }));
}

TEST(UnescapeMountField, ResolvesThreeDigitOctalEscapes)
{
    const std::pair<const char*, std::string> cases[] = {
        { "plain", "plain" },
        { "a\\040b", "a b" },
        { "\\011\\012\\134", std::string("\t\n\\") },
        { "end\\04", "end\\04" },
        { "\\400", "\\400" },
        { "\\08x", "\\08x" },
    };
    for (const auto& [field, expected] : cases)
        EXPECT_EQ(UnescapeMountField(field), expected) << field;
}

TEST(MountedDrives, ReadsThisProcesssMountTable)
{
    // Whatever the machine mounts, the list holds no point twice and nothing of the kernel's own folders.
    const std::vector<TMountedDrive> drives = MountedDrives();
    ASSERT_FALSE(drives.empty());
    std::set<std::string> points;
    for (const TMountedDrive& drive : drives) {
        EXPECT_TRUE(points.insert(drive.mountPoint).second) << drive.mountPoint;
        EXPECT_FALSE(drive.mountPoint.starts_with("/proc")) << drive.mountPoint;
        EXPECT_FALSE(drive.mountPoint.starts_with("/sys")) << drive.mountPoint;
    }
}

} // namespace
} // namespace kelvane
