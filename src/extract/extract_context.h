#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extract/extract_document.h"

namespace kelvane::extract {

/// The kinds the first bytes (and, for zip files, the member names) tell apart.
enum class Format { Unknown, Pdf, Rtf, Zip, SevenZip, Tar, Compressed, Text };

/// The format of a file or member that begins with `head`.
Format detectFormat(std::string_view head);

/// What one file's extraction shares between its parts: the sink, the limits and the counts against them. Output
/// that would pass the output limit is cut, and from then on everything stops.
class ExtractContext {
public:
    ExtractContext(TextSink& sink, const ExtractLimits& limits)
        : m_sink(sink)
        , m_limits(limits)
    {
    }

    const ExtractLimits& limits() const { return m_limits; }
    TextSink& sink() { return m_sink; }

    /// Writes text, cut at the output limit; false once the limit is reached.
    bool write(std::string_view bytes);
    /// True once the output limit (or another limit of the whole file) was reached.
    bool stopped() const { return m_stopped; }
    /// Stops everything with `reason` as the file's outcome.
    void stop(ExtractStatus status, std::string reason);
    const ExtractOutcome& outcome() const { return m_outcome; }

    /// Counts one more member; false (and stopped) when that passes the member limit.
    bool countMember();

private:
    TextSink& m_sink;
    const ExtractLimits& m_limits;
    std::uint64_t m_written = 0;
    std::uint64_t m_members = 0;
    bool m_stopped = false;
    ExtractOutcome m_outcome;
};

/// A byte source for the readers: memory, or a file read with pread.
struct ByteSource {
    std::string_view memory;
    int fd = -1;
    std::uint64_t size = 0;
};

/// Extracts one document or archive of `format` from `source` at `depth` (0: the file itself). Returns the
/// outcome of that part; limits of the whole file go to `context`.
ExtractOutcome extractPart(
    Format format, const ByteSource& source, unsigned depth, const std::string& prefix, ExtractContext& context);

/// The readers of each kind.
ExtractOutcome extractPdf(const ByteSource& source, ExtractContext& context);
ExtractOutcome extractRtf(std::string_view data, ExtractContext& context);
/// Office files and e-books when the zip holds one, else the zip's members like any archive.
ExtractOutcome extractZipLike(
    const ByteSource& source, unsigned depth, const std::string& prefix, ExtractContext& context);
ExtractOutcome extractArchive(
    const ByteSource& source, unsigned depth, const std::string& prefix, ExtractContext& context);

} // namespace kelvane::extract
