#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The framing between the search and the extraction helper. The search sends one request per file: a single byte
// 'F' with the open file's descriptor attached (SCM_RIGHTS), so the helper never resolves a path. The helper answers
// with frames of a kind byte, a little-endian 32-bit length and that many bytes:
//   'M' name     a member of an archive begins (its path inside the archive, nested archives joined with "/");
//                text before the first 'M' is the file's own text
//   'T' bytes    text of the current part, UTF-8 for documents, as stored for plain text members
//   'S' status   the current member's outcome when it is not "ok": a status byte, then the reason
//   'E' status   the end of the file: a status byte, then the reason
// A status byte with kMomentary set tells an outcome that may come from the moment rather than from the file (the
// helper ran short of memory): another try may read it, so the search does not remember it.
namespace kelvane {

/// How the extraction of a file or a member ended.
enum class ExtractStatus : std::uint8_t {
    Ok = 0,
    /// Not a format the helper reads (or a member that is not text).
    Unsupported = 1,
    /// The format was recognised but its data is broken.
    Damaged = 2,
    /// A limit stopped it: time, memory, output bytes, members, nesting or expansion ratio.
    Limit = 3,
    /// Encrypted content that needs a password.
    Encrypted = 4,
    /// The helper failed: it crashed, could not be started or broke the framing.
    Failed = 5,
};

/// The word for `status` in messages ("ok", "unsupported", "damaged", "limit", "encrypted", "failed").
inline const char* extractStatusName(ExtractStatus status)
{
    switch (status) {
    case ExtractStatus::Ok:
        return "ok";
    case ExtractStatus::Unsupported:
        return "unsupported";
    case ExtractStatus::Damaged:
        return "damaged";
    case ExtractStatus::Limit:
        return "limit";
    case ExtractStatus::Encrypted:
        return "encrypted";
    case ExtractStatus::Failed:
        break;
    }
    return "failed";
}

namespace frames {
inline constexpr char kRequest = 'F';
inline constexpr char kMember = 'M';
inline constexpr char kText = 'T';
inline constexpr char kMemberStatus = 'S';
inline constexpr char kEnd = 'E';
inline constexpr std::size_t kHeaderSize = 5;
inline constexpr std::uint8_t kMomentary = 0x80;
/// The largest frame either side accepts; the helper cuts longer text into several frames.
inline constexpr std::uint32_t kMaxFrame = 1u << 20;

/// The five header bytes of a frame of `kind` carrying `length` bytes.
inline std::string header(char kind, std::uint32_t length)
{
    std::string out(kHeaderSize, '\0');
    out[0] = kind;
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(1 + i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return out;
}

/// The length carried by the header at `bytes` (at least kHeaderSize bytes).
inline std::uint32_t length(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[static_cast<std::size_t>(1 + i)]))
            << (8 * i);
    return value;
}
} // namespace frames

} // namespace kelvane
