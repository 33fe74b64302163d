#pragma once

#include <cstddef>
#include <ctime>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <unordered_map>

#include "content/text_hit.h"

struct stat;

namespace kelvane {

/// What the text search of one search found in the larger files it read to the end (or to their first hit), by
/// their identity, for when the walk meets the same file again: through a symbolic link (a library and the links
/// to it), or as another hard link. Such a file holds the same bytes, so its outcome is taken again instead of
/// being read again. A file counts as the same while its device, inode, size, modification and change times are
/// those it had when it was read. Shared by the finders of one search (the walk's and its workers'), which may
/// ask and keep from any thread.
class FileTextMemo {
public:
    /// Files smaller than this are read again: reading them costs about what remembering them would.
    static constexpr off_t kMinSize = 64 * 1024;
    /// At most this many files are remembered; past it, the others are read again.
    static constexpr std::size_t kMaxFiles = 16384;

    struct Outcome {
        TextHit Hit;
        /// Reading it went past its first block (the reader was asked whether to go on).
        bool PastFirstBlock = false;
    };

    /// The outcome kept for the file whose status is `status`, if any.
    std::optional<Outcome> Recall(const struct stat& status) const;
    /// Keeps the outcome of the file whose status is `status` (read before it was read), when it is large enough
    /// and there is room.
    void Keep(const struct stat& status, const Outcome& outcome);

private:
    struct Key {
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            return static_cast<std::size_t>(key.Inode) * 0x9E3779B97F4A7C15ull ^ static_cast<std::size_t>(key.Device);
        }
    };
    struct Entry {
        off_t Size = 0;
        struct timespec Modified { };
        struct timespec Changed { };
        Outcome Kept;
    };

    mutable std::mutex m_mutex;
    std::unordered_map<Key, Entry, KeyHash> m_files;
};

} // namespace kelvane
