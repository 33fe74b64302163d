#include "extract/extract_document.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "extract/extract_context.h"

namespace kelvane::extract {

bool ExtractContext::write(std::string_view bytes)
{
    if (m_stopped)
        return false;
    const std::uint64_t room = m_limits.outputBytes - m_written;
    if (bytes.size() > room) {
        if (room > 0)
            m_sink.text(bytes.substr(0, room));
        m_written = m_limits.outputBytes;
        stop(ExtractStatus::Limit, "more than " + std::to_string(m_limits.outputBytes) + " bytes of text");
        return false;
    }
    if (!bytes.empty())
        m_sink.text(bytes);
    m_written += bytes.size();
    return true;
}

void ExtractContext::stop(ExtractStatus status, std::string reason)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_outcome = { status, std::move(reason) };
}

bool ExtractContext::countMember()
{
    if (++m_members <= m_limits.maxMembers)
        return true;
    stop(ExtractStatus::Limit, "more than " + std::to_string(m_limits.maxMembers) + " members");
    return false;
}

Format detectFormat(std::string_view head)
{
    const auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    if (head.substr(0, 1024).find("%PDF-") != std::string_view::npos)
        return Format::Pdf;
    if (starts("{\\rtf"))
        return Format::Rtf;
    if (starts("PK\x03\x04") || starts("PK\x05\x06"))
        return Format::Zip;
    if (starts(std::string_view("7z\xBC\xAF\x27\x1C", 6)))
        return Format::SevenZip;
    if (starts("\x1F\x8B") || starts("BZh")
        || starts(std::string_view("\xFD"
                                   "7zXZ\0",
            6))
        || starts("\x28\xB5\x2F\xFD"))
        return Format::Compressed;
    if (head.size() >= 262 && head.substr(257, 5) == "ustar")
        return Format::Tar;
    if (head.find('\0') == std::string_view::npos)
        return Format::Text;
    return Format::Unknown;
}

namespace {

// The whole of `source` in memory, for the readers that need it; false when it is over the member limit.
bool loadWhole(const ByteSource& source, const ExtractLimits& limits, std::string& out, std::string_view& view)
{
    if (source.fd < 0) {
        view = source.memory;
        return true;
    }
    if (source.size > limits.maxMemberInMemory)
        return false;
    out.resize(source.size);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(source.fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    view = out;
    return true;
}

ExtractOutcome finishFile(ExtractOutcome outcome, const ExtractContext& context)
{
    return context.stopped() ? context.outcome() : outcome;
}

} // namespace

ExtractOutcome extractPart(
    Format format, const ByteSource& source, unsigned depth, const std::string& prefix, ExtractContext& context)
{
    switch (format) {
    case Format::Pdf:
        if (!context.limits().readPdf)
            break;
        return extractPdf(source, context);
    case Format::Rtf: {
        std::string whole;
        std::string_view data;
        if (!loadWhole(source, context.limits(), whole, data))
            return { ExtractStatus::Limit, "too large" };
        return extractRtf(data, context);
    }
    case Format::Zip:
        return extractZipLike(source, depth, prefix, context);
    case Format::SevenZip:
    case Format::Tar:
    case Format::Compressed:
        return extractArchive(source, depth, prefix, context);
    case Format::Text:
    case Format::Unknown:
        break;
    }
    return { ExtractStatus::Unsupported, "not a document or an archive" };
}

ExtractOutcome extractBytes(std::string_view data, TextSink& sink, const ExtractLimits& limits)
{
    ExtractContext context(sink, limits);
    ByteSource source;
    source.memory = data;
    source.size = data.size();
    return finishFile(extractPart(detectFormat(data.substr(0, 4096)), source, 0, "", context), context);
}

ExtractOutcome extractFile(int fd, TextSink& sink, const ExtractLimits& limits)
{
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return { ExtractStatus::Unsupported, "not a regular file" };
    std::string head(4096, '\0');
    ssize_t got = -1;
    do
        got = ::pread(fd, head.data(), head.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return { ExtractStatus::Damaged, "read error" };
    head.resize(static_cast<std::size_t>(got));
    ExtractContext context(sink, limits);
    ByteSource source;
    source.fd = fd;
    source.size = static_cast<std::uint64_t>(status.st_size);
    return finishFile(extractPart(detectFormat(head), source, 0, "", context), context);
}

} // namespace kelvane::extract
