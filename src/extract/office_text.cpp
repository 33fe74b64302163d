#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "extract/archive_source.h"
#include "extract/extract_context.h"
#include "extract/xml_text.h"

namespace kelvane::extract {

namespace {

enum class ZipKind { Archive, OfficeOpen, OpenDocument, Epub };

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The parts of an Office Open XML file that hold its text: the document with its notes, comments, headers and
// footers; the shared strings, sheets and comments of a workbook; the slides, notes and comments of a presentation.
bool isOfficeOpenTextPart(std::string_view name)
{
    if (!endsWith(name, ".xml") || name.find("_rels/") != std::string_view::npos)
        return false;
    static constexpr std::string_view kParts[] = { "word/document.xml", "word/footnotes.xml", "word/endnotes.xml",
        "word/comments.xml", "word/header", "word/footer", "xl/sharedStrings.xml", "xl/worksheets/sheet", "xl/comments",
        "ppt/slides/slide", "ppt/notesSlides/", "ppt/comments/" };
    for (auto part : kParts)
        if (startsWith(name, part))
            return true;
    return false;
}

bool isTextPart(ZipKind kind, std::string_view name)
{
    switch (kind) {
    case ZipKind::OfficeOpen:
        return isOfficeOpenTextPart(name);
    case ZipKind::OpenDocument:
        return name == "content.xml";
    case ZipKind::Epub:
        return endsWith(name, ".xhtml") || endsWith(name, ".html") || endsWith(name, ".htm");
    case ZipKind::Archive:
        break;
    }
    return false;
}

XmlDialect dialectOf(ZipKind kind)
{
    return kind == ZipKind::OfficeOpen  ? XmlDialect::OfficeOpen
        : kind == ZipKind::OpenDocument ? XmlDialect::OpenDocument
                                        : XmlDialect::Xhtml;
}

// The first pass: the names (and the "mimetype" member) tell an office file or an e-book from a plain zip.
bool classify(const ByteSource& source, const ExtractLimits& limits, ZipKind& kind)
{
    ArchivePtr handle = openArchive(source, ArchiveKind::Zip);
    if (!handle)
        return false;
    archive* a = handle.get();
    bool contentTypes = false;
    bool contentXml = false;
    std::string mimetype;
    ArchiveBudget budget;
    std::uint64_t members = 0;
    for (;;) {
        const NextMember next = nextMember(a, "");
        archive_entry* entry = next.entry;
        if (!entry) {
            if (next.failure.status != ExtractStatus::Ok)
                return false;
            break;
        }
        if (++members > limits.maxMembers)
            break;
        const std::string_view name = memberPath(entry) ? memberPath(entry) : "";
        if (name == "[Content_Types].xml")
            contentTypes = true;
        else if (name == "content.xml")
            contentXml = true;
        else if (name == "mimetype" && !archive_entry_is_encrypted(entry))
            readMemberData(a, budget, limits, [&](std::string_view block) {
                mimetype.append(block.substr(0, 128 - std::min<std::size_t>(128, mimetype.size())));
                return mimetype.size() < 128;
            });
    }
    if (startsWith(mimetype, "application/epub+zip"))
        kind = ZipKind::Epub;
    else if (startsWith(mimetype, "application/vnd.oasis.opendocument") && contentXml)
        kind = ZipKind::OpenDocument;
    else if (contentTypes)
        kind = ZipKind::OfficeOpen;
    else
        kind = ZipKind::Archive;
    return true;
}

} // namespace

ExtractOutcome extractZipLike(
    const ByteSource& source, unsigned depth, const std::string& prefix, ExtractContext& context)
{
    ZipKind kind = ZipKind::Archive;
    if (!classify(source, context.limits(), kind))
        return { ExtractStatus::Damaged, "not a readable zip file" };
    if (kind == ZipKind::Archive)
        return extractArchive(source, depth, prefix, context);

    ArchivePtr handle = openArchive(source, ArchiveKind::Zip);
    if (!handle)
        return { ExtractStatus::Damaged, "not a readable zip file" };
    archive* a = handle.get();
    ArchiveBudget budget;
    ExtractOutcome first;
    bool parts = false;
    for (;;) {
        if (context.stopped())
            return context.outcome();
        const NextMember next = nextMember(a, "unreadable zip file");
        archive_entry* entry = next.entry;
        if (!entry) {
            if (next.failure.status != ExtractStatus::Ok)
                return next.failure;
            break;
        }
        const char* path = memberPath(entry);
        if (!path || !isTextPart(kind, path))
            continue;
        if (archive_entry_is_encrypted(entry))
            return { ExtractStatus::Encrypted, "encrypted" };
        parts = true;
        XmlText xml(dialectOf(kind), context);
        ExtractOutcome read
            = readMemberData(a, budget, context.limits(), [&](std::string_view block) { return xml.feed(block); });
        ExtractOutcome parsed = xml.finish();
        if (read.status == ExtractStatus::Limit)
            return read;
        if (first.status == ExtractStatus::Ok)
            first = read.status != ExtractStatus::Ok ? read : parsed;
        // Parts end with a line break, so that the last word of one never runs into the first of the next.
        if (!context.write("\n"))
            break;
    }
    if (context.stopped())
        return context.outcome();
    if (!parts)
        return { ExtractStatus::Damaged, "holds no text part" };
    return first;
}

} // namespace kelvane::extract
