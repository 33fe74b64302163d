#include "engine/shortcut_readers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <libbfio.h>
#include <liblnk.h>

#include "base/hex_digit.h"
#include "base/trim_text.h"
#include "engine/ascii_text.h"
#include "places/desktop_entry.h"
#include "places/program_path.h"
#include "places/small_file.h"

namespace kelvane {

namespace {

// Shell links keep their target in a buffer of this many UTF-16 units.
constexpr std::size_t kMaxTargetUnits = 512;
// Every shell link starts with a header of this size.
constexpr std::size_t kShellLinkHeaderSize = 0x4C;
constexpr std::size_t kReadSlack = 4096;

// A desktop entry is read by the desktop entry reader, under the same limit as the other shortcuts.
static_assert(kMaxDesktopEntryBytes == kMaxShortcutFileBytes);

std::optional<std::string> readShortcutFile(int dirFd, const char* name, bool followLink)
{
    return ReadSmallFile(dirFd, name, followLink, kMaxShortcutFileBytes);
}

// At most `units` UTF-16 units of a UTF-8 text, cut before a character that would not fit whole.
std::string limitUtf16Units(std::string text, std::size_t units)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t needed = length == 4 ? 2 : 1;
        if (used + needed > units) {
            text.resize(i);
            break;
        }
        used += needed;
        i += length;
    }
    return text;
}

// The bytes of a shell link as liblnk reads them through libbfio. libbfio's own memory range copies as many bytes
// as it is asked for, past the end of its buffer too (in the version Debian 12 ships): a damaged link declaring a
// structure of megabytes made it read far beyond the buffer and crash. These reads stop at the end of `readable`:
// the file's `size` bytes and the zeros after them.
struct LinkBytes {
    const char* data;
    std::size_t size;
    std::size_t readable;
    std::size_t offset;
};

LinkBytes& linkBytes(intptr_t* handle)
{
    return *reinterpret_cast<LinkBytes*>(handle);
}

// The handle is never cloned; saying so keeps libbfio from sharing the bytes' read position.
int linkBytesClone(intptr_t** /*destination*/, intptr_t* /*source*/, libbfio_error_t** /*error*/)
{
    return -1;
}

int linkBytesOpen(intptr_t* handle, int /*flags*/, libbfio_error_t** /*error*/)
{
    linkBytes(handle).offset = 0;
    return 1;
}

int linkBytesClose(intptr_t* /*handle*/, libbfio_error_t** /*error*/)
{
    return 0;
}

ssize_t linkBytesRead(intptr_t* handle, std::uint8_t* buffer, std::size_t size, libbfio_error_t** /*error*/)
{
    LinkBytes& bytes = linkBytes(handle);
    if (bytes.offset >= bytes.readable)
        return 0;
    const std::size_t count = std::min({ size, bytes.readable - bytes.offset, static_cast<std::size_t>(SSIZE_MAX) });
    std::memcpy(buffer, bytes.data + bytes.offset, count);
    bytes.offset += count;
    return static_cast<ssize_t>(count);
}

ssize_t linkBytesWrite(
    intptr_t* /*handle*/, const std::uint8_t* /*buffer*/, std::size_t /*size*/, libbfio_error_t** /*error*/)
{
    return -1;
}

off64_t linkBytesSeek(intptr_t* handle, off64_t offset, int whence, libbfio_error_t** /*error*/)
{
    LinkBytes& bytes = linkBytes(handle);
    const off64_t size = static_cast<off64_t>(bytes.size);
    off64_t from = -1;
    if (whence == SEEK_SET)
        from = 0;
    else if (whence == SEEK_CUR)
        from = static_cast<off64_t>(bytes.offset);
    else if (whence == SEEK_END)
        from = size;
    // Past the end is allowed, as with a file (reads there give nothing); before the start is not.
    if (from < 0 || offset < -from || offset > std::numeric_limits<off64_t>::max() - from)
        return -1;
    bytes.offset = static_cast<std::size_t>(from + offset);
    return from + offset;
}

int linkBytesExists(intptr_t* /*handle*/, libbfio_error_t** /*error*/)
{
    return 1;
}

int linkBytesIsOpen(intptr_t* /*handle*/, libbfio_error_t** /*error*/)
{
    return 1;
}

int linkBytesSize(intptr_t* handle, size64_t* size, libbfio_error_t** /*error*/)
{
    *size = linkBytes(handle).size;
    return 1;
}

using PathSizeGetter = int (*)(liblnk_file_t*, std::size_t*, liblnk_error_t**);
using PathGetter = int (*)(liblnk_file_t*, std::uint8_t*, std::size_t, liblnk_error_t**);

