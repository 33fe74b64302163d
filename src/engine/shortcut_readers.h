#pragma once

#include <cstddef>
#include <string>

namespace kelvane {

/// Shortcut files are read only up to this size: a real one is a few kilobytes.
inline constexpr std::size_t kMaxShortcutFileBytes = 1 << 20;

/// The target stored in a shell link (".lnk"): its local path, else its network path, else its relative path, at
/// most 512 UTF-16 units, as UTF-8. Empty when the file is no regular file, is larger than
/// kMaxShortcutFileBytes, cannot be read or is not a valid shell link. Never throws, never blocks on a FIFO.
std::string ReadLnkTarget(const std::string& path);
/// The same for the entry `name` of the open folder `dirFd`, opened from that handle alone; a link in `name` is
/// followed only with `followLink`, and otherwise reads as no shortcut. The same holds for the other readers.
std::string ReadLnkTarget(int dirFd, const char* name, bool followLink);

/// The target of an Internet shortcut (".url"): the `URL=` value of its `[InternetShortcut]` section. Empty on
/// the same failures as ReadLnkTarget, or when the file has no such value.
std::string ReadUrlTarget(const std::string& path);
std::string ReadUrlTarget(int dirFd, const char* name, bool followLink);

/// What a desktop entry (".desktop") points to, and how it is to be described.
struct TDesktopTarget {
    enum class Kind {
        /// Not a link nor an application entry, or unreadable: described as a shell link with no target.
        None,
        /// A local file or folder (`Type=Link` with a file:// URL, or the program of `Type=Application`),
        /// described as a shell link's target.
        Local,
        /// Any other URL, described as an Internet shortcut's target.
        Url,
    };
    Kind kind = Kind::None;
    std::string target;
};

/// The target of a desktop entry (read with ReadDesktopEntry): `Type=Link` gives its `URL` (a file:// URL as a local
/// path, percent-decoded), `Type=Application` the program of `Exec` (ExecProgram, the program that would start)
/// looked up on `PATH` with FindExecutable when it names no folder. A program found nowhere stays its bare name.
TDesktopTarget ReadDesktopTarget(const std::string& path);
TDesktopTarget ReadDesktopTarget(int dirFd, const char* name, bool followLink);

} // namespace kelvane
