#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kelvane {

/// The whole content of the entry `name` of the open folder `dirFd` (AT_FDCWD: `name` is a path), when it is a
/// regular file of at most `maxBytes`; a link in its last name is followed only with `followLink`. Nothing when it
/// cannot be opened, is no regular file or is larger. A FIFO under that name is opened without blocking and
/// refused, so a reader never waits on one. A file that shrinks while it is read is read as far as it goes.
std::optional<std::string> ReadSmallFile(int dirFd, const char* name, bool followLink, std::size_t maxBytes);

} // namespace kelvane
