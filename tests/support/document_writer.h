#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::testing {

/// Members of an archive in the order they are written: name, content.
using Members = std::vector<std::pair<std::string, std::string>>;

/// The containers the tests write with libarchive.
enum class ArchiveFormat { Zip, ZipStored, Tar, TarGz, TarBz2, TarXz, TarZstd, SevenZip, Gzip };

/// An archive of `format` holding `members`; with `passphrase` a zip's members are encrypted.
std::string MakeArchive(ArchiveFormat format, const Members& members, const std::string& passphrase = {});

/// A .docx whose body holds one paragraph per text, with an optional comment and footnote part.
std::string MakeDocx(const std::vector<std::string>& paragraphs, const std::string& comment = {});
/// A .xlsx with shared strings and one sheet holding the strings and a number.
std::string MakeXlsx(const std::vector<std::string>& strings, const std::string& number);
/// A .pptx with one slide per text and a notes page.
std::string MakePptx(const std::vector<std::string>& slides, const std::string& notes);
/// An OpenDocument file of `mimetype` ("application/vnd.oasis.opendocument.text", ...) whose body is `bodyXml`.
std::string MakeOpenDocument(const std::string& mimetype, const std::string& bodyXml);
/// An EPUB with one XHTML chapter per text.
std::string MakeEpub(const std::vector<std::string>& chapters);
/// A zip nesting `depth` zips (each one stored member "n.zip" holding the next) around one member `name` holding
/// `content`; its size grows by about a hundred bytes a level, so a depth of ten thousand stays about a megabyte.
std::string MakeNestedZip(std::size_t depth, const std::string& name, const std::string& content);
/// A PDF of one page per text, each drawn with a standard font (plain ASCII texts).
std::string MakePdf(const std::vector<std::string>& pages);

} // namespace kelvane::testing
