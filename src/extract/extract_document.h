#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/extract_frames.h"

namespace kelvane::extract {

/// The bounds of one file's extraction inside the helper (time and memory are the process's own limits).
struct ExtractLimits {
    /// Text bytes written for the whole file, members included.
    std::uint64_t outputBytes = 64ull << 20;
    /// Archives inside archives: members of the file are at depth 1, of an archive member at depth 2, ...
    unsigned maxDepth = 3;
    /// Members listed in the whole file, nested ones included.
    std::uint64_t maxMembers = 100000;
    /// Bytes decompressed from one archive, its members' contents added up.
    std::uint64_t maxArchiveBytes = 2ull << 30;
    /// Decompressed bytes per compressed byte of a member, checked once it has given more than `ratioFloor`.
    std::uint64_t maxRatio = 100;
    std::uint64_t ratioFloor = 1ull << 20;
    /// The largest member held in memory to be read as a document or an archive.
    std::uint64_t maxMemberInMemory = 128ull << 20;
    /// False: PDF files and members are left unread (the fuzzing harness, whose coverage stops at poppler).
    bool readPdf = true;
};

/// Where the text goes. Text before the first beginMember is the file's own.
class TextSink {
public:
    virtual ~TextSink() = default;
    /// A member of an archive begins; `name` is its path inside the file.
    virtual void beginMember(std::string_view name) = 0;
    /// Text of the current part.
    virtual void text(std::string_view bytes) = 0;
    /// The current member ended in `status` (called only when it is not Ok).
    virtual void memberStatus(ExtractStatus status, std::string_view reason) = 0;
    /// The current member's outcome may come from the moment rather than the file (memory ran short).
    virtual void memberMomentary() { }
};

/// How a file's extraction ended: Ok, or why not.
struct ExtractOutcome {
    ExtractStatus status = ExtractStatus::Ok;
    std::string reason;
    /// The outcome may come from the moment rather than the file (memory ran short): another try may do better.
    bool momentary = false;
};

/// Extracts the text of the document or archive held in `data` into `sink`, the format told by its first bytes.
/// Never throws for bad input: a damaged or unsupported file, or a limit reached, is the outcome.
ExtractOutcome extractBytes(std::string_view data, TextSink& sink, const ExtractLimits& limits);

/// The same for the open regular file `fd` (read with pread from offset 0; the descriptor stays open).
ExtractOutcome extractFile(int fd, TextSink& sink, const ExtractLimits& limits);

} // namespace kelvane::extract
