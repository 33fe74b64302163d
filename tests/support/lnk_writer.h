#pragma once

#include <cstdint>
#include <string>

namespace kelvane::testing {

/// The bytes of a shell link (".lnk") in the published binary format: the 76-byte header, then, when
/// `localBasePath` is given, a LinkInfo structure with a volume ID and that local base path (code-page text), then,
/// when `relativePath` is given, the relative-path string (UTF-16, ASCII here), and the terminal extra-data block.
inline std::string ShellLinkBytes(const std::string& localBasePath, const std::string& relativePath = std::string())
{
    std::string out;
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const bool hasLinkInfo = !localBasePath.empty();
    const bool hasRelativePath = !relativePath.empty();

    // Header: size, the shell-link class id, flags, attributes, three times, size, icon, show command, hot key.
    u32(0x4C);
    const unsigned char clsid[16] = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x46 };
    out.append(reinterpret_cast<const char*>(clsid), sizeof clsid);
    const std::uint32_t hasLinkInfoFlag = 0x02;
    const std::uint32_t hasRelativePathFlag = 0x08;
    const std::uint32_t isUnicodeFlag = 0x80;
    u32((hasLinkInfo ? hasLinkInfoFlag : 0) | (hasRelativePath ? hasRelativePathFlag : 0) | isUnicodeFlag);
    u32(0x20); // archive
    for (int i = 0; i < 6; ++i)
        u32(0); // creation, access and write times
    u32(0); // file size
    u32(0); // icon index
    u32(1); // show normal
    u16(0); // hot key
    u16(0);
    u32(0);
    u32(0);

    if (hasLinkInfo) {
        const std::uint32_t headerSize = 0x1C;
        const std::uint32_t volumeIdSize = 0x11; // the fixed part and an empty label
        const std::uint32_t localBasePathOffset = headerSize + volumeIdSize;
        const std::uint32_t suffixOffset = localBasePathOffset + static_cast<std::uint32_t>(localBasePath.size()) + 1;
        const std::uint32_t linkInfoSize = suffixOffset + 1;
        u32(linkInfoSize);
        u32(headerSize);
        u32(1); // volume ID and local base path
        u32(headerSize); // volume ID offset
        u32(localBasePathOffset);
        u32(0); // no network part
        u32(suffixOffset);
        u32(volumeIdSize);
        u32(3); // a fixed drive
        u32(0x12345678); // serial number
        u32(0x10); // label offset
        out.push_back('\0'); // empty label
        out.append(localBasePath);
        out.push_back('\0');
        out.push_back('\0'); // empty common path suffix
    }
    if (hasRelativePath) {
        u16(static_cast<std::uint16_t>(relativePath.size()));
        for (const char c : relativePath)
            u16(static_cast<unsigned char>(c));
    }
    u32(0); // terminal block
    return out;
}

} // namespace kelvane::testing
