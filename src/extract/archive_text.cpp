#include <string>

#include <archive.h>
#include <archive_entry.h>

#include "extract/archive_source.h"
#include "extract/extract_context.h"

namespace kelvane::extract {

namespace {

constexpr std::size_t kHeadBytes = 4096;

// One member's data: its first bytes tell whether it is text (written as is), a document or an archive (held in
// memory and read at the next depth), or something else (skipped).
ExtractOutcome extractMember(
    archive* handle, unsigned depth, const std::string& name, ArchiveBudget& budget, ExtractContext& context)
{
    enum class Mode { Head, Text, Hold, Skip } mode = Mode::Head;
    std::string held;
    Format format = Format::Unknown;
    ExtractOutcome verdict;
    const auto& limits = context.limits();
    const auto decide = [&] {
        format = detectFormat(held);
        if (format == Format::Text) {
            mode = Mode::Text;
            if (!context.write(held))
                return false;
            held.clear();
        } else if (format == Format::Unknown) {
            mode = Mode::Skip;
            verdict = { ExtractStatus::Unsupported, "not text" };
            return false;
        } else if (depth + 1 > limits.maxDepth) {
            mode = Mode::Skip;
            verdict = { ExtractStatus::Limit, "nested more than " + std::to_string(limits.maxDepth) + " deep" };
            return false;
        } else {
            mode = Mode::Hold;
        }
        return true;
    };
    ExtractOutcome read = readMemberData(handle, budget, limits, [&](std::string_view block) {
        switch (mode) {
        case Mode::Head:
            held.append(block);
            return held.size() < kHeadBytes || decide();
        case Mode::Text:
            return context.write(block);
        case Mode::Hold:
            if (held.size() + block.size() > limits.maxMemberInMemory) {
                verdict = { ExtractStatus::Limit,
                    "a member over " + std::to_string(limits.maxMemberInMemory >> 20) + " MB" };
                mode = Mode::Skip;
                return false;
            }
            held.append(block);
            return true;
        case Mode::Skip:
            break;
        }
        return false;
    });
    if (read.status != ExtractStatus::Ok)
        return read;
    if (mode == Mode::Head && !decide())
        return verdict;
    if (mode == Mode::Skip)
        return verdict;
    if (mode == Mode::Hold) {
        ByteSource inner;
        inner.memory = held;
        inner.size = held.size();
        return extractPart(format, inner, depth + 1, name + "/", context);
    }
    return {};
}

} // namespace

ExtractOutcome extractArchive(
    const ByteSource& source, unsigned depth, const std::string& prefix, ExtractContext& context)
{
    ArchivePtr handle = openArchive(source, ArchiveKind::Any);
    if (!handle)
        return { ExtractStatus::Damaged, "not a readable archive" };
    archive* a = handle.get();
    ArchiveBudget budget;
    for (;;) {
        if (context.stopped())
            return context.outcome();
        const NextMember next = nextMember(a, "unreadable archive");
        archive_entry* entry = next.entry;
        if (!entry)
            return next.failure;
        // The raw reader takes any bytes as one member: without a decompressor under it, what began like a
        // compressed file (a gzip header the decompressor refused) is no archive, not a member holding itself.
        if (archive_format(a) == ARCHIVE_FORMAT_RAW && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE)
            return { ExtractStatus::Damaged, "not a readable archive" };
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        if (!context.countMember())
            return context.outcome();
        const char* path = memberPath(entry);
        const std::string name = prefix + (path ? path : "");
        context.sink().beginMember(name);
        if (archive_entry_is_encrypted(entry)) {
            context.sink().memberStatus(ExtractStatus::Encrypted, "encrypted");
            continue;
        }
        const ExtractOutcome member = extractMember(a, depth, name, budget, context);
        if (member.status != ExtractStatus::Ok && !context.stopped()) {
            context.sink().memberStatus(member.status, member.reason);
            if (member.momentary)
                context.sink().memberMomentary();
        }
        // The archive's own limit ends the archive; a damaged member may leave the reader unable to go on, which
        // the next header tells.
        if (budget.decompressed > context.limits().maxArchiveBytes)
            return member;
    }
}

} // namespace kelvane::extract
