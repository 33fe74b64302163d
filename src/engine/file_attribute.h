#pragma once

#include <cstdint>

namespace kelvane {

/// Attribute bits of an entry, as the listing reports them.
enum FileAttribute : std::uint32_t {
    faReadOnly = 1,
    faHidden = 2,
    faSysFile = 4,
    faDirectory = 16,
    faArchive = 32,
    /// Not an entry of a folder: a member of the archive its folder path runs through (letter Z).
    faInArchive = 64,
};

} // namespace kelvane
