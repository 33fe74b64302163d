// The bytes of one cached extraction: a version byte, the file's status and reason, the output limit it was read
// under when a limit stopped it (not in version 1, whose files a limit never stopped), the number of parts, and for
// each part its member name, status, reason and text; numbers are LEB128 varints, strings a length and the bytes.
// Stored compressed behind the 8-byte little-endian length it unpacks to.
#include "content/extract_cache.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <zlib.h>

namespace kelvane {

namespace {

constexpr unsigned char kVersion = 2;
// Written before a limit's outcome was kept: read as ever, with no output limit.
constexpr unsigned char kFirstVersion = 1;
constexpr std::size_t kLengthBytes = 8;
// The least a part can take: an empty member name, a status byte, an empty reason and an empty text.
constexpr std::size_t kSmallestPart = 4;

void putNumber(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void putString(std::string& out, std::string_view text)
{
    putNumber(out, text.size());
    out.append(text);
}

class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    bool number(std::uint64_t& value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at >= m_bytes.size())
                return false;
            const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
            if (shift == 63 && byte > 1)
                return false;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            // The writer never ends a number on a zero byte after the first: such bytes are no value it wrote.
            if ((byte & 0x80) == 0)
                return byte != 0 || shift == 0;
        }
        return false;
    }
    bool string(std::string& text)
    {
        std::uint64_t length = 0;
        if (!number(length) || length > left())
            return false;
        text.assign(m_bytes.substr(m_at, static_cast<std::size_t>(length)));
        m_at += static_cast<std::size_t>(length);
        return true;
    }
    bool status(ExtractStatus& status)
    {
        if (m_at >= m_bytes.size())
            return false;
        const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
        if (byte > static_cast<unsigned char>(ExtractStatus::Failed))
            return false;
        status = static_cast<ExtractStatus>(byte);
        return true;
    }
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

bool parse(std::string_view bytes, ExtractResult& result)
{
    const unsigned char version = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
    if (version != kVersion && version != kFirstVersion)
        return false;
    Reader reader(bytes.substr(1));
    std::uint64_t count = 0;
    if (!reader.status(result.status) || !reader.string(result.reason)
        || (version == kVersion && !reader.number(result.outputLimit)) || !reader.number(count))
        return false;
    // A count that the bytes left cannot hold is refused before anything is reserved for it.
    if (count > reader.left() / kSmallestPart)
        return false;
    result.parts.resize(static_cast<std::size_t>(count));
    for (ExtractedPart& part : result.parts)
        if (!reader.string(part.member) || !reader.status(part.status) || !reader.string(part.reason)
            || !reader.string(part.text))
            return false;
    return reader.left() == 0;
}

} // namespace

ExtractCacheKey ExtractCacheKeyOf(const struct stat& st)
{
    return { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec };
}

std::string SerializeExtractResult(const ExtractResult& result)
{
    std::size_t size = 16 + result.reason.size();
    for (const ExtractedPart& part : result.parts)
        size += 32 + part.member.size() + part.reason.size() + part.text.size();
    std::string out;
    out.reserve(size);
    out.push_back(static_cast<char>(kVersion));
    out.push_back(static_cast<char>(result.status));
    putString(out, result.reason);
    putNumber(out, result.outputLimit);
    putNumber(out, result.parts.size());
    for (const ExtractedPart& part : result.parts) {
        putString(out, part.member);
        out.push_back(static_cast<char>(part.status));
        putString(out, part.reason);
        putString(out, part.text);
    }
    return out;
}

bool ParseExtractResult(std::string_view bytes, ExtractResult& result)
{
    result = {};
    if (parse(bytes, result))
        return true;
    result = {};
    return false;
}

std::string EncodeCacheValue(const ExtractResult& result)
{
    const std::string plain = SerializeExtractResult(result);
    std::string out(kLengthBytes, '\0');
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        out[i] = static_cast<char>((static_cast<std::uint64_t>(plain.size()) >> (8 * i)) & 0xFF);
    uLongf packed = compressBound(static_cast<uLong>(plain.size()));
    out.resize(kLengthBytes + packed);
    // The fastest level: extracted text packs to about a third with it, and a store must not slow the search.
    if (compress2(reinterpret_cast<Bytef*>(out.data() + kLengthBytes), &packed,
            reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), Z_BEST_SPEED)
        != Z_OK)
        return {};
    out.resize(kLengthBytes + packed);
    return out;
}

bool DecodeCacheValue(std::string_view value, ExtractResult& result, std::uint64_t maxBytes)
{
    result = {};
    if (value.size() < kLengthBytes)
        return false;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(value[i])) << (8 * i);
    if (length > maxBytes)
        return false;
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    const std::string_view packed = value.substr(kLengthBytes);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    // The output grows with what the stream really gives, never to the length it claims before it is seen: a
    // damaged value claiming a gigabyte costs only what it unpacks to.
    std::string plain;
    plain.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, std::max<std::uint64_t>(packed.size() * 4, 4096))));
    int code = Z_OK;
    for (;;) {
        if (stream.total_out == plain.size()) {
            if (plain.size() >= length) {
                // Full: the stream must end here, so one more byte of room tells a longer stream from the end.
                char extra = 0;
                stream.next_out = reinterpret_cast<Bytef*>(&extra);
                stream.avail_out = 1;
                code = inflate(&stream, Z_FINISH);
                if (stream.avail_out == 0)
                    code = Z_DATA_ERROR;
                break;
            }
            plain.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, plain.size() * 2)));
        }
        stream.next_out = reinterpret_cast<Bytef*>(plain.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(plain.size() - stream.total_out);
        code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK)
            break;
    }
    const bool whole = code == Z_STREAM_END && stream.total_out == length && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        return false;
    return ParseExtractResult(plain, result);
}

} // namespace kelvane
