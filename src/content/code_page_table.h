#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "content/byte_search.h"

namespace kelvane {

/// The conversions of one code page (single-byte, or the double-byte East-Asian ones), built once from ICU's
/// tables and kept for the life of the process. Immutable once built, so it may be shared between threads.
///
/// ICU's tables of the IBM PC code pages (437, 850, 852, 866) and of 932 swap the control bytes 0x1A, 0x1C and
/// 0x7F around; the published tables of those code pages map them to themselves, and so do these.
class CodePageTable {
public:
    /// The table of a normalized encoding name that ConvertToUtf8 converts ("iso88591", "iso88592", "cp1250" to
    /// "cp1258", "cp437", "cp850", "cp852", "cp866", "cp874", "cp932", "cp936", "cp949", "cp950", "koi8"), or null
    /// for any other name.
    static const CodePageTable* ForKnownName(std::string_view normalizedName);

    /// The table of a system encoding name, "cp" followed by a code page number: the names above, else the code
    /// page ICU knows under that number; null when there is none (and for "utf8").
    static const CodePageTable* ForSystemEncoding(std::string_view name);

    ~CodePageTable();
    CodePageTable(const CodePageTable&) = delete;
    CodePageTable& operator=(const CodePageTable&) = delete;

    /// True for a code page of one byte per character.
    bool SingleByte() const { return m_singleByte; }

    /// Double-byte code pages: `b` starts a character of two bytes.
    bool LeadByte(std::uint8_t b) const { return m_leadByte[b]; }

    /// Single-byte code pages: the character of byte `b` (U+FFFD for a byte that stands for none).
    char32_t CodePointOf(std::uint8_t b) const { return m_codePoints[b]; }

    /// Single-byte code pages: the UTF-8 form of the character of byte `b`.
    std::string_view Utf8Of(std::uint8_t b) const { return { m_utf8[b].data(), m_utf8Length[b] }; }

    /// Appends `bytes` converted to UTF-8. A byte sequence that stands for no character, or a double-byte
    /// character cut off at the end, becomes U+FFFD.
    void AppendUtf8(std::string_view bytes, std::string& out) const;

    /// Converts a UTF-8 text to this code page. Returns false when a character has no form in it (or the text is
    /// not valid UTF-8); `out` is unusable then.
    bool FromUtf8(std::string_view text, std::string& out) const;

    /// True when the UTF-8 `text` comes back unchanged from a trip through this code page.
    bool RoundTrips(std::string_view text) const;

    /// Upper-cases code-page text in place, character by character with the simple Unicode mapping, where the
    /// upper case has a form of the same byte length in this code page; every other character stays.
    void UpperCaseInPlace(char* data, std::size_t size) const;

    /// Single-byte code pages: the upper case of each byte, as UpperCaseInPlace maps it.
    const ByteFold& ByteUpperCase() const { return m_byteUpper; }

private:
    explicit CodePageTable(std::string icuName);
    bool build();
    struct Converter;
    std::unique_ptr<Converter> openConverter() const;
    void buildDoubleByteUpperCase() const;

    std::string m_icuName;
    bool m_singleByte = true;
    bool m_swappedControls = false;
    bool m_asciiIsAscii = true;
    std::array<std::array<char, 4>, 256> m_utf8 {};
    std::array<std::uint8_t, 256> m_utf8Length {};
    // The longest of m_utf8Length.
    std::size_t m_widestUtf8 = 1;
    std::array<char32_t, 256> m_codePoints {};
    ByteFold m_byteUpper {};
    std::array<bool, 256> m_leadByte {};
    mutable std::once_flag m_doubleUpperOnce;
    mutable std::vector<std::uint16_t> m_doubleUpper;
};

} // namespace kelvane
