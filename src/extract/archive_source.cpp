#include "extract/archive_source.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

namespace kelvane::extract {

void ArchiveCloser::operator()(archive* handle) const { archive_read_free(handle); }

NextMember nextMember(archive* handle, const char* unreadable)
{
    NextMember next;
    const int result = archive_read_next_header(handle, &next.entry);
    if (result == ARCHIVE_EOF) {
        next.entry = nullptr;
    } else if (result < ARCHIVE_WARN) {
        next.entry = nullptr;
        const char* message = archive_error_string(handle);
        next.failure = { ExtractStatus::Damaged, message ? message : unreadable };
    }
    return next;
}

const char* memberPath(archive_entry* entry)
{
    const char* path = archive_entry_pathname_utf8(entry);
    return path ? path : archive_entry_pathname(entry);
}

namespace {

// A file read through pread, so that libarchive may seek (zip's central directory) without a path.
struct FileReader {
    int fd;
    std::uint64_t size;
    std::uint64_t offset = 0;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
};

la_ssize_t readFile(archive* handle, void* data, const void** block)
{
    auto* reader = static_cast<FileReader*>(data);
    for (;;) {
        const ssize_t got
            = ::pread(reader->fd, reader->buffer.data(), reader->buffer.size(), static_cast<off_t>(reader->offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            archive_set_error(handle, errno, "read error");
            return -1;
        }
        reader->offset += static_cast<std::uint64_t>(got);
        *block = reader->buffer.data();
        return got;
    }
}

la_int64_t seekFile(archive*, void* data, la_int64_t offset, int whence)
{
    auto* reader = static_cast<FileReader*>(data);
    la_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<la_int64_t>(reader->offset);
    else if (whence == SEEK_END)
        base = static_cast<la_int64_t>(reader->size);
    const la_int64_t target = base + offset;
    if (target < 0)
        return ARCHIVE_FATAL;
    reader->offset = static_cast<std::uint64_t>(target);
    return target;
}

la_int64_t skipFile(archive*, void* data, la_int64_t request)
{
    auto* reader = static_cast<FileReader*>(data);
    reader->offset += static_cast<std::uint64_t>(request);
    return request;
}

int closeFile(archive*, void* data)
{
    delete static_cast<FileReader*>(data);
    return ARCHIVE_OK;
}

} // namespace

ArchivePtr openArchive(const ByteSource& source, ArchiveKind kind)
{
    ArchivePtr handle(archive_read_new());
    if (!handle)
        return nullptr;
    archive* a = handle.get();
    if (kind == ArchiveKind::Zip) {
        archive_read_support_format_zip(a);
    } else {
        archive_read_support_format_zip(a);
        archive_read_support_format_tar(a);
        archive_read_support_format_gnutar(a);
        archive_read_support_format_7zip(a);
        // A single compressed file (.gz, .xz, ...) that holds no tar: its one member is the data.
        archive_read_support_format_raw(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_filter_xz(a);
        archive_read_support_filter_lzma(a);
        archive_read_support_filter_zstd(a);
    }
    int opened = ARCHIVE_FATAL;
    if (source.fd >= 0) {
        auto* reader = new FileReader { source.fd, source.size };
        archive_read_set_read_callback(a, readFile);
        archive_read_set_seek_callback(a, seekFile);
        archive_read_set_skip_callback(a, skipFile);
        archive_read_set_close_callback(a, closeFile);
        archive_read_set_callback_data(a, reader);
        opened = archive_read_open1(a);
    } else {
        opened = archive_read_open_memory(a, source.memory.data(), source.memory.size());
    }
    if (opened != ARCHIVE_OK)
        return nullptr;
    return handle;
}

} // namespace kelvane::extract

namespace kelvane::extract {

ExtractOutcome readMemberData(archive* handle, ArchiveBudget& budget, const ExtractLimits& limits,
    const std::function<bool(std::string_view)>& onBlock)
{
    const la_int64_t consumedAtStart = archive_filter_bytes(handle, -1);
    std::uint64_t produced = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(handle, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            return {};
        if (result < ARCHIVE_WARN) {
            const char* message = archive_error_string(handle);
            return { ExtractStatus::Damaged, message ? message : "unreadable member" };
        }
        produced += size;
        budget.decompressed += size;
        if (budget.decompressed > limits.maxArchiveBytes)
            return { ExtractStatus::Limit,
                "more than " + std::to_string(limits.maxArchiveBytes >> 20) + " MB decompressed from one archive" };
        if (produced > limits.ratioFloor) {
            const la_int64_t consumed = archive_filter_bytes(handle, -1) - consumedAtStart;
            const std::uint64_t compressed = consumed > 0 ? static_cast<std::uint64_t>(consumed) : 1;
            if (produced / compressed > limits.maxRatio)
                return { ExtractStatus::Limit, "expands more than " + std::to_string(limits.maxRatio) + ":1" };
        }
        if (size > 0 && !onBlock(std::string_view(static_cast<const char*>(block), size)))
            return {};
    }
}

} // namespace kelvane::extract
