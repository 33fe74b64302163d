#pragma once

#include <memory>

#include "extract/extract_context.h"

struct archive;
struct archive_entry;

namespace kelvane::extract {

struct ArchiveCloser {
    void operator()(archive* handle) const;
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

/// Which of libarchive's readers an archive is opened with.
enum class ArchiveKind { Zip, Any };

/// A libarchive reader over `source` (seekable, so zip files are read from their central directory), or null when
/// the archive cannot be opened. `Any` takes zip, tar, 7z, cpio-free compressed tar and a single compressed file.
ArchivePtr openArchive(const ByteSource& source, ArchiveKind kind);

/// Where reading the header of an archive's next member left it.
struct NextMember {
    /// The member's entry; null at the archive's end or when the header could not be read.
    archive_entry* entry = nullptr;
    /// Ok, or "damaged" with the reason when the header could not be read.
    ExtractOutcome failure;
};

/// Reads the header of the next member of `handle`. A warning passes; worse is damage, told with libarchive's
/// message, or with `unreadable` when it has none.
NextMember nextMember(archive* handle, const char* unreadable);

/// The member's path inside its archive, as UTF-8 when the archive says how, or null when it has none.
const char* memberPath(archive_entry* entry);

} // namespace kelvane::extract

#include <functional>
#include <string_view>

namespace kelvane::extract {

/// What one archive has decompressed so far, against the limit of bytes per archive.
struct ArchiveBudget {
    std::uint64_t decompressed = 0;
};

/// Reads the data of the member `handle` is at in blocks, giving each to `onBlock` (which returns false to stop
/// early), under the archive's limits: the bytes per archive and the expansion ratio of the member. Ok, or why
/// the member could not be read to its end.
ExtractOutcome readMemberData(archive* handle, ArchiveBudget& budget, const ExtractLimits& limits,
    const std::function<bool(std::string_view)>& onBlock);

} // namespace kelvane::extract
