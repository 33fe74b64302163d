#include "places/mount_table.h"

#include <array>
#include <fstream>
#include <iterator>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/split_text.h"

namespace kelvane {

namespace {

constexpr std::array kVirtualTypes = { "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs", "tracefs",
    "securityfs", "pstore", "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
    "nsfs", "rpc_pipefs", "selinuxfs", "squashfs" };

constexpr std::array kNetworkTypes
    = { "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "afs", "ceph", "glusterfs", "fuse.glusterfs" };

template <std::size_t N> bool isOneOf(std::string_view value, const std::array<const char*, N>& names)
{
    for (const char* name : names) {
        if (value == name)
            return true;
    }
    return false;
}

/// True when `path` is `folder` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    if (folder == "/")
        return true;
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool isHiddenPlace(std::string_view mountPoint)
{
    if (isAtOrBelow(mountPoint, "/run/media"))
        return false;
    for (const char* folder : { "/proc", "/sys", "/dev", "/run" }) {
        if (isAtOrBelow(mountPoint, folder))
            return true;
    }
    return false;
}

/// A FUSE source such as "user@host:/path", "remote:folder" or "https://host/dav" is somewhere else; a
/// local one is a device path or a plain word ("gvfsd-fuse", "portal").
bool namesRemoteSource(std::string_view source)
{
    return source.find("://") != std::string_view::npos
        || (!source.empty() && source.front() != '/' && source.find(':') != std::string_view::npos);
}

bool isNetwork(std::string_view type, std::string_view source)
{
    if (isOneOf(type, kNetworkTypes))
        return true;
    return (type == "fuse" || type.starts_with("fuse.") || type == "fuseblk") && namesRemoteSource(source);
}

std::vector<std::string_view> splitBlanks(std::string_view line)
{
    std::vector<std::string_view> fields;
    ForEachNonEmptyPart(line, ' ', [&fields](std::string_view field) { fields.push_back(field); });
    return fields;
}

bool parseDevice(std::string_view text, unsigned& major, unsigned& minor)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
        return false;
    auto number = [](std::string_view digits, unsigned& value) {
        value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return true;
    };
    return number(text.substr(0, colon), major) && number(text.substr(colon + 1), minor);
}

struct MountLine {
    std::string mountPoint;
    std::string type;
    std::string source;
    unsigned major = 0;
    unsigned minor = 0;
};

/// One mountinfo line: "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS".
bool parseLine(std::string_view line, MountLine& out)
{
    const std::vector<std::string_view> fields = splitBlanks(line);
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 1 >= fields.size())
        return false;
    if (!parseDevice(fields[2], out.major, out.minor))
        return false;
    out.mountPoint = UnescapeMountField(fields[4]);
    out.type = UnescapeMountField(fields[separator + 1]);
    out.source = separator + 2 < fields.size() ? UnescapeMountField(fields[separator + 2]) : std::string();
    return !out.mountPoint.empty() && out.mountPoint.front() == '/';
}

bool isFolderOnDisk(const std::string& path)
{
    // No automount is triggered and a network file system answers from its cache instead of its server.
    struct statx st { };
    return ::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0
        && S_ISDIR(st.stx_mode);
}

bool readsOne(const std::string& path)
{
    std::ifstream file(path);
    char value = 0;
    return file.get(value) && value == '1';
}

bool isRemovableBlockDevice(unsigned major, unsigned minor)
{
    const std::string device = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // A partition's "removable" flag is its disk's, one folder up.
    return readsOne(device + "/removable") || readsOne(device + "/../removable");
}

} // namespace

MountProbe SystemMountProbe() { return MountProbe { isFolderOnDisk, isRemovableBlockDevice }; }

std::string UnescapeMountField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits[0] >= '0' && digits[0] <= '3' && digits[1] >= '0' && digits[1] <= '7' && digits[2] >= '0'
                && digits[2] <= '7') {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<TMountedDrive> ParseMountInfo(std::string_view mountInfo, const MountProbe& probe)
{
    std::vector<TMountedDrive> drives;
    std::set<std::string> seen;
    // The file system holding /usr is the mount with the longest mount point above it, counted before anything is
    // left out, so that a /usr of its own that gets no button does not make "/" the system drive.
    std::string usrHolder;

    std::size_t start = 0;
    while (start < mountInfo.size()) {
        std::size_t end = mountInfo.find('\n', start);
        if (end == std::string_view::npos)
            end = mountInfo.size();
        const std::string_view line = mountInfo.substr(start, end - start);
        start = end + 1;

        MountLine mount;
        if (!parseLine(line, mount))
            continue;
        if (isAtOrBelow("/usr", mount.mountPoint) && mount.mountPoint.size() >= usrHolder.size())
            usrHolder = mount.mountPoint;

        if (isOneOf(mount.type, kVirtualTypes) || (mount.type == "tmpfs" && mount.mountPoint != "/tmp"))
            continue;
        if (isHiddenPlace(mount.mountPoint) || seen.count(mount.mountPoint))
            continue;

        TDriveKind kind = TDriveKind::dkFixed;
        if (isNetwork(mount.type, mount.source)) {
            kind = TDriveKind::dkNetwork;
        } else {
            // Only local mounts are probed: a server that does not answer must not hold the window up.
            if (probe.isFolder && !probe.isFolder(mount.mountPoint))
                continue;
            if (mount.type == "iso9660" || mount.type == "udf")
                kind = TDriveKind::dkCD;
            else if (isAtOrBelow(mount.mountPoint, "/media") || isAtOrBelow(mount.mountPoint, "/run/media")
                || (mount.major != 0 && probe.isRemovableDevice && probe.isRemovableDevice(mount.major, mount.minor)))
                kind = TDriveKind::dkRemovable;
        }
        seen.insert(mount.mountPoint);
        drives.push_back(TMountedDrive { mount.mountPoint, kind });
    }

    for (TMountedDrive& drive : drives) {
        if (drive.mountPoint == usrHolder && drive.kind == TDriveKind::dkFixed)
            drive.kind = TDriveKind::dkSystem;
    }
    return drives;
}

std::vector<TMountedDrive> MountedDrives()
{
    std::ifstream file("/proc/self/mountinfo");
    if (!file)
        return {};
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseMountInfo(text, SystemMountProbe());
}

} // namespace kelvane
