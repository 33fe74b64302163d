#pragma once

#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace kelvane::testing {

/// `utf8` encoded in a code page by ICU's converter of that name; throws when a character has no form there.
inline std::string EncodeWith(std::string_view utf8, const char* icuName)
{
    std::u16string wide(utf8.size() + 1, u'\0');
    std::int32_t wideLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), static_cast<std::int32_t>(wide.size()), &wideLength, utf8.data(),
        static_cast<std::int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        throw std::runtime_error("not UTF-8");
    UConverter* converter = ucnv_open(icuName, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("no converter ") + icuName);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::string out(static_cast<std::size_t>(wideLength) * 4 + 4, '\0');
    status = U_ZERO_ERROR;
    const std::int32_t written = ucnv_fromUChars(
        converter, out.data(), static_cast<std::int32_t>(out.size()), wide.data(), wideLength, &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("a character has no form in ") + icuName);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

/// `utf8` as UTF-16 code units of one byte order.
inline std::string EncodeUtf16(std::string_view utf8, bool bigEndian)
{
    std::string out;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(utf8.size());) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(utf8.data()), i, static_cast<std::int32_t>(utf8.size()), c);
        if (c < 0)
            throw std::runtime_error("not UTF-8");
        auto unit = [&](std::uint32_t u) {
            out.push_back(static_cast<char>(bigEndian ? u >> 8 : u & 0xFF));
            out.push_back(static_cast<char>(bigEndian ? u & 0xFF : u >> 8));
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((static_cast<std::uint32_t>(c) - 0x10000) >> 10));
            unit(0xDC00 + ((static_cast<std::uint32_t>(c) - 0x10000) & 0x3FF));
        } else {
            unit(static_cast<std::uint32_t>(c));
        }
    }
    return out;
}

/// Byte offset of character `index` of a valid UTF-8 text (its size when the text is shorter).
inline std::size_t CharOffset(std::string_view utf8, std::size_t index)
{
    std::int32_t i = 0;
    const auto size = static_cast<std::int32_t>(utf8.size());
    for (std::size_t k = 0; k < index && i < size; ++k)
        U8_FWD_1(reinterpret_cast<const std::uint8_t*>(utf8.data()), i, size);
    return static_cast<std::size_t>(i);
}

/// Characters [from, from + count) of a valid UTF-8 text, cut at its end.
inline std::string CharSlice(std::string_view utf8, std::size_t from, std::size_t count)
{
    const std::size_t start = CharOffset(utf8, from);
    const std::size_t end = start + CharOffset(utf8.substr(start), count);
    return std::string(utf8.substr(start, end - start));
}

/// The number of characters of a valid UTF-8 text.
inline std::size_t CharCount(std::string_view utf8)
{
    std::size_t count = 0;
    std::int32_t i = 0;
    const auto size = static_cast<std::int32_t>(utf8.size());
    while (i < size) {
        U8_FWD_1(reinterpret_cast<const std::uint8_t*>(utf8.data()), i, size);
        ++count;
    }
    return count;
}

/// Writes `bytes` to a new file at `path`; throws on failure.
inline void WriteBytes(const std::string& path, std::string_view bytes)
{
    // A new file each time: rewriting one in place makes some file systems flush it to disk on close.
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
}

} // namespace kelvane::testing
