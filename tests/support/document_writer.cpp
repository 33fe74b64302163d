#include "document_writer.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace kelvane::testing {

namespace {

la_ssize_t appendOut(archive*, void* data, const void* buffer, size_t length)
{
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

int openOut(archive*, void*) { return ARCHIVE_OK; }
int closeOut(archive*, void*) { return ARCHIVE_OK; }

void check(int result, archive* a)
{
    if (result < ARCHIVE_WARN)
        throw std::runtime_error(archive_error_string(a) ? archive_error_string(a) : "archive writer failed");
}

} // namespace

std::string MakeArchive(ArchiveFormat format, const Members& members, const std::string& passphrase)
{
    std::string out;
    archive* a = archive_write_new();
    switch (format) {
    case ArchiveFormat::Zip:
    case ArchiveFormat::ZipStored:
        check(archive_write_set_format_zip(a), a);
        if (format == ArchiveFormat::ZipStored)
            check(archive_write_set_options(a, "zip:compression=store"), a);
        if (!passphrase.empty()) {
            check(archive_write_set_options(a, "zip:encryption=zipcrypt"), a);
            check(archive_write_set_passphrase(a, passphrase.c_str()), a);
        }
        break;
    case ArchiveFormat::Tar:
    case ArchiveFormat::TarGz:
    case ArchiveFormat::TarBz2:
    case ArchiveFormat::TarXz:
    case ArchiveFormat::TarZstd:
        check(archive_write_set_format_pax_restricted(a), a);
        if (format == ArchiveFormat::TarGz)
            check(archive_write_add_filter_gzip(a), a);
        else if (format == ArchiveFormat::TarBz2)
            check(archive_write_add_filter_bzip2(a), a);
        else if (format == ArchiveFormat::TarXz)
            check(archive_write_add_filter_xz(a), a);
        else if (format == ArchiveFormat::TarZstd)
            check(archive_write_add_filter_zstd(a), a);
        break;
    case ArchiveFormat::SevenZip:
        check(archive_write_set_format_7zip(a), a);
        break;
    case ArchiveFormat::Gzip:
        check(archive_write_set_format_raw(a), a);
        check(archive_write_add_filter_gzip(a), a);
        break;
    }
    check(archive_write_set_bytes_in_last_block(a, 1), a);
    check(archive_write_open(a, &out, openOut, appendOut, closeOut), a);
    for (const auto& [name, content] : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        archive_entry_set_mtime(entry, 1700000000, 0);
        check(archive_write_header(a, entry), a);
        if (!content.empty())
            check(static_cast<int>(archive_write_data(a, content.data(), content.size()) < 0 ? ARCHIVE_FATAL : 0), a);
        archive_entry_free(entry);
    }
    check(archive_write_close(a), a);
    archive_write_free(a);
    return out;
}

namespace {

const char kXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

std::string contentTypes()
{
    return std::string(kXml) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
}

} // namespace

std::string MakeDocx(const std::vector<std::string>& paragraphs, const std::string& comment)
{
    std::string body = std::string(kXml)
        + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (const auto& paragraph : paragraphs)
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + paragraph + "</w:t></w:r></w:p>";
    body += "</w:body></w:document>";
    Members members { { "[Content_Types].xml", contentTypes() },
        { "_rels/.rels", std::string(kXml) + "<Relationships/>" }, { "word/document.xml", body } };
    if (!comment.empty())
        members.push_back({ "word/comments.xml",
            std::string(kXml) + "<w:comments xmlns:w=\"w\"><w:comment><w:p><w:r><w:t>" + comment
                + "</w:t></w:r></w:p></w:comment></w:comments>" });
    return MakeArchive(ArchiveFormat::Zip, members);
}

std::string MakeXlsx(const std::vector<std::string>& strings, const std::string& number)
{
    std::string shared = std::string(kXml) + "<sst xmlns=\"x\" count=\"1\">";
    std::string sheet = std::string(kXml) + "<worksheet xmlns=\"x\"><sheetData><row r=\"1\">";
    for (std::size_t i = 0; i < strings.size(); ++i) {
        shared += "<si><t>" + strings[i] + "</t></si>";
        sheet += "<c r=\"A1\" t=\"s\"><v>" + std::to_string(i) + "</v></c>";
    }
    shared += "</sst>";
    sheet += "<c r=\"B1\"><v>" + number + "</v></c></row></sheetData></worksheet>";
    return MakeArchive(ArchiveFormat::Zip,
        { { "[Content_Types].xml", contentTypes() }, { "xl/workbook.xml", std::string(kXml) + "<workbook/>" },
            { "xl/sharedStrings.xml", shared }, { "xl/worksheets/sheet1.xml", sheet } });
}

std::string MakePptx(const std::vector<std::string>& slides, const std::string& notes)
{
    Members members { { "[Content_Types].xml", contentTypes() } };
    for (std::size_t i = 0; i < slides.size(); ++i)
        members.push_back({ "ppt/slides/slide" + std::to_string(i + 1) + ".xml",
            std::string(kXml) + "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:txBody><a:p><a:r><a:t>" + slides[i]
                + "</a:t></a:r></a:p></p:txBody></p:sld>" });
    members.push_back({ "ppt/notesSlides/notesSlide1.xml",
        std::string(kXml) + "<p:notes xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>" + notes
            + "</a:t></a:r></a:p></p:notes>" });
    return MakeArchive(ArchiveFormat::Zip, members);
}

std::string MakeOpenDocument(const std::string& mimetype, const std::string& bodyXml)
{
    const std::string content = std::string(kXml)
        + "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
          "<office:automatic-styles><style name=\"NotText\"/></office:automatic-styles>"
          "<office:body>"
        + bodyXml + "</office:body></office:document-content>";
    return MakeArchive(ArchiveFormat::ZipStored,
        { { "mimetype", mimetype }, { "content.xml", content },
            { "META-INF/manifest.xml", std::string(kXml) + "<manifest/>" } });
}

std::string MakeEpub(const std::vector<std::string>& chapters)
{
    Members members { { "mimetype", "application/epub+zip" },
        { "META-INF/container.xml", std::string(kXml) + "<container/>" } };
    for (std::size_t i = 0; i < chapters.size(); ++i)
        members.push_back({ "OEBPS/chapter" + std::to_string(i + 1) + ".xhtml",
            // No standalone declaration: named XHTML entities then stand for what the external DTD would say.
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
                + "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                  "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"
                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title>"
                  "<style>p.hidden { color: red }</style><script>var secret = 1;</script></head>"
                  "<body><p>"
                + chapters[i] + "</p></body></html>" });
    return MakeArchive(ArchiveFormat::ZipStored, members);
}

namespace {

void put16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

unsigned long crcOf(const std::string& bytes)
{
    return ::crc32(
        ::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

} // namespace

std::string MakeNestedZip(std::size_t depth, const std::string& name, const std::string& content)
{
    // Level i is its local header, level i - 1 stored as is, and its central directory with the end record: the
    // whole file is the headers from the outside in, the innermost member, then the trailers from the inside out.
    // The checksum of each level comes from those of its three pieces, so no level is read again.
    std::vector<std::string> headers;
    std::vector<std::string> trailers;
    std::uint64_t size = content.size();
    unsigned long crc = crcOf(content);
    for (std::size_t level = 0; level < depth; ++level) {
        const std::string& member = level == 0 ? name : std::string("n.zip");
        std::string header;
        put32(header, 0x04034b50);
        put16(header, 20);
        put16(header, 0);
        put16(header, 0); // stored
        put16(header, 0);
        put16(header, 0x21);
        put32(header, static_cast<std::uint32_t>(crc));
        put32(header, static_cast<std::uint32_t>(size));
        put32(header, static_cast<std::uint32_t>(size));
        put16(header, static_cast<unsigned>(member.size()));
        put16(header, 0);
        header += member;
        std::string trailer;
        put32(trailer, 0x02014b50);
        put16(trailer, 20);
        put16(trailer, 20);
        put16(trailer, 0);
        put16(trailer, 0);
        put16(trailer, 0);
        put16(trailer, 0x21);
        put32(trailer, static_cast<std::uint32_t>(crc));
        put32(trailer, static_cast<std::uint32_t>(size));
        put32(trailer, static_cast<std::uint32_t>(size));
        put16(trailer, static_cast<unsigned>(member.size()));
        put16(trailer, 0);
        put16(trailer, 0);
        put16(trailer, 0);
        put16(trailer, 0);
        put32(trailer, 0);
        put32(trailer, 0); // the local header is at the start of this level
        trailer += member;
        const std::uint64_t directorySize = trailer.size();
        put32(trailer, 0x06054b50);
        put16(trailer, 0);
        put16(trailer, 0);
        put16(trailer, 1);
        put16(trailer, 1);
        put32(trailer, static_cast<std::uint32_t>(directorySize));
        put32(trailer, static_cast<std::uint32_t>(header.size() + size));
        put16(trailer, 0);
        crc = ::crc32_combine(crcOf(header), crc, static_cast<z_off_t>(size));
        crc = ::crc32_combine(crc, crcOf(trailer), static_cast<z_off_t>(trailer.size()));
        size += header.size() + trailer.size();
        if (size > 0xffffffffu)
            throw std::runtime_error("nested zip too large");
        headers.push_back(std::move(header));
        trailers.push_back(std::move(trailer));
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        out += *it;
    out += content;
    for (const std::string& trailer : trailers)
        out += trailer;
    return out;
}

std::string MakePdf(const std::vector<std::string>& pages)
{
    // Objects: 1 catalog, 2 pages, 3 font, then a page and its content stream per text.
    std::vector<std::string> objects;
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string stream = "BT /F1 18 Tf 72 720 Td (" + pages[i] + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                          ">> /Contents "
            + std::to_string(5 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace kelvane::testing