std::string linkPath(liblnk_file_t* link, PathSizeGetter sizeOf, PathGetter get)
{
    std::size_t size = 0;
    if (sizeOf(link, &size, nullptr) != 1 || size <= 1)
        return {};
    std::vector<std::uint8_t> buffer(size);
    if (get(link, buffer.data(), buffer.size(), nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(buffer.data()));
}

// The lines of an INI-like text, without their line ends.
std::vector<std::string_view> textLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The first value of `key` in section `section` of an INI text; names compare ASCII letter case aside, as
// Windows compares them.
std::optional<std::string> sectionValue(std::string_view text, std::string_view section, std::string_view key)
{
    bool inSection = false;
    for (std::string_view line : textLines(WithoutUtf8ByteOrderMark(text))) {
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            const std::string_view name = close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
            inSection = SameAsciiText(name, section);
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (SameAsciiText(Trim(line.substr(0, equals)), key))
            return std::string(Trim(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

// The program of an application entry as its shortcut describes it: a name without "/" is looked up on PATH and
// stays the bare name when it is found nowhere; a path is taken as it stands, whether it exists or not.
std::string describedProgram(const std::string& exec)
{
    std::string program = ExecProgram(exec);
    if (program.find('/') == std::string::npos) {
        if (std::string found = FindExecutable(program); !found.empty())
            return found;
    }
    return program;
}

} // namespace

std::string ReadLnkTarget(const std::string& path)
{
    return ReadLnkTarget(AT_FDCWD, path.c_str(), true);
}

std::string ReadLnkTarget(int dirFd, const char* name, bool followLink)
{
    std::optional<std::string> content = readShortcutFile(dirFd, name, followLink);
    // Shorter than its fixed header, a file is no shell link; liblnk would read the whole header regardless.
    if (!content || content->size() < kShellLinkHeaderSize)
        return {};
    // Zeros after the file's bytes, read where a link that is cut a little short points past its end.
    const std::size_t size = content->size();
    content->resize(size + kReadSlack, '\0');

    liblnk_file_t* link = nullptr;
    std::string target;
    LinkBytes bytes { content->data(), size, content->size(), 0 };
    libbfio_handle_t* range = nullptr;
    if (libbfio_handle_initialize(&range, reinterpret_cast<intptr_t*>(&bytes), nullptr, linkBytesClone, linkBytesOpen,
            linkBytesClose, linkBytesRead, linkBytesWrite, linkBytesSeek, linkBytesExists, linkBytesIsOpen,
            linkBytesSize, LIBBFIO_FLAG_IO_HANDLE_NON_MANAGED, nullptr)
            == 1
        && liblnk_file_initialize(&link, nullptr) == 1
        && liblnk_file_open_file_io_handle(link, range, LIBLNK_OPEN_READ, nullptr) == 1) {
        target = linkPath(link, liblnk_file_get_utf8_local_path_size, liblnk_file_get_utf8_local_path);
        if (target.empty())
            target = linkPath(link, liblnk_file_get_utf8_network_path_size, liblnk_file_get_utf8_network_path);
        if (target.empty())
            target = linkPath(link, liblnk_file_get_utf8_relative_path_size, liblnk_file_get_utf8_relative_path);
        liblnk_file_close(link, nullptr);
    }
    if (link != nullptr)
        liblnk_file_free(&link, nullptr);
    if (range != nullptr)
        libbfio_handle_free(&range, nullptr);
    return limitUtf16Units(std::move(target), kMaxTargetUnits);
}

std::string ReadUrlTarget(const std::string& path)
{
    return ReadUrlTarget(AT_FDCWD, path.c_str(), true);
}

std::string ReadUrlTarget(int dirFd, const char* name, bool followLink)
{
    const std::optional<std::string> content = readShortcutFile(dirFd, name, followLink);
    if (!content)
        return {};
    return sectionValue(*content, "InternetShortcut", "URL").value_or(std::string());
}

TDesktopTarget ReadDesktopTarget(const std::string& path)
{
    return ReadDesktopTarget(AT_FDCWD, path.c_str(), true);
}

TDesktopTarget ReadDesktopTarget(int dirFd, const char* name, bool followLink)
{
    TDesktopTarget result;
    const std::optional<DesktopEntry> entry = ReadDesktopEntry(dirFd, name, followLink);
    if (!entry)
        return result;
    if (entry->type == "Link") {
        const std::string& url = entry->url;
        if (url.rfind("file://", 0) == 0) {
            // file://host/path: the path starts at the first "/" after the host, which is empty or localhost.
            const std::size_t slash = url.find('/', 7);
            result.kind = TDesktopTarget::Kind::Local;
            result.target = slash == std::string::npos ? std::string() : percentDecoded(std::string_view(url).substr(slash));
        } else {
            result.kind = TDesktopTarget::Kind::Url;
            result.target = url;
        }
    } else if (entry->type == "Application") {
        result.kind = TDesktopTarget::Kind::Local;
        result.target = describedProgram(entry->exec);
    }
    return result;
}

} // namespace kelvane
