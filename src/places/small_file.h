#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kelvane {

/// The whole content of the entry `name` of the open folder `dirFd` (AT_FDCWD: `name` is a path), when it is a
/// regular file of at most `maxBytes`; a link in its last name is followed only with `followLink`. Nothing when it
/// cannot be opened, is no regular file or is larger. A FIFO, device or socket under that name is not opened; one
/// put there between the look and the open is opened without blocking and refused, so a reader never waits on one.
/// A file that shrinks while it is read is read as far as it goes.
std::optional<std::string> ReadSmallFile(int dirFd, const char* name, bool followLink, std::size_t maxBytes);

/// The first `maxBytes` bytes of the entry `name` of `dirFd` (all of it when it is shorter), opened as ReadSmallFile
/// opens it: nothing when it is no regular file or cannot be opened or read, whatever its size.
std::optional<std::string> ReadFileStart(int dirFd, const char* name, bool followLink, std::size_t maxBytes);

} // namespace kelvane
